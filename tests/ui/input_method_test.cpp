// Which input method GTK gives the program's windows (ui/input_method.h), on an X display of the
// test's own: the user's GTK_IM_MODULE, the desktop's gtk-im-module over XSETTINGS (xsettingsd),
// an X input method server that XMODIFIERS names or none, each under Chinese, Japanese and
// English locales. A probe program (im_probe) starts as the program does and says the method.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

// Last: Xlib's macros (None, Bool...) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace std::chrono_literals;

namespace {

// An X input method server as clients find it: listed in the root window's XIM_SERVERS as
// "@server=NAME" and owning that selection. It refuses every connection (its selection
// requests get no property), so a client that tries it goes on without it.
class XimServer {
public:
    explicit XimServer(const std::string& name) : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        selection_ = XInternAtom(display_, ("@server=" + name).c_str(), False);
        XSetSelectionOwner(display_, selection_, window_, CurrentTime);
        XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "XIM_SERVERS", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&selection_), 1);
        XSync(display_, False);
        running_ = XGetSelectionOwner(display_, selection_) == window_;
        answer_ = std::thread([this] { Answer(); });
    }
    ~XimServer() {
        if (!display_) return;
        stop_ = true;
        answer_.join();
        XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "XIM_SERVERS", False));
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool running() const { return running_; }

private:
    void Answer() {
        const int fd = ConnectionNumber(display_);
        while (!stop_) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != SelectionRequest) continue;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = display_;
                reply.xselection.requestor = event.xselectionrequest.requestor;
                reply.xselection.selection = event.xselectionrequest.selection;
                reply.xselection.target = event.xselectionrequest.target;
                reply.xselection.property = None;
                reply.xselection.time = event.xselectionrequest.time;
                XSendEvent(display_, reply.xselection.requestor, False, 0, &reply);
                XFlush(display_);
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 50);
        }
    }

    Display* display_;
    Window window_ = 0;
    Atom selection_ = None;
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::thread answer_;
};

// xsettingsd on the test's display with the desktop's input method.
class DesktopSettings {
public:
    explicit DesktopSettings(const std::string& im_module) {
        const std::string conf = dir_.write("xsettingsd.conf", "Gtk/IMModule \"" + im_module + "\"\n");
        if (!daemon_.start_logged({"xsettingsd", "-c", conf}, dir_.file("xsettingsd.log"))) return;
        // It owns the display's settings selection once it serves them.
        for (int i = 0; i < 200 && !serving(); ++i) std::this_thread::sleep_for(20ms);
    }
    bool serving() const {
        return bxp_test::read_file(dir_.file("xsettingsd.log")).find("Took ownership") != std::string::npos;
    }
    std::string log() const { return bxp_test::read_file(dir_.file("xsettingsd.log")); }

private:
    bxp_test::temp_dir dir_{"bxp-xsettings"};
    bxp_test::child_process daemon_;
};

struct Case {
    const char* name;
    const char* lang;
    std::vector<std::string> env;  // the user's, "NAME=value"
    const char* desktop_module;  // named over XSETTINGS, or nullptr
    const char* xim_server;  // an X input method server that runs, or nullptr
    const char* expected;  // the method GTK gives the window
};

const char* const kSimple = "gtk-im-context-simple";

const Case kCases[] = {
    // Nothing set up: GTK's X input method for Chinese and Japanese would have no server.
    {"ChineseNothingSetUp", "zh_CN.UTF-8", {}, nullptr, nullptr, kSimple},
    {"JapaneseNothingSetUp", "ja_JP.UTF-8", {}, nullptr, nullptr, kSimple},
    {"EnglishNothingSetUp", "en_US.UTF-8", {}, nullptr, nullptr, kSimple},
    // The user's GTK_IM_MODULE, when GTK has that method; one it lacks leads nowhere else.
    {"UsersModule", "zh_CN.UTF-8", {"GTK_IM_MODULE=ipa"}, nullptr, nullptr, "ipa"},
    {"UsersModuleNotInstalled", "zh_CN.UTF-8", {"GTK_IM_MODULE=bxp-not-installed"}, nullptr, nullptr, kSimple},
    {"UsersModuleOverTheDesktops", "ja_JP.UTF-8", {"GTK_IM_MODULE=ipa"}, "cedilla", nullptr, "ipa"},
    // The desktop's method over XSETTINGS, the X input method included.
    {"DesktopsModule", "zh_CN.UTF-8", {}, "ipa", nullptr, "ipa"},
    {"DesktopsModuleUnderEnglish", "en_US.UTF-8", {}, "cedilla", nullptr, "cedilla"},
    {"DesktopNamesXim", "ja_JP.UTF-8", {}, "xim", nullptr, "xim"},
    // An X input method server: the one XMODIFIERS names, or any when it names none.
    {"NamedXimServerRuns", "zh_CN.UTF-8", {"XMODIFIERS=@im=bxptest"}, nullptr, "bxptest", "xim"},
    {"AnyXimServerRuns", "ja_JP.UTF-8", {}, nullptr, "bxptest", "xim"},
    {"NamedXimServerDoesNotRun", "zh_CN.UTF-8", {"XMODIFIERS=@im=bxptest"}, nullptr, nullptr, kSimple},
    {"AnotherXimServerRuns", "zh_CN.UTF-8", {"XMODIFIERS=@im=bxptest"}, nullptr, "other", kSimple},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InputMethodTest : public ::testing::TestWithParam<Case> {};

TEST_P(InputMethodTest, GtkGivesTheWindow) {
    const Case& c = GetParam();
    std::unique_ptr<DesktopSettings> desktop;
    if (c.desktop_module) {
        desktop = std::make_unique<DesktopSettings>(c.desktop_module);
        ASSERT_TRUE(desktop->serving()) << desktop->log();
    }
    std::unique_ptr<XimServer> xim;
    if (c.xim_server) {
        xim = std::make_unique<XimServer>(c.xim_server);
        ASSERT_TRUE(xim->running()) << "no X input method server";
    }
    std::string command =
        "env -u LC_ALL -u LC_CTYPE -u LANGUAGE -u GTK_IM_MODULE -u XMODIFIERS LANG=" + std::string(c.lang);
    for (const std::string& e : c.env) command += " '" + e + "'";
    command += " timeout 30 '" BXP_BINARY_DIR "/tests/im_probe' 2>&1";
    std::string used = bxp_test::shell_output(command);
    while (!used.empty() && used.back() == '\n') used.pop_back();
    EXPECT_EQ(used, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, InputMethodTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& test) { return test.param.name; });

}  // namespace
