// The deployment values are the process's own (app/deployment.h): a fixture that loads a
// deployment.conf puts the compiled values back when its case ends. Header only: for tests that
// link the program's app library.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "app/deployment.h"
#include "temp_dir.h"

namespace bxp_test {

// Loads a deployment.conf that holds every compiled value, so all of them are in force again.
inline void restore_compiled_deployment() {
    const DeploymentValues compiled;
    char slot0[16];
    std::snprintf(slot0, sizeof slot0, "%08x", static_cast<unsigned>(compiled.cipher_slot0));
    const std::pair<const char*, std::string> keys[] = {
        {"portal_url", compiled.portal_url},
        {"ua_domain", compiled.ua_domain},
        {"sip_host_1", compiled.sip_host_1},
        {"sip_host_2", compiled.sip_host_2},
        {"probe_password", compiled.probe_password},
        {"cipher_slot0", slot0},
        {"web_port", std::to_string(compiled.web_port)},
    };
    std::string text;
    for (const auto& [key, value] : keys) text += std::string(key) + " = " + value + "\n";
    temp_dir dir("bxp-deployment");
    dir.write("deployment.conf", text);
    std::string error;
    EXPECT_TRUE(LoadDeployment(dir.path(), &error)) << error;
}

}  // namespace bxp_test
