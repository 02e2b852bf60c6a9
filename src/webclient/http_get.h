// The one internet session of all web requests and the GET helper.
//
// inet_session is created by the login-server or version request that finds it missing and
// is kept for the whole run. It shares DNS answers and open connections between requests;
// each request has a handle of its own, so two threads can send requests at the same time.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

struct InetSession;

extern std::atomic<InetSession*> inet_session;

// Creates inet_session when it is missing (connect time-out 5000 ms) and returns it.
InetSession* EnsureInetSession();

// How long a request of the session may take. A request fails when it has not connected
// within `connect_ms`, has not ended within its whole limit (`short_total_ms` for HttpGet,
// `large_total_ms` for HttpGetLarge), or has received fewer than `low_speed_bytes` a second
// for `low_speed_seconds` in a row (a silent or trickling server).
struct InetLimits {
    long connect_ms = 5000;
    long short_total_ms = 15000;
    long large_total_ms = 60000;
    long low_speed_bytes = 64;
    long low_speed_seconds = 8;
};

// The limits of `session` (the defaults above until changed); tests shorten them.
InetLimits GetInetLimits(const InetSession* session);
void SetInetLimits(InetSession* session, const InetLimits& limits);

// Binds `cancel` to the calling thread: once *cancel is true, a request of this thread that
// runs ends within about 50 ms and every later one fails at once, each as a failed request.
// nullptr unbinds. The flag must outlive its binding.
void BindRequestCancel(const std::atomic<bool>* cancel);

constexpr size_t REPLY_BUFFER_SIZE = 5000;
constexpr size_t LARGE_REPLY_LIMIT = size_t{1} << 20;

// One GET of `url` (http or https; without a port, 80) through `session`; with
// `content_type` set the request carries "Content-Type: text/html; charset=UTF-8". Whatever
// the HTTP status, the reply is the body followed by one carriage return (nothing for an
// empty body), converted from UTF-8 to the locale's character set and cut to at most 4999
// bytes at a character boundary, terminated, in the caller's zero-filled buffer.
// Returns 1 when the request ran to its end; 0 when it failed (no session, bad URL, no
// connection, a limit of InetLimits passed, cancelled), and the buffer is then left as it was.
int HttpGet(char (&reply)[REPLY_BUFFER_SIZE], InetSession* session, const std::wstring& url, int content_type);

// The same request for long replies (the phone book), with the longer whole limit: 1 only when
// the body was read whole, and then the whole reply, converted, is in `reply`. Whole means the
// transfer ended without an error (a body shorter than its Content-Length, or a chunked body
// without its last chunk, is an error) and the body holds at most LARGE_REPLY_LIMIT bytes;
// otherwise 0 and `reply` is left as it was. A body without a length, which ends when the
// server closes the connection, cannot show a cut: its reader must see that it is complete.
// Whatever the HTTP status, as for HttpGet; when the result is 1 and `status` is given, it
// receives the status of the reply (the last one, after redirects), for a caller that takes
// only a success.
int HttpGetLarge(std::string* reply, InetSession* session, const std::wstring& url, int content_type,
                 long* status = nullptr);

// One HttpGet of `url` (locale's character set) through inet_session, which it creates when
// missing, with the content type set: the reply without the carriage return the request adds;
// empty when the request failed. Blocks: call it on a request thread, never on the UI thread.
std::string HttpGetReply(const std::string& url);
