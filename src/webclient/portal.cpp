#include "webclient/portal.h"

#include <cstring>
#include <string_view>

#include "app/deployment.h"
#include "app/records.h"
#include "app/text.h"
#include "webclient/http_get.h"

namespace {

constexpr size_t SERVER_FIELD_FIRST = 2;  // login-server reply
constexpr size_t VERSION_SERVER_FIRST = 3;
constexpr size_t VERSION_FIELD_COUNT = 10;

bool Empty(const ReplyField& f) { return f.present == 0 || f.text[0] == '\0'; }

// GET of portal_url + path into a zero-filled reply, split at "|" into `fields`.
int PortalRequest(const std::string& path, ReplyField* fields, size_t capacity) {
    char reply[REPLY_BUFFER_SIZE] = {};
    HttpGet(reply, inet_session.load(), AnsiToWide(deployment().portal_url + path), 1);
    return SplitReply(fields, capacity, reply, '|');
}

// "host,name": host before the first comma, name after it.
void PutServer(ServerEntry& entry, std::string_view field) {
    const size_t comma = field.find(',');
    CopyText(entry.host, field.substr(0, comma));
    if (comma == std::string_view::npos) {
        entry.name[0] = L'\0';
    } else {
        CopyWide(entry.name, AnsiToWide(field.substr(comma + 1)));
    }
}

const wchar_t* BalancePrefix(int language) {
    switch (language) {
    case 1: return L"账户余额：";
    case 2: return L"帳戶餘額：";
    case 3: return L"口座残高：";
    default: return L"Account Balance: ";
    }
}

}  // namespace

bool QueryLoginServers(const char* number, const char* password, ReplyField* fields, size_t capacity) {
    EnsureInetSession();
    const std::string path = "interface/dynamicSip.jsp?phoneNumber=" + UrlEncode(number != nullptr ? number : "") +
                             "&pwd=" + UrlEncode(password != nullptr ? password : "");
    return PortalRequest(path, fields, capacity) == 1 && capacity > 0 && strcmp(fields[0].text, "0") == 0;
}

void FillServersFromLoginReply(const ReplyField* fields, size_t count) {
    int entry = 0;
    for (size_t f = SERVER_FIELD_FIRST; f < count && entry < SERVER_COUNT; ++f) {
        std::string_view text = fields[f].present != 0 ? fields[f].text : "";
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        if (text.empty()) {
            break;
        }
        PutServer(server_list[entry++], text);
    }
    for (; entry < SERVER_COUNT; ++entry) {
        server_list[entry] = ServerEntry{};
    }
}

bool CheckVersionAndServers(char* version, char* download_url) {
    EnsureInetSession();
    ReplyField fields[VERSION_FIELD_COUNT] = {};
    if (PortalRequest("interface/sipVersion.jsp?type=pc", fields, VERSION_FIELD_COUNT) == 0 || Empty(fields[0])) {
        return false;
    }
    if (version != nullptr) {
        CopyText(version, VERSION_TEXT_SIZE, fields[1].text);
    }
    if (download_url != nullptr) {
        CopyText(download_url, DOWNLOAD_URL_SIZE, fields[2].text);
    }
    int entry = 0;
    for (size_t f = VERSION_SERVER_FIRST; f < VERSION_FIELD_COUNT && entry < SERVER_COUNT; ++f, ++entry) {
        if (Empty(fields[f])) {
            break;
        }
        const std::string_view text = fields[f].text;
        if (text.find(',') != std::string_view::npos) {
            PutServer(server_list[entry], text);
        }
    }
    return true;
}

bool QueryBalance(const PortalLogin& login, int language, std::wstring* balance_line) {
    if (login.number.empty()) {
        return false;
    }
    const std::string path =
        std::string("interface/balance.jsp?name=") + UrlEncode(login.number) + "&pwd=" + UrlEncode(login.password);
    ReplyField fields[VERSION_FIELD_COUNT] = {};
    const bool ok = PortalRequest(path, fields, VERSION_FIELD_COUNT) == 1 && strcmp(fields[0].text, "0") == 0;
    if (balance_line != nullptr) {
        balance_line->clear();
        if (ok) {
            std::wstring line = BalancePrefix(language) + AnsiToWide(fields[1].text);
            if (line.size() > 31) {
                line.resize(31);
            }
            *balance_line = line;
        }
    }
    return ok;
}

bool RefreshBalanceAfterCall(const PortalLogin& login, int language, std::wstring* balance_line) {
    if (QueryBalance(login, language, balance_line)) {
        return true;
    }
    if (!login.number.empty()) {
        ReplyField fields[5] = {};
        QueryLoginServers(login.number.c_str(), login.password.c_str(), fields, 5);
    }
    return QueryBalance(login, language, balance_line);
}
