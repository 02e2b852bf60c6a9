// The programs that the program starts (the default browser for the portal's pages, a new
// instance for Restart) get the environment the user started it with: none of the switches the
// program sets for itself (GTK's input method, the toolkit's and the web engine's GL switches),
// and every variable of the user's unchanged.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "program_run.h"
#include "temp_dir.h"

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

namespace {

// The variables the program sets for itself when the user's environment does not.
const char* const kOwnSwitches[] = {"GTK_IM_MODULE", "GDK_GL", "WEBKIT_DISABLE_COMPOSITING_MODE",
                                    "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE"};

// NUL-separated "NAME=value" entries, as /proc/PID/environ holds them.
Environment ParseEnvironment(const std::string& entries) {
    Environment env;
    for (size_t begin = 0; begin < entries.size();) {
        size_t end = entries.find('\0', begin);
        if (end == std::string::npos) end = entries.size();
        const std::string entry = entries.substr(begin, end - begin);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        begin = end + 1;
    }
    return env;
}

// The environment a process was started with.
Environment EnvironmentOf(pid_t pid) {
    return ParseEnvironment(bxp_test::read_file("/proc/" + std::to_string(pid) + "/environ"));
}

std::string ValueOf(const Environment& env, const std::string& name) {
    auto it = env.find(name);
    return it == env.end() ? "(not set)" : it->second;
}

// `child` holds every variable of `user` with its value and nothing else but `added_by_launcher`.
void ExpectUsersEnvironment(const Environment& child, const Environment& user,
                            const std::set<std::string>& added_by_launcher) {
    for (const char* name : kOwnSwitches) EXPECT_EQ(ValueOf(child, name), ValueOf(user, name)) << name;
    for (const auto& [name, value] : user) EXPECT_EQ(ValueOf(child, name), value) << name;
    for (const auto& [name, value] : child)
        EXPECT_TRUE(user.count(name) || added_by_launcher.count(name)) << name << "=" << value << " is not the user's";
}

// A stand-in for the desktop's default browser, registered for http and https the freedesktop
// way (a desktop file in the user's applications, the default in the user's mimeapps.list): it
// leaves the environment it was started with and the URL it was given.
class StandInBrowser {
public:
    StandInBrowser() {
        namespace fs = std::filesystem;
        fs::create_directories(dir_.file("data/applications"));
        fs::create_directories(dir_.file("config"));
        const std::string script = dir_.write("browser.sh",
                                              "#!/bin/sh\n"
                                              "printf '%s' \"$1\" > '" +
                                                  dir_.file("url") +
                                                  "'\n"
                                                  "cat /proc/$$/environ > '" +
                                                  dir_.file("environ.part") + "'\nmv '" + dir_.file("environ.part") +
                                                  "' '" + dir_.file("environ") + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        dir_.write("data/applications/bxp-test-browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script +
                       " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        dir_.write("config/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/http=bxp-test-browser.desktop\n"
                   "x-scheme-handler/https=bxp-test-browser.desktop\n");
    }

    // The user's variables that make it the default browser.
    std::vector<std::string> settings() const {
        return {"XDG_DATA_HOME=" + dir_.file("data"), "XDG_CONFIG_HOME=" + dir_.file("config")};
    }
    // The environment it was started with, once it has been.
    std::optional<Environment> started_with() const {
        if (!std::filesystem::exists(dir_.file("environ"))) return std::nullopt;
        return ParseEnvironment(bxp_test::read_file(dir_.file("environ")));
    }
    std::string url() const { return bxp_test::read_file(dir_.file("url")); }

private:
    bxp_test::temp_dir dir_{"bxp-browser"};
};

struct UserCase {
    const char* name;
    const char* lang;
    std::vector<std::string> variables;  // the user's own, "NAME=value"
};

const UserCase kUsers[] = {
    // An input method the user set up, and a name in the user's language.
    {"InputMethodOfTheUser", "ja_JP.UTF-8", {"GTK_IM_MODULE=ibus", "XMODIFIERS=@im=ibus", "BXP_USER_NAME=山田太郎"}},
    // Nothing of their own: under Chinese the program takes GTK's simple input method for itself.
    {"NothingOfTheirOwn", "zh_CN.UTF-8", {}},
    // One of the engine's switches set by the user: kept as the user set it.
    {"EngineSwitchOfTheUser", "en_US.UTF-8", {"WEBKIT_DISABLE_DMABUF_RENDERER=0"}},
};

// The program under `c`'s environment (the switches the test's own environment may hold unset
// first), with `extra` variables besides.
std::vector<std::string> UserEnvironmentArgs(const UserCase& c, const std::vector<std::string>& extra) {
    std::vector<std::string> args;
    for (const char* name : kOwnSwitches) args.insert(args.end(), {"-u", name});
    args.insert(args.end(), {"-u", "XMODIFIERS"});
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), c.variables.begin(), c.variables.end());
    return args;
}

void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

class ProgramChildrenTest : public ::testing::TestWithParam<UserCase> {};

// The register link of the login window (Alt+R) opens the portal's page in the default browser.
TEST_P(ProgramChildrenTest, TheBrowserGetsTheUsersEnvironment) {
    StandInBrowser browser;
    ProgramRun run("", GetParam().lang, {}, {}, UserEnvironmentArgs(GetParam(), browser.settings()));
    ASSERT_TRUE(run.started()) << run.service().error();
    const bxp_test::window_id login = run.login_window();
    ASSERT_NE(login, 0u) << "no login window";
    const Environment user = EnvironmentOf(run.program().pid());
    ASSERT_EQ(ValueOf(user, "LANG"), GetParam().lang) << "the program's environment is not readable";

    std::optional<Environment> received;
    EXPECT_TRUE(bxp_test::wait_until(
        [&] {
            bxp_test::activate(login);
            bxp_test::press_keys("alt+r");
            return bxp_test::wait_until([&] { return (received = browser.started_with()).has_value(); }, 3s);
        },
        30s))
        << "the browser never started";
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(browser.url(), run.service().portal_url() + "toRegist.action");
    // GIO names the display and the desktop file it launched.
    ExpectUsersEnvironment(
        *received, user,
        {"DISPLAY", "DESKTOP_STARTUP_ID", "GIO_LAUNCHED_DESKTOP_FILE", "GIO_LAUNCHED_DESKTOP_FILE_PID"});
}

// Restart from the main window's menu, answered Yes: the new instance of the program.
TEST_P(ProgramChildrenTest, RestartsNewInstanceGetsTheUsersEnvironment) {
    ProgramRun run("", GetParam().lang, {}, {}, UserEnvironmentArgs(GetParam(), {}));
    ASSERT_TRUE(run.started()) << run.service().error();
    const pid_t first = run.program().pid();
    ASSERT_TRUE(run.log_in()) << run.service().log();
    const Environment user = EnvironmentOf(first);
    ASSERT_EQ(ValueOf(user, "LANG"), GetParam().lang) << "the program's environment is not readable";
    // The main window (its title is in the language of the locale).
    const bxp_test::window_id main = bxp_test::wait_for_window(first, "", 10s);
    ASSERT_NE(main, 0u);

    // The new instance once it shows its window: before that a process of the program's file may
    // still be a copy of the old one on its way to starting the new.
    pid_t again = 0;
    const auto new_instance = [&] {
        for (pid_t pid : bxp_test::processes_of(run.dir().file("bxphone")))
            if (pid != first && !bxp_test::visible_windows(pid).empty()) again = pid;
        return again != 0;
    };
    // MENU, &Restart, then Yes to the question.
    EXPECT_TRUE(bxp_test::wait_until(
        [&] {
            ChooseFromMenu(main, {"r", "Return"});
            return bxp_test::wait_until(new_instance, 20s);
        },
        60s))
        << "no new instance after Restart";
    ASSERT_NE(again, 0);
    const Environment received = EnvironmentOf(again);
    ::kill(again, SIGKILL);
    ExpectUsersEnvironment(received, user, {});
}

// The switches still reach the web engine's own processes, which draw the pages on machines
// without GL: the login window's page runs in its web process, beside its network process.
TEST(ProgramEngineProcesses, GetTheProgramsSwitches) {
    ProgramRun run("", "en_US.UTF-8", {}, {}, UserEnvironmentArgs(kUsers[1], {}));
    ASSERT_TRUE(run.started()) << run.service().error();
    ASSERT_NE(run.login_window(), 0u) << "no login window";
    std::map<std::string, Environment> engine;  // by process name
    EXPECT_TRUE(bxp_test::wait_until(
        [&] {
            for (pid_t pid : bxp_test::process_descendants(run.program().pid())) {
                const std::string name = bxp_test::process_name(pid);
                if (name == "WebKitWebProces" || name == "WebKitNetworkPr") engine[name] = EnvironmentOf(pid);
            }
            return engine.size() == 2;
        },
        30s))
        << engine.size() << " of the engine's two processes";
    for (const auto& [name, env] : engine) {
        EXPECT_EQ(ValueOf(env, "GDK_GL"), "disable") << name;
        EXPECT_EQ(ValueOf(env, "WEBKIT_DISABLE_DMABUF_RENDERER"), "1") << name;
        EXPECT_EQ(ValueOf(env, "WEBKIT_WEB_RENDER_DEVICE_FILE"), "none") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Users, ProgramChildrenTest, ::testing::ValuesIn(kUsers),
                         [](const ::testing::TestParamInfo<UserCase>& test) { return test.param.name; });

}  // namespace
