// Start, stop, restart, bad state files, ports in use, bad command lines.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "service_harness.h"

using namespace svc_test;
using nlohmann::json;

namespace {

std::string address(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

TEST(Lifecycle, StateSurvivesARestart) {
    temp_dir dir;
    const std::string path = dir.file("state.json");
    write_file(path, sample_state());
    {
        local_service s(path);
        s.start();
        const std::string op = "/interface/phoneBook_operation.jsp?loginName=8613800000001&loginPassword=alice-pw1";
        ASSERT_EQ(http_get(s.portal_port(), op + "&addressType=1&deviceType=1&e164=135&id=-1&name=Kept&memo=3&type=1").body,
                  "0|1000");
        ASSERT_EQ(http_post_form(s.portal_port(), "/pay.action", "number=8613800000001&password=alice-pw1&amount=1").status,
                  200);
        EXPECT_EQ(s.stop(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    local_service again(path);
    again.start();
    const json book = json::parse(http_get(again.portal_port(),
                                           "/interface/phoneBook.jsp?loginName=8613800000001&loginPassword=alice-pw1").body);
    ASSERT_EQ(book["records"].size(), 3u);
    EXPECT_EQ(book["records"][2]["name"], "Kept");
    EXPECT_EQ(http_get(again.portal_port(), "/interface/balance.jsp?name=8613800000001&pwd=alice-pw1").body, "0|26.00");
    EXPECT_EQ(json::parse(read_file(path))["users"][0]["previous_passwords"], json({"alice-old0", "alice-old1"}));
    // A new contact after the restart gets the next node id, not one already given.
    const std::string op = "/interface/phoneBook_operation.jsp?loginName=8613800000002&loginPassword=b&b=pw+2%";
    EXPECT_EQ(http_get(again.portal_port(), op + "&addressType=1&deviceType=1&e164=1&id=-1&name=N&memo=3&type=1").body,
              "0|1001");
}

TEST(Lifecycle, MissingStateFileStartsEmptyAndIsWrittenAtTheEnd) {
    temp_dir dir;
    const std::string path = dir.file("new.json");
    local_service s(path);
    s.start({"--sip", "127.0.0.1:0", "--sip", "127.0.0.2:0"});
    // Without servers in the state, the replies list one server per SIP host.
    EXPECT_EQ(http_get(s.portal_port(), "/interface/sipVersion.jsp?type=pc").body.substr(0, 7), "0|1.0.4");
    EXPECT_NE(http_get(s.portal_port(), "/interface/sipVersion.jsp?type=pc").body.find("|127.0.0.1,Server 1|127.0.0.2,Server 2"),
              std::string::npos);
    EXPECT_EQ(s.stop(), 0);
    const json saved = json::parse(read_file(path));
    EXPECT_TRUE(saved["users"].empty());
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none)
        << "the state holds passwords: not readable by others";
}

TEST(Lifecycle, BadStateFileIsRefusedAndLeftUntouched) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"not JSON", "{\"users\": [ {\"number\": "},
        {"empty file", ""},
        {"a list", "[]"},
        {"unknown member", R"({"user": []})"},
        {"password of the wrong type", R"({"users": [{"number": "861", "password": 5}]})"},
        {"password with a blank", R"({"users": [{"number": "861", "password": "a b"}]})"},
        {"number with letters", R"({"users": [{"number": "86x", "password": "pw"}]})"},
        {"the same number twice",
         R"({"users": [{"number": "861", "password": "pw"}, {"number": "861", "password": "pw"}]})"},
        {"a previous password with a blank",
         R"({"users": [{"number": "861", "password": "pw", "previous_passwords": ["a b"]}]})"},
        {"previous passwords not a list",
         R"({"users": [{"number": "861", "password": "pw", "previous_passwords": "old"}]})"},
        {"the probe identity as a user", R"({"users": [{"number": "3426822615", "password": "pw"}]})"},
        {"label with the reply separator", R"({"servers": [{"host": "127.0.0.1", "label": "a|b"}]})"},
        {"six servers",
         R"({"servers": [{"host":"a"},{"host":"b"},{"host":"c"},{"host":"d"},{"host":"e"},{"host":"f"}]})"},
        {"error code 200", R"({"servers": [{"host": "127.0.0.1", "error_code": 200}]})"},
        {"node id twice",
         R"({"users": [{"number": "861", "password": "pw", "phone_book": [{"nodeid": 7}, {"nodeid": 7}]}]})"},
        {"text not UTF-8", "{\"realm\": \"a\xff\"}"},
        {"an unknown phone-book fault",
         R"({"users": [{"number": "861", "password": "pw", "phone_book_faults": {"download": "sometimes"}}]})"},
        {"a negative count of lost replies",
         R"({"users": [{"number": "861", "password": "pw", "phone_book_faults": {"lose_replies": -1}}]})"},
        {"a delay over two minutes",
         R"({"users": [{"number": "861", "password": "pw", "phone_book_faults": {"download_delay_ms": 120001}}]})"},
        {"an unknown fault member",
         R"({"users": [{"number": "861", "password": "pw", "phone_book_faults": {"drop": 1}}]})"},
        {"faults not an object", R"({"users": [{"number": "861", "password": "pw", "phone_book_faults": "cut"}]})"},
        {"a download status below 200",
         R"({"users": [{"number": "861", "password": "pw", "phone_book_faults": {"download_status": 199}}]})"},
        {"a download body not hexadecimal",
         R"({"users": [{"number": "861", "password": "pw", "phone_book_faults": {"download_body_hex": "7b7"}}]})"},
        {"an empty download body",
         R"({"users": [{"number": "861", "password": "pw", "phone_book_faults": {"download_body_hex": ""}}]})"},
        {"a download body and a cut",
         R"({"users": [{"number": "861", "password": "pw", "phone_book_faults": {"download": "cut", "download_body_hex": "7b7d"}}]})"},
        {"a download status and garbage",
         R"({"users": [{"number": "861", "password": "pw", "phone_book_faults": {"download": "garbage", "download_status": 500}}]})"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        const std::string path = dir.file("state.json");
        write_file(path, c.text);
        const service_run e = run_service({"--state", path, "--portal", "127.0.0.1:0", "--web", "127.0.0.1:0", "--sip", "127.0.0.1:0"});
        EXPECT_EQ(e.status, 2) << c.what << "\n" << e.err;
        EXPECT_NE(e.err.find("bad state file"), std::string::npos) << c.what << "\n" << e.err;
        EXPECT_EQ(e.out, "") << c.what << ": never ready";
        EXPECT_EQ(read_file(path), c.text) << c.what;
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << c.what;
    }
}

TEST(Lifecycle, PortInUseGivesAClearErrorAndStatus) {
    temp_dir dir;
    const std::string path = dir.file("state.json");
    write_file(path, sample_state());
    udp_socket udp;
    tcp_listener tcp;
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"SIP port", {"--sip", address(udp.port()), "--portal", "127.0.0.1:0", "--web", "127.0.0.1:0"}},
        {"portal port", {"--portal", address(tcp.port()), "--web", "127.0.0.1:0", "--sip", "127.0.0.1:0"}},
        {"web port", {"--web", address(tcp.port()), "--portal", "127.0.0.1:0", "--sip", "127.0.0.1:0"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--state", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const service_run e = run_service(args);
        EXPECT_EQ(e.status, 3) << c.what << "\n" << e.err;
        EXPECT_NE(e.err.find("Address already in use"), std::string::npos) << c.what << "\n" << e.err;
        EXPECT_EQ(e.out, "") << c.what;
    }
    EXPECT_EQ(read_file(path), sample_state()) << "a failed start changes no state";

    // A second service on the ports of a running one is refused as well.
    local_service first(path);
    first.start();
    const std::string portal = "127.0.0.1:" + std::to_string(first.portal_port());
    const service_run e = run_service({"--state", dir.file("other.json"), "--portal", portal, "--web", "127.0.0.1:0", "--sip",
                                "127.0.0.1:0"});
    EXPECT_EQ(e.status, 3) << e.err;
    EXPECT_EQ(http_get(first.portal_port(), "/interface/balance.jsp?name=8613800000001&pwd=alice-pw1").body, "0|25.00");
}

TEST(Lifecycle, BadCommandLineIsRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--portal", "127.0.0.1:0"},
        {"--state", "/tmp/x.json", "--bogus", "1"},
        {"--state", "/tmp/x.json", "--sip", "localhost:5070"},
        {"--state", "/tmp/x.json", "--sip", "127.0.0.1:5070,delay=abc"},
        {"--state", "/tmp/x.json", "--sip", "127.0.0.1:5070,error=200"},
        {"--state", "/tmp/x.json", "--web", "127.0.0.1:1000", "--web", "127.0.0.2:1001"},
        {"--state"},
    };
    for (const auto& args : cases) {
        const service_run e = run_service(args);
        EXPECT_EQ(e.status, 1) << e.err;
        EXPECT_NE(e.err.find("usage:"), std::string::npos) << e.err;
    }
}

}  // namespace
