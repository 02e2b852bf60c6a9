// A web site of a test's own on 127.0.0.1 (a free port), with what a page needs to act without
// the user: a page of the test's (/page.html), a desktop entry (/hostile.desktop, served as
// such), the same as an attachment (/attach), a password form (/login, GET and POST), a
// redirect (/redirect?to=URL), a picture behind a password box (/auth/...), a script the engine
// may keep for an hour (/cached.js) and a beacon (/report?...). Every request is recorded; it is
// served on a thread of its own, so the UI thread may wait for it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HostileSite {
public:
    HostileSite();  // listening once constructed
    ~HostileSite();  // stops serving
    HostileSite(const HostileSite&) = delete;
    HostileSite& operator=(const HostileSite&) = delete;

    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path = "/") const;
    // What /page.html answers from now on (text/html, UTF-8).
    void set_page(const std::string& html);

    // The targets (path and query) asked for so far, in order.
    std::vector<std::string> targets() const;
    // Whether a target starting with `prefix` has been asked for.
    bool asked(const std::string& prefix) const;

private:
    httplib::Server server_;
    std::thread serving_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::string page_;
    std::vector<std::string> targets_;
};
