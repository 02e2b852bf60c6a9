#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "app/deployment.h"
#include "app/records.h"
#include "local_server.h"
#include "webclient/http_get.h"
#include "webclient/portal.h"

namespace {

struct Server {
    std::wstring name;
    std::string host;
    bool operator==(const Server&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Server& s) {
    return os << s.host << "/" << std::string(s.name.begin(), s.name.end());
}

std::vector<Server> ServerList() {
    std::vector<Server> out;
    for (const ServerEntry& e : server_list) {
        out.push_back({e.name, e.host});
    }
    return out;
}

void FillOldServers() {
    for (int i = 0; i < SERVER_COUNT; ++i) {
        server_list[i] = ServerEntry{};
        const std::string host = "old" + std::to_string(i);
        strcpy(server_list[i].host, host.c_str());
        wcscpy(server_list[i].name, (L"Old" + std::to_wstring(i)).c_str());
        server_list[i].probe_start = 100 + i;
    }
}

// The portal on a local server; the bodies it answers with are set per test.
class Portal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
        auto& s = local_.server();
        s.Get("/portal/interface/dynamicSip.jsp", [this](const httplib::Request& req, httplib::Response& res) {
            Answer("login", req, res, login_body);
        });
        s.Get("/portal/interface/sipVersion.jsp", [this](const httplib::Request& req, httplib::Response& res) {
            Answer("version", req, res, req.get_param_value("type") == "pc" ? version_body : "wrong type");
        });
        s.Get("/portal/interface/balance.jsp", [this](const httplib::Request& req, httplib::Response& res) {
            Answer("balance", req, res, balance_body);
        });
        local_.Start();
        dir_.write("deployment.conf", "portal_url = " + local_.Url("/portal/") + "\n");
        std::string error;
        ASSERT_TRUE(LoadDeployment(dir_.path(), &error)) << error;
        lang = 0;
        default_acc = -1;
        for (AccountRecord& a : acc_table) {
            a = AccountRecord{};
        }
    }

    void Answer(const char* what, const httplib::Request& req, httplib::Response& res, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        requests.push_back(what);
        params.clear();
        for (const auto& [key, value] : req.params) {
            params += key + "=" + value + ";";
        }
        res.set_content(body, "text/html");
    }

    std::string login_body, version_body, balance_body;
    std::vector<std::string> requests;
    std::string params;  // of the last request, "key=value;" in key order

private:
    std::mutex mutex_;
    bxp_test::temp_dir dir_;
    LocalServer local_;
};

TEST_F(Portal, LoginServerReplies) {
    struct Case {
        std::string body;
        bool ok;
        std::vector<Server> servers;  // server_list after the filling (only when ok)
    };
    const std::string long_host(40, 'h');
    const std::vector<Server> cleared(SERVER_COUNT);
    const std::vector<Case> cases = {
        {"0|x|s1.example,East|s2.example|s3.example,\xE5\x8C\x97", true,
         {{L"East", "s1.example"}, {L"", "s2.example"}, {L"\u5317", "s3.example"}, {}, {}}},
        {"0|", true, cleared},
        {"0|x||a,A", true, cleared},  // field 2 is there and empty
        {"0|x|a,A||b,B", true, {{L"A", "a"}, {}, {}, {}, {}}},
        {"0|x|1,A|2,B|3,C|4,D|5,E|6,F", true, {{L"A", "1"}, {L"B", "2"}, {L"C", "3"}, {L"D", "4"}, {L"E", "5"}}},
        {"0|x|" + long_host + ",N|h," + std::string(40, 'n'), true,
         {{L"N", std::string(31, 'h')}, {std::wstring(31, L'n'), "h"}, {}, {}, {}}},
        {"0", false, {}},      // the only field is "0\r"
        {" 0|x", false, {}},
        {"00|x", false, {}},
        {"1|x|a,A", false, {}},
        {"", false, {}},
        {"<html>Server error</html>", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        login_body = c.body;
        ReplyField fields[7] = {};
        EXPECT_EQ(QueryLoginServers("8613800000001", "pw", fields, 7), c.ok);
        if (c.ok) {
            FillOldServers();
            FillServersFromLoginReply(fields, 7);
            EXPECT_EQ(ServerList(), c.servers);
        }
    }
    EXPECT_NE(inet_session.load(), nullptr);  // created by the first request
}

TEST_F(Portal, NumberAndPasswordReachThePortalUnchanged) {
    login_body = "0|";
    ReplyField fields[7] = {};
    ASSERT_TRUE(QueryLoginServers("86138", "a&b c%41#=+\xC3\xA9", fields, 7));
    EXPECT_EQ(params, "phoneNumber=86138;pwd=a&b c%41#=+\xC3\xA9;");
}

TEST_F(Portal, VersionReplies) {
    struct Case {
        std::string body;
        bool ok;
        const char* version;
        const char* url;
        std::vector<Server> servers;
    };
    const std::vector<Server> old = {{L"Old0", "old0"}, {L"Old1", "old1"}, {L"Old2", "old2"}, {L"Old3", "old3"}, {L"Old4", "old4"}};
    const std::vector<Case> cases = {
        {"1|1.0.5|http://dl.example/setup.exe|s1,One|s2,Two|s3,Three|s4,Four|s5,Five|s6,Six|s7,Seven", true, "1.0.5",
         "http://dl.example/setup.exe",
         {{L"One", "s1"}, {L"Two", "s2"}, {L"Three", "s3"}, {L"Four", "s4"}, {L"Five", "s5"}}},
        // a server field without a comma leaves its entry; the next field takes the next entry
        {"1|v|u|a,A|b,B|c|d,D|", true, "v", "u", {{L"A", "a"}, {L"B", "b"}, {L"Old2", "old2"}, {L"D", "d"}, {L"Old4", "old4"}}},
        // the last field carries the reply's carriage return into its name
        {"1|v|u|a,A", true, "v", "u", {{L"A\r", "a"}, {L"Old1", "old1"}, {L"Old2", "old2"}, {L"Old3", "old3"}, {L"Old4", "old4"}}},
        {"ok|" + std::string(20, '9') + "|" + std::string(300, 'u'), true, "999999999999999", nullptr, old},
        {"|1.0.5|u|a,A", false, "", "", old},
        {"", false, "", "", old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        version_body = c.body;
        FillOldServers();
        char version[VERSION_TEXT_SIZE] = {};
        char url[DOWNLOAD_URL_SIZE] = {};
        EXPECT_EQ(CheckVersionAndServers(version, url), c.ok);
        EXPECT_STREQ(version, c.version);
        if (c.url != nullptr) {
            EXPECT_STREQ(url, c.url);
        } else {
            EXPECT_EQ(std::string(url), std::string(64, 'u'));  // a reply field holds 64 bytes
        }
        EXPECT_EQ(ServerList(), c.servers);
        EXPECT_EQ(server_list[0].probe_start, 100);  // probe times are not touched
    }
    version_body = "1|v|u|a,A|";
    EXPECT_TRUE(CheckVersionAndServers(nullptr, nullptr));  // both buffers may be absent
}

TEST_F(Portal, BalanceLine) {
    EnsureInetSession();  // the login has made it before any balance request
    struct Case {
        int32_t language;
        std::string body;
        bool ok;
        std::wstring line;
    };
    const std::vector<Case> cases = {
        {0, "0|12.50", true, L"Account Balance: 12.50\r"},
        {1, "0|12.50", true, L"\u8D26\u6237\u4F59\u989D\uFF1A12.50\r"},
        {2, "0|3", true, L"\u5E33\u6236\u9918\u984D\uFF1A3\r"},
        {3, "0|3", true, L"\u53E3\u5EA7\u6B8B\u9AD8\uFF1A3\r"},
        {7, "0|3", true, L"Account Balance: 3\r"},
        {0, "0|" + std::string(40, '9'), true, L"Account Balance: " + std::wstring(14, L'9')},
        {0, "1|12.50", false, L""},
        {0, "", false, L""},
        {0, "0", false, L""},
    };
    const PortalLogin login{"8613800000002", "p w&d"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        balance_body = c.body;
        std::wstring line = L"previous";
        EXPECT_EQ(QueryBalance(login, c.language, &line), c.ok);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(params, "name=8613800000002;pwd=p w&d;");
    }
}

TEST_F(Portal, NoDefaultAccountSendsNothing) {
    balance_body = "0|1";
    std::wstring line = L"kept";
    EXPECT_FALSE(QueryBalance(PortalLogin{}, 0, &line));
    EXPECT_EQ(line, L"kept");
    EXPECT_FALSE(RefreshBalanceAfterCall(PortalLogin{}, 0, &line));
    EXPECT_TRUE(requests.empty());
}

TEST_F(Portal, BalanceNeedsTheSessionTheLoginCreates) {
    // As before any login: no session, whatever an earlier test of this process made; that one
    // comes back afterwards.
    struct NoSessionYet {
        InetSession* kept = inet_session.exchange(nullptr);
        ~NoSessionYet() { inet_session.store(kept); }
    } no_session;
    balance_body = "0|1";
    std::wstring line = L"previous";
    EXPECT_FALSE(QueryBalance(PortalLogin{"86100", "pw"}, 0, &line));  // no session yet: the request cannot run
    EXPECT_EQ(line, L"");
    EXPECT_TRUE(requests.empty());
}

TEST_F(Portal, BalanceAfterACallRetriesOnceAfterALogin) {
    EnsureInetSession();
    const PortalLogin login{"86100", "pw"};
    login_body = "0|";

    balance_body = "0|5";
    std::wstring line;
    EXPECT_TRUE(RefreshBalanceAfterCall(login, 0, &line));
    EXPECT_EQ(requests, std::vector<std::string>{"balance"});

    requests.clear();
    balance_body = "9|denied";
    EXPECT_FALSE(RefreshBalanceAfterCall(login, 0, &line));
    const std::vector<std::string> order = {"balance", "login", "balance"};
    EXPECT_EQ(requests, order);
    EXPECT_EQ(line, L"");
}

}  // namespace
