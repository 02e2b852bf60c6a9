// The web view with the real WebKit engine under Xvfb.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "child_process.h"
#include "desktop.h"
#include "page_script.h"
#include "slow_http_server.h"
#include "ui/web_view.h"
#include "wx_env.h"

namespace {

// This process is prepared as the program's main() prepares it: before the display opens.
[[maybe_unused]] const bool g_prepared = (CBX_Web::PrepareProcess(), true);

// Whether the screen shows the colour `rgb` (0xRRGGBB) in the middle of `window`.
bool ShowsColour(wxWindow* window, unsigned rgb) {
    const std::string pixels = ScreenPixels(window);
    const wxSize size = window->GetSize();
    const size_t at = 3 * (static_cast<size_t>(size.y / 2) * static_cast<size_t>(size.x) + static_cast<size_t>(size.x / 2));
    if (pixels.size() < at + 3) return false;
    const unsigned shown = static_cast<unsigned>(static_cast<unsigned char>(pixels[at])) << 16 |
                           static_cast<unsigned>(static_cast<unsigned char>(pixels[at + 1])) << 8 |
                           static_cast<unsigned char>(pixels[at + 2]);
    return shown == rgb;
}

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "web", wxPoint(0, 0), wxSize(400, 300));
        view_ = new CBX_Web(frame_, 1122, wxPoint(0, 0), wxSize(400, 300));
        view_->SetBrowserOpener([this](const wxString& url) {
            opened_.push_back(url);
            return true;
        });
        view_->Bind(EVT_WEB_LOADED, [this](wxCommandEvent& e) {
            loaded_.push_back(e.GetString());
            e.Skip();
        });
        frame_->Show();
    }
    void TearDown() override {
        frame_->Destroy();
        Pump(std::chrono::milliseconds(20));
    }

    // Writes a page and shows it through its plain file path.
    wxString Show(const std::string& body) {
        std::string path = TempDir("page") + "page.html";
        std::ofstream(path) << "<!DOCTYPE html><html><head><meta charset=utf-8><title>t</title>"
                               "<style>body{margin:0;height:300px}</style></head><body>"
                            << body << "</body></html>";
        loaded_.clear();  // the same path may have been shown before
        view_->Navigate(path);
        const wxString url = CBX_Web::ToUrl(path);
        EXPECT_TRUE(PumpUntil([&] { return !loaded_.empty() && loaded_.back() == url; }))
            << (loaded_.empty() ? wxString("nothing loaded") : loaded_.back());
        return url;
    }

    // The URLs opened in the browser so far.
    std::vector<std::string> Opened() const {
        std::vector<std::string> urls;
        for (const wxString& u : opened_) urls.push_back(u.utf8_string());
        return urls;
    }

    // A point of the view on the screen.
    bxp_test::screen_point ScreenPoint(int x, int y) const {
        const wxPoint p = view_->ClientToScreen(wxPoint(x, y));
        return {p.x, p.y};
    }

    wxString Eval(const wxString& script) {
        const std::optional<wxString> out = EvalInPage(view_, script);
        EXPECT_TRUE(out.has_value()) << script;
        return out.value_or(wxString());
    }

    wxFrame* frame_ = nullptr;
    CBX_Web* view_ = nullptr;
    std::vector<wxString> opened_, loaded_;
};

}  // namespace

TEST_F(WebViewTest, LocalFileByPlainPath) {
    const wxString url = Show("<h1 id=h>local page</h1>");
    EXPECT_TRUE(url.StartsWith("file:///"));
    EXPECT_EQ(view_->CurrentUrl(), url);
    EXPECT_EQ(Eval("document.getElementById('h').textContent"), "local page");
}

// The user's own click (X input) on a link that asks for a new window, or leads elsewhere: the
// default browser opens that web page once, however many windows the page asks for in the
// click; a link to a mail address or a file opens nothing; the view keeps its page and the
// program gains no window. A click on a second link then shows that the first one has been
// dealt with; it comes after the engine's user gesture of the first has run out (1 s).
TEST_F(WebViewTest, AUsersClickOpensOneWebPageInTheBrowser) {
    const struct {
        const char* name;
        const char* element;  // clicked, or focused and entered when `key`
        std::vector<std::string> opened;
        bool key;
    } cases[] = {
        {"a new window's link",
         "<a href='http://portal.invalid/toRegist.action' target=_blank>",
         {"http://portal.invalid/toRegist.action"},
         false},
        {"a named window's link",
         "<a href='https://portal.invalid/pay?n=%E5%BC%A0' target=other>",
         {"https://portal.invalid/pay?n=%E5%BC%A0"},
         false},
        {"a link to another site", "<a href='http://portal.invalid/news'>", {"http://portal.invalid/news"}, false},
        {"a link entered with the keyboard",
         "<a href='http://portal.invalid/keys' target=_blank>",
         {"http://portal.invalid/keys"},
         true},
        {"windows opened by the click",
         "<a onclick=\"for (let i = 0; i < 20; ++i) window.open('http://portal.invalid/popup' + i);"
         " setTimeout(() => window.open('http://portal.invalid/late'), 100)\">",
         {"http://portal.invalid/popup0"},
         false},
        {"a mail address", "<a href='mailto:someone@example.com' target=_blank>", {}, false},
        {"a file in a new window", "<a href='file:///etc/passwd' target=_blank>", {}, false},
        {"a file", "<a href='file:///etc/passwd'>", {}, false},
        {"a made-up scheme", "<a href='bxp-made-up:run' target=_blank>", {}, false},
    };
    const std::string control = "http://portal.invalid/control";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString url = Show(std::string("<style>a{position:absolute;top:0;height:300px;width:200px}</style>") +
                                  c.element + "first</a><a id=control style='left:200px' href='" + control +
                                  "' target=_blank>control</a><script>document.links[0].id = 'first';</script>");
        opened_.clear();
        if (c.key) {
            view_->SetFocus();
            EvalInPage(view_, "document.getElementById('first').focus()");
            PressKeys({WXK_RETURN});
        } else {
            bxp_test::click_at(ScreenPoint(100, 150));
        }
        Pump(std::chrono::milliseconds(1500));
        bxp_test::click_at(ScreenPoint(300, 150));
        const bool control_opened = PumpUntil([&] { return !opened_.empty() && opened_.back() == control; });
        EXPECT_TRUE(control_opened) << opened_.size() << " opened, the control link not last";
        std::vector<std::string> expected = c.opened;
        expected.push_back(control);
        EXPECT_EQ(Opened(), expected);
        EXPECT_EQ(view_->CurrentUrl().utf8_string(), url.utf8_string());
        EXPECT_EQ(wxTopLevelWindows.GetCount(), 1u);
    }
}

TEST_F(WebViewTest, RightButtonNeverReachesThePage) {
    Show("<script>"
         "var seen = [];"
         "for (const t of ['mousedown','mouseup','dblclick','contextmenu'])"
         "  window.addEventListener(t, e => seen.push(t + e.button), true);"
         "</script>");
    wxUIActionSimulator sim;
    const wxPoint centre = view_->ClientToScreen(wxPoint(200, 150));
    sim.MouseMove(centre);
    Pump(std::chrono::milliseconds(100));
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    sim.MouseDblClick(wxMOUSE_BTN_RIGHT);
    Pump(std::chrono::milliseconds(200));
    sim.MouseClick(wxMOUSE_BTN_LEFT);
    ASSERT_TRUE(PumpUntil([&] { return Eval("seen.join(',')").Contains("mouseup0"); }))
        << Eval("seen.join(',')");
    const wxString seen = Eval("seen.join(',')");
    EXPECT_FALSE(seen.Contains("mousedown2")) << seen;
    EXPECT_FALSE(seen.Contains("contextmenu")) << seen;
    EXPECT_FALSE(seen.Contains("dblclick")) << seen;
    EXPECT_TRUE(seen.Contains("mousedown0")) << seen;
}

// Views with pages of the portal, of local files and of their own all run in one web process,
// which ends with the last view; a view made afterwards has one again.
TEST_F(WebViewTest, AllViewsShareOneWebProcessThatEndsWithTheLastView) {
    using namespace std::chrono_literals;
    auto web_processes = [] { return bxp_test::processes_named_below(getpid(), "WebKitWebProces"); };
    bxp_test::slow_http_server portal(bxp_test::slow_http_server::mode::trickle, 100ms);
    ASSERT_TRUE(portal.ok());
    Show("<p>local page</p>");

    std::string other = TempDir("other") + "message.html";
    std::ofstream(other) << "<!DOCTYPE html><p>another local page</p>";
    const wxString pages[] = {wxString(portal.url("/interface/adv_flash.html")), CBX_Web::ToUrl(other),
                              "data:text/html,<p>a page of its own</p>"};
    std::vector<CBX_Web*> views;
    int loaded = 0;
    for (const wxString& page : pages) {
        views.push_back(new CBX_Web(frame_, wxID_ANY, wxPoint(0, 0), wxSize(200, 100)));
        views.back()->Bind(EVT_WEB_LOADED, [&](wxCommandEvent&) { ++loaded; });
        views.back()->Navigate(page);
    }
    ASSERT_TRUE(PumpUntil([&] { return !portal.targets().empty(); })) << "the portal page was not asked for";
    ASSERT_TRUE(PumpUntil([&] { return loaded >= 2; }));
    EXPECT_EQ(CBX_Web::LiveViews(), 4);
    EXPECT_TRUE(PumpUntil([&] { return web_processes() == 1; })) << web_processes() << " web processes";
    for (CBX_Web* v : views) EXPECT_EQ(EvalInPage(v, "1 + 1").value_or("none"), "2") << v->CurrentUrl();

    // The engine's views go with their windows.
    std::vector<gpointer> engines;
    for (CBX_Web* v : views) engines.push_back(v->Engine());
    for (gpointer& e : engines) g_object_add_weak_pointer(G_OBJECT(e), &e);
    for (CBX_Web* v : views) v->Destroy();
    view_->Destroy();
    view_ = nullptr;
    EXPECT_EQ(CBX_Web::LiveViews(), 0);
    EXPECT_TRUE(PumpUntil([&] { return std::count(engines.begin(), engines.end(), nullptr) == 3; }));
    EXPECT_TRUE(PumpUntil([&] { return web_processes() == 0; })) << web_processes() << " web processes";

    view_ = new CBX_Web(frame_, 1122, wxPoint(0, 0), wxSize(400, 300));
    view_->Bind(EVT_WEB_LOADED, [this](wxCommandEvent& e) { loaded_.push_back(e.GetString()); });
    Show("<p>again</p>");
    EXPECT_EQ(web_processes(), 1);
}

// Drawn without compositing, a page reaches the screen with no GL driver in the program: neither
// GTK's look at the display nor the engine's look for a GPU loads one.
TEST_F(WebViewTest, PagesAreDrawnWithoutAGLDriverInTheProgram) {
    Show("<div style='height:300px;background:#3c648e'></div>");
    EXPECT_TRUE(PumpUntil([&] { return ShowsColour(view_, 0x3c648e); })) << "the page is not on the screen";
    static const std::regex gl(R"(/(libLLVM[^/]*|[^/]*_dri\.so|libgallium[^/]*|libGLX_mesa\.so[^/]*|libEGL_mesa\.so[^/]*)$)");
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> mapped;  // the GL libraries this process maps
    int lines = 0;
    for (std::string line; std::getline(maps, line); ++lines) {
        std::smatch m;
        if (std::regex_search(line, m, gl)) mapped.insert(m[1].str());
    }
    EXPECT_GT(lines, 0) << "no maps of this process";
    EXPECT_TRUE(mapped.empty()) << *mapped.begin() << " and " << mapped.size() - 1 << " more GL libraries are mapped";
}
