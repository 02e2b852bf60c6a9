// What a page in a web view may make the program do, without the engine.
#include "core/page_policy.h"

#include <gtest/gtest.h>

#include <string>

using core::PagePolicy;

namespace {

const char kPortalPage[] = "http://portal.example/interface/adv_flash.html";
const char kLocalPage[] = "file:///opt/%E5%BC%A0%E4%B8%89/bxphone/ads.html";  // a program folder of 张三's

}  // namespace

TEST(PageSite, SameSiteAndOthers) {
    const struct {
        const char* url;
        const char* site;
    } cases[] = {
        {"http://portal.example/interface/adv_flash.html", "http://portal.example:80"},
        {"HTTP://Portal.Example:80/other?x=1#top", "http://portal.example:80"},
        {"https://portal.example/", "https://portal.example:443"},
        {"http://portal.example:8080/", "http://portal.example:8080"},
        {"http://user:pw@evil.example@portal.example/", ""},  // not one host
        {"http://portal.example@evil.example/", "http://evil.example:80"},
        {"http://127.0.0.1:4711/", "http://127.0.0.1:4711"},
        {"http://[::1]:4711/", "http://[::1]:4711"},
        {"file:///opt/bxphone/ads.html", "file:///opt/bxphone/ads.html"},
        {"file:///opt/bxphone/ads.html#part?x", "file:///opt/bxphone/ads.html"},
        {"file://localhost/opt/bxphone/ads.html", "file:///opt/bxphone/ads.html"},
        {kLocalPage, "file:///opt/张三/bxphone/ads.html"},
        {"file:///opt/张三/bxphone/ads.html", "file:///opt/张三/bxphone/ads.html"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"file://otherhost/etc/passwd", ""},
        {"mailto:someone@portal.example", ""},
        {"smb://portal.example/share", ""},
        {"data:text/html,<p>x", ""},
        {"blob:http://portal.example/0c8e", ""},
        {"about:blank", ""},
        {"javascript:alert(1)", ""},
        {"bxp-made-up:portal.example", ""},
        {"", ""},
        {"http://", ""},
        {"not a url", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(core::page_site(c.url), c.site);
        const std::string site = c.site;
        EXPECT_EQ(core::is_web_url(c.url), site.starts_with("http"));
    }
}

// Without the user's gesture a page opens nothing, whatever it asks for and however often.
TEST(PagePolicy, APageAloneOpensNothing) {
    PagePolicy policy;
    policy.set_home(kPortalPage);
    policy.user_input();  // a press long ago that opened nothing
    const char* urls[] = {"http://portal.example/toRegist.action",
                          "https://evil.example/",
                          "file:///etc/passwd",
                          "/bin/sh",
                          "mailto:a@b.example",
                          "smb://evil.example/share",
                          "bxp-made-up:x"};
    for (int round = 0; round < 50; ++round) {
        for (const char* url : urls) {
            SCOPED_TRACE(url);
            const PagePolicy::Verdict window = policy.new_window(url, false);
            EXPECT_FALSE(window.load);
            EXPECT_EQ(window.open_in_browser, "");
            EXPECT_EQ(policy.navigation(url, false).open_in_browser, "");
        }
    }
}

// Each press opens the browser once, for a web URL only; a request that cannot open leaves the
// press for the next one.
TEST(PagePolicy, OneBrowserWindowForEachPress) {
    PagePolicy policy;
    policy.set_home(kPortalPage);
    EXPECT_EQ(policy.new_window("http://portal.example/pay", true).open_in_browser, "")
        << "a gesture the view saw no press for";

    policy.user_input();
    EXPECT_EQ(policy.new_window("mailto:a@b.example", true).open_in_browser, "");
    EXPECT_EQ(policy.new_window("file:///etc/passwd", true).open_in_browser, "");
    EXPECT_EQ(policy.new_window("http://portal.example/pay", true).open_in_browser, "http://portal.example/pay");
    for (int i = 0; i < 50; ++i) EXPECT_EQ(policy.new_window("http://portal.example/pay", true).open_in_browser, "");
    EXPECT_EQ(policy.navigation("http://elsewhere.example/", true).open_in_browser, "");

    policy.user_input();
    policy.user_input();  // presses do not add up
    const PagePolicy::Verdict link = policy.navigation("https://elsewhere.example/news", true);
    EXPECT_FALSE(link.load);
    EXPECT_EQ(link.open_in_browser, "https://elsewhere.example/news");
    EXPECT_EQ(policy.new_window("http://portal.example/pay", true).open_in_browser, "");
}

TEST(PagePolicy, NavigationsStayWithinTheViewsSite) {
    const struct {
        const char* home;
        const char* url;
        bool gesture;
        bool load;
        bool opens;  // the browser, after a press
    } cases[] = {
        // the portal's page
        {kPortalPage, "http://portal.example/interface/adv_flash.html", false, true, false},
        {kPortalPage, "http://portal.example/next.html", true, true, false},
        {kPortalPage, "http://PORTAL.example:80/next.html", false, true, false},
        {kPortalPage, "http://elsewhere.example/login", true, false, true},
        {kPortalPage, "https://portal.example/", true, false, true},
        {kPortalPage, "http://portal.example:8080/", true, false, true},
        // without a gesture, web pages may be a frame's: their answer is checked for the top frame
        {kPortalPage, "http://elsewhere.example/login", false, true, false},
        {kPortalPage, "data:text/html,<p>x", false, true, false},
        {kPortalPage, "blob:http://portal.example/0c8e", false, true, false},
        {kPortalPage, "about:blank", false, true, false},
        {kPortalPage, "about:srcdoc", false, true, false},
        {kPortalPage, "file:///etc/passwd", false, false, false},
        {kPortalPage, "file:///etc/passwd", true, false, false},
        {kPortalPage, "mailto:a@b.example", true, false, false},
        {kPortalPage, "smb://evil.example/share", false, false, false},
        {kPortalPage, "bxp-made-up:x", false, false, false},
        {kPortalPage, "data:text/html,<p>x", true, false, false},
        // a local page: its own file only
        {kLocalPage, "file:///opt/%E5%BC%A0%E4%B8%89/bxphone/ads.html#more", false, true, false},
        {kLocalPage, "file:///opt/张三/bxphone/ads.html", true, true, false},
        {kLocalPage, "file:///opt/%E5%BC%A0%E4%B8%89/bxphone/message.html", false, false, false},
        {kLocalPage, "file:///etc/passwd", false, false, false},
        {kLocalPage, "file:///etc/passwd", true, false, false},
        {kLocalPage, "http://portal.example/toRegist.action", true, false, true},
        // nothing shown yet
        {"", "http://portal.example/", true, false, true},
        {"", "file:///etc/passwd", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.home) + " -> " + c.url + (c.gesture ? " (gesture)" : ""));
        PagePolicy policy;
        if (*c.home) policy.set_home(c.home);
        policy.user_input();
        const PagePolicy::Verdict v = policy.navigation(c.url, c.gesture);
        EXPECT_EQ(v.load, c.load);
        EXPECT_EQ(v.open_in_browser, c.opens ? c.url : "");
    }
}

// The top frame shows only an answer from the view's site (a redirect elsewhere, a frame load
// that is really the top frame's); a frame shows any page; a file to save is never shown. The
// program's next page moves the site.
TEST(PagePolicy, TheTopFrameShowsOnlyItsSitesAnswers) {
    PagePolicy policy;
    EXPECT_FALSE(policy.may_show("http://portal.example/", true, true)) << "no site before the first page";
    policy.set_home(kPortalPage);
    const struct {
        const char* url;
        bool top;  // the answer of the top frame's page
        bool page;  // one the engine shows as a page, not a file to save
        bool shown;
    } cases[] = {
        {"http://portal.example/interface/adv_flash.html", true, true, true},
        {"http://portal.example/other", true, true, true},
        {"http://portal.example/hostile.desktop", true, false, false},
        {"http://portal.example/attach", false, false, false},
        {"http://elsewhere.example/login", true, true, false},
        {"http://elsewhere.example/frame", false, true, true},
        {"data:text/html,<form>", true, true, false},
        {"file:///etc/passwd", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.top ? " (top)" : " (frame)") + (c.page ? "" : " (file)"));
        EXPECT_EQ(policy.may_show(c.url, c.top, c.page), c.shown);
    }

    policy.set_home(kLocalPage);
    EXPECT_EQ(policy.home_site(), "file:///opt/张三/bxphone/ads.html");
    EXPECT_TRUE(policy.may_show(kLocalPage, true, true));
    EXPECT_FALSE(policy.may_show("http://portal.example/other", true, true));
    EXPECT_FALSE(policy.may_show("file:///opt/%E5%BC%A0%E4%B8%89/bxphone/BXPcfgV2.dat", true, true));
}
