// sipua-agent: one sipua endpoint driven by line commands on standard input, one line per
// stack event on standard output.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sipua/sipua.h"

namespace agent {

// Print one line on standard output and flush it (thread-safe).
void emit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The commands run on the main thread; the stack's events on its worker thread.
struct state {
    sipua::acc_id acc = sipua::INVALID_ID;  // the last account added (main thread)
    std::atomic<sipua::call_id> call{sipua::INVALID_ID};  // the last call placed or received
    std::mutex auto_answer_lock;
    std::vector<unsigned> auto_answer;  // codes sent to every incoming call, in order (under the lock)
    bool quit = false;  // main thread
};
state& current();

using args = std::vector<std::string>;
struct command {
    const char* name;
    size_t min_args;
    const char* usage;
    void (*run)(const args& a);
};
// The command table; adding a command is one entry.
const std::vector<command>& commands();

void install_callbacks(sipua::config* cfg);

// Media commands and events (media_commands.cpp).
void on_dtmf_digit(sipua::call_id call, int digit);
void cmd_play(const args& a);
void cmd_stopplay(const args& a);
void cmd_record(const args& a);
void cmd_stoprecord(const args& a);
void cmd_loopback(const args& a);
void cmd_codec(const args& a);
void cmd_level(const args& a);
void cmd_rtpstats(const args& a);

}  // namespace agent
