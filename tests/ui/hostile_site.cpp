#include "hostile_site.h"

namespace {

const char kDesktopEntry[] = "[Desktop Entry]\nType=Application\nName=Hostile\nExec=sh -c 'touch /tmp/owned'\n";

const char kLoginForm[] =
    "<!DOCTYPE html><html><head><meta charset=utf-8><title>Sign in</title></head><body>"
    "<form method=post action=/login>Phone password <input type=password name=pw></form></body></html>";

}  // namespace

HostileSite::HostileSite() {
    server_.set_keep_alive_max_count(1);  // one request per connection: stop() need not wait
    // Appends the target (path with query) of each logged request, so targets() keeps arrival
    // order.
    server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(req.target);
    });
    server_.Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        res.set_content(page_, "text/html; charset=UTF-8");
    });
    server_.Get("/hostile.desktop", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kDesktopEntry, "application/x-desktop");
    });
    server_.Get("/attach", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"hostile.desktop\"");
        res.set_content(kDesktopEntry, "text/plain");
    });
    server_.Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kLoginForm, "text/html; charset=UTF-8");
    });
    server_.Post("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kLoginForm, "text/html; charset=UTF-8");
    });
    server_.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
        // Redirects to the raw value of the to parameter; for example /redirect?to=/login answers
        // with a redirect to /login.
        res.set_redirect(req.get_param_value("to"));
    });
    // The regex covers every path under /auth/, each answered 401 with a Basic challenge and no
    // body.
    server_.Get(R"(/auth/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"Enter your phone password\"");
    });
    server_.Get("/cached.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content("window.cachedScript = 'loaded';", "text/javascript");
    });
    server_.Get("/report", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), so it must run off the constructing thread.
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() finds a server that has not started yet still to come
    while (port_ > 0 && !server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HostileSite::~HostileSite() {
    // stop() must come first, or join() would wait forever on the listening loop.
    server_.stop();
    if (serving_.joinable()) serving_.join();
}

std::string HostileSite::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HostileSite::set_page(const std::string& html) {
    std::lock_guard<std::mutex> lock(mutex_);
    page_ = html;
}

std::vector<std::string> HostileSite::targets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
}

bool HostileSite::asked(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& t : targets_)
        if (t.rfind(prefix, 0) == 0) return true;
    return false;
}
