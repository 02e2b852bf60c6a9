#include "core/page_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace core {

namespace {

// The scheme of `url` in lower case ("" when it has none): letters, digits, '+', '-' and '.'
// before the first colon, starting with a letter.
std::string scheme_of(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return "";
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && (i == 0 || !other)) return "";
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme;
}

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// One part of a parsed URL; "" when it has none.
std::string part(CURLU* u, CURLUPart which, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return "";
    std::string out(text);
    curl_free(text);
    return out;
}

// Documents that hold nothing of another site: an empty page, a frame's inline source.
bool is_empty_document(std::string_view url) {
    const std::string_view base = url.substr(0, url.find_first_of("?#"));
    return base == "about:blank" || base == "about:srcdoc";
}

}  // namespace

std::string page_site(std::string_view url) {
    const std::string scheme = scheme_of(url);
    if (scheme != "http" && scheme != "https" && scheme != "file") return "";
    std::unique_ptr<CURLU, UrlFree> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return "";
    if (scheme == "file") {
        const std::string path = part(u.get(), CURLUPART_PATH, CURLU_URLDECODE);
        return path.empty() ? "" : "file://" + path;
    }
    std::string host = part(u.get(), CURLUPART_HOST, 0);
    const std::string port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (host.empty() || port.empty()) return "";
    std::transform(host.begin(), host.end(), host.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return scheme + "://" + host + ":" + port;
}

bool is_web_url(std::string_view url) {
    const std::string site = page_site(url);
    return site.starts_with("http://") || site.starts_with("https://");
}

void PagePolicy::set_home(std::string_view url) { home_ = page_site(url); }

bool PagePolicy::in_site(std::string_view url) const { return !home_.empty() && page_site(url) == home_; }

std::string PagePolicy::open_once(std::string_view url, bool user_gesture) {
    if (!user_gesture || !press_unused_ || !is_web_url(url)) return "";
    press_unused_ = false;
    return std::string(url);
}

PagePolicy::Verdict PagePolicy::navigation(std::string_view url, bool user_gesture) {
    if (in_site(url) || is_empty_document(url)) return {.load = true, .open_in_browser = ""};
    if (user_gesture) return {.load = false, .open_in_browser = open_once(url, true)};
    const std::string scheme = scheme_of(url);
    return {.load = scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob",
            .open_in_browser = ""};
}

PagePolicy::Verdict PagePolicy::new_window(std::string_view url, bool user_gesture) {
    return {.load = false, .open_in_browser = open_once(url, user_gesture)};
}

bool PagePolicy::may_show(std::string_view url, bool top_frame, bool page) const {
    return page && (!top_frame || in_site(url));
}

}  // namespace core
