#include "phone_book_faults.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <memory>

namespace bxp_service {
namespace {

using nlohmann::json;

constexpr const char* JSON_TYPE = "application/json; charset=UTF-8";
constexpr size_t OVERSIZE_BYTES = size_t{2} << 20;
constexpr size_t SHORT_BY = 16;

struct FaultName {
    DownloadFault fault;
    const char* name;
};
constexpr FaultName DOWNLOAD_FAULTS[] = {
    {DownloadFault::None, "none"},       {DownloadFault::Garbage, "garbage"}, {DownloadFault::Cut, "cut"},
    {DownloadFault::CutUnframed, "cut_unframed"}, {DownloadFault::Short, "short"}, {DownloadFault::Oversize, "oversize"},
};

bool read_count(const json& j, const char* key, int max, int* out, std::string* error) {
    if (!j.contains(key)) return true;
    const json& v = j.at(key);
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > max) {
        *error = std::string(key) + " must be a whole number from 0 to " + std::to_string(max);
        return false;
    }
    *out = v.get<int>();
    return true;
}

// The bytes of the hexadecimal text `hex` (two digits a byte); false when it is not one.
bool read_hex(const std::string& hex, std::string* bytes) {
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'  ? c - 'a' + 10
            : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                    : -1;
    };
    if (hex.size() % 2 != 0) return false;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    *bytes = std::move(out);
    return true;
}

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Generated contacts after the subscriber's, until the reply is over OVERSIZE_BYTES.
std::string oversize_text(json reply) {
    json& records = reply["records"];
    size_t size = reply.dump().size();
    for (int64_t i = 0; size <= OVERSIZE_BYTES; ++i) {
        json filler = {{"name", "Filler " + std::to_string(i)}, {"e164", "8613000000000"}, {"nodeid", 900000000 + i},
                       {"memo", "7"}, {"addresstype", 3}, {"devicetype", 1}};
        size += filler.dump().size() + 1;  // and its comma
        records.push_back(std::move(filler));
    }
    return reply.dump();
}

// A reply whose head promises `length` bytes of which only `sent` go out before the connection closes.
void promise_more(httplib::Response& res, size_t length, std::string sent) {
    auto body = std::make_shared<std::string>(std::move(sent));
    res.set_content_provider(length, JSON_TYPE, [body](size_t, size_t, httplib::DataSink& sink) {
        if (!body->empty()) sink.write(body->data(), body->size());
        return false;  // ends the connection with the rest missing
    });
}

}  // namespace

bool read_phone_book_faults(const json& j, PhoneBookFaults* faults, std::string* error) {
    if (!j.is_object()) {
        *error = "must be an object";
        return false;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() != "download" && it.key() != "download_delay_ms" && it.key() != "change_delay_ms" &&
            it.key() != "lose_replies" && it.key() != "download_status" && it.key() != "download_body_hex") {
            *error = "unknown member \"" + it.key() + "\"";
            return false;
        }
    }
    PhoneBookFaults f;
    if (j.contains("download")) {
        const json& v = j.at("download");
        bool known = false;
        for (const FaultName& n : DOWNLOAD_FAULTS) {
            if (v.is_string() && v.get<std::string>() == n.name) {
                f.download = n.fault;
                known = true;
            }
        }
        if (!known) {
            *error = "download must be one of none, garbage, cut, cut_unframed, short, oversize";
            return false;
        }
    }
    if (!read_count(j, "download_delay_ms", MAX_PHONE_BOOK_DELAY_MS, &f.download_delay_ms, error)) return false;
    if (!read_count(j, "change_delay_ms", MAX_PHONE_BOOK_DELAY_MS, &f.change_delay_ms, error)) return false;
    if (!read_count(j, "lose_replies", 1000000, &f.lose_replies, error)) return false;
    if (!read_count(j, "download_status", 599, &f.download_status, error)) return false;
    if (f.download_status < 200) {
        *error = "download_status must be a status from 200 to 599";
        return false;
    }
    if (j.contains("download_body_hex")) {
        const json& v = j.at("download_body_hex");
        if (!v.is_string() || !read_hex(v.get<std::string>(), &f.download_body) || f.download_body.empty() ||
            f.download_body.size() > MAX_DOWNLOAD_BODY_BYTES) {
            *error = "download_body_hex must be 1 to " + std::to_string(MAX_DOWNLOAD_BODY_BYTES) +
                " bytes in hexadecimal digits";
            return false;
        }
    }
    if ((f.download_status != 200 || !f.download_body.empty()) && f.download != DownloadFault::None) {
        *error = "download_status and download_body_hex go with no download fault";
        return false;
    }
    *faults = f;
    return true;
}

json phone_book_faults_json(const PhoneBookFaults& faults) {
    if (faults.download == DownloadFault::None && faults.download_delay_ms == 0 && faults.change_delay_ms == 0 &&
        faults.lose_replies == 0 && faults.download_status == 200 && faults.download_body.empty())
        return nullptr;
    json j = json::object();
    for (const FaultName& n : DOWNLOAD_FAULTS)
        if (n.fault == faults.download && n.fault != DownloadFault::None) j["download"] = n.name;
    if (faults.download_delay_ms != 0) j["download_delay_ms"] = faults.download_delay_ms;
    if (faults.change_delay_ms != 0) j["change_delay_ms"] = faults.change_delay_ms;
    if (faults.lose_replies != 0) j["lose_replies"] = faults.lose_replies;
    if (faults.download_status != 200) j["download_status"] = faults.download_status;
    if (!faults.download_body.empty()) j["download_body_hex"] = hex_of(faults.download_body);
    return j;
}

void reply_phone_book(httplib::Response& res, const json& reply, const PhoneBookFaults& faults) {
    res.status = faults.download_status;
    if (!faults.download_body.empty()) {
        res.set_content(faults.download_body, JSON_TYPE);
        return;
    }
    const std::string whole = reply.dump();
    switch (faults.download) {
    case DownloadFault::None: res.set_content(whole, JSON_TYPE); return;
    case DownloadFault::Garbage:
        res.set_content("<html><body><h1>Service Temporarily Unavailable</h1></body></html>", "text/html; charset=UTF-8");
        return;
    case DownloadFault::Cut: promise_more(res, whole.size(), whole.substr(0, whole.size() / 2)); return;
    case DownloadFault::CutUnframed: {
        auto half = std::make_shared<std::string>(whole.substr(0, whole.size() / 2));
        res.set_content_provider(JSON_TYPE, [half](size_t, httplib::DataSink& sink) {
            sink.write(half->data(), half->size());
            sink.done();
            return true;
        });
        return;
    }
    case DownloadFault::Short: promise_more(res, whole.size() + SHORT_BY, whole); return;
    case DownloadFault::Oversize: res.set_content(oversize_text(reply), JSON_TYPE); return;
    }
}

void lose_reply(httplib::Response& res, const std::string& text) {
    promise_more(res, text.size(), std::string());
}

}  // namespace bxp_service
