#include "state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace bxp_service {

using nlohmann::json;

namespace {

struct BadState {
    std::string what;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw BadState{where + ": " + what};
}

void check_keys(const json& obj, const std::string& where, std::initializer_list<const char*> keys) {
    if (!obj.is_object()) fail(where, "must be an object");
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) fail(where, "unknown member \"" + it.key() + "\"");
    }
}

std::string get_text(const json& obj, const char* key, const std::string& where, size_t max_len,
                     const std::string& fallback, bool required = false) {
    if (!obj.contains(key)) {
        if (required) fail(where + "." + key, "missing");
        return fallback;
    }
    const json& v = obj.at(key);
    if (!v.is_string()) fail(where + "." + key, "must be a text");
    std::string s = v.get<std::string>();
    if (s.size() > max_len) fail(where + "." + key, "longer than " + std::to_string(max_len) + " bytes");
    if (!is_clean_utf8(s, false)) fail(where + "." + key, "holds control characters or bad UTF-8");
    return s;
}

int64_t get_int(const json& obj, const char* key, const std::string& where, int64_t lo, int64_t hi,
                int64_t fallback) {
    if (!obj.contains(key)) return fallback;
    const json& v = obj.at(key);
    if (!v.is_number_integer()) fail(where + "." + key, "must be a whole number");
    const int64_t n = v.get<int64_t>();
    if (n < lo || n > hi)
        fail(where + "." + key, "must lie between " + std::to_string(lo) + " and " + std::to_string(hi));
    return n;
}

// A money amount or a rate, as a JSON number, in thousandths.
int64_t get_amount_millis(const json& obj, const char* key, const std::string& where, double lo,
                          double hi, int64_t fallback) {
    if (!obj.contains(key)) return fallback;
    const json& v = obj.at(key);
    if (!v.is_number()) fail(where + "." + key, "must be a number");
    const double d = v.get<double>();
    if (!(d >= lo && d <= hi)) fail(where + "." + key, "out of range");
    return std::llround(d * 1000.0);
}

bool printable_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string check_password(const json& obj, const char* key, const std::string& where) {
    std::string p = get_text(obj, key, where, 31, "", true);
    if (p.empty() || !printable_ascii(p))
        fail(where + "." + key, "must be 1 to 31 printable ASCII characters without blanks");
    return p;
}

Contact read_contact(const json& j, const std::string& where) {
    check_keys(j, where, {"nodeid", "name", "e164", "memo", "addresstype", "devicetype"});
    Contact c;
    c.nodeid = get_int(j, "nodeid", where, 1, INT32_MAX, 0);
    if (!c.nodeid) fail(where + ".nodeid", "missing");
    c.name = get_text(j, "name", where, 128, "");
    c.e164 = get_text(j, "e164", where, 64, "");
    c.memo = static_cast<int>(get_int(j, "memo", where, 1, 7, 7));
    c.addresstype = static_cast<int>(get_int(j, "addresstype", where, 1, 3, 3));
    c.devicetype = static_cast<int>(get_int(j, "devicetype", where, 1, 4, 1));
    return c;
}

User read_user(const json& j, const std::string& where, const ServiceData& d) {
    check_keys(j, where, {"number", "password", "previous_passwords", "balance", "rate", "phone_book", "phone_book_limit",
                          "phone_book_faults"});
    User u;
    u.number = get_text(j, "number", where, 31, "", true);
    if (!all_digits(u.number)) fail(where + ".number", "must be 1 to 31 digits");
    if (u.number == PROBE_IDENTITY) fail(where + ".number", "is the probe identity");
    u.password = check_password(j, "password", where);
    if (j.contains("previous_passwords")) {
        const json& previous = j.at("previous_passwords");
        if (!previous.is_array()) fail(where + ".previous_passwords", "must be a list");
        if (previous.size() > MAX_PREVIOUS_PASSWORDS) fail(where + ".previous_passwords", "too many passwords");
        for (size_t i = 0; i < previous.size(); ++i) {
            const std::string at = where + ".previous_passwords[" + std::to_string(i) + "]";
            if (!previous[i].is_string()) fail(at, "must be a text");
            const std::string p = previous[i].get<std::string>();
            if (p.empty() || p.size() > 31 || !printable_ascii(p))
                fail(at, "must be 1 to 31 printable ASCII characters without blanks");
            u.previous_passwords.push_back(p);
        }
    }
    u.balance_cents = get_amount_millis(j, "balance", where, -1e9, 1e9, d.new_user_balance_cents * 10) / 10;
    u.rate_millis = get_amount_millis(j, "rate", where, 0, 1e6, d.new_user_rate_millis);
    if (j.contains("phone_book")) {
        const json& pb = j.at("phone_book");
        if (!pb.is_array()) fail(where + ".phone_book", "must be a list");
        if (pb.size() > MAX_CONTACTS_PER_USER) fail(where + ".phone_book", "too many contacts");
        for (size_t i = 0; i < pb.size(); ++i)
            u.phone_book.push_back(read_contact(pb[i], where + ".phone_book[" + std::to_string(i) + "]"));
    }
    u.phone_book_limit = static_cast<size_t>(
        get_int(j, "phone_book_limit", where, 0, MAX_CONTACTS_PER_USER, MAX_CONTACTS_PER_USER));
    std::string faults_error;
    if (j.contains("phone_book_faults") &&
        !read_phone_book_faults(j.at("phone_book_faults"), &u.phone_book_faults, &faults_error))
        fail(where + ".phone_book_faults", faults_error);
    return u;
}

bool host_text_ok(const std::string& h) {
    if (h.empty()) return false;
    for (unsigned char c : h)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']')) return false;
    return true;
}

SipServerEntry read_server(const json& j, const std::string& where) {
    check_keys(j, where, {"host", "label", "delay_ms", "error_code"});
    SipServerEntry s;
    s.host = get_text(j, "host", where, 31, "", true);
    if (!host_text_ok(s.host)) fail(where + ".host", "is not a host name or address");
    s.label = get_text(j, "label", where, 31, "");
    if (s.label.find('|') != std::string::npos) fail(where + ".label", "must not hold \"|\"");
    s.delay_ms = static_cast<int>(get_int(j, "delay_ms", where, 0, 60000, 0));
    s.error_code = static_cast<int>(get_int(j, "error_code", where, 0, 699, 0));
    if (s.error_code != 0 && s.error_code < 300) fail(where + ".error_code", "must be 0 or 300 to 699");
    return s;
}

std::vector<std::string> read_text_list(const json& j, const std::string& where) {
    if (!j.is_array()) fail(where, "must be a list of texts");
    std::vector<std::string> out;
    for (const auto& v : j) {
        if (!v.is_string()) fail(where, "must be a list of texts");
        out.push_back(v.get<std::string>());
    }
    return out;
}

template <class T, class F>
void read_records(const json& root, const char* key, std::vector<T>* out, F read_one) {
    if (!root.contains(key)) return;
    const json& list = root.at(key);
    if (!list.is_array()) fail(key, "must be a list");
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
        if (!list[i].is_object()) fail(where, "must be an object");
        out->push_back(read_one(list[i], where));
    }
}

ServiceData parse_state(const json& root) {
    check_keys(root, "state", {"realm", "probe_password", "version", "new_user", "next_node_id",
                               "servers", "users", "sms", "callbacks", "calls"});
    ServiceData d;
    d.realm = get_text(root, "realm", "state", 64, d.realm);
    if (d.realm.empty() || d.realm.find('"') != std::string::npos || d.realm.find('\\') != std::string::npos)
        fail("state.realm", "must be a non-empty text without quotes");
    if (root.contains("probe_password")) d.probe_password = check_password(root, "probe_password", "state");
    if (root.contains("version")) {
        const json& v = root.at("version");
        check_keys(v, "version", {"latest", "download_url"});
        d.latest_version = get_text(v, "latest", "version", 15, d.latest_version);
        d.download_url = get_text(v, "download_url", "version", 200, d.download_url);
        if (d.latest_version.find('|') != std::string::npos || d.download_url.find('|') != std::string::npos)
            fail("version", "texts must not hold \"|\"");
    }
    if (root.contains("new_user")) {
        const json& n = root.at("new_user");
        check_keys(n, "new_user", {"balance", "rate"});
        d.new_user_balance_cents = get_amount_millis(n, "balance", "new_user", 0, 1e6, d.new_user_balance_cents * 10) / 10;
        d.new_user_rate_millis = get_amount_millis(n, "rate", "new_user", 0, 1e6, d.new_user_rate_millis);
    }
    d.next_node_id = get_int(root, "next_node_id", "state", 1, INT32_MAX, d.next_node_id);
    if (root.contains("servers")) {
        const json& s = root.at("servers");
        if (!s.is_array()) fail("servers", "must be a list");
        if (s.size() > MAX_SERVERS) fail("servers", "the client reads at most five servers");
        for (size_t i = 0; i < s.size(); ++i)
            d.servers.push_back(read_server(s[i], "servers[" + std::to_string(i) + "]"));
    }
    std::set<int64_t> node_ids;
    if (root.contains("users")) {
        const json& us = root.at("users");
        if (!us.is_array()) fail("users", "must be a list");
        for (size_t i = 0; i < us.size(); ++i) {
            const std::string where = "users[" + std::to_string(i) + "]";
            User u = read_user(us[i], where, d);
            if (d.users.count(u.number)) fail(where + ".number", "appears twice");
            for (const Contact& c : u.phone_book) {
                if (!node_ids.insert(c.nodeid).second)
                    fail(where + ".phone_book", "node id " + std::to_string(c.nodeid) + " appears twice");
            }
            d.users.emplace(u.number, std::move(u));
        }
    }
    if (!node_ids.empty() && *node_ids.rbegin() >= d.next_node_id) d.next_node_id = *node_ids.rbegin() + 1;

    read_records(root, "sms", &d.sms, [](const json& j, const std::string& w) {
        SmsRecord r;
        r.from = get_text(j, "from", w, 64, "");
        if (j.contains("to")) r.to = read_text_list(j.at("to"), w + ".to");
        r.text = j.contains("text") && j.at("text").is_string() ? j.at("text").get<std::string>() : "";
        r.sign = get_text(j, "sign", w, 256, "");
        r.time = get_text(j, "time", w, 32, "");
        return r;
    });
    read_records(root, "callbacks", &d.callbacks, [](const json& j, const std::string& w) {
        CallbackRecord r;
        r.caller = get_text(j, "caller", w, 64, "");
        r.callee = get_text(j, "callee", w, 64, "");
        r.time = get_text(j, "time", w, 32, "");
        return r;
    });
    read_records(root, "calls", &d.calls, [](const json& j, const std::string& w) {
        CallRecord r;
        r.caller = get_text(j, "caller", w, 64, "");
        r.callee = get_text(j, "callee", w, 64, "");
        r.start = get_text(j, "start", w, 32, "");
        r.seconds = get_int(j, "seconds", w, 0, INT32_MAX, 0);
        r.cost_cents = get_amount_millis(j, "cost", w, 0, 1e9, 0) / 10;
        return r;
    });
    return d;
}

double cents_number(int64_t cents) { return static_cast<double>(cents) / 100.0; }
double millis_number(int64_t millis) { return static_cast<double>(millis) / 1000.0; }

}  // namespace

std::optional<ServiceData> load_state(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    json root;
    try {
        root = json::parse(text.str());
    } catch (const json::parse_error& e) {
        *error = path + ": not JSON: " + e.what();
        return std::nullopt;
    }
    try {
        return parse_state(root);
    } catch (const BadState& e) {
        *error = path + ": " + e.what;
        return std::nullopt;
    } catch (const json::exception& e) {
        *error = path + ": " + e.what();
        return std::nullopt;
    }
}

std::string state_to_json(const ServiceData& d) {
    json root = json::object();
    root["realm"] = d.realm;
    root["probe_password"] = d.probe_password;
    root["version"] = {{"latest", d.latest_version}, {"download_url", d.download_url}};
    root["new_user"] = {{"balance", cents_number(d.new_user_balance_cents)},
                        {"rate", millis_number(d.new_user_rate_millis)}};
    root["next_node_id"] = d.next_node_id;
    json servers = json::array();
    for (const auto& s : d.servers)
        servers.push_back({{"host", s.host}, {"label", s.label}, {"delay_ms", s.delay_ms}, {"error_code", s.error_code}});
    root["servers"] = servers;
    json users = json::array();
    for (const auto& [number, u] : d.users) {
        json pb = json::array();
        for (const auto& c : u.phone_book)
            pb.push_back({{"nodeid", c.nodeid}, {"name", c.name}, {"e164", c.e164}, {"memo", c.memo},
                          {"addresstype", c.addresstype}, {"devicetype", c.devicetype}});
        json user = {{"number", u.number}, {"password", u.password}, {"balance", cents_number(u.balance_cents)},
                     {"rate", millis_number(u.rate_millis)}, {"phone_book", pb}};
        if (!u.previous_passwords.empty()) user["previous_passwords"] = u.previous_passwords;
        if (u.phone_book_limit != MAX_CONTACTS_PER_USER) user["phone_book_limit"] = u.phone_book_limit;
        const json faults = phone_book_faults_json(u.phone_book_faults);
        if (!faults.is_null()) user["phone_book_faults"] = faults;
        users.push_back(user);
    }
    root["users"] = users;
    json sms = json::array();
    for (const auto& r : d.sms)
        sms.push_back({{"from", r.from}, {"to", r.to}, {"text", r.text}, {"sign", r.sign}, {"time", r.time}});
    root["sms"] = sms;
    json cbs = json::array();
    for (const auto& r : d.callbacks) cbs.push_back({{"caller", r.caller}, {"callee", r.callee}, {"time", r.time}});
    root["callbacks"] = cbs;
    json calls = json::array();
    for (const auto& r : d.calls)
        calls.push_back({{"caller", r.caller}, {"callee", r.callee}, {"start", r.start}, {"seconds", r.seconds},
                         {"cost", cents_number(r.cost_cents)}});
    root["calls"] = calls;
    return root.dump(2) + "\n";
}

bool save_state(const std::string& path, const ServiceData& data, std::string* error) {
    std::string text;
    try {
        text = state_to_json(data);
    } catch (const json::exception& e) {  // a text that is not UTF-8 slipped in: keep the old file
        *error = e.what();
        return false;
    }
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        *error = tmp + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool State::commit() {
    auto trim = [](auto& list) {
        if (list.size() > MAX_RECORDS) list.erase(list.begin(), list.begin() + (list.size() - MAX_RECORDS));
    };
    trim(data_.sms);
    trim(data_.callbacks);
    trim(data_.calls);
    std::string error;
    if (save_state(path_, data_, &error)) return true;
    std::cerr << "bxp-service: cannot write the state: " << error << std::endl;
    return false;
}

User* State::find_user(const std::string& number) {
    if (number.empty()) return nullptr;
    auto it = data_.users.find(number);
    if (it != data_.users.end()) return &it->second;
    if (number.rfind("86", 0) != 0) {
        it = data_.users.find("86" + number);
        if (it != data_.users.end()) return &it->second;
    }
    return nullptr;
}

void State::pause(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(pause_mutex_);
    pause_end_.wait_for(lock, delay, [this] { return pauses_ended_; });
}

void State::end_pauses() {
    {
        std::lock_guard<std::mutex> lock(pause_mutex_);
        pauses_ended_ = true;
    }
    pause_end_.notify_all();
}

std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string cents_text(int64_t cents) {
    const bool neg = cents < 0;
    const uint64_t a = neg ? static_cast<uint64_t>(-(cents + 1)) + 1 : static_cast<uint64_t>(cents);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", neg ? "-" : "", static_cast<unsigned long long>(a / 100),
                  static_cast<unsigned long long>(a % 100));
    return buf;
}

std::string rate_text(int64_t millis) {
    if (millis == 0) return "0.0";  // free: the client shows no minutes for "0.0"
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(millis / 1000),
                  static_cast<long long>(millis % 1000));
    std::string s = buf;
    if (s.back() == '0') s.pop_back();  // two decimals unless the third one counts
    return s;
}

bool parse_decimal_millis(const std::string& text, int64_t* millis) {
    if (text.empty() || text.size() > 12) return false;
    int64_t whole = 0, frac = 0;
    int frac_digits = 0;
    bool dot = false, any = false;
    for (char c : text) {
        if (c == '.' && !dot) {
            dot = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        any = true;
        if (!dot) {
            whole = whole * 10 + (c - '0');
        } else {
            if (++frac_digits > 3) return false;
            frac = frac * 10 + (c - '0');
        }
    }
    if (!any) return false;
    for (int i = frac_digits; i < 3; ++i) frac *= 10;
    *millis = whole * 1000 + frac;
    return true;
}

bool is_clean_utf8(const std::string& s, bool allow_newlines) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == 0x7F) return false;
            if (c < 0x20 && !(c == '\t' || (allow_newlines && (c == '\n' || c == '\r')))) return false;
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}  // namespace bxp_service
