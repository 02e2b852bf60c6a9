// The senders the phone core names in the stack's log (sipua::perror, sipua::log): one per
// part of the program, so a log line tells where it came from.
#pragma once

namespace core {

inline constexpr const char* kStartupSender = "bx_login";          // the start-up sequence
inline constexpr const char* kHandlerSender = "sip_dial_process";  // call and registration events
inline constexpr const char* kDialPageSender = "BXPhone_Main";     // the dial page
inline constexpr const char* kAddressBookSender = "bx_addr_book";   // the address book
inline constexpr const char* kMessageBoxSender = "MessageBox";  // a box the end did not show

}  // namespace core
