// The service's state: subscribers, SIP servers, version, and the records of what the
// subscribers did (text messages, call-back requests, calls). Kept in one JSON file; every change
// is written back at once (temporary file + rename).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "phone_book_faults.h"

namespace bxp_service {

constexpr const char* PROBE_IDENTITY = "3426822615";
// The most contacts the service keeps for one subscriber (a subscriber may have a lower limit).
constexpr size_t MAX_CONTACTS_PER_USER = 1000;

struct Contact {
    int64_t nodeid = 0;
    std::string name;
    std::string e164;
    int memo = 7;         // group 1..7
    int addresstype = 3;  // 1 work, 2 home, 3 other
    int devicetype = 1;   // 1 mobile, 2 fixed line, 3 VoIP, 4 other
};

struct User {
    std::string number;    // with the country prefix, as the client sends it
    std::string password;
    // Passwords the subscriber had before: the SIP servers still open frames keyed with them,
    // the registrar and the portal take `password` only.
    std::vector<std::string> previous_passwords;
    int64_t balance_cents = 0;
    int64_t rate_millis = 0;  // price of one minute, thousandths of the currency unit
    std::vector<Contact> phone_book;
    size_t phone_book_limit = MAX_CONTACTS_PER_USER;  // contacts the service keeps for the subscriber
    PhoneBookFaults phone_book_faults;               // tests' switches; none by default
};

struct SipServerEntry {
    std::string host;
    std::string label;
    int delay_ms = 0;
    int error_code = 0;  // 0: none; else every request is answered with this status
};

struct SmsRecord {
    std::string from;
    std::vector<std::string> to;
    std::string text;
    std::string sign;
    std::string time;
};

struct CallbackRecord {
    std::string caller;
    std::string callee;
    std::string time;
};

struct CallRecord {
    std::string caller;
    std::string callee;
    std::string start;
    int64_t seconds = 0;
    int64_t cost_cents = 0;
};

struct ServiceData {
    std::string realm = "bxp.local";
    std::string probe_password = "K304519q";
    std::string latest_version = "1.0.4";
    std::string download_url = "download.action";  // relative: resolved against the portal
    int64_t new_user_balance_cents = 1000;
    int64_t new_user_rate_millis = 120;
    int64_t next_node_id = 1000;
    std::vector<SipServerEntry> servers;
    std::map<std::string, User> users;  // by number
    std::vector<SmsRecord> sms;
    std::vector<CallbackRecord> callbacks;
    std::vector<CallRecord> calls;
};

// Limits of what the service keeps.
constexpr size_t MAX_PREVIOUS_PASSWORDS = 8;
constexpr size_t MAX_RECORDS = 2000;  // per record list; the oldest go first
constexpr size_t MAX_SERVERS = 5;     // the client reads five server entries

// Reads and checks a state file. Returns nullopt with `error` set when the file cannot be read
// or does not hold a valid state; the file is never touched.
std::optional<ServiceData> load_state(const std::string& path, std::string* error);
// Text of a state (the file format).
std::string state_to_json(const ServiceData& data);
// Writes the state atomically: `path`.tmp, flushed, then renamed over `path` (mode 0600).
bool save_state(const std::string& path, const ServiceData& data, std::string* error);

// The state shared by the web and SIP sides. Callers hold the lock while they read or change it;
// `commit` writes it back.
class State {
public:
    State(std::string path, ServiceData data) : path_(std::move(path)), data_(std::move(data)) {}

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
    ServiceData& data() { return data_; }  // with the lock held
    // Writes the state file; with the lock held. Errors go to stderr (the service runs on).
    bool commit();

    // Finds a subscriber by number: as given, or with the country prefix "86" in front.
    User* find_user(const std::string& number);  // with the lock held

    // Waits `delay` (a reply held back), or less once end_pauses() has run. Without the lock.
    void pause(std::chrono::milliseconds delay);
    // The service stops: every pause ends now, and later ones at once.
    void end_pauses();

private:
    std::string path_;
    std::mutex mutex_;
    ServiceData data_;
    std::mutex pause_mutex_;
    std::condition_variable pause_end_;
    bool pauses_ended_ = false;
};

// Local date and time "YYYY-MM-DD HH:MM:SS".
std::string local_time_text();
// Money as text: cents with two decimals ("12.50"); a rate with two or three decimals.
std::string cents_text(int64_t cents);
std::string rate_text(int64_t millis);
// Parses "12.5", "3", "0.015" into thousandths; false for anything else or out of range.
bool parse_decimal_millis(const std::string& text, int64_t* millis);

// True when `s` is valid UTF-8 without control characters other than tab, CR and LF.
bool is_clean_utf8(const std::string& s, bool allow_newlines);

}  // namespace bxp_service
