// The phone-book faults a test switches on in the state file, as the wire shows them: a download
// spoiled in each way, replies held back (and let go by a stop), and change replies lost after
// the change was stored.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "http_client.h"
#include "service_harness.h"

using namespace svc_test;
using nlohmann::json;

namespace {

using namespace std::chrono_literals;

const std::string kBook = "/interface/phoneBook.jsp?loginName=8613800000001&loginPassword=alice-pw1";
const std::string kAdd =
    "/interface/phoneBook_operation.jsp?loginName=8613800000001&loginPassword=alice-pw1"
    "&addressType=1&deviceType=1&e164=13900000003&id=-1&memo=3&type=1&name=";

// What came back on one connection, read to its end: the head and every byte after it.
struct Wire {
    int status = 0;
    long length = -1;  // the Content-Length, -1 when none
    std::string body;
};

Wire raw_get(int port, const std::string& target) {
    Wire w;
    const std::string raw = bxp_test::http_exchange(
        port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 10s);
    const size_t end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return w;
    w.status = std::atoi(raw.c_str() + 9);
    const std::string length = header(raw.substr(0, end), "Content-Length");
    if (!length.empty()) w.length = std::stol(length);
    w.body = raw.substr(end + 4);
    return w;
}

// The sample state with these phone-book faults for the first subscriber.
std::string state_with_faults(const std::string& faults) {
    json state = json::parse(sample_state());
    state["users"][0]["phone_book_faults"] = json::parse(faults);
    return state.dump();
}

class PhoneBookFaults : public ::testing::Test {
protected:
    // The service on the sample state with these faults (a running one stops first).
    void start(const std::string& faults) {
        if (service) service->stop();
        write_file(dir.file("state.json"), state_with_faults(faults));
        service = std::make_unique<local_service>(dir.file("state.json"));
        service->start();
    }
    json saved_user() const { return json::parse(read_file(dir.file("state.json")))["users"][0]; }

    temp_dir dir;
    std::unique_ptr<local_service> service;
};

TEST_F(PhoneBookFaults, ADownloadIsSpoiledAsTheFaultSays) {
    start("{}");
    const Wire whole = raw_get(service->portal_port(), kBook);
    ASSERT_EQ(whole.status, 200);
    ASSERT_EQ(whole.length, static_cast<long>(whole.body.size()));
    ASSERT_EQ(json::parse(whole.body)["records"].size(), 2u);
    const std::string half = whole.body.substr(0, whole.body.size() / 2);

    struct Case {
        const char* fault;
        long length;  // -2: any
        std::string body;
    };
    const Case cases[] = {
        {"cut", static_cast<long>(whole.body.size()), half},
        {"cut_unframed", -1, half},
        {"short", static_cast<long>(whole.body.size() + 16), whole.body},
        {"none", static_cast<long>(whole.body.size()), whole.body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        start(std::string(R"({"download":")") + c.fault + "\"}");
        const Wire w = raw_get(service->portal_port(), kBook);
        EXPECT_EQ(w.status, 200);
        EXPECT_EQ(w.length, c.length);
        EXPECT_EQ(w.body, c.body);
    }

    start(R"({"download":"garbage"})");
    Wire w = raw_get(service->portal_port(), kBook);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body.rfind("<html>", 0), 0u) << w.body;

    start(R"({"download":"oversize"})");
    w = raw_get(service->portal_port(), kBook);
    EXPECT_EQ(w.length, static_cast<long>(w.body.size())) << "whole, and too long";
    EXPECT_GT(w.body.size(), size_t{2} << 20);
    const json big = json::parse(w.body);
    ASSERT_GT(big["records"].size(), 10000u);
    EXPECT_EQ(big["records"][1]["name"], "李娜") << "the subscriber's own contacts first";

    // The faults are the subscriber's: another one gets the phone book whole.
    const Wire bob = raw_get(service->portal_port(), "/interface/phoneBook.jsp?loginName=8613800000002&loginPassword=b&b=pw+2%");
    EXPECT_EQ(bob.body, R"({"records":[]})");
}

// Any bytes as hexadecimal digits, for "download_body_hex".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(PhoneBookFaults, ADownloadComesWithTheStatusAndTheBytesTheFaultsGive) {
    const std::string raw = "{\"records\":[{\"name\":\"\xE5\xBC\xA0\xE4\xB8\x89\xF8\x88\x80\x80\x80\"}]}\r\n{\"x\":1}";
    struct Case {
        std::string faults;
        int status;
        std::string body;  // "": the phone book
    };
    const Case cases[] = {
        {R"({"download_status":500})", 500, ""},
        {R"({"download_status":404,"download_body_hex":")" + hex(R"({"records":[]})") + "\"}", 404,
         R"({"records":[]})"},
        {R"({"download_body_hex":")" + hex(raw) + "\"}", 200, raw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        start(c.faults);
        const Wire w = raw_get(service->portal_port(), kBook);
        EXPECT_EQ(w.status, c.status);
        EXPECT_EQ(w.length, static_cast<long>(w.body.size()));
        if (c.body.empty())
            EXPECT_EQ(json::parse(w.body)["records"].size(), 2u);
        else
            EXPECT_EQ(w.body, c.body);
        // A change keeps the faults in the state file, bytes and all.
        EXPECT_EQ(raw_get(service->portal_port(), kAdd + "Kept").body.rfind("0|", 0), 0u);
        EXPECT_EQ(saved_user()["phone_book_faults"], json::parse(c.faults));
        const Wire again = raw_get(service->portal_port(), kBook);
        EXPECT_EQ(again.status, c.status);
        if (c.body.empty())
            EXPECT_EQ(json::parse(again.body)["records"].size(), 3u) << "the phone book as it is now";
        else
            EXPECT_EQ(again.body, c.body);
    }
}

TEST_F(PhoneBookFaults, ALostReplyComesAfterItsChangeWasStored) {
    start(R"({"lose_replies":2})");
    for (const char* name : {"%E5%BC%A0%E4%B8%89", "%E5%B1%B1%E7%94%B0%E5%A4%AA%E9%83%8E"}) {
        SCOPED_TRACE(name);
        const Wire w = raw_get(service->portal_port(), kAdd + name);
        EXPECT_EQ(w.status, 200);
        EXPECT_GT(w.length, 0) << "a reply's head";
        EXPECT_EQ(w.body, "") << "and not its text";
    }
    EXPECT_EQ(saved_user()["phone_book"].size(), 4u) << "both adds stored";
    EXPECT_EQ(saved_user()["phone_book"][2]["name"], "张三");
    EXPECT_EQ(saved_user()["phone_book"][3]["name"], "山田太郎");
    EXPECT_FALSE(saved_user().contains("phone_book_faults")) << "no lost reply left";

    EXPECT_EQ(raw_get(service->portal_port(), kAdd + "Third").body, "0|1002") << "the next reply comes";
    EXPECT_EQ(json::parse(raw_get(service->portal_port(), kBook).body)["records"].size(), 5u);
}

TEST_F(PhoneBookFaults, RepliesComeAsLateAsTheirDelaysAndAStopLetsThemGo) {
    start(R"({"change_delay_ms":700})");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(raw_get(service->portal_port(), kAdd + "Late").body, "0|1000");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 700ms);
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(json::parse(raw_get(service->portal_port(), kBook).body)["records"].size(), 3u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 700ms) << "the download is not held";

    start(R"({"download_delay_ms":60000})");
    Wire held;
    std::thread asking([&] { held = raw_get(service->portal_port(), kBook); });
    std::this_thread::sleep_for(300ms);
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(service->stop(), 0);
    asking.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the stop does not wait for the delay";
    EXPECT_EQ(json::parse(held.body)["records"].size(), 2u) << "the held reply goes out at the stop";
}

}  // namespace
