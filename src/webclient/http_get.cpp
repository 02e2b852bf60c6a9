/*
 * Sends HTTP GET requests with libcurl over one process-wide session whose share handle holds DNS
 * answers, open connections and TLS sessions. Each request gets its own easy handle, and a multi
 * handle drives it so the thread's cancel flag can be checked between waits. OnBody collects the
 * body up to a limit, and ReplyText turns it from UTF-8 into the locale's character set with a
 * trailing carriage return. EnsureInetSession must run before requests that need the session, and
 * BindRequestCancel binds a flag per thread.
 */
#include "webclient/http_get.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "app/text.h"

struct InetSession {
    CURLSH* share = nullptr;
    // One mutex per kind of shared data, indexed by curl_lock_data, so DNS and connection use do
    // not block each other.
    std::mutex locks[CURL_LOCK_DATA_LAST];
    mutable std::mutex limits_mutex;
    InetLimits limits;
};

std::atomic<InetSession*> inet_session{nullptr};

namespace {

// Enough body for a 4999-byte reply even when the conversion shrinks it four times.
constexpr size_t SHORT_READ_LIMIT = 64 * 1024;

// How often a running request looks at its thread's cancel flag.
constexpr int CANCEL_POLL_MS = 50;

// Each thread sees only the flag it bound itself.
thread_local const std::atomic<bool>* t_cancel = nullptr;

bool Cancelled() { return t_cancel != nullptr && t_cancel->load(); }

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // The access kind is ignored: a shared access takes the lock exclusively too.
    static_cast<InetSession*>(user)->locks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<InetSession*>(user)->locks[data].unlock();
}

struct Body {
    std::string bytes;
    size_t limit = 0;
    bool overflow = false;
    long status = 0;  // the HTTP status of the last response (after redirects)
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    // Example: limit 65536, 65000 bytes held, 1000 arriving: 536 are kept, the overflow is marked,
    // and returning 0 makes libcurl end with CURLE_WRITE_ERROR.
    if (body->bytes.size() + n > body->limit) {
        body->bytes.append(data, body->limit - body->bytes.size());
        body->overflow = true;
        return 0;  // ends the transfer
    }
    body->bytes.append(data, n);
    return n;
}

// The URL as bytes of the locale's character set, with the bytes that may not stand in a
// URL (blanks, controls, non-ASCII, a few marks) percent-encoded.
std::string UrlBytes(const std::wstring& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : WideToAnsi(url)) {
        // A space gives "%20" and byte 0xE9 gives "%E9"; "%" itself passes, so escapes already in
        // the URL stay as they are.
        if (c <= 0x20 || c >= 0x7F || strchr("\"<>\\^`{|}", c) != nullptr) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Drives the transfer of `h` to its end, looking at the thread's cancel flag between waits.
CURLcode Perform(CURL* h) {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) {
        return CURLE_OUT_OF_MEMORY;
    }
    // Stays CURLE_FAILED_INIT when the multi handle fails before the transfer reports its end.
    CURLcode result = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(multi, h) == CURLM_OK) {
        for (;;) {
            if (Cancelled()) {
                // A name lookup still under way is left to end on its own.
                curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                        result = msg->data.result;
                    }
                }
                break;
            }
            // Waits at most CANCEL_POLL_MS for activity, which bounds how late a cancel is seen.
            if (curl_multi_poll(multi, nullptr, 0, CANCEL_POLL_MS, nullptr) != CURLM_OK) {
                break;
            }
        }
        curl_multi_remove_handle(multi, h);
    }
    curl_multi_cleanup(multi);
    return result;
}

enum class ReplySize { Short, Long };  // which whole limit of InetLimits applies

// Runs the GET; true when it ran to its end (`body` complete, or cut at its limit).
bool Fetch(InetSession* session, const std::wstring& url, int content_type, ReplySize size, Body* body) {
    if (session == nullptr || Cancelled()) {
        return false;
    }
    // The deleter frees the handle on every return below.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return false;
    }
    CURL* h = curl.get();
    // The limits are copied once, so a SetInetLimits during the transfer does not change this
    // request.
    const InetLimits limits = GetInetLimits(session);
    const std::string target = UrlBytes(url);
    curl_slist* headers = nullptr;
    if (content_type != 0) {
        headers = curl_slist_append(headers, "Content-Type: text/html; charset=UTF-8");
    }
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    // Only http and https are allowed, for the first URL and for each of at most 5 redirects.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // libcurl must not use signals for its time-outs when requests run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SHARE, session->share);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, size == ReplySize::Long ? limits.large_total_ms : limits.short_total_ms);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, body);
    const CURLcode rc = Perform(h);
    // Read even after a failure; only HttpGetLarge passes the status on, and only on success.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &body->status);
    curl_slist_free_all(headers);
    // A write error counts as success only when OnBody caused it by reaching the limit.
    return rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && body->overflow);
}

std::string ReplyText(const std::string& body) {
    if (body.empty()) {
        return {};
    }
    // The carriage return is added before the conversion, so it is part of the converted text.
    return Utf8ToAnsi(body + '\r');
}

}  // namespace

InetSession* EnsureInetSession() {
    static std::mutex create;
    // Serialises creation so that two threads finding no session make only one.
    std::lock_guard<std::mutex> guard(create);
    if (InetSession* existing = inet_session.load()) {
        return existing;
    }
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto* session = new InetSession;  // kept for the whole run
    session->share = curl_share_init();
    curl_share_setopt(session->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(session->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(session->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(session->share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(session->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    // The lock callbacks get the session back through this pointer to find their mutexes.
    curl_share_setopt(session->share, CURLSHOPT_USERDATA, session);
    // Published only once the share handle is fully set up.
    inet_session.store(session);
    return session;
}

InetLimits GetInetLimits(const InetSession* session) {
    if (session == nullptr) {
        // Without a session the defaults apply.
        return InetLimits{};
    }
    std::lock_guard<std::mutex> guard(session->limits_mutex);
    return session->limits;
}

void SetInetLimits(InetSession* session, const InetLimits& limits) {
    if (session != nullptr) {
        std::lock_guard<std::mutex> guard(session->limits_mutex);
        session->limits = limits;
    }
}

void BindRequestCancel(const std::atomic<bool>* cancel) { t_cancel = cancel; }

int HttpGet(char (&reply)[REPLY_BUFFER_SIZE], InetSession* session, const std::wstring& url, int content_type) {
    Body body;
    body.limit = SHORT_READ_LIMIT;
    // A body cut at SHORT_READ_LIMIT still counts here; the buffer is written only after Fetch
    // succeeds.
    if (!Fetch(session, url, content_type, ReplySize::Short, &body)) {
        return 0;
    }
    const std::string text = ReplyText(body.bytes);
    // One byte is kept back for the terminator.
    const size_t n = FitAnsi(text, REPLY_BUFFER_SIZE - 1);
    memcpy(reply, text.data(), n);
    reply[n] = '\0';
    return 1;
}

std::string HttpGetReply(const std::string& url) {
    char reply[REPLY_BUFFER_SIZE] = {};
    if (HttpGet(reply, EnsureInetSession(), AnsiToWide(url), 1) == 0) return {};
    std::string text = reply;
    // A reply cut to fit the buffer may have lost its carriage return, hence the check.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

int HttpGetLarge(std::string* reply, InetSession* session, const std::wstring& url, int content_type, long* status) {
    Body body;
    body.limit = LARGE_REPLY_LIMIT;
    // Unlike HttpGet, a cut body is a failure here.
    if (!Fetch(session, url, content_type, ReplySize::Long, &body) || body.overflow) {
        return 0;
    }
    *reply = ReplyText(body.bytes);
    if (status != nullptr) *status = body.status;
    return 1;
}
