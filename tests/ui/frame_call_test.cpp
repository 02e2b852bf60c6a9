// The main window through a real call under Xvfb (frame_call_fixture.h). Screenshots of the
// window during the call go to <build>/screenshots for a look at the layout.
#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>

#include "core/call_state.h"
#include "frame_call_fixture.h"
#include "ui/addr_book_window.h"
#include "ui/callback_window.h"
#include "ui/click_label.h"
#include "ui/dial_window.h"
#include "ui/history_window.h"
#include "ui/skin_button.h"
#include "wx_env.h"

using namespace std::chrono_literals;

namespace {

std::string Shot(const std::string& name) {
    const std::string folder = std::string(BXP_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name + ".png";
    std::filesystem::remove(path);
    const std::string command = "import -window root '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? path : "";
}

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
        // The ringing state follows the caller (the stack's report of its 180).
        EXPECT_TRUE(PumpUntil([&] { return !page->StatusLine()->GetLabel().empty(); }, 5s));

        ClickOn(page->DialButton());
        ASSERT_FALSE(far_->wait_for("^media [0-9]+ 1", 10s).empty()) << service_->log();
        page->HangupButton()->Click();
        ASSERT_TRUE(PumpUntil([&] { return core::cur_call_id.load() == -1; }, 5s));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, FrameCallInLanguage, ::testing::Values(0, 1));

}  // namespace
