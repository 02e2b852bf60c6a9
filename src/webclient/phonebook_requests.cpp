/*
 * Builds the query paths of the portal's phone-book operations and sends them through the shared
 * HTTP helpers. Callers make a path with one of the Path functions and pass it to
 * SendPhoneBookChange or SendPhoneBookAdd, which read the short reply by the "0|" rule. The
 * download goes through HttpGetLarge and is kept only for status 200.
 */
#include "webclient/phonebook_requests.h"

#include <algorithm>

#include "app/deployment.h"
#include "app/text.h"
#include "webclient/http_get.h"
#include "webclient/reply.h"

namespace {

constexpr const char* kOperation = "interface/phoneBook_operation.jsp?";
constexpr long kHttpOk = 200;

std::string Login(const PortalLogin& login) {
    // Both login values are URL-encoded, so "&" or "=" in a password cannot add parameters.
    return "loginName=" + UrlEncode(login.number) + "&loginPassword=" + UrlEncode(login.password);
}

std::string Ansi(const std::wstring& text) { return UrlEncode(WideToAnsi(text)); }

// The fields of an add or a change; `id` is -1 for an add.
std::string StorePath(const PortalLogin& login, const ContactRecord& c, const std::string& id) {
    // type=1 stores the contact; the name alone is sent as UTF-8, the e164 and id in the locale's
    // character set.
    return kOperation + Login(login) + "&addressType=" + std::to_string(c.addresstype) +
           "&deviceType=" + std::to_string(c.devicetype) + "&e164=" + Ansi(c.e164) + "&id=" + id +
           "&name=" + UrlEncode(WideToUtf8(c.name)) + "&memo=" + std::to_string(c.memo) + "&type=1";
}

std::wstring PortalUrl(const std::string& path) { return AnsiToWide(deployment().portal_url + path); }

}  // namespace

std::string PhoneBookDownloadPath(const PortalLogin& login) { return "interface/phoneBook.jsp?" + Login(login); }

std::string PhoneBookAddPath(const PortalLogin& login, const ContactRecord& contact) {
    return StorePath(login, contact, "-1");
}

std::string PhoneBookChangePath(const PortalLogin& login, const ContactRecord& contact) {
    return StorePath(login, contact, Ansi(contact.nodeid));
}

std::string PhoneBookDeletePath(const PortalLogin& login, const std::wstring& nodeid) {
    // type=-1 marks a delete.
    return kOperation + Login(login) + "&id=" + Ansi(nodeid) + "&type=-1";
}

// A reply shorter than two characters, such as "0", compares unequal and is refused.
bool PhoneBookAccepted(const std::string& reply) { return reply.compare(0, 2, "0|") == 0; }

std::string PhoneBookAddedId(const std::string& reply) {
    if (!PhoneBookAccepted(reply)) return {};
    // Without a carriage return the id runs to the end: "0|12345\r" and "0|12345" both give
    // "12345", while "0|12a" gives "".
    const size_t end = std::min(reply.find('\r', 2), reply.size());
    const std::string id = reply.substr(2, end - 2);
    const bool digits = !id.empty() && id.size() <= 18 &&
                        id.find_first_not_of("0123456789") == std::string::npos;
    return digits ? id : std::string();
}

bool SendPhoneBookChange(InetSession* session, const std::string& path) {
    char reply[REPLY_BUFFER_SIZE] = {};
    if (HttpGet(reply, session, PortalUrl(path), 1) == 0) return false;
    return PhoneBookAccepted(reply);
}

std::optional<std::string> SendPhoneBookAdd(InetSession* session, const std::string& path) {
    char reply[REPLY_BUFFER_SIZE] = {};
    // An accepted reply naming no id still gives a value, the empty string.
    if (HttpGet(reply, session, PortalUrl(path), 1) == 0 || !PhoneBookAccepted(reply)) return std::nullopt;
    return PhoneBookAddedId(reply);
}

std::string FetchPhoneBook(InetSession* session, const PortalLogin& login) {
    std::string reply;
    long status = 0;
    // status is filled in only when the request succeeds, so it is checked after.
    if (HttpGetLarge(&reply, session, PortalUrl(PhoneBookDownloadPath(login)), 1, &status) == 0) return {};
    // An error page may look like a phone book ({"records":[]}): it must not replace one.
    if (status != kHttpOk) return {};
    return reply;
}
