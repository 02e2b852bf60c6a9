#include "core/ui_port.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/notifier.h"
#include "app/text.h"
#include "core/log_senders.h"
#include "sipua/sipua.h"
#include "webclient/http_get.h"

namespace core {
namespace {
std::atomic<Dispatcher*> g_dispatcher{nullptr};
std::atomic<MessageBoxes*> g_boxes{nullptr};
std::atomic<bool> g_ending{false};
std::atomic<uint64_t> g_run{0};
int g_busy_depth = 0;                         // user-interface thread only
std::atomic<bool>* g_blocking_cancel = nullptr;  // the innermost wait's flag (same thread)

// Messages of the modules below the core reach the user through the same information box.
// From another thread (the phone-book reader on a request thread) the box waits for the
// user-interface thread.
struct BoxNotifier : Notifier {
    void Info(const std::wstring& text) override {
        Dispatcher* d = g_dispatcher.load();
        if (d && !d->is_ui_thread())
            d->post([text] { show_info(text); });
        else
            show_info(text);
    }
};
}  // namespace

void set_ui_port(Dispatcher* dispatcher, MessageBoxes* boxes) {
    static BoxNotifier notifier;
    g_dispatcher.store(dispatcher);
    g_boxes.store(boxes);
    g_ending = false;
    ++g_run;
    SetNotifier(boxes ? &notifier : nullptr);
}

uint64_t ui_run() { return g_run.load(); }

bool has_ui_port() { return g_dispatcher.load() != nullptr && g_boxes.load() != nullptr; }

Dispatcher& ui_dispatcher() {
    Dispatcher* d = g_dispatcher.load();
    if (!d) {
        std::fputs("core: no user-interface port installed\n", stderr);
        std::abort();
    }
    return *d;
}

void Dispatcher::wait_busy(const std::function<bool()>& done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

namespace {

// Runs `work` on a thread of its own and waits for its end (the user-interface thread through
// wait_busy); `limit`, when given, cancels the work's requests once it has passed.
bool run_on_worker(const std::function<void()>& work, std::optional<std::chrono::milliseconds> limit) {
    Dispatcher* d = g_dispatcher.load();
    const bool on_ui = d && d->is_ui_thread();
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        BindRequestCancel(&cancel);
        work();
        BindRequestCancel(nullptr);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
    auto finished = [&] {
        if (limit && !done.load() && std::chrono::steady_clock::now() >= deadline) cancel = true;
        return done.load();
    };
    if (on_ui) {
        std::atomic<bool>* outer = g_blocking_cancel;
        g_blocking_cancel = &cancel;
        ++g_busy_depth;
        d->wait_busy(finished);
        --g_busy_depth;
        g_blocking_cancel = outer;
    } else {
        while (!finished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    return !cancel.load();
}

}  // namespace

bool run_blocking(const std::function<void()>& work) {
    Dispatcher* d = g_dispatcher.load();
    if (!d || !d->is_ui_thread()) {
        work();
        return true;
    }
    return run_on_worker(work, std::nullopt);
}

bool run_blocking(const std::function<void()>& work, std::chrono::milliseconds limit) {
    return run_on_worker(work, limit);
}

bool busy_waiting() {
    Dispatcher* d = g_dispatcher.load();
    return g_busy_depth > 0 && d && d->is_ui_thread();
}

void cancel_blocking() {
    if (busy_waiting() && g_blocking_cancel) *g_blocking_cancel = true;
}

void show_info(const std::wstring& text) {
    if (g_ending.load()) {
        sipua::log(2, kMessageBoxSender, "not shown, the program ends: %s", WideToAnsi(text).c_str());
        return;
    }
    if (MessageBoxes* b = g_boxes.load()) b->info(text);
}

bool ask_question(const std::wstring& text) {
    if (g_ending.load()) {
        sipua::log(2, kMessageBoxSender, "not asked, the program ends (No): %s", WideToAnsi(text).c_str());
        return false;
    }
    MessageBoxes* b = g_boxes.load();
    return b ? b->ask(text) : false;
}

void begin_program_end() { g_ending = true; }

bool program_ending() { return g_ending.load(); }

}  // namespace core
