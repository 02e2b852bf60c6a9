// One program start-up in a process of its own, for the test that starts two programs on the
// same ports together: the real start-up sequence on a program folder, then a call through the
// local service that carries a tone each way.
//
//   startup_race_child <program folder> <SIP port offset> <locale (LC_ALL)>
//
// Lines in: "go" (start up), "bind" (go on binding the media ports), "register <server>
// <number> <password>", "call <uri>", "quit".
// Lines out: "ready"; "binding" once the media transports come to bind their first port, then
// it waits for "bind"; "box <text>" for each message box (UTF-8, a line break as "\n");
// "exit <code>" when the start-up ends the program; "startup ready", "sip <address>",
// "rtp <port>..." (the UDP ports it holds from local_rtp_port_start on); "online";
// "call <id> <status>"; "media <call>" once the call's media runs, a tone going into it;
// "heard <level>" once the far side's tone comes out of it. The stack's log goes to standard
// error.
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/records.h"
#include "app/text.h"
#include "audio_check.h"
#include "core/call_events.h"
#include "core/call_state.h"
#include "core/error_exit.h"
#include "core/registration.h"
#include "core/startup.h"
#include "core_fixture.h"
#include "sipua/sipua.h"
#include "test_ui.h"
#include "transports.h"

namespace {

// The lines for the test; the stack's own log lines go to standard error.
FILE* g_lines = stdout;

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(g_lines, fmt, ap);
    va_end(ap);
    std::fputc('\n', g_lines);
    std::fflush(g_lines);
}

// Lines of standard input, read on a thread of their own.
class Lines {
public:
    Lines() {
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) push(line);
            push("quit");  // the test has gone
        }).detach();
    }
    // The next line, waiting for it.
    std::string next() {
        std::unique_lock<std::mutex> g(lock_);
        cv_.wait(g, [this] { return !lines_.empty(); });
        return pop();
    }
    bool try_next(std::string* line) {
        std::lock_guard<std::mutex> g(lock_);
        if (lines_.empty()) return false;
        *line = pop();
        return true;
    }

private:
    void push(const std::string& line) {
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back(line);
        cv_.notify_all();
    }
    std::string pop() {
        std::string line = lines_.front();
        lines_.pop_front();
        return line;
    }
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<std::string> lines_;
};

// The UDP ports of this process from `first` up to the range's end, in order.
std::string held_ports(unsigned first) {
    std::vector<unsigned> ports;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(fds)) {
            const int fd = std::atoi(e->d_name);
            int type = 0;
            socklen_t type_len = sizeof type;
            sockaddr_in sa{};
            socklen_t len = sizeof sa;
            if (fd <= 2 || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_len) != 0 || type != SOCK_DGRAM ||
                getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
                continue;
            const unsigned port = ntohs(sa.sin_port);
            if (port >= first && port < first + sipua::DEFAULT_MEDIA_PORT_RANGE) ports.push_back(port);
        }
        closedir(fds);
    }
    std::sort(ports.begin(), ports.end());
    std::string text;
    for (unsigned p : ports) text += " " + std::to_string(p);
    return text;
}

// A 1 kHz tone into the call.
class Tone : public sipua::media_port {
public:
    unsigned clock_rate() const override { return 16000; }
    unsigned samples_per_frame() const override { return 320; }
    bool get_frame(int16_t* samples) override {
        const std::vector<int16_t> frame = bxp_test::sine(16000, 1000, 8000, 320, pos_);
        std::copy(frame.begin(), frame.end(), samples);
        pos_ += 320;
        return true;
    }
    void put_frame(const int16_t*) override {}

private:
    size_t pos_ = 0;
};

std::atomic<int> g_media_call{-1};

void answer_incoming(sipua::acc_id, sipua::call_id call, sipua::rx_data*) { sipua::call_answer(call, 200); }
void ignore_state(sipua::call_id, sipua::event*) {}
void note_media(sipua::call_id call) {
    sipua::call_info info;
    if (sipua::call_get_info(call, &info) == sipua::SUCCESS && info.media_status == sipua::CALL_MEDIA_ACTIVE)
        g_media_call = call;
}

// After the start-up: the commands of the test until "quit".
int serve(coretest::TestUi& ui, Lines& lines) {
    sipua::set_null_snd_dev();
    core::set_call_handlers({answer_incoming, ignore_state, note_media});
    Tone tone;
    sipua::conf_port_id tone_slot = sipua::INVALID_ID;
    sipua::conf_port_id call_slot = sipua::INVALID_ID;
    bool online = false, heard = false, quit = false;
    int loud_ticks = 0;
    ui.run_until(
        [&] {
            std::string line;
            while (!quit && lines.try_next(&line)) {
                std::istringstream in(line);
                std::string command;
                in >> command;
                if (command == "register") {
                    std::string server, number, password;
                    in >> server >> number >> password;
                    AccountRecord& me = acc_table[0];
                    me = coretest::TestAccount(server, number, password);
                    me.is_enable = 1;
                    me.is_default = 1;
                    me.acc_id = core::register_account(me, false);
                } else if (command == "call") {
                    std::string uri;
                    in >> uri;
                    sipua::call_id id = sipua::INVALID_ID;
                    const sipua::status_t st =
                        sipua::call_make_call(acc_table[0].acc_id, uri, 0, nullptr, nullptr, &id);
                    say("call %d %d", id, st);
                } else if (command == "quit") {
                    quit = true;
                }
            }
            if (!online && acc_table[0].is_online == 1) {
                online = true;
                say("online");
            }
            if (call_slot == sipua::INVALID_ID && g_media_call >= 0) {
                call_slot = sipua::call_get_conf_port(g_media_call);
                sipua::conf_add_port(&tone, &tone_slot);
                sipua::conf_connect(tone_slot, call_slot);
                say("media %d", g_media_call.load());
            }
            unsigned tx = 0, rx = 0;
            if (!heard && call_slot != sipua::INVALID_ID &&
                sipua::conf_get_signal_level(call_slot, &tx, &rx) == sipua::SUCCESS) {
                loud_ticks = rx >= 10 ? loud_ticks + 1 : 0;
                if (loud_ticks >= 5) {
                    heard = true;
                    say("heard %u", rx);
                }
            }
            return quit;
        },
        std::chrono::minutes(10));
    sipua::call_hangup_all();
    if (tone_slot != sipua::INVALID_ID) sipua::conf_remove_port(tone_slot);
    core::cancel_registration_retries();
    sipua::destroy();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <program folder> <SIP port offset> <locale>\n", argv[0]);
        return 2;
    }
    g_lines = fdopen(dup(STDOUT_FILENO), "w");
    dup2(STDERR_FILENO, STDOUT_FILENO);
    coretest::SetUserLocale(argv[3]);
    const unsigned offset = static_cast<unsigned>(std::atoi(argv[2]));
    Lines lines;
    coretest::TestUi ui;
    ui.while_box_shown = [](const coretest::TestUi::Box& box) {
        std::string text = WideToUtf8(box.text);
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, "\\n");
        say("box %s", text.c_str());
    };
    core::set_exit_hook([](int code) {
        say("exit %d", code);
        std::_Exit(code);
    });

    // Waits for `line`; the test gone or "quit" ends the process.
    auto wait_for = [&lines](const std::string& line) {
        for (std::string got = lines.next(); got != line; got = lines.next())
            if (got == "quit") std::_Exit(0);
    };
    say("ready");
    wait_for("go");
    bool paused = false;
    sipua::media::set_before_bind_hook([&](uint16_t) {
        if (paused) return;
        paused = true;
        say("binding");
        wait_for("bind");
    });
    coretest::RecordingView view;
    core::StartupOptions options;
    options.program_dir = argv[1];
    options.random = [offset] { return offset; };
    const core::StartupResult result = core::run_startup(view, options);
    sipua::media::set_before_bind_hook({});
    if (result != core::StartupResult::Ready) {
        say("startup failed %d", static_cast<int>(result));
        return 1;
    }
    say("startup ready");
    say("sip %s", sipua::transport_local_address().c_str());
    say("rtp%s", held_ports(system_settings.local_rtp_port_start).c_str());
    return serve(ui, lines);
}
