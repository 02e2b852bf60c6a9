#include "ui/user_environment.h"

#include <gio/gio.h>

#include <cstring>
#include <optional>

extern char** environ;

namespace {

std::optional<std::vector<std::string>>& Kept() {
    static std::optional<std::vector<std::string>> kept;
    return kept;
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e)
        if (std::strchr(*e, '=')) entries.emplace_back(*e);
    return entries;
}

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The value of `name` in `entries`; nothing when it is not set there.
std::optional<std::string> ValueIn(const std::vector<std::string>& entries, const std::string& name) {
    for (const std::string& e : entries)
        if (NameOf(e) == name) return e.substr(name.size() + 1);
    return std::nullopt;
}

}  // namespace

void KeepUserEnvironment() {
    if (!Kept()) Kept() = CurrentEnvironment();
}

std::vector<std::string> UserEnvironment() { return Kept() ? *Kept() : CurrentEnvironment(); }

void UseUserEnvironment(GAppLaunchContext* context) {
    const std::vector<std::string> user = UserEnvironment();
    gchar** now = g_app_launch_context_get_environment(context);
    for (gchar** e = now; e && *e; ++e) {
        const std::string name = NameOf(*e);
        if (!ValueIn(user, name)) g_app_launch_context_unsetenv(context, name.c_str());
    }
    g_strfreev(now);
    for (const std::string& e : user) {
        const std::string name = NameOf(e);
        g_app_launch_context_setenv(context, name.c_str(), e.c_str() + name.size() + 1);
    }
}

bool StartProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const std::vector<std::string> user = UserEnvironment();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : user) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // GLib starts it through a child of its own that ends at once, so nothing is left to reap;
    // a program that cannot be executed is reported here.
    GError* error = nullptr;
    const gboolean started = g_spawn_async(nullptr, args.data(), envp.data(), G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr,
                                           nullptr, nullptr, &error);
    g_clear_error(&error);
    return started;
}
