#include "phonebook_service.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <functional>

#include "http_client.h"
#include "temp_dir.h"

namespace coretest {
namespace {

using nlohmann::json;

// A value for a URL query: every byte but letters and digits as "%XX".
std::string encoded(const std::string& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string login(const std::string& number, const std::string& password) {
    return "loginName=" + encoded(number) + "&loginPassword=" + encoded(password);
}

// Changes subscriber `number` of the state file with `change`; false when the file or the
// subscriber is not there.
bool change_user(const std::string& state_path, const std::string& number, const std::function<void(json&)>& change) {
    json state = json::parse(bxp_test::read_file(state_path), nullptr, false);
    if (!state.is_object()) return false;
    for (json& user : state["users"]) {
        if (user["number"] != number) continue;
        change(user);
        bxp_test::write_file(state_path, state.dump());
        return true;
    }
    return false;
}

ServiceContact contact_of(const json& r) {
    const json& memo = r["memo"];
    return {r["nodeid"].get<int64_t>(), r["name"].get<std::string>(), r["e164"].get<std::string>(),
            memo.is_string() ? std::stoi(memo.get<std::string>()) : memo.get<int>(), r["addresstype"].get<int>(),
            r["devicetype"].get<int>()};
}

}  // namespace

std::vector<ServiceContact> sample_contacts(int count) {
    static const char* const patterns[] = {"王伟 %d", "山田 '太郎' %d", "A & B \"%d\"", "100%% 李 %d", "Ann Lee %d",
                                           "さくら%d"};
    std::vector<ServiceContact> book;
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, patterns[i % 6], i);
        char number[32];
        std::snprintf(number, sizeof number, "8613900%06d", i);
        book.push_back({500 + i, name, number, 1 + i % 7, 1 + i % 3, 1 + i % 4});
    }
    return book;
}

std::string phone_book_reply(const std::vector<ServiceContact>& book) {
    json records = json::array();
    for (const ServiceContact& c : book)
        records.push_back({{"name", c.name},
                           {"e164", c.e164},
                           {"nodeid", c.nodeid},
                           {"memo", std::to_string(c.memo)},
                           {"addresstype", c.addresstype},
                           {"devicetype", c.devicetype}});
    return json{{"records", records}}.dump();
}

std::string download_faults(int status, const std::string& body) {
    static const char hex[] = "0123456789abcdef";
    std::string digits;
    for (unsigned char c : body) {
        digits += hex[c >> 4];
        digits += hex[c & 15];
    }
    return json{{"download_status", status}, {"download_body_hex", digits}}.dump();
}

std::string phone_book_state(const std::string& number, const std::string& password,
                             const std::vector<ServiceContact>& book, int limit) {
    json contacts = json::array();
    for (const ServiceContact& c : book)
        contacts.push_back({{"nodeid", c.nodeid}, {"name", c.name}, {"e164", c.e164}, {"memo", c.memo},
                            {"addresstype", c.addresstype}, {"devicetype", c.devicetype}});
    const json state = {
        {"realm", "book.bxp"},
        {"servers", json::array({{{"host", "127.0.0.1"}, {"label", "Local"}}})},
        {"users", json::array({{{"number", number}, {"password", password}, {"balance", 10.0},
                                {"phone_book", contacts}, {"phone_book_limit", limit}},
                               {{"number", "8613800000002"}, {"password", "far-pw2"}, {"balance", 10.0}}})},
    };
    return state.dump();
}

bool set_phone_book_limit(const std::string& state_path, const std::string& number, int limit) {
    return change_user(state_path, number, [&](json& user) { user["phone_book_limit"] = limit; });
}

bool set_phone_book_faults(const std::string& state_path, const std::string& number, const std::string& faults) {
    const json parsed = json::parse(faults, nullptr, false);
    if (!parsed.is_object()) return false;
    return change_user(state_path, number, [&](json& user) {
        if (parsed.empty())
            user.erase("phone_book_faults");
        else
            user["phone_book_faults"] = parsed;
    });
}

std::vector<ServiceContact> state_phone_book(const std::string& state_path, const std::string& number) {
    const json state = json::parse(bxp_test::read_file(state_path), nullptr, false);
    std::vector<ServiceContact> contacts;
    if (!state.is_object()) return contacts;
    for (const json& user : state["users"])
        if (user["number"] == number && user.contains("phone_book"))
            for (const json& r : user["phone_book"]) contacts.push_back(contact_of(r));
    return contacts;
}

std::vector<ServiceContact> service_phone_book(const bxp_test::local_service& service, const std::string& number,
                                               const std::string& password) {
    const bxp_test::http_reply reply =
        bxp_test::http_get(service.portal_port(), "/interface/phoneBook.jsp?" + login(number, password));
    const json book = json::parse(reply.body, nullptr, false);
    std::vector<ServiceContact> contacts;
    if (!book.is_object() || !book.contains("records")) return contacts;
    for (const json& r : book["records"]) contacts.push_back(contact_of(r));
    return contacts;
}

bool delete_on_service(const bxp_test::local_service& service, const std::string& number, const std::string& password,
                       int64_t nodeid) {
    const bxp_test::http_reply reply =
        bxp_test::http_get(service.portal_port(), "/interface/phoneBook_operation.jsp?" + login(number, password) +
                                                      "&id=" + std::to_string(nodeid) + "&type=-1");
    return reply.body.rfind("0|", 0) == 0;
}

}  // namespace coretest
