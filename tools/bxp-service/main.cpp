// bxp-service: the service on one machine. Web portal, the SIP servers' web interface and the
// SIP registrar and proxy, with the state in one JSON file.
//
// Exit status: 0 after SIGINT/SIGTERM, 1 bad command line, 2 unreadable or invalid state file
// (left untouched), 3 an address cannot be listened on (for example a port in use).
#include <httplib.h>

#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "log.h"
#include "options.h"
#include "sip_service.h"
#include "state.h"
#include "web.h"

using namespace bxp_service;

namespace {

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_STATE = 2;
constexpr int EXIT_LISTEN = 3;

// Why a TCP address cannot be listened on (httplib only says that it failed).
std::string tcp_listen_problem(const Address& a) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in sa = a.sockaddr();
    std::string problem = "cannot listen";
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 1) != 0) problem = std::strerror(errno);
    ::close(fd);
    return problem;
}

// Binds `svr` to `a`; port 0 takes an ephemeral port. Returns the port, or -1.
int bind_http(httplib::Server& svr, const Address& a) {
    if (a.port == 0) return svr.bind_to_any_port(a.host());
    return svr.bind_to_port(a.host(), a.port) ? a.port : -1;
}

// Settings of each SIP socket: the options first, then the state's server with the same host.
std::vector<SipEndpointConfig> sip_endpoints(const Options& o, const ServiceData& d) {
    std::vector<SipEndpointConfig> out;
    std::set<std::string> hosts_used;
    for (const SipListen& s : o.sip) {
        SipEndpointConfig c;
        c.address = s.address;
        const std::string host = s.address.host();
        if (hosts_used.insert(host).second) {
            for (const auto& srv : d.servers) {
                if (srv.host == host) {
                    c.delay_ms = srv.delay_ms;
                    c.error_code = srv.error_code;
                    break;
                }
            }
        }
        if (s.delay_ms) c.delay_ms = *s.delay_ms;
        if (s.error_code) c.error_code = *s.error_code;
        out.push_back(c);
    }
    return out;
}

// The servers the login and version replies list: the state's, or one per SIP host.
std::vector<SipServerEntry> listed_servers(const Options& o, const ServiceData& d) {
    if (!d.servers.empty()) return d.servers;
    std::vector<SipServerEntry> out;
    std::set<std::string> seen;
    for (const SipListen& s : o.sip) {
        const std::string host = s.address.host();
        if (seen.insert(host).second && out.size() < MAX_SERVERS)
            out.push_back({host, "Server " + std::to_string(out.size() + 1), 0, 0});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    std::optional<Options> opts = parse_options(argc, argv, &error);
    if (!opts) {
        if (!error.empty()) std::cerr << "bxp-service: " << error << "\n";
        std::cerr << usage_text();
        return error.empty() ? 0 : EXIT_USAGE;
    }

    // Signals are taken by sigwait below; every thread started from here keeps them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    ServiceData data;
    struct stat st {};
    if (::stat(opts->state_path.c_str(), &st) == 0) {
        std::optional<ServiceData> loaded = load_state(opts->state_path, &error);
        if (!loaded) {
            std::cerr << "bxp-service: bad state file, nothing changed: " << error << "\n";
            return EXIT_STATE;
        }
        data = std::move(*loaded);
    } else if (errno == ENOENT) {
        log_line("state file " + opts->state_path + " does not exist yet: starting without subscribers");
    } else {
        std::cerr << "bxp-service: " << opts->state_path << ": " << std::strerror(errno) << "\n";
        return EXIT_STATE;
    }

    PortalConfig portal_cfg;
    portal_cfg.listed_servers = listed_servers(*opts, data);
    for (const auto& srv : portal_cfg.listed_servers) {
        bool served = false;
        for (const SipListen& s : opts->sip) served = served || s.address.host() == srv.host;
        if (!served) log_line("warning: listed SIP server " + srv.host + " has no --sip address in this service");
    }
    std::vector<SipEndpointConfig> endpoints = sip_endpoints(*opts, data);
    State state(opts->state_path, std::move(data));

    SipService sip(state, endpoints);
    if (!sip.open(&error)) {
        std::cerr << "bxp-service: " << error << "\n";
        return EXIT_LISTEN;
    }

    httplib::Server portal;
    configure_server(portal, "portal");
    const int portal_port = bind_http(portal, opts->portal);
    if (portal_port < 0) {
        std::cerr << "bxp-service: cannot listen for the portal on " << opts->portal.text() << ": "
                  << tcp_listen_problem(opts->portal) << "\n";
        return EXIT_LISTEN;
    }
    portal_cfg.base_url = "http://" + opts->portal.host() + ":" + std::to_string(portal_port) + "/";
    install_portal_interface(portal, state, portal_cfg);
    install_portal_pages(portal, state, portal_cfg);

    std::vector<std::unique_ptr<httplib::Server>> web;
    int web_port = 0;
    for (Address a : opts->web) {
        if (web_port) a.port = static_cast<uint16_t>(web_port);
        auto svr = std::make_unique<httplib::Server>();
        configure_server(*svr, "web " + a.host());
        const int port = bind_http(*svr, a);
        if (port < 0) {
            std::cerr << "bxp-service: cannot listen for the web interface on " << a.text() << ": "
                      << tcp_listen_problem(a) << "\n";
            return EXIT_LISTEN;
        }
        web_port = port;
        install_web_interface(*svr, state);
        web.push_back(std::move(svr));
    }

    std::vector<std::thread> threads;
    threads.reserve(2 + web.size());
    threads.emplace_back([&] { sip.run(); });
    threads.emplace_back([&] { portal.listen_after_bind(); });
    for (auto& svr : web) threads.emplace_back([&s = *svr] { s.listen_after_bind(); });
    // stop() only reaches a server that runs: wait for each before saying ready.
    while (!portal.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (auto& svr : web)
        while (!svr->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::string sip_list;
    for (const Address& a : sip.bound()) sip_list += (sip_list.empty() ? "" : ",") + a.text();
    std::printf("ready portal=%d web=%d sip=%s\n", portal_port, web_port, sip_list.c_str());
    std::fflush(stdout);
    log_line("portal " + portal_cfg.base_url + ", web port " + std::to_string(web_port) + ", SIP " + sip_list);

    int sig = 0;
    while (sigwait(&stop_signals, &sig) != 0) {
    }
    log_line(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
    state.end_pauses();  // replies held back would hold up the web servers' stop
    sip.stop();
    portal.stop();
    for (auto& svr : web) svr->stop();
    for (auto& t : threads) t.join();
    {
        auto lock = state.lock();
        if (!state.commit()) return EXIT_STATE;
    }
    log_line("state written to " + opts->state_path);
    return 0;
}
