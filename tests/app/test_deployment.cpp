#include <gtest/gtest.h>

#include "app/deployment.h"
#include "deployment_reset.h"
#include "temp_dir.h"

namespace {

// deployment() is process-wide: each case ends with the compiled values in force again.
class Deployment : public ::testing::Test {
protected:
    void TearDown() override { bxp_test::restore_compiled_deployment(); }
};

TEST_F(Deployment, CompiledValuesWithoutAFile) {
    bxp_test::temp_dir dir;
    std::string error;
    EXPECT_TRUE(LoadDeployment(dir.path(), &error));
    EXPECT_EQ(deployment().portal_url, "http://www.brellix.net/");
    EXPECT_EQ(deployment().web_port, 8080);
    EXPECT_EQ(deployment().cipher_slot0, 0x5a17c3e9u);
}

TEST_F(Deployment, FileOverridesKeysAndIgnoresCommentsAndUnknownKeys) {
    bxp_test::temp_dir dir;
    dir.write("deployment.conf",
              "# local service\n"
              "  portal_url = http://127.0.0.1:18080/portal\n"
              "ua_domain=example.test\r\n"
              "\n"
              "sip_host_1 = 127.0.0.1\n"
              "sip_host_2 = 127.0.0.2\n"
              "probe_password = p#ss=word\n"
              "cipher_slot0 = 0xDEADBEEF\n"
              "web_port = 18081\n"
              "colour = blue\n");
    std::string error;
    ASSERT_TRUE(LoadDeployment(dir.path(), &error)) << error;
    const DeploymentValues& d = deployment();
    EXPECT_EQ(d.portal_url, "http://127.0.0.1:18080/portal/");  // the slash is added
    EXPECT_EQ(d.ua_domain, "example.test");
    EXPECT_EQ(d.sip_host_1, "127.0.0.1");
    EXPECT_EQ(d.sip_host_2, "127.0.0.2");
    EXPECT_EQ(d.probe_password, "p#ss=word");  // only the first '=' splits
    EXPECT_EQ(d.cipher_slot0, 0xDEADBEEFu);
    EXPECT_EQ(d.web_port, 18081);
}

TEST_F(Deployment, BadFilesAreRefusedWhole) {
    const char* files[] = {
        "portal_url = http://a/\nno equals sign here\n",
        "portal_url = http://a/\nweb_port = 0\n",
        "portal_url = http://a/\nweb_port = 70000\n",
        "portal_url = http://a/\nweb_port = 80x\n",
        "portal_url = http://a/\ncipher_slot0 = xyz\n",
        "portal_url = http://a/\ncipher_slot0 = 123456789\n",
        "portal_url = http://a/\nsip_host_1 =\n",
    };
    for (const char* content : files) {
        SCOPED_TRACE(content);
        bxp_test::temp_dir dir;
        dir.write("deployment.conf", content);
        std::string error;
        EXPECT_FALSE(LoadDeployment(dir.path(), &error));
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
        EXPECT_EQ(deployment().portal_url, "http://www.brellix.net/");  // nothing applied
    }
}

}  // namespace
