// The text-message page sending to the local service, on a real database file, with the request
// thread and the test's user-interface loop: messages to one and to three numbers arrive whole
// (Chinese, Japanese, emoji, "&", "%", "+", a blank, a text longer than 160 characters cut; a line
// break travels as the encoding's blank), with the default account's number and a password that must travel encoded; the
// service's refusals, a service that is down and one that never answers; the row kept in every
// case, before the answer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/config_db.h"
#include "app/deployment.h"
#include "app/records.h"
#include "app/text.h"
#include "core/request_thread.h"
#include "core/sms_compose.h"
#include "core/sms_page.h"
#include "core/sms_request.h"
#include "core_fixture.h"
#include "page_test_views.h"
#include "phonebook_service.h"
#include "slow_http_server.h"
#include "test_ui.h"
#include "webclient/http_get.h"
#include "webclient/reply.h"

namespace coretest {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* kNumber = "8613800000001";
constexpr const char* kPassword = "s&m%s+=1";  // characters a URL must carry encoded

// One message as the service recorded it.
struct Received {
    std::string from;
    std::vector<std::string> to;
    std::string text, sign;
};

class SmsSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserLocale();
        lang = 0;
        ASSERT_TRUE(dir.open_database());
        acc_table[0] = TestAccount("127.0.0.1:5070", kNumber, kPassword);
        acc_table[1] = AccountRecord{};
        default_acc = 0;
        CopyText(cur_server_host, "127.0.0.1");
        bxp_test::write_file(service_dir.file("state.json"), phone_book_state(kNumber, kPassword, {}));
        service.start({"--sip", "127.0.0.1:0"});
        dir.write_deployment_for(service);
        std::string error;
        ASSERT_TRUE(LoadDeployment(dir.path(), &error)) << error;
        EnsureInetSession();
        page = std::make_unique<core::SmsPage>(view, requests);
        page->init();
        // The Send button as a box shows it.
        ui.while_box_shown = [this](const TestUi::Box&) { send_enabled_in_box.push_back(view.send_enabled); };
    }
    void TearDown() override {
        page.reset();
        EXPECT_EQ(view.wrong_thread.load(), 0) << "the page's window was touched off the UI thread";
        sqlite3_close(cfg_db);
        cfg_db = nullptr;
        acc_table[0] = acc_table[1] = AccountRecord{};
    }

    // Sends what the fields hold and waits for the answer's box; its text.
    std::wstring send() {
        const size_t boxes = ui.boxes.size();
        page->on_send();
        EXPECT_FALSE(view.send_enabled) << "disabled while the message is on its way";
        EXPECT_TRUE(page->request_running());
        EXPECT_TRUE(ui.run_until([&] { return ui.boxes.size() > boxes; }, 30s)) << service.log();
        EXPECT_TRUE(view.send_enabled) << "enabled again once the box has closed";
        EXPECT_FALSE(send_enabled_in_box.empty() || send_enabled_in_box.back()) << "disabled while the box shows";
        return ui.boxes.size() > boxes ? ui.boxes.back().text : L"<no box>";
    }
    void compose(const std::wstring& to, const std::wstring& text, const std::wstring& sign) {
        view.recipients() = to;
        view.text() = text;
        view.signature() = sign;
    }
    // The messages the service has taken, oldest first.
    std::vector<Received> received() const {
        std::vector<Received> out;
        const json state = json::parse(bxp_test::read_file(service_dir.file("state.json")), nullptr, false);
        if (!state.is_object() || !state.contains("sms")) return out;
        for (const json& m : state["sms"])
            out.push_back({m["from"].get<std::string>(), m["to"].get<std::vector<std::string>>(),
                           m["text"].get<std::string>(), m["sign"].get<std::string>()});
        return out;
    }
    // The kept message of the newest row: "sendto|content|mark".
    std::string newest_row() const {
        return dir.query("select sendto||'|'||content||'|'||mark from sms order by id desc limit 1");
    }
    std::string rows() const { return dir.query("select count(*) from sms"); }

    ProgramDir dir;
    bxp_test::temp_dir service_dir{"bxp-sms"};
    bxp_test::local_service service{service_dir.file("state.json")};
    TestUi ui;
    core::RequestThread requests;
    TestSmsView view;
    std::unique_ptr<core::SmsPage> page;
    std::vector<bool> send_enabled_in_box;
};

TEST_F(SmsSendTest, MessagesToOneAndThreeNumbersArriveWhole) {
    const std::wstring long_text = std::wstring(100, L'a') + std::wstring(61, L'b');  // 161 characters
    struct Case {
        std::wstring to, text, sign;
        std::vector<std::string> arrives_to;
        std::string arrives_text;
    };
    const Case cases[] = {
        {L"13900000001", L"你好，世界", L"王伟", {"13900000001"}, "你好，世界"},
        {L"13900000001,13900000002,13900000003", L"こんにちは 😀 & 100% = a+b\nnext line", L"",
         {"13900000001", "13900000002", "13900000003"}, "こんにちは 😀 & 100% = a+b next line"},
        {L"13900000002", long_text, L"sig&%", {"13900000002"}, WideToUtf8(long_text.substr(0, 160))},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.to));
        compose(c.to, c.text, c.sign);
        EXPECT_EQ(send(), L"SMS send OK.");
        ++sent;
        const std::vector<Received> got = received();
        ASSERT_EQ(got.size(), sent);
        EXPECT_EQ(got.back().from, kNumber) << "the default account's number, its password accepted";
        EXPECT_EQ(got.back().to, c.arrives_to);
        EXPECT_EQ(got.back().text, c.arrives_text);
        EXPECT_EQ(got.back().sign, WideToUtf8(c.sign));
        // Kept as typed (the text's first 160 units), text and signature in UTF-8; shown at the top.
        const std::wstring kept(CutToUtf16Units(c.text, 160));
        EXPECT_EQ(newest_row(), WideToUtf8(c.to) + "|" + WideToUtf8(kept) + "|" + WideToUtf8(c.sign));
        EXPECT_EQ(rows(), std::to_string(sent));
        EXPECT_EQ(view.rows, sent);
        EXPECT_EQ(page->cell(0, core::SmsColumn::Recipients), c.to);
        EXPECT_EQ(view.selected, 0u);
        EXPECT_EQ(view.shown_message(), c.to + L"|" + kept + L"|" + c.sign);
    }
    EXPECT_EQ(dir.query("select count(*) from sms where sendtime like '____-__-__ __:__:__'"), "3")
        << "the time of sending, as the database wrote it";
    EXPECT_EQ(service.log().find(kPassword), std::string::npos) << "the service logs no password";

    // A second Send while the first is on its way sends nothing more.
    compose(L"13900000001", L"once", L"");
    page->on_send();
    page->on_send();
    ASSERT_TRUE(ui.run_until([&] { return !page->request_running(); }, 30s));
    EXPECT_EQ(received().size(), 4u);
    EXPECT_EQ(rows(), "4");
}

TEST_F(SmsSendTest, RefusalsAndAServiceThatIsDownKeepTheRow) {
    // Empty recipients or an empty text: nothing kept, sent or shown.
    compose(L"", L"text", L"");
    page->on_send();
    compose(L"13900000001", L"", L"sign");
    page->on_send();
    ui.run_for(200ms);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(view.send_states.empty());
    EXPECT_EQ(rows(), "0");

    // The service's own answer shows as it is; the row stays.
    compose(L"13900000001,abc", L"hello", L"");
    EXPECT_EQ(send(), L" 3,Not a valid phone number: abc");
    EXPECT_EQ(newest_row(), "13900000001,abc|hello|");

    // The message goes with the default account, not the login account.
    acc_table[1] = TestAccount("127.0.0.1:5070", "8613800000002", "wrong-pw");
    default_acc = 1;
    compose(L"13900000001", L"from the second account", L"");
    EXPECT_EQ(send(), L" 1,Wrong account or password.");
    CopyText(acc_table[1].reg_pwd, "far-pw2");
    EXPECT_EQ(send(), L"SMS send OK.");
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].from, "8613800000002");
    EXPECT_EQ(rows(), "3");

    // The service down: an empty box, the row kept, Send back.
    service.stop();
    lang = 3;
    compose(L"13900000001", L"サービス停止中", L"");
    EXPECT_EQ(send(), L"");
    EXPECT_EQ(newest_row(), "13900000001|サービス停止中|");
    EXPECT_EQ(rows(), "4");
    EXPECT_EQ(view.shown_message(), L"13900000001|サービス停止中|");
    lang = 0;
}

TEST_F(SmsSendTest, TheWindowWaitsForNoAnswerAndAPageThatWentGetsNone) {
    // A web port that takes the request and never answers.
    bxp_test::slow_http_server silent(bxp_test::slow_http_server::mode::silent);
    ASSERT_TRUE(silent.ok());
    dir.write_deployment({{"portal_url", service.portal_url()}, {"web_port", std::to_string(silent.port())}});
    std::string error;
    ASSERT_TRUE(LoadDeployment(dir.path(), &error)) << error;

    compose(L"13900000001", L"waiting", L"me");
    const auto asked = std::chrono::steady_clock::now();
    page->on_send();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "the request runs off the user-interface thread";
    EXPECT_EQ(rows(), "1") << "kept before the answer";
    ASSERT_TRUE(silent.wait_for_requests(1, 10s));
    const std::string target = silent.targets()[0];
    EXPECT_EQ(target, "/wap/interface/SmsInterface.jsp?to=13900000001&text=waiting&text_1=me&e164=8613800000001"
                      "&password=s%26m%25s%2B%3D1");
    EXPECT_FALSE(view.send_enabled);

    // The page goes while its request waits: the answer is dropped.
    page.reset();
    requests.cancel();
    ui.run_for(300ms);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(requests.idle());
}

TEST(SmsUrl, EveryValueTravelsEncoded) {
    core::SmsRequest r;
    r.host = "10.0.0.1";
    r.port = 18080;
    r.to = "139,138";
    r.text = "a b&c=d%";
    r.sign = "";
    r.user = "86 1&3";
    r.password = "p=w&d";
    EXPECT_EQ(core::sms_url(r), "http://10.0.0.1:18080/wap/interface/SmsInterface.jsp?to=139%2C138"
                                "&text=a+b%26c%3Dd%25&text_1=&e164=86+1%263&password=p%3Dw%26d");
    EXPECT_TRUE(ReplyAccepted(" 0,ok"));
    EXPECT_FALSE(ReplyAccepted("0,ok"));
    EXPECT_FALSE(ReplyAccepted(""));
}

}  // namespace
}  // namespace coretest
