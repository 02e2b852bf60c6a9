// The local service tools/bxp-service, started by a test on ephemeral ports with a state file
// of the test's own, written from a description of its servers and subscribers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "local_service.h"
#include "phonebook_service.h"
#include "temp_dir.h"

namespace coretest {

struct ServiceServer {
    std::string host;   // a loopback address of the test's own
    std::string label;
    int delay_ms = 0;    // answers this late
    int error_code = 0;  // answers every request with this status (0: normally)
};

struct ServiceUser {
    std::string number;  // with "86"
    std::string password;
    std::vector<std::string> previous_passwords = {};  // frames under these still open; the registrar says 403
    std::vector<ServiceContact> phone_book = {};
    std::string phone_book_faults = {};  // the state file's object (README of bxp-service); "" for none
};

struct ServiceSpec {
    std::vector<ServiceServer> servers;  // listed by the replies; each listens on host:5070
    // When not empty, the SIP listen addresses instead ("ADDR:PORT[,delay=MS][,error=CODE]").
    std::vector<std::string> sip_listen;
    std::vector<ServiceUser> users;
    std::string latest_version = "1.0.4";
    std::string download_url = "download.action";
    std::string probe_password = "K304519q";

    // A service with one SIP server, "Line A" at `host`, and one subscriber.
    static ServiceSpec one_line(const std::string& host, const ServiceUser& user) {
        ServiceSpec spec;
        spec.servers = {{host, "Line A"}};
        spec.users = {user};
        return spec;
    }
};

class ServiceProcess {
public:
    explicit ServiceProcess(const ServiceSpec& spec);
    ~ServiceProcess();  // stops the service
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool running() const { return service_.running(); }
    // Stops the service (SIGTERM): its servers go silent. restart() starts it again with its
    // state on the same SIP addresses; false (error() says why) when it does not come up.
    void stop() { service_.stop(); }
    bool restart();
    std::string portal_url() const { return service_.portal_url(); }  // "http://127.0.0.1:<port>/"
    uint16_t portal_port() const { return static_cast<uint16_t>(service_.portal_port()); }
    uint16_t web_port() const { return static_cast<uint16_t>(service_.web_port()); }
    const std::string& error() const { return error_; }
    std::string log() const { return service_.log(); }  // its log lines so far
    std::string state_path() const { return dir_.file("state.json"); }  // written after every change
    const bxp_test::local_service& local() const { return service_; }
    // The deployment.conf values of a program that logs in here: the portal and web ports, the
    // probe password, both default SIP hosts at `sip_host`.
    std::map<std::string, std::string> deployment(const std::string& sip_host) const;

private:
    bxp_test::temp_dir dir_{"bxp-core-svc"};
    bxp_test::local_service service_{dir_.file("state.json")};
    std::vector<std::string> args_;
    std::string error_;
    std::string probe_password_;
};

}  // namespace coretest
