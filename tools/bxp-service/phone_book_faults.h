// Faults of one subscriber's phone book, switched on in the state file by tests: a download
// answered with something other than the whole phone book, replies that come late, and changes
// whose reply is lost although the service stored them.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace httplib {
struct Response;
}  // namespace httplib

namespace bxp_service {

// How the download of the phone book is answered.
enum class DownloadFault {
    None,         // the phone book, whole
    Garbage,      // an HTML error page (status 200) in its place
    Cut,          // Content-Length of the whole phone book, its first half sent, then the connection closes
    CutUnframed,  // no length: the first half of the phone book, then the connection closes
    Short,        // the whole phone book, but its Content-Length promises 16 bytes more; then the connection closes
    Oversize,     // the phone book followed by generated contacts, more than 2 MiB in all
};

struct PhoneBookFaults {
    DownloadFault download = DownloadFault::None;
    // The download's HTTP status, whatever its body, and when not empty its body in place of the
    // phone book, byte for byte (in the state file as hexadecimal digits, so it may hold any
    // bytes). Either goes with `download` none only.
    int download_status = 200;
    std::string download_body;
    // The download's reply, and every change's reply (sent after the change is stored), go out
    // this late.
    int download_delay_ms = 0;
    int change_delay_ms = 0;
    // The next this many change requests (add, change, delete) are carried out as usual (a change
    // is stored), but the connection closes after the reply's head, before its text ("0|...");
    // each lost reply counts one down, in the state file too.
    int lose_replies = 0;
};

inline constexpr int MAX_PHONE_BOOK_DELAY_MS = 120000;
inline constexpr size_t MAX_DOWNLOAD_BODY_BYTES = 64 * 1024;

// Reads the state file's "phone_book_faults" object; false with `error` when it is not valid.
bool read_phone_book_faults(const nlohmann::json& j, PhoneBookFaults* faults, std::string* error);
// The object for the state file; null when no fault is switched on.
nlohmann::json phone_book_faults_json(const PhoneBookFaults& faults);

// Answers a download with the phone book `reply` ({"records":[...]}) as `faults` say.
void reply_phone_book(httplib::Response& res, const nlohmann::json& reply, const PhoneBookFaults& faults);
// Sends the head of a reply whose text is `text` and closes the connection before the text.
void lose_reply(httplib::Response& res, const std::string& text);

}  // namespace bxp_service
