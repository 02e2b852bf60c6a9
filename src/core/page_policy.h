// What a page shown in a web view may make the program do. The program's own navigation sets
// the view's site; the page's navigations load in the view only within that site; the default
// browser opens only in a real click or key press of the user's, at most once for each, and only
// for a web (http, https) URL. Everything the page asks for on its own is refused.
//
// Plain logic: the web view asks it about each request of the engine and carries the answer out
// (see ui/web_view.h). One object per view; the view's thread only.
#pragma once

#include <string>
#include <string_view>

namespace core {

// The site of a URL, as text that is equal for two URLs of the same site: scheme, host and port
// of an http or https URL ("http://portal.example:80"); the file of a file URL, its path decoded
// ("file:///opt/bxp/ads.html"; query and fragment do not count). Empty for any other URL and for
// one that does not parse.
std::string page_site(std::string_view url);

// Whether the default browser may be given `url`: an http or https URL with a host.
bool is_web_url(std::string_view url);

class PagePolicy {
public:
    struct Verdict {
        bool load = false;  // the engine goes on with the request in the view
        std::string open_in_browser;  // the URL to open in the default browser; empty: none
    };

    // The program shows `url` in the view: from now on the view's site is that URL's.
    void set_home(std::string_view url);
    // The view's site; empty before the first set_home.
    const std::string& home_site() const { return home_; }

    // A real press of a mouse button or key on the view. It lets one request that the engine
    // marks as the user's gesture open the browser; a new press replaces one not yet used.
    void user_input() { press_unused_ = true; }

    // A navigation of one of the view's frames (link, form, script, redirect, history); the
    // engine does not say which frame. Within the view's site, and to an empty document
    // (about:blank, about:srcdoc, which take the site of the page that opens them), it loads.
    // In the user's gesture it never loads elsewhere: the browser opens instead, as for
    // new_window. Without a gesture, a web, data or blob URL loads (it may be a sub-frame's;
    // a top frame's page is checked at its answer, may_show); nothing else does.
    Verdict navigation(std::string_view url, bool user_gesture);

    // A request for a new window (a link's target, window.open). The view opens no window; the
    // browser opens for a web URL in the user's gesture, once for each press.
    Verdict new_window(std::string_view url, bool user_gesture);

    // Whether the answer from `url` may be shown: only one the engine shows as a page (`page`
    // false: a file to save, which is never downloaded), and in the top frame only one from the
    // view's site.
    bool may_show(std::string_view url, bool top_frame, bool page) const;

private:
    bool in_site(std::string_view url) const;
    std::string open_once(std::string_view url, bool user_gesture);

    std::string home_;
    bool press_unused_ = false;
};

}  // namespace core
