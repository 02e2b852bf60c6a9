// The web portal's account requests: login servers, version check and balance.
//
// Each is one GET on deployment().portal_url through inet_session, its reply split at "|".
// The number and password travel URL-encoded, so no character of theirs can change the
// request.
#pragma once

#include <cstddef>
#include <string>

#include "webclient/portal_login.h"
#include "webclient/reply.h"

constexpr size_t VERSION_TEXT_SIZE = 16;
constexpr size_t DOWNLOAD_URL_SIZE = 256;

// "interface/dynamicSip.jsp": checks number (with its "86") and password. True when the
// reply's field 0 is exactly "0"; the reply's fields stay in `fields` (zero-filled by the
// caller, `capacity` entries) in every case. Creates inet_session when it is missing.
bool QueryLoginServers(const char* number, const char* password, ReplyField* fields, size_t capacity);

// Puts the server entries of a successful login-server reply (fields 2 to 6) into
// server_list: "host,name" or "host"; one trailing carriage return removed; host and name
// cut to 31 characters; the walk stops at the first empty field; later entries are cleared.
void FillServersFromLoginReply(const ReplyField* fields, size_t count);

// "interface/sipVersion.jsp?type=pc": on success (field 0 not empty) copies the newest
// version (field 1) into `version` (VERSION_TEXT_SIZE bytes) and the download address
// (field 2) into `download_url` (DOWNLOAD_URL_SIZE bytes), each when given, and puts the
// "host,name" fields from field 3 on into server_list (a field without a comma leaves its
// entry as it was). Creates inet_session when it is missing.
bool CheckVersionAndServers(char* version, char* download_url);

// "interface/balance.jsp" for the account `login` (number and password, taken from the records
// on the user-interface thread when the balance is asked: the records may change while the
// request runs on another thread). On success `balance_line` becomes "Account Balance: %s" in
// `language` (cut to 31 characters) and the result is true; on failure it becomes empty.
// Without a number (no default account) nothing is sent, the line is left alone and the result
// is false.
bool QueryBalance(const PortalLogin& login, int language, std::wstring* balance_line);

// The balance refresh at the end of a call: QueryBalance; when that fails, the login-server
// request for `login` and QueryBalance once more. Returns the last result.
bool RefreshBalanceAfterCall(const PortalLogin& login, int language, std::wstring* balance_line);
