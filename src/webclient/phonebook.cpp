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

// The node id's integer value in decimal; "0" for a member that is not a number.
void NodeId(wchar_t (&field)[32], const cJSON* item) {
    long long id = 0;
    if (cJSON_IsNumber(item) && std::isfinite(item->valuedouble)) {
        const double v = item->valuedouble;
        id = v >= 9.2e18 ? 9200000000000000000LL : v <= -9.2e18 ? -9200000000000000000LL : static_cast<long long>(v);
    }
    CopyWide(field, std::to_wstring(id));
}

// The group: the string's leading decimal number; 0, none or another type gives "other".
int32_t Group(const cJSON* item) {
    long group = 0;
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        group = strtol(item->valuestring, nullptr, 10);
    }
    return group == 0 || group < INT32_MIN || group > INT32_MAX ? OTHER_GROUP : static_cast<int32_t>(group);
}

ContactRecord ReadContact(const cJSON* item) {
    ContactRecord c{};
    c.addresstype = Integer(cJSON_GetObjectItem(item, "addresstype"));
    c.memo = Group(cJSON_GetObjectItem(item, "memo"));
    Text(c.name, cJSON_GetObjectItem(item, "name"));
    c.devicetype = Integer(cJSON_GetObjectItem(item, "devicetype"));
    Text(c.e164, cJSON_GetObjectItem(item, "e164"));
    NodeId(c.nodeid, cJSON_GetObjectItem(item, "nodeid"));
    return c;
}

}  // namespace

std::optional<std::vector<ContactRecord>> ReadPhoneBook(const char* text, PhoneBookMessages messages) {
    const auto tell = [messages](const wchar_t* message) {
        if (messages == PhoneBookMessages::Shown) NotifyInfo(message);
    };
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(text != nullptr ? text : ""), cJSON_Delete);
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
        read.push_back(ReadContact(item));
    }
    return read;
}

int ParsePhoneBookJson(std::vector<ContactRecord>* records, const char* text) {
    std::optional<std::vector<ContactRecord>> read = ReadPhoneBook(text, PhoneBookMessages::Shown);
    if (!read) {
        return 0;
    }
    *records = std::move(*read);
    return static_cast<int>(records->size());
}
