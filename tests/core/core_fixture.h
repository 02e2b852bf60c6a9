// Shared pieces of the core tests: a login window that records what the logic asks of it, a
// temporary program folder with its database and deployment values, the stack brought up for a
// test, and account records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/records.h"

struct sqlite3;
#include "core/login_view.h"
#include "local_service.h"
#include "temp_dir.h"
#include "test_ui.h"

namespace coretest {

class RecordingView : public core::LoginView {
public:
    void set_number(const std::wstring& number) override { number_ = number; }
    void set_password(const std::wstring& password) override { password_ = password; }
    std::wstring number() const override { return number_; }
    std::wstring password() const override { return password_; }
    void set_languages(const std::vector<std::wstring>& names, int selected) override {
        languages = names;
        selected_language = selected;
    }
    void set_remember_checked(bool checked) override { remember = checked; }
    void set_encrypt_checked(bool checked) override { encrypt = checked; }
    void apply_texts(const core::LoginTexts& t) override {
        texts = t;
        ++texts_applied;
    }
    void set_status(const std::wstring& text) override {
        statuses.push_back(text);
        status_at.push_back(loop ? loop->now_ms() : 0);
    }
    void set_login_enabled(bool enabled) override { login_enabled = enabled; }
    void show_now() override { ++shown_early; }
    void focus_number() override { ++focus_calls; }
    void show_local_page(const std::string& path) override { local_page = path; }
    void open_url(const std::string& url) override { opened.push_back(url); }
    void end_ok() override {
        ++ended_ok;
        ended_at = loop ? loop->now_ms() : 0;
    }

    std::wstring number_, password_;
    std::vector<std::wstring> languages;
    int selected_language = -1;
    bool remember = false, encrypt = false;
    core::LoginTexts texts;
    int texts_applied = 0;
    std::vector<std::wstring> statuses;
    bool login_enabled = true;
    int focus_calls = 0;
    int shown_early = 0;
    std::string local_page;
    std::vector<std::string> opened;
    int ended_ok = 0;
    // With a loop: when each status was shown and when the window ended (the loop's time).
    const TestUi* loop = nullptr;
    std::vector<int64_t> status_at;
    int64_t ended_at = -1;
};

// A program folder of its own under /tmp, removed at the end.
class ProgramDir {
public:
    const std::string& path() const { return dir_.path(); }  // ends with '/'
    std::string file(const std::string& name) const { return dir_.file(name); }

    // "BXPcfgV2.dat" from the project's schema file, then `extra_sql` on it.
    void create_database(const std::string& extra_sql = "");
    // The same with SIP and RTP ports of this test's own (given back when asked): every SIP port
    // the program may try from its base, the RTP ports of its calls.
    void create_database_on_free_ports(const std::string& extra_sql = "", uint16_t* sip_port = nullptr,
                                       uint16_t* rtp_port = nullptr);
    // create_database(extra_sql), then the file opened by OpenConfigDb as the program's database
    // `cfg_db`; false when it did not open.
    bool open_database(const std::string& extra_sql = "");
    // "BXPcfgV2.dat" from `schema_sql` alone.
    void create_database_from(const std::string& schema_sql);
    // Runs `sql` on the database file and returns the first column of its first row ("" none).
    std::string query(const std::string& sql) const;
    // deployment.conf with these keys.
    void write_deployment(const std::map<std::string, std::string>& values);
    // deployment.conf pointing at `service`: its portal and web ports, both default SIP hosts
    // on 127.0.0.1.
    void write_deployment_for(const bxp_test::local_service& service);

private:
    bxp_test::temp_dir dir_{"bxp-core"};
};

// The database file at `path` made read-only (mode 0444) and opened as the program opens it.
// The mode does not bind root: then the file is opened read-only, as SQLite does for a user
// who cannot write it.
sqlite3* OpenReadOnlyDatabase(const std::string& path);

// The locale of a user whose system language comes from LC_ALL=`lc_all` (no LC_MESSAGES or
// LANG to override it), with UTF-8 text in this process.
void SetUserLocale(const char* lc_all = "en_US.UTF-8");

// The program's process-wide state as a new process has it, for a fixture's TearDown: every
// record of app/records.h (the database closed), the compiled deployment values, the scrambling
// settings off and empty, no web session.
void ResetProgramState();

// The first of eight free UDP ports, even: one RTP and RTCP pair for each of the stack's calls.
uint16_t free_rtp_port();

// The ports a program may take from its SIP base port: the base plus a random offset up to 99,
// then ten more on a clash.
inline constexpr int kProgramSipPorts = 110;
// A SIP base port of this test's own, with the kProgramSipPorts - 1 ports after it.
uint16_t free_program_sip_ports();

// The stack for one test: created, initialised with console logging off and the program's
// callbacks, a UDP transport on 127.0.0.1 (any port), media transports from `rtp_port` unless
// it is 0, started. Says which step failed.
::testing::AssertionResult StartStack(uint16_t rtp_port = 0);

// Whether conference slot 0 (the sound device) is connected to itself, as the bridge's
// disconnect tells; the connection is put back when it was there.
bool slot0_looped_back();

// An account as the login leaves slot 0: `number` as user and authentication user, its
// password, the registrar `server`, 60-second registrations; no flags set.
AccountRecord TestAccount(const std::string& server, const std::string& number, const std::string& password);

}  // namespace coretest
