#include "service_process.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace coretest {

ServiceProcess::ServiceProcess(const ServiceSpec& spec) : probe_password_(spec.probe_password) {
    if (bxp_test::service_binary().empty()) {
        error_ = "bxp-service is not built";
        return;
    }
    nlohmann::json state;
    state["probe_password"] = spec.probe_password;
    state["version"] = {{"latest", spec.latest_version}, {"download_url", spec.download_url}};
    state["servers"] = nlohmann::json::array();
    for (const auto& s : spec.servers)
        state["servers"].push_back({{"host", s.host}, {"label", s.label}, {"delay_ms", s.delay_ms}, {"error_code", s.error_code}});
    state["users"] = nlohmann::json::array();
    for (const auto& u : spec.users) {
        nlohmann::json user = {{"number", u.number}, {"password", u.password}};
        if (!u.previous_passwords.empty()) user["previous_passwords"] = u.previous_passwords;
        if (!u.phone_book.empty()) {
            user["phone_book"] = nlohmann::json::array();
            for (const ServiceContact& c : u.phone_book)
                user["phone_book"].push_back({{"nodeid", c.nodeid}, {"name", c.name}, {"e164", c.e164}, {"memo", c.memo},
                                              {"addresstype", c.addresstype}, {"devicetype", c.devicetype}});
        }
        if (!u.phone_book_faults.empty()) user["phone_book_faults"] = nlohmann::json::parse(u.phone_book_faults);
        state["users"].push_back(user);
    }
    bxp_test::write_file(dir_.file("state.json"), state.dump(2));

    if (spec.sip_listen.empty()) {
        for (const auto& s : spec.servers) args_.insert(args_.end(), {"--sip", s.host + ":5070"});
    }
    for (const auto& listen : spec.sip_listen) args_.insert(args_.end(), {"--sip", listen});
    restart();
}

bool ServiceProcess::restart() {
    service_.stop();
    error_.clear();
    try {
        service_.start(args_);
    } catch (const std::exception& e) {
        error_ = e.what();
    }
    return service_.running();
}

ServiceProcess::~ServiceProcess() { service_.stop(); }

std::map<std::string, std::string> ServiceProcess::deployment(const std::string& sip_host) const {
    return {{"portal_url", portal_url()},
            {"sip_host_1", sip_host},
            {"sip_host_2", sip_host},
            {"probe_password", probe_password_},
            {"web_port", std::to_string(web_port())}};
}

}  // namespace coretest
