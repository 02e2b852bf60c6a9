// The portal's phone-book requests: the download of the subscriber's phone book and the three
// changes of one contact (add, change, delete).
//
// Each is one GET on deployment().portal_url through the session given. Every value of the
// query is URL-encoded (the name as UTF-8, the other values in the locale's character set), so
// no character of a name, number, password or id can change the request. A change succeeded
// exactly when its reply begins with "0|".
//
// The requests block until the reply has come or failed: run them off the user-interface thread.
#pragma once

#include <optional>
#include <string>

#include "app/records.h"
#include "webclient/portal_login.h"

struct InetSession;

// The query paths, relative to the portal.
std::string PhoneBookDownloadPath(const PortalLogin& login);
std::string PhoneBookAddPath(const PortalLogin& login, const ContactRecord& contact);
// The change of the contact whose service id is contact.nodeid.
std::string PhoneBookChangePath(const PortalLogin& login, const ContactRecord& contact);
std::string PhoneBookDeletePath(const PortalLogin& login, const std::wstring& nodeid);

// The reply rule of the changes: true when `reply` begins with "0|".
bool PhoneBookAccepted(const std::string& reply);
// The id the service gave an added contact: the decimal digits after "0|" (at most 18, up to
// the reply's end or its carriage return); "" when the reply names none.
std::string PhoneBookAddedId(const std::string& reply);

// Sends one change (a path from above); true when the service accepted it. A failed request
// (no session, no connection, cancelled) is a refusal.
bool SendPhoneBookChange(InetSession* session, const std::string& path);

// Sends one add (PhoneBookAddPath); nullopt when the service did not take it (or no reply came),
// else the id it gave the contact (PhoneBookAddedId, "" when its reply names none).
std::optional<std::string> SendPhoneBookAdd(InetSession* session, const std::string& path);

// The download: the reply in the locale's character set, ending with the carriage return every
// reply carries, only when its status is 200 and its body was read whole (HttpGetLarge,
// webclient/http_get.h); "" when the request failed, its body was cut or the status was another
// (an error page is never taken for the phone book). The changes above take their replies
// whatever the status, as every short request does.
std::string FetchPhoneBook(InetSession* session, const PortalLogin& login);
