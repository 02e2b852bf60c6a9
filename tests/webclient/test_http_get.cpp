#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "local_server.h"
#include "slow_http_server.h"
#include "sockets.h"
#include "webclient/http_get.h"

namespace {

using namespace std::chrono_literals;

// Six-byte pattern for buffers that a failed request must leave untouched.
void Mark(char (&reply)[REPLY_BUFFER_SIZE]) {
    memset(reply, 0, sizeof reply);
    memcpy(reply, "MARKED", 6);
}

class HttpGetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
        auto& s = local_.server();
        s.Get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("0|12.50", "text/plain"); });
        s.Get("/lines", [](const httplib::Request&, httplib::Response& res) { res.set_content("a\r\nb\n", "text/plain"); });
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
        s.Get("/error", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("<h1>Internal error</h1>", "text/html");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such page", "text/html");
        });
        s.Get(R"(/together/(\d))", [this](const httplib::Request& req, httplib::Response& res) {
            // Waits until both requests of the two-thread case are in the server at once.
            std::unique_lock<std::mutex> lock(together_mutex_);
            ++together_;
            together_cv_.notify_all();
            const bool both = together_cv_.wait_for(lock, 3s, [this] { return together_ >= 2; });
            res.set_content(std::string(both ? "both " : "alone ") + req.matches[1].str(), "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            std::string body;
            for (int i = 0; i < 6000; ++i) {
                body += static_cast<char>('a' + i % 26);
            }
            res.set_content(body, "text/plain");
        });
        s.Get("/wide", [](const httplib::Request&, httplib::Response& res) {
            std::string body = "ab";
            for (int i = 0; i < 3000; ++i) {
                body += "\xE4\xB8\xAD";  // 中
            }
            res.set_content(body, "text/plain");
        });
        s.Get("/utf8", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("0|\xE8\xB4\xA6\xE6\x88\xB7 caf\xC3\xA9", "text/plain");
        });
        s.Get("/not-utf8", [](const httplib::Request&, httplib::Response& res) {
            // 张三, a 5-byte form, 山田太郎, a cut 3-byte form
            res.set_content(
                "\xE5\xBC\xA0\xE4\xB8\x89\xF8\x88\x80\x80\x80\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\xE4\xB8",
                "text/plain");
        });
        s.Get("/header", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "none", "text/plain");
        });
        s.Get("/query", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_param_value("q"), "text/plain");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/text"); });
        s.Get("/large", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "text/plain");
        });
        // A phone book framed in each way a server may, whole or cut (the JSON is complete
        // in every cut one: only the framing can show what is missing).
        s.Get(R"(/framed/([a-z-]+))", [](const httplib::Request& req, httplib::Response& res) {
            static const std::string book = R"({"records":[]})";
            const std::string how = req.matches[1].str();
            const auto send_book = [](size_t, httplib::DataSink& sink) {
                sink.write(book.data(), book.size());
                sink.done();
                return true;
            };
            if (how == "length") {
                res.set_content(book, "application/json");
            } else if (how == "chunked") {
                res.set_chunked_content_provider("application/json", send_book);
            } else if (how == "close") {
                res.set_content_provider("application/json", send_book);
            } else if (how == "length-cut") {
                res.set_content_provider(book.size() + 16, "application/json",
                                         [](size_t, size_t, httplib::DataSink& sink) {
                                             sink.write(book.data(), book.size());
                                             return false;  // closes with 16 bytes missing
                                         });
            } else if (how == "chunk-cut") {
                res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
                    sink.write(book.data(), book.size());
                    return false;  // closes without the last chunk
                });
            }
        });
        s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(2500ms);
            res.set_content("late", "text/plain");
        });
        local_.Start();
        session_ = EnsureInetSession();
        ASSERT_NE(session_, nullptr);
    }

    std::string Get(const std::string& path, int content_type = 1, int* result = nullptr) {
        char reply[REPLY_BUFFER_SIZE] = {};
        const int r = HttpGet(reply, session_, local_.WideUrl(path), content_type);
        if (result != nullptr) {
            *result = r;
        }
        return reply;
    }

    std::mutex together_mutex_;
    std::condition_variable together_cv_;
    int together_ = 0;
    LocalServer local_;  // stopped first: its handlers use the members above
    InetSession* session_ = nullptr;
};

TEST_F(HttpGetTest, RepliesAreTheBodyWithOneCarriageReturn) {
    struct Case {
        const char* path;
        std::string reply;
    };
    const Case cases[] = {
        {"/text", "0|12.50\r"},
        {"/lines", "a\r\nb\n\r"},
        {"/empty", ""},
        {"/error", "<h1>Internal error</h1>\r"},  // an error page is a reply like any other
        {"/missing", "no such page\r"},
        {"/nowhere", ""},  // a 404 without a body
        {"/utf8", "0|\xE8\xB4\xA6\xE6\x88\xB7 caf\xC3\xA9\r"},
        {"/moved", "0|12.50\r"},
        {"/query?q=a%20b%26c", "a b&c\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int result = -1;
        const std::string reply = Get(c.path, 1, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(reply, c.reply);
    }
}

TEST_F(HttpGetTest, ContentTypeHeaderFollowsTheFlag) {
    EXPECT_EQ(Get("/header", 1), "text/html; charset=UTF-8\r");
    EXPECT_EQ(Get("/header", 0), "none\r");
}

TEST_F(HttpGetTest, UrlTextOutsidePlainAsciiIsPercentEncoded) {
    char reply[REPLY_BUFFER_SIZE] = {};
    ASSERT_EQ(HttpGet(reply, session_, local_.WideUrl("/query?q=") + L"\u4E2D \"x\"", 1), 1);
    EXPECT_STREQ(reply, "\xE4\xB8\xAD \"x\"\r");
}

TEST_F(HttpGetTest, LongRepliesAreCutAt4999BytesOnACharacterBoundary) {
    const std::string big = Get("/big");
    ASSERT_EQ(big.size(), 4999u);
    EXPECT_EQ(big.substr(0, 26), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(big.back(), 'a' + 4998 % 26);

    // "ab" and 3-byte characters: 2 + 3 * 1665 = 4997 bytes fit, the next character would not.
    const std::string wide = Get("/wide");
    EXPECT_EQ(wide.size(), 4997u);
    EXPECT_EQ(wide.substr(wide.size() - 3), "\xE4\xB8\xAD");
}

TEST_F(HttpGetTest, LargeVariantReadsTheWholeReplyUpToItsLimit) {
    std::string reply = "before";
    ASSERT_EQ(HttpGetLarge(&reply, session_, local_.WideUrl("/large?n=300000"), 1), 1);
    EXPECT_EQ(reply.size(), 300001u);
    EXPECT_EQ(reply.back(), '\r');

    reply = "before";
    EXPECT_EQ(HttpGetLarge(&reply, session_, local_.WideUrl("/large?n=" + std::to_string(LARGE_REPLY_LIMIT + 1)), 1), 0);
    EXPECT_EQ(reply, "before");
}

TEST_F(HttpGetTest, LargeVariantTakesOnlyABodyReadWhole) {
    struct Case {
        const char* how;
        int result;
    };
    const Case cases[] = {
        {"length", 1}, {"chunked", 1}, {"close", 1},  // a body without a length ends with the connection
        {"length-cut", 0}, {"chunk-cut", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::string reply = "before";
        EXPECT_EQ(HttpGetLarge(&reply, session_, local_.WideUrl(std::string("/framed/") + c.how), 1), c.result);
        EXPECT_EQ(reply, c.result == 1 ? "{\"records\":[]}\r" : "before");
    }
}

// The large variant gives the status to a caller that takes only a success, and the body as
// HttpGet does whatever the status.
TEST_F(HttpGetTest, LargeVariantTellsTheStatus) {
    struct Case {
        const char* path;
        long status;
        std::string reply;
    };
    const Case cases[] = {
        {"/text", 200, "0|12.50\r"},
        {"/moved", 200, "0|12.50\r"},  // the status of the reply the redirect leads to
        {"/error", 500, "<h1>Internal error</h1>\r"},
        {"/missing", 404, "no such page\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string reply;
        long status = 0;
        EXPECT_EQ(HttpGetLarge(&reply, session_, local_.WideUrl(c.path), 1, &status), 1);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(reply, c.reply);
    }
}

// Bytes that are not UTF-8 reach the caller as U+FFFD, one per maximal subpart.
TEST_F(HttpGetTest, RepliesReplaceBytesThatAreNotUtf8) {
    const std::string R = "\xEF\xBF\xBD";
    const std::string expected =
        "\xE5\xBC\xA0\xE4\xB8\x89" + R + R + R + R + R + "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E" + R + "\r";
    EXPECT_EQ(Get("/not-utf8"), expected);
    std::string large;
    ASSERT_EQ(HttpGetLarge(&large, session_, local_.WideUrl("/not-utf8"), 1), 1);
    EXPECT_EQ(large, expected);
}

TEST_F(HttpGetTest, RepliesKeepEveryCharacterWhateverTheLocale) {
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);  // a process whose LANG is not installed
    EXPECT_EQ(Get("/utf8"), "0|\xE8\xB4\xA6\xE6\x88\xB7 caf\xC3\xA9\r");
}

TEST_F(HttpGetTest, FailuresLeaveTheBufferAsItWas) {
    // A port that was free a moment ago: nothing listens there.
    const uint16_t port = bxp_test::free_tcp_port();
    ASSERT_NE(port, 0);
    const std::string closed = "http://127.0.0.1:" + std::to_string(port) + "/text";

    const std::wstring urls[] = {
        std::wstring(closed.begin(), closed.end()),
        L"http://",
        L"ftp://127.0.0.1/x",
        L"file:///etc/hostname",
    };
    for (const std::wstring& url : urls) {
        SCOPED_TRACE(std::string(url.begin(), url.end()));
        char reply[REPLY_BUFFER_SIZE];
        Mark(reply);
        EXPECT_EQ(HttpGet(reply, session_, url, 1), 0);
        EXPECT_STREQ(reply, "MARKED");
    }
    char reply[REPLY_BUFFER_SIZE];
    Mark(reply);
    EXPECT_EQ(HttpGet(reply, nullptr, local_.WideUrl("/text"), 1), 0);  // no session
    EXPECT_STREQ(reply, "MARKED");
}

TEST_F(HttpGetTest, ConnectTimeOutEndsARequestToAHostThatNeverAnswers) {
    // A listening socket whose accept queue is full: further connection attempts get no answer.
    bxp_test::tcp_listener listener(0);
    ASSERT_TRUE(listener.ok());
    const sockaddr_in addr = bxp_test::socket_address("127.0.0.1", listener.port());
    int fillers[3];
    for (int& f : fillers) {
        f = socket(AF_INET, SOCK_STREAM, 0);
        fcntl(f, F_SETFL, O_NONBLOCK);
        connect(f, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    }
    std::this_thread::sleep_for(50ms);

    InetLimits limits;
    limits.connect_ms = 300;
    SetInetLimits(session_, limits);
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/text";
    char reply[REPLY_BUFFER_SIZE];
    Mark(reply);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpGet(reply, session_, std::wstring(url.begin(), url.end()), 1), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_STREQ(reply, "MARKED");
    EXPECT_GE(waited, 250ms);  // it waited for the connection, it was not refused
    EXPECT_LT(waited, 4s);     // and the session's time-out, not a default, ended it
    for (int f : fillers) {
        close(f);
    }
}

TEST_F(HttpGetTest, StalledReplyEndsTheRequest) {
    InetLimits limits;
    limits.low_speed_seconds = 1;
    SetInetLimits(session_, limits);
    char reply[REPLY_BUFFER_SIZE];
    Mark(reply);
    EXPECT_EQ(HttpGet(reply, session_, local_.WideUrl("/stall"), 1), 0);
    EXPECT_STREQ(reply, "MARKED");
}

// A server that trickles its reply ends the request within a limit: slower than the low-speed
// limit for its time, or still unfinished when the whole limit has passed (the phone book's
// request has the longer one).
TEST_F(HttpGetTest, TricklingReplyFailsWithinItsLimit) {
    struct Case {
        const char* name;
        std::chrono::milliseconds byte_every;
        bool large;
        long short_total_ms, large_total_ms;
        std::chrono::milliseconds expected;  // when the request gives up
    };
    const Case cases[] = {
        // 4 bytes a second, below the low-speed limit: it ends long before the whole limit.
        {"too slow", 250ms, false, 20000, 20000, 2000ms},
        // Fast enough, but never done: the whole limit of a short reply...
        {"short reply", 5ms, false, 1500, 3000, 1500ms},
        // ... and the phone book's longer one.
        {"phone book", 5ms, true, 1500, 3000, 3000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InetLimits limits;
        limits.low_speed_bytes = 64;
        limits.low_speed_seconds = 2;
        limits.short_total_ms = c.short_total_ms;
        limits.large_total_ms = c.large_total_ms;
        SetInetLimits(session_, limits);
        bxp_test::slow_http_server portal(bxp_test::slow_http_server::mode::trickle, c.byte_every);
        ASSERT_TRUE(portal.ok());
        const std::string u = portal.url("/interface/sipVersion.jsp?type=pc");
        const std::wstring url(u.begin(), u.end());
        const auto start = std::chrono::steady_clock::now();
        int result = -1;
        std::string large = "before";
        char reply[REPLY_BUFFER_SIZE];
        Mark(reply);
        auto request = std::async(std::launch::async, [&] {
            result = c.large ? HttpGetLarge(&large, session_, url, 1) : HttpGet(reply, session_, url, 1);
            return std::chrono::steady_clock::now() - start;
        });
        // A request without a limit would wait for ever: the server then ends it.
        if (request.wait_for(c.expected + 5s) != std::future_status::ready) {
            ADD_FAILURE() << "the request was still running";
            portal.stop();
        }
        const auto waited = request.get();
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(reply, "MARKED");
        EXPECT_EQ(large, "before");
        EXPECT_GE(waited, c.expected - 200ms);
        EXPECT_LT(waited, c.expected + 1500ms);
        EXPECT_EQ(portal.targets().size(), 1u);
    }
}

// A thread whose cancel flag is set ends its running request at once and sends no other.
TEST_F(HttpGetTest, CancelledThreadEndsItsRequestAtOnce) {
    bxp_test::slow_http_server portal(bxp_test::slow_http_server::mode::silent);
    ASSERT_TRUE(portal.ok());
    const std::string u = portal.url("/interface/balance.jsp");
    const std::wstring url(u.begin(), u.end());
    std::atomic<bool> cancel{false};
    int first = -1, second = -1;
    std::string first_reply, second_reply;
    std::chrono::steady_clock::time_point ended;
    std::thread requester([&] {
        BindRequestCancel(&cancel);
        char reply[REPLY_BUFFER_SIZE];
        Mark(reply);
        first = HttpGet(reply, session_, url, 1);
        ended = std::chrono::steady_clock::now();
        first_reply = reply;
        Mark(reply);
        second = HttpGet(reply, session_, url, 1);
        second_reply = reply;
        BindRequestCancel(nullptr);
    });
    ASSERT_TRUE(portal.wait_for_requests(1, 5s));
    std::this_thread::sleep_for(100ms);
    const auto cancelled_at = std::chrono::steady_clock::now();
    cancel = true;
    requester.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(first_reply, "MARKED");
    EXPECT_LT(ended - cancelled_at, 500ms);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(second_reply, "MARKED");
    EXPECT_EQ(portal.targets().size(), 1u);  // the second request never left

    // Other threads' requests are not touched by the flag.
    EXPECT_EQ(Get("/text"), "0|12.50\r");
}

TEST_F(HttpGetTest, TwoThreadsRequestAtTheSameTime) {
    std::string replies[2];
    std::thread other([&] { replies[1] = Get("/together/1"); });
    replies[0] = Get("/together/0");
    other.join();
    EXPECT_EQ(replies[0], "both 0\r");
    EXPECT_EQ(replies[1], "both 1\r");
}

TEST(InetSession, CreatedOnceAndKept) {
    InetSession* first = EnsureInetSession();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(EnsureInetSession(), first);
    EXPECT_EQ(inet_session.load(), first);
}

}  // namespace
