// The start-up sequence that the login window's initialisation runs: program folder, ring tone,
// database and settings, language, scrambling modes, the stack with its transports, codecs,
// levels and devices, the stored accounts, and the version check with the default servers.
// From its start the process creates its files for their owner alone; the database and the log
// of an earlier run are made so too.
#pragma once

#include <functional>
#include <string>

#include "core/login_view.h"

namespace core {

struct StartupOptions {
    // The program folder, ending with '/'. Empty: the folder of the running executable.
    std::string program_dir;
    // Source of the random SIP port offset (taken modulo 100). Empty: rand() seeded with the
    // time in seconds.
    std::function<unsigned()> random;
};

enum class StartupResult {
    Ready,  // the stack runs (with or without a SIP transport); the window waits for Login
    NoDatabase,  // "Missing config, Please reinstall!" was shown; nothing else was done
    NoStack,  // the stack could not be created or initialised (logged); no login possible
    Fatal,  // error_exit ran (only seen when its exit hook returns, as in tests)
};

StartupResult run_startup(LoginView& view, const StartupOptions& options);

// The folder of the running executable, ending with '/'.
std::string executable_dir();

// The User-Agent text of the stack: "<deployment domain>-pc 1.0.1.0".
std::string user_agent_text();

// Codec ids switched off before the stored codec order applies.
inline constexpr const char* kCodecsOff[] = {"speex", "GSM", "G7221", "G728", "G726-32", "G722", "red"};

}  // namespace core
