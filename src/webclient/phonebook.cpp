#include "webclient/phonebook.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/notifier.h"
#include "app/text.h"

namespace {

constexpr int OTHER_GROUP = 7;

void Text(wchar_t (&field)[32], const cJSON* item) {
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        CopyWide(field, AnsiToWide(item->valuestring));
    }
}

int32_t Integer(const cJSON* item) { return cJSON_IsNumber(item) ? item->valueint : 0; }

// cJSON reads a number as a double, which keeps every integer below 2^53 digit for digit; a
// larger id may have been rounded onto another contact's.
constexpr double EXACT_ID_LIMIT = 9007199254740992.0;  // 2^53

// The node id's integer value in decimal; "0" for a member that is not a number; nullopt for a
// number the program cannot hold exactly (2^53 or more in size, or not a whole number).
std::optional<std::wstring> NodeId(const cJSON* item) {
    if (!cJSON_IsNumber(item)) return L"0";
    const double v = item->valuedouble;
    if (!(std::fabs(v) < EXACT_ID_LIMIT) || v != std::trunc(v)) return std::nullopt;
    return std::to_wstring(static_cast<long long>(v));
}

// The group: the string's leading decimal number; 0, none or another type gives "other".
int32_t Group(const cJSON* item) {
    long group = 0;
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        group = strtol(item->valuestring, nullptr, 10);
    }
    return group == 0 || group < INT32_MIN || group > INT32_MAX ? OTHER_GROUP : static_cast<int32_t>(group);
}

// The contact of one array item; nullopt when its id cannot be held exactly.
std::optional<ContactRecord> ReadContact(const cJSON* item) {
    ContactRecord c{};
    c.addresstype = Integer(cJSON_GetObjectItem(item, "addresstype"));
    c.memo = Group(cJSON_GetObjectItem(item, "memo"));
    Text(c.name, cJSON_GetObjectItem(item, "name"));
    c.devicetype = Integer(cJSON_GetObjectItem(item, "devicetype"));
    Text(c.e164, cJSON_GetObjectItem(item, "e164"));
    const std::optional<std::wstring> id = NodeId(cJSON_GetObjectItem(item, "nodeid"));
    if (!id) return std::nullopt;
    CopyWide(c.nodeid, *id);
    return c;
}

// The one JSON value of `text`, which may be followed by white space only (the reply's carriage
// return); null for anything else, an embedded zero byte included.
cJSON* ParseWhole(const std::string& text) {
    const char* end = nullptr;
    cJSON* root = cJSON_ParseWithLengthOpts(text.c_str(), text.size() + 1, &end, 1);
    if (root != nullptr && end != text.c_str() + text.size()) {
        cJSON_Delete(root);
        return nullptr;
    }
    return root;
}

}  // namespace

std::optional<std::vector<ContactRecord>> ReadPhoneBook(const std::string& text, PhoneBookMessages messages) {
    const auto tell = [messages](const wchar_t* message) {
        if (messages == PhoneBookMessages::Shown) NotifyInfo(message);
    };
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(ParseWhole(text), cJSON_Delete);
    if (!root) {
        tell(L"error records data!");
        return std::nullopt;
    }
    const cJSON* list = cJSON_GetObjectItem(root.get(), "records");
    if (list == nullptr) {
        tell(L"error records data!");
        return std::nullopt;
    }
    if (cJSON_IsNumber(cJSON_GetObjectItem(root.get(), "status"))) {
        return std::nullopt;
    }
    if (!cJSON_IsArray(list)) {
        tell(L"error records type!");
        return std::nullopt;
    }
    std::vector<ContactRecord> read;
    read.reserve(cJSON_GetArraySize(list));
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, list) {
        std::optional<ContactRecord> contact = ReadContact(item);
        if (!contact) {
            tell(L"error records data!");
            return std::nullopt;
        }
        read.push_back(*contact);
    }
    return read;
}

int ParsePhoneBookJson(std::vector<ContactRecord>* records, const char* text) {
    std::optional<std::vector<ContactRecord>> read =
        ReadPhoneBook(text != nullptr ? text : "", PhoneBookMessages::Shown);
    if (!read) {
        return 0;
    }
    *records = std::move(*read);
    return static_cast<int>(records->size());
}
