// The main window on a desktop under Xvfb: openbox manages the windows and trayer holds the
// notification area (tests/support/with-desktop), so minimising, maximising and the tray icon
// go through a real window manager.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/gdicmn.h>
#include <wx/textctrl.h>

#include <string>

#include "app/records.h"
#include "core/call_state.h"
#include "core/page_texts.h"
#include "core/texts.h"
#include "desktop.h"
#include "frame_call_fixture.h"
#include "frame_fixture.h"
#include "ui/click_label.h"
#include "ui/dial_window.h"
#include "ui/skin_button.h"
#include "wx_env.h"

using namespace std::chrono_literals;

namespace {

// Minimised from its title bar, the window leaves the screen for the notification area; the
// first left click on the icon brings it back, the next one hides it again.
TEST_F(FrameTest, FirstClickOnTheTrayIconRestoresAMinimisedWindow) {
    ASSERT_TRUE(PumpUntil([&] { return frame_->HasTrayIcon(); }, 5s)) << "no notification area";
    ASSERT_FALSE(WindowId().empty());
    const bxp_test::window_id id = std::stoul(WindowId());
    ASSERT_TRUE(PumpUntil([&] { return bxp_test::viewable(id); }, 5s));
    const bxp_test::screen_rect tray = bxp_test::notification_area();
    ASSERT_GT(tray.width, 0);
    const bxp_test::screen_point icon = tray.centre();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        frame_->Iconize(true);  // the request the title bar's button makes
        ASSERT_TRUE(PumpUntil([&] { return !frame_->IsShown(); }, 5s)) << "minimised into the notification area";
        ASSERT_FALSE(bxp_test::viewable(id));

        bxp_test::click_at(icon);
        EXPECT_TRUE(PumpUntil([&] { return bxp_test::viewable(id) && frame_->IsShown() && !frame_->IsIconized(); }, 5s))
            << "the first click restored the window: viewable " << bxp_test::viewable(id) << ", shown "
            << frame_->IsShown() << ", minimised " << frame_->IsIconized();
        EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == frame_->DialPage()->HangupButton(); }, 3s));
        Pump(500ms);  // the window manager has done with showing it, as before a user's next click
    }
    bxp_test::click_at(icon);
    EXPECT_TRUE(PumpUntil([&] { return !frame_->IsShown() && !bxp_test::viewable(id); }, 5s)) << "the next click hid it";
}

// The window offers no maximising: a request to maximise leaves its size as it was.
TEST_F(FrameTest, MaximisingLeavesTheWindowAsItWas) {
    ASSERT_FALSE(WindowId().empty());
    const bxp_test::window_id id = std::stoul(WindowId());
    ASSERT_TRUE(PumpUntil([&] { return bxp_test::viewable(id); }, 5s));
    Pump(200ms);
    const wxSize before = frame_->GetSize();
    frame_->Maximize(true);  // the request the window manager's maximise button makes
    Pump(1s);
    EXPECT_FALSE(frame_->IsMaximized());
    EXPECT_LE(frame_->GetSize().x, before.x + 2);
    EXPECT_LE(frame_->GetSize().y, before.y + 2);
    EXPECT_TRUE(bxp_test::viewable(id));
}

// The tip of the program's notification-area icon, as GTK shows it on hover (UTF-8; "" when
// the program has no icon there).
std::string TrayTip() {
    std::string text;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        if (std::string(G_OBJECT_TYPE_NAME(w->data)) != "GtkTrayIcon") continue;
        gchar* tip = gtk_widget_get_tooltip_text(GTK_WIDGET(w->data));
        if (tip) text = tip;
        g_free(tip);
    }
    g_list_free(windows);
    return text;
}

class TrayCallTest : public FrameCallTest, public ::testing::WithParamInterface<int> {
protected:
    int language() const override { return GetParam(); }
};

// A call that comes in while the window sits in the notification area brings it back in front,
// centred, with the caller to see and the focus on Hangup; the icon's tip names the caller
// while the call rings and the missed call after it. Once the call has ended, one click on the
// icon puts the window away again.
TEST_P(TrayCallTest, AnIncomingCallBringsTheWindowBackFromTheNotificationArea) {
    ASSERT_TRUE(PumpUntil([&] { return frame_->HasTrayIcon(); }, 5s)) << "no notification area";
    const std::string title = wxString(core::page_text(core::PageText::WindowTitle, lang)).ToStdString(wxConvUTF8);
    const bxp_test::window_id id = bxp_test::wait_for_window(getpid(), title, 5s);
    ASSERT_NE(id, 0u);
    const bxp_test::screen_point icon = bxp_test::notification_area().centre();
    ASSERT_GT(icon.x, 0);
    BXPhone_Main* page = frame_->DialPage();
    // The product text, and the caller line under it while there is one.
    const auto tip_with = [](const wxString& caller_line) {
        const wxString product = core::localized(core::Text::ProductName, lang);
        return caller_line.empty() ? product : product + "\n" + caller_line;
    };
    EXPECT_EQ(wxString::FromUTF8(TrayTip()), tip_with(""));
    const wxString caller = "8613800000002";

    const struct {
        const char* name;
        bool minimise;  // from the title bar; else a click on the icon hides the window
        bool answer;  // answered, then the far side hangs up; else the caller gives up
        wxString caller_line_after;
    } cases[] = {
        {"minimised, the caller gives up", true, false,
         caller + " " + core::page_text(core::PageText::MissedMark, lang)},
        {"hidden by the icon, answered", false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!bxp_test::viewable(id)) bxp_test::click_at(icon);
        ASSERT_TRUE(PumpUntil([&] { return bxp_test::viewable(id) && frame_->IsShown(); }, 5s));
        Pump(500ms);  // as a user's next click comes
        if (c.minimise)
            frame_->Iconize(true);  // the request the title bar's button makes
        else
            bxp_test::click_at(icon);
        ASSERT_TRUE(PumpUntil([&] { return !frame_->IsShown() && !bxp_test::viewable(id); }, 5s));
        // The focus went elsewhere meanwhile.
        page->KeyButton('5')->SetFocus();
        ASSERT_NE(wxWindow::FindFocus(), page->HangupButton());

        far_->forget_pending();
        CallFromFar();
        EXPECT_TRUE(
            PumpUntil([&] { return bxp_test::viewable(id) && frame_->IsShown() && !frame_->IsIconized(); }, 10s))
            << "the window is back: viewable " << bxp_test::viewable(id) << ", shown " << frame_->IsShown()
            << ", minimised " << frame_->IsIconized();
        ASSERT_TRUE(PumpUntil([&] { return page->DialButton()->IsEnabled() && core::cur_call_id.load() >= 0; }, 10s));
        const wxString ringing = caller + core::page_text(core::PageText::CallinSuffix, lang);
        EXPECT_EQ(page->CallerLine()->GetLabel(), ringing);
        EXPECT_EQ(wxString::FromUTF8(TrayTip()), tip_with(ringing));
        EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == page->HangupButton(); }, 3s));
        const std::vector<bxp_test::window_id> stacking = bxp_test::stacking_order();
        EXPECT_TRUE(!stacking.empty() && stacking.back() == id) << "the window is in front of the others";
        const bxp_test::screen_rect at = bxp_test::window_rect(id);
        const wxRect screen = wxGetClientDisplayRect();
        EXPECT_NEAR(at.centre().x, screen.x + screen.width / 2, 30) << "centred";
        EXPECT_NEAR(at.centre().y, screen.y + screen.height / 2, 30) << "centred";
        ScreenShot(frame_, "tray_call_" + std::to_string(GetParam()) + (c.answer ? "_answered" : "_missed"));

        if (c.answer) {
            ClickOn(page->DialButton());
            ASSERT_FALSE(far_->wait_for("^media [0-9]+ 1", 10s).empty()) << service_->log();
        }
        far_->request("hangup", "^hangup 0");
        ASSERT_TRUE(PumpUntil([&] { return core::cur_call_id.load() == -1 && page->NumberField()->IsEmpty(); }, 10s));
        EXPECT_EQ(page->CallerLine()->GetLabel(), c.caller_line_after);
        EXPECT_EQ(wxString::FromUTF8(TrayTip()), tip_with(c.caller_line_after));
        EXPECT_TRUE(bxp_test::viewable(id)) << "the window stays once the call has ended";

        Pump(500ms);
        bxp_test::click_at(icon);
        EXPECT_TRUE(PumpUntil([&] { return !frame_->IsShown() && !bxp_test::viewable(id); }, 5s))
            << "one click hid it: viewable " << bxp_test::viewable(id) << ", shown " << frame_->IsShown()
            << ", minimised " << frame_->IsIconized();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, TrayCallTest, ::testing::Values(0, 1));

}  // namespace
