#include "core/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "core/ui_port.h"

namespace core {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr unsigned char kStopWatcher = 0;  // no signal has number 0

// The handler may only use what is safe in a signal handler: an atomic and write().
std::atomic<int> g_received{0};
int g_pipe[2] = {-1, -1};
// Never destroyed by the exit: a program that calls exit() (the fatal start-up path) with the
// watcher still running must not end in std::terminate.
std::thread* g_watcher = nullptr;

void on_signal(int signal) {
    if (g_received.fetch_add(1) > 0) _exit(128 + signal);
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

void watch(std::function<void(int)> on_end) {
    for (;;) {
        unsigned char byte = kStopWatcher;
        const ssize_t n = read(g_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == kStopWatcher) return;
        const int signal = byte;
        ui_dispatcher().post([on_end, signal] { on_end(signal); });
    }
}

}  // namespace

void install_end_signals(std::function<void(int signal)> on_end) {
    remove_end_signals();
    if (pipe2(g_pipe, O_CLOEXEC) != 0) return;
    g_received = 0;
    g_watcher = new std::thread(watch, std::move(on_end));
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) sigaction(s, &action, nullptr);
}

void remove_end_signals() {
    if (g_pipe[1] < 0) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaction(s, &action, nullptr);
    const unsigned char stop = kStopWatcher;
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &stop, 1);
    g_watcher->join();
    delete g_watcher;
    g_watcher = nullptr;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace core
