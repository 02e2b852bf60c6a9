// Who asks the portal: the account's number and password, which the requests that log in with
// them (balance, phone book and its changes) carry.
#pragma once

#include <string>

// The account's number (with its "86") and password, locale's character set.
struct PortalLogin {
    std::string number;
    std::string password;
};
