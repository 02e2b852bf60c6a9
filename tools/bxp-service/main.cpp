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

// The subscribers of the state file; without a file the service starts empty. False (the reason
// printed) when the file cannot be read.
bool read_state_file(const std::string& path, ServiceData* data) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        std::string error;
        std::optional<ServiceData> loaded = load_state(path, &error);
        if (!loaded) {
            std::cerr << "bxp-service: bad state file, nothing changed: " << error << "\n";
            return false;
        }
        *data = std::move(*loaded);
    } else if (errno == ENOENT) {
        log_line("state file " + path + " does not exist yet: starting without subscribers");
    } else {
        std::cerr << "bxp-service: " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

void warn_unserved_servers(const Options& o, const PortalConfig& cfg) {
    for (const auto& srv : cfg.listed_servers) {
        bool served = false;
        for (const SipListen& s : o.sip) served = served || s.address.host() == srv.host;
        if (!served) log_line("warning: listed SIP server " + srv.host + " has no --sip address in this service");
    }
}

// The portal on its address, its base URL in `cfg`. False (the reason printed) when it cannot
// listen there.
bool open_portal(httplib::Server& portal, const Options& o, State& state, PortalConfig& cfg, int* port) {
    configure_server(portal, "portal");
    *port = bind_http(portal, o.portal);
    if (*port < 0) {
        std::cerr << "bxp-service: cannot listen for the portal on " << o.portal.text() << ": "
                  << tcp_listen_problem(o.portal) << "\n";
        return false;
    }
    cfg.base_url = "http://" + o.portal.host() + ":" + std::to_string(*port) + "/";
    install_portal_interface(portal, state, cfg);
    install_portal_pages(portal, state, cfg);
    return true;
}

// The web interface on each of its addresses, all on the port the first one got. False (the
// reason printed) when one cannot listen.
bool open_web(const Options& o, State& state, std::vector<std::unique_ptr<httplib::Server>>* web, int* web_port) {
    *web_port = 0;
    for (Address a : o.web) {
        if (*web_port) a.port = static_cast<uint16_t>(*web_port);
        auto svr = std::make_unique<httplib::Server>();
        configure_server(*svr, "web " + a.host());
        const int port = bind_http(*svr, a);
        if (port < 0) {
            std::cerr << "bxp-service: cannot listen for the web interface on " << a.text() << ": "
                      << tcp_listen_problem(a) << "\n";
            return false;
        }
        *web_port = port;
        install_web_interface(*svr, state);
        web->push_back(std::move(svr));
    }
    return true;
}

// Blocks until SIGINT or SIGTERM (blocked in every thread) arrives; returns it.
int wait_for_stop(const sigset_t& stop_signals) {
    int sig = 0;
    while (sigwait(&stop_signals, &sig) != 0) {
    }
    return sig;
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
    if (!read_state_file(opts->state_path, &data)) return EXIT_STATE;
    PortalConfig portal_cfg;
    portal_cfg.listed_servers = listed_servers(*opts, data);
    warn_unserved_servers(*opts, portal_cfg);
    std::vector<SipEndpointConfig> endpoints = sip_endpoints(*opts, data);
    State state(opts->state_path, std::move(data));

    SipService sip(state, endpoints);
    if (!sip.open(&error)) {
        std::cerr << "bxp-service: " << error << "\n";
        return EXIT_LISTEN;
    }
    httplib::Server portal;
    int portal_port = 0, web_port = 0;
    std::vector<std::unique_ptr<httplib::Server>> web;
    if (!open_portal(portal, *opts, state, portal_cfg, &portal_port) || !open_web(*opts, state, &web, &web_port))
        return EXIT_LISTEN;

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

    const int sig = wait_for_stop(stop_signals);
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
