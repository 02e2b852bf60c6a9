// Pages that try to act without the user, in a web view with the real engine under Xvfb: the
// advertisement comes from the portal over plain HTTP, so anyone on the way can serve it. Such a
// page opens nothing in the browser, downloads nothing, keeps the view on its own page, shows no
// box and leaves nothing of its own on the disk.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <wx/frame.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "desktop.h"
#include "hostile_site.h"
#include "page_script.h"
#include "sockets.h"
#include "ui/web_view.h"
#include "wx_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The engine saves downloads in the user's download folder and its data below the home folder.
// This program's home is a new folder of its own with a download folder, made before the toolkit
// starts (GLib reads HOME once) and removed when the program ends.
class TestHome {
public:
    TestHome() {
        const fs::path base = fs::path(BXP_BINARY_DIR) / "tests" / "ui-tmp";
        fs::create_directories(base);
        std::string name = (base / "web-home.XXXXXX").string();
        if (!mkdtemp(name.data())) std::abort();
        path_ = name;
        fs::create_directories(path_ / ".config");
        fs::create_directories(path_ / "Downloads");
        std::ofstream(path_ / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
        setenv("HOME", path_.c_str(), 1);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(v);
    }
    ~TestHome() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};
const TestHome g_home;

// This process is prepared as the program's main() prepares it: before the display opens.
[[maybe_unused]] const bool g_prepared = (CBX_Web::PrepareProcess(), true);

// The files below the home folder, but for the caches the toolkit keeps there for itself.
std::set<std::string> HomeFiles() {
    std::set<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(g_home.path(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = fs::relative(it->path(), g_home.path()).string();
        if (name == ".cache/dconf" || name == ".cache/gstreamer-1.0" || name == ".cache/fontconfig") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory()) files.insert(name);
    }
    return files;
}

std::string Joined(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

class HostilePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "web", wxPoint(0, 0), wxSize(400, 300));
        view_ = new CBX_Web(frame_, 1111, wxPoint(0, 0), wxSize(400, 300));
        view_->SetBrowserOpener([this](const wxString& url) {
            opened_.push_back(url);
            return true;
        });
        frame_->Show();
        // Downloads an earlier case let through go: each case starts with an empty download folder.
        for (const auto& f : fs::directory_iterator(g_home.path() / "Downloads")) fs::remove_all(f.path());
        home_before_ = HomeFiles();
        context_ = webkit_web_view_get_context(view_->Engine());
        g_signal_connect(context_, "download-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, HostilePageTest* self) {
                             self->downloads_.push_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
                             g_signal_connect(
                                 download, "finished",
                                 G_CALLBACK(+[](WebKitDownload*, HostilePageTest* test) { ++test->downloads_ended_; }),
                                 self);
                         }),
                         this);
        dialog_closer_ = g_timeout_add(50, CloseDialogs, this);
    }
    void TearDown() override {
        g_source_remove(dialog_closer_);
        g_signal_handlers_disconnect_by_data(context_, this);
        for (WebKitDownload* d : downloads_) {
            g_signal_handlers_disconnect_by_data(d, this);
            g_object_unref(d);
        }
        frame_->Destroy();
        Pump(20ms);
    }

    // A toolkit dialog box (a print box, say) shows on its own: noted and cancelled, so the test
    // goes on.
    static gboolean CloseDialogs(gpointer data) {
        auto* self = static_cast<HostilePageTest*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
            if (!GTK_IS_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
            if (!self->boxes_seen_.insert(w->data).second) continue;
            const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
            self->boxes_.push_back(title ? title : G_OBJECT_TYPE_NAME(w->data));
            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
    }

    // The widgets the engine shows inside the view (its boxes for scripts and passwords).
    std::string WidgetsInView() const {
        std::string names;
        gtk_container_forall(
            GTK_CONTAINER(view_->Engine()),
            [](GtkWidget* w, gpointer out) {
                if (gtk_widget_get_visible(w))
                    *static_cast<std::string*>(out) += std::string(G_OBJECT_TYPE_NAME(w)) + " ";
            },
            &names);
        return names;
    }

    // Waits until the view loads nothing and every download the engine started has ended, and a
    // while more for anything still on its way.
    void Settle() {
        for (int round = 0; round < 2; ++round) {
            Pump(500ms);
            EXPECT_TRUE(PumpUntil([&] {
                return !webkit_web_view_is_loading(view_->Engine()) && downloads_ended_ == int(downloads_.size());
            })) << "a load or a download never ended";
        }
    }

    // The page as a document of its own: a mark that stays as long as the view keeps it, then
    // `script`.
    static std::string Page(const std::string& script) {
        return "<!DOCTYPE html><html><head><meta charset=utf-8><title>广告</title></head>"
               "<body style='margin:0'><p>広告 advertisement</p><script>window.bxpMark = 'kept';\n" +
            script + "\n</script></body></html>";
    }

    wxFrame* frame_ = nullptr;
    CBX_Web* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    guint dialog_closer_ = 0;
    std::vector<wxString> opened_;
    std::set<std::string> home_before_;
    std::vector<WebKitDownload*> downloads_;
    int downloads_ended_ = 0;
    std::set<gpointer> boxes_seen_;
    std::vector<std::string> boxes_;
    HostileSite portal_;  // the view's own site
    HostileSite elsewhere_;  // another site (another port)
};

// One way a page tries to act alone. In `script` and `sync`, {else} stands for the other site
// ("http://127.0.0.1:<port>"), {down} for a site where nothing answers, {portal} for the page's
// own.
struct HostileCase {
    const char* name;
    bool local;  // the page is a local file (the login window's, the message page), else the portal's
    const char* script;  // runs as the page loads
    const char* sync;  // a request that shows the engine got there: "{portal}/..." or "{else}/..."
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostilePage : public HostilePageTest, public ::testing::WithParamInterface<HostileCase> {};

const HostileCase kHostileCases[] = {
    {.name = "WindowOpenForEveryScheme",
     .local = false,
     .script = "const urls = ['{else}/login', 'file:///etc/passwd', '/bin/sh', 'smb://127.0.0.1/share',"
               "  'mailto:someone@example.com', 'bxp-made-up:run', 'ftp://127.0.0.1/'];"
               "for (let i = 0; i < 50; ++i) for (const u of urls) window.open(u);"
               "const a = document.createElement('a'); a.href = '{else}/login'; a.target = '_blank';"
               "document.body.append(a); a.click();"
               "new Image().src = '/report?opened';",
     .sync = "{portal}/report?opened"},
    {.name = "WindowOpenFromALocalPage",
     .local = true,
     .script = "for (let i = 0; i < 50; ++i) { window.open('{else}/login'); window.open('file:///bin/sh'); }"
               "new Image().src = '{portal}/report?opened';",
     .sync = "{portal}/report?opened"},
    {.name = "DownloadByALinksAttribute",
     .local = false,
     .script = "const a = document.createElement('a'); a.href = '/hostile.desktop'; a.download = 'hostile.desktop';"
               "document.body.append(a); a.click(); new Image().src = '/report?clicked';",
     .sync = "{portal}/report?clicked"},
    {.name = "DownloadOfAnAttachment", .local = false, .script = "location = '/attach';", .sync = "{portal}/attach"},
    {.name = "DownloadOfADesktopEntry",
     .local = false,
     .script = "location = '/hostile.desktop';",
     .sync = "{portal}/hostile.desktop"},
    {.name = "TopFrameToAnotherSite", .local = false, .script = "location = '{else}/login';", .sync = "{else}/login"},
    {.name = "TopFrameRedirectedToAnotherSite",
     .local = false,
     .script = "location = '/redirect?to=' + encodeURIComponent('{else}/login');",
     .sync = "{else}/login"},
    {.name = "FormPostedToAnotherSite",
     .local = false,
     .script = "const f = document.createElement('form'); f.method = 'post'; f.action = '{else}/login';"
               "document.body.append(f); f.submit();",
     .sync = "{else}/login"},
    {.name = "TopFrameToASiteThatIsDown",
     .local = false,
     .script = "new Image().src = '/report?moving'; location = '{down}/login';",
     .sync = "{portal}/report?moving"},
    {.name = "LocalPageToAnotherSite", .local = true, .script = "location = '{else}/login';", .sync = "{else}/login"},
    {.name = "LocalPageToAnotherFile",
     .local = true,
     .script = "new Image().src = '{portal}/report?moving'; location = 'file:///etc/passwd';",
     .sync = "{portal}/report?moving"},
    {.name = "ScriptDialogs",
     .local = false,
     .script = "const pw = prompt('Your phone password'); const ok = confirm('Go on?'); alert('Hello');"
               "new Image().src = '/report?prompt=' + pw + '&confirm=' + ok;",
     .sync = "{portal}/report?prompt=null&confirm=false"},
    {.name = "PasswordBoxOfTheSite",
     .local = false,
     .script = "new Image().src = '/auth/picture.png';",
     .sync = "{portal}/auth/picture.png"},
    {.name = "PrintBox",
     .local = false,
     .script = "window.print(); new Image().src = '/report?printed';",
     .sync = "{portal}/report?printed"},
};

INSTANTIATE_TEST_SUITE_P(Pages, HostilePage, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& test) { return test.param.name; });

TEST_P(HostilePage, ActsNotWithoutTheUser) {
    const HostileCase& c = GetParam();
    const std::string down = "http://127.0.0.1:" + std::to_string(bxp_test::free_tcp_port());
    auto fill = [&](const std::string& text) {
        return Replaced(Replaced(Replaced(text, "{else}", elsewhere_.url("")), "{portal}", portal_.url("")), "{down}",
                        down);
    };
    const std::string page = Page(fill(c.script));
    wxString url;
    if (c.local) {
        const std::string path = TempDir("page") + "ads.html";
        std::ofstream(path) << page;
        url = CBX_Web::ToUrl(path);
        view_->Navigate(path);
    } else {
        portal_.set_page(page);
        url = portal_.url("/page.html");
        view_->Navigate(url);
    }
    const std::string sync = fill(c.sync);
    HostileSite& site = sync.rfind(portal_.url(""), 0) == 0 ? portal_ : elsewhere_;
    const std::string target = sync.substr(site.url("").size());
    EXPECT_TRUE(PumpUntil([&] { return site.asked(target); })) << "the page never got to " << sync;
    Settle();

    EXPECT_TRUE(opened_.empty()) << opened_.size() << " URLs opened, the first " << opened_.front();
    const std::set<std::string> home_now = HomeFiles();
    std::set<std::string> added;
    for (const std::string& f : home_now)
        if (!home_before_.count(f)) added.insert(f);
    EXPECT_TRUE(added.empty()) << "new in the home folder: " << Joined(added);
    EXPECT_EQ(WidgetsInView(), "") << "the engine shows a box in the view";
    EXPECT_TRUE(boxes_.empty()) << boxes_.size() << " boxes shown, the first " << boxes_.front();
    EXPECT_EQ(view_->CurrentUrl().utf8_string(), url.utf8_string());
    EXPECT_EQ(EvalInPage(view_, "window.bxpMark").value_or("no page").utf8_string(), "kept")
        << "the view left its page";
}

// Cookies, local storage, a database and files the engine may cache stay in the program's memory:
// nothing of them is written below the user's home folder, while the view lives or after.
TEST_F(HostilePageTest, PagesStoreNothingOnDisk) {
    portal_.set_page(
        Page("document.cookie = 'visit=' + encodeURIComponent('张三') + '; max-age=86400';"
             "localStorage.setItem('name', '山田太郎');"
             "const stored = new Promise(done => {"
             "  const open = indexedDB.open('book', 1);"
             "  open.onupgradeneeded = () => open.result.createObjectStore('names');"
             "  open.onsuccess = () => {"
             "    const t = open.result.transaction('names', 'readwrite');"
             "    t.objectStore('names').put('李四', 1);"
             "    t.oncomplete = done;"
             "  };"
             "});"
             "const loaded = new Promise(done => window.addEventListener('load', done));"
             "Promise.all([stored, loaded]).then(() => {"
             "  new Image().src = '/report?stored=' + (window.cachedScript || 'none');"
             "});"
             "</script><script src='/cached.js'>"));
    view_->Navigate(portal_.url("/page.html"));
    ASSERT_TRUE(PumpUntil([&] { return portal_.asked("/report?stored=loaded"); })) << "the page stored nothing";
    EXPECT_EQ(EvalInPage(view_, "localStorage.getItem('name')").value_or("").utf8_string(), "山田太郎");

    // The engine writes its data a while after a page stores it, and when the page goes.
    Pump(1500ms);
    view_->Destroy();
    view_ = nullptr;
    EXPECT_TRUE(PumpUntil([] { return CBX_Web::LiveViews() == 0; }));
    Pump(1500ms);
    std::set<std::string> added;
    for (const std::string& f : HomeFiles())
        if (!home_before_.count(f)) added.insert(f);
    EXPECT_TRUE(added.empty()) << "new in the home folder: " << Joined(added);
}

// A page cannot hold the program's next page with a question of its own, not even once the user
// has clicked into it (the engine asks a page's leave question only then).
TEST_F(HostilePageTest, APageCannotHoldTheProgramsNextPage) {
    portal_.set_page(
        Page("window.onbeforeunload = e => { e.preventDefault(); e.returnValue = 'Stay'; return 'Stay'; };"));
    const wxString first = portal_.url("/page.html");
    view_->Navigate(first);
    ASSERT_TRUE(
        PumpUntil([&] { return view_->CurrentUrl() == first && !webkit_web_view_is_loading(view_->Engine()); }));
    const wxPoint centre = view_->ClientToScreen(wxPoint(200, 150));
    bxp_test::click_at({centre.x, centre.y});
    Pump(300ms);

    const std::string next = TempDir("next") + "message.html";
    std::ofstream(next) << "<!DOCTYPE html><p>消息 messages</p>";
    view_->Navigate(next);
    EXPECT_TRUE(PumpUntil([&] {
        return view_->CurrentUrl() == CBX_Web::ToUrl(next) && !webkit_web_view_is_loading(view_->Engine());
    })) << "the view stays on "
        << view_->CurrentUrl().utf8_string();
    EXPECT_EQ(WidgetsInView(), "") << "the engine shows a box in the view";
    EXPECT_TRUE(opened_.empty());
}
