// The main window through a real call under Xvfb: the real start-up, stack and database, the
// local service and a stack agent as the far side. Screenshots of the window during the call go
// to <build>/screenshots for a look at the layout.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>

#include "agent_driver.h"
#include "app/records.h"
#include "app/text.h"
#include "core/call_state.h"
#include "core/error_exit.h"
#include "core/registration.h"
#include "core/startup.h"
#include "core/ui_port.h"
#include "core_fixture.h"
#include "local_service.h"
#include "sipua/sipua.h"
#include "temp_dir.h"
#include "ui/browser.h"
#include "ui/addr_book_window.h"
#include "ui/callback_window.h"
#include "ui/click_label.h"
#include "ui/dial_window.h"
#include "ui/history_window.h"
#include "ui/frame_window.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/ui_port_wx.h"
#include "wx_env.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

const char* const kState = R"({
  "realm": "frame.bxp",
  "probe_password": "K304519q",
  "servers": [{"host": "127.0.0.1", "label": "Local"}],
  "users": [
    {"number": "8613800000001", "password": "me-pw1", "balance": 25.5, "rate": 0.12},
    {"number": "8613800000002", "password": "far-pw2", "balance": 10.0, "rate": 0.10}
  ]
})";

std::string Shot(const std::string& name) {
    const std::string folder = std::string(BXP_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name + ".png";
    std::filesystem::remove(path);
    const std::string command = "import -window root '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? path : "";
}

// The window of a registered subscriber in the language `language()` gives (0 English, 1 simplified
// Chinese), a far side registered at the same service that answers.
class FrameCallTest : public ::testing::Test {
protected:
    virtual int language() const { return 0; }

    void SetUp() override {
        SetUserLocale(language() == 1 ? "zh_CN.UTF-8" : "en_US.UTF-8");
        core::set_ui_port(&dispatcher_, &boxes_);
        // A start-up that fails (a port another process took meanwhile) fails the test, saying why.
        core::set_exit_hook([](int code) {
            ADD_FAILURE() << "the start-up ended with " << code << ": "
                          << (AnsweredBoxes().empty() ? std::wstring() : AnsweredBoxes().back());
        });
        SetBrowserOpener([](const wxString&) { return true; });
        ASSERT_TRUE(InstallSkinSE(std::string(BXP_PROGRAM_DIR) + "/skin", "default", 0, 0));

        bxp_test::write_file(service_dir_.file("state.json"), kState);
        service_ = std::make_unique<bxp_test::local_service>(service_dir_.file("state.json"));
        service_->start({"--sip", "127.0.0.1:0"});
        server_ = service_->sip_address(0);

        dir_.create_database_on_free_ports();
        dir_.write_deployment_for(*service_);
        core::StartupOptions options;
        options.program_dir = dir_.path();
        options.random = [] { return 0u; };
        ASSERT_EQ(core::run_startup(login_view_, options), core::StartupResult::Ready);
        sipua::set_null_snd_dev();
        CopyText(cur_server_host, "127.0.0.1");
        AccountRecord& me = acc_table[0];
        me = TestAccount(server_, "8613800000001", "me-pw1");
        me.is_enable = 1;
        me.acc_id = core::register_account(me, false);
        ASSERT_TRUE(PumpUntil([] { return acc_table[0].is_online == 1; })) << service_->log();

        far_ = std::make_unique<bxp_test::agent_process>("far");
        ASSERT_TRUE(far_->join(server_, "8613800000002", "far-pw2"));
        ASSERT_FALSE(far_->wait_for("^reg [0-9]+ 200").empty());
        far_->request("autoanswer 180 200", "^autoanswer");

        frame_ = new bx_frame;
        frame_->OnInitDialog();
        frame_->Show();
        frame_->Raise();
        Pump(200ms);
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        frame_ = nullptr;
        Pump(50ms);
        core::cancel_registration_retries();
        sipua::destroy();
        core::cur_call_id = -1;
        far_.reset();
        if (cfg_db) sqlite3_close(cfg_db);
        cfg_db = nullptr;
        SetBrowserOpener({});
        core::set_exit_hook({});
        core::set_ui_port(nullptr, nullptr);
        UnstallSkinSE();
    }

    WxDispatcher dispatcher_;
    WxMessageBoxes boxes_;
    RecordingView login_view_;
    ProgramDir dir_;
    bxp_test::temp_dir service_dir_;
    std::unique_ptr<bxp_test::local_service> service_;
    std::string server_;
    std::unique_ptr<bxp_test::agent_process> far_;
    bx_frame* frame_ = nullptr;
};

class FrameCallInLanguage : public FrameCallTest, public ::testing::WithParamInterface<int> {
protected:
    int language() const override { return GetParam(); }
};

TEST_P(FrameCallInLanguage, CallThroughTheWindow) {
    const int language = GetParam();
    BXPhone_Main* page = frame_->DialPage();
    for (char d : std::string("8613800000002")) page->KeyButton(d)->Click();
    ASSERT_TRUE(page->DialButton()->IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !frame_->BalanceLine()->GetLabel().empty(); }));
    page->DialButton()->Click();
    ASSERT_TRUE(PumpUntil([&] { return page->StatusLine()->GetLabel().Contains("00:00:01"); }, 10s))
        << page->StatusLine()->GetLabel() << "\n" << service_->log();
    ASSERT_TRUE(PumpUntil([&] { return !page->RateLine()->GetLabel().empty(); }));
    if (language == 0) {
        EXPECT_EQ(page->RateLine()->GetLabel(), "Call Rate:0.12 yuan/min, Len:212 minutes");
        EXPECT_EQ(frame_->BalanceLine()->GetLabel(), "Account Balance: 25.50");
    }
    dynamic_cast<SkinButton*>(page->FindWindow(IDC_DIAL_RECORD))->Click();
    Pump(300ms);

    const std::string suffix = language == 1 ? "_zh" : "";
    EXPECT_FALSE(Shot("dial_call" + suffix).empty());
    frame_->SetSize(wxSize(310, 580));
    frame_->Centre();
    Pump(400ms);
    EXPECT_FALSE(Shot("dial_call_min" + suffix).empty());

    page->HangupButton()->Click();
    ASSERT_TRUE(PumpUntil([&] { return core::cur_call_id.load() == -1 && page->NumberField()->IsEmpty(); }));
    EXPECT_TRUE(page->StatusLine()->GetLabel().empty());
}

// The keyboard keeps working after the mouse placed or answered a call: clicking Dial gives it
// the focus and the call disables it, yet digits still send DTMF and Esc still hangs up.
TEST_F(FrameCallTest, KeysWorkAfterAClickOnDial) {
    BXPhone_Main* page = frame_->DialPage();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == page->HangupButton(); }, 3s));
    for (char d : std::string("8613800000002")) PressKeys({d});
    ASSERT_EQ(page->NumberField()->GetValue(), "8613800000002");

    struct Phase {
        const char* name;
        bool incoming;
        std::vector<int> keys;
        std::string digits;
    };
    const Phase phases[] = {
        {"placed with a click", false, {'1', '2'}, "12"},
        {"answered with a click", true, {'4', '0'}, "40"},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        far_->forget_pending();
        if (phase.incoming) {
            far_->request("autoanswer", "^autoanswer");
            far_->request("call sip:8613800000001@" + server_, "^call [0-9]+ 0");
            ASSERT_TRUE(PumpUntil([&] { return page->DialButton()->IsEnabled() && core::cur_call_id.load() >= 0; }, 10s));
        }
        ClickOn(page->DialButton());
        ASSERT_FALSE(far_->wait_for("^media [0-9]+ 1", 10s).empty()) << service_->log();
        ASSERT_TRUE(PumpUntil([&] { return !page->DialButton()->IsEnabled(); }, 5s));
        EXPECT_EQ(wxWindow::FindFocus(), page->HangupButton()) << "the focus moved on from Dial";

        PressKeys(phase.keys);
        PressKeys({'3'}, wxMOD_SHIFT);
        for (char d : phase.digits + "#")
            EXPECT_FALSE(far_->wait_for(std::string("^dtmf [0-9]+ ") + d, 5s).empty()) << "digit " << d;

        PressKeys({WXK_ESCAPE});
        EXPECT_FALSE(far_->wait_for("^state [0-9]+ 6 ", 5s).empty()) << "Esc hung up";
        ASSERT_TRUE(PumpUntil([&] { return core::cur_call_id.load() == -1; }, 5s));
    }
}

// A call that comes in while another page is shown brings the dial page: the caller's number,
// the ringing state and Dial to answer are there to see.
TEST_F(FrameCallTest, AnIncomingCallShowsTheDialPageOverAnyOtherPage) {
    BXPhone_Main* page = frame_->DialPage();
    const struct {
        const char* name;
        int command;
        wxWindow* shown;
    } pages[] = {
        {"history", core::CMD_SHOW_HISTORY_BUTTON, frame_->HistoryPage()},
        {"address book", core::CMD_SHOW_ADDRESS_BOOK, frame_->AddressBookPage()},
        {"call-back", core::CMD_SHOW_CALLBACK, frame_->CallbackPage()},
    };
    for (const auto& other : pages) {
        SCOPED_TRACE(other.name);
        far_->forget_pending();
        frame_->Logic().on_command(other.command);
        Pump(100ms);
        ASSERT_TRUE(other.shown->IsShown());
        ASSERT_FALSE(page->IsShown());

        far_->request("call sip:8613800000001@" + server_, "^call [0-9]+ 0");
        ASSERT_TRUE(PumpUntil([&] { return page->IsShown() && page->DialButton()->IsEnabled(); }, 10s));
        EXPECT_FALSE(other.shown->IsShown());
        EXPECT_EQ(frame_->Logic().current_page(), core::Page::Dial);
        EXPECT_TRUE(page->CallerLine()->GetLabel().Contains("13800000002")) << page->CallerLine()->GetLabel();
        EXPECT_FALSE(page->StatusLine()->GetLabel().empty());

        ClickOn(page->DialButton());
        ASSERT_FALSE(far_->wait_for("^media [0-9]+ 1", 10s).empty()) << service_->log();
        page->HangupButton()->Click();
        ASSERT_TRUE(PumpUntil([&] { return core::cur_call_id.load() == -1; }, 5s));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, FrameCallInLanguage, ::testing::Values(0, 1));

}  // namespace
