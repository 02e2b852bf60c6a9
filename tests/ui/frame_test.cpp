// The main window with its dial page under Xvfb: real X events, the real stack and the real
// database file. One test case per process (one stack per process).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <httplib.h>

#include "app/config_db.h"
#include "app/deployment.h"
#include "app/records.h"
#include "app/text.h"
#include "child_process.h"
#include "core/call_state.h"
#include "core/page_texts.h"
#include "core/texts.h"
#include "core/ui_port.h"
#include "core_fixture.h"
#include "frame_fixture.h"
#include "sipua/sipua.h"
#include "slow_http_server.h"
#include "sockets.h"
#include "text_fit.h"
#include "ui/browser.h"
#include "ui/click_label.h"
#include "ui/dial_window.h"
#include "ui/frame_window.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/ui_port_wx.h"
#include "ui/web_view.h"
#include "webclient/http_get.h"
#include "wx_env.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {


TEST_F(FrameTest, OpensWithTheDialPageLaidOutAroundThePageArea) {
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_EQ(frame_->GetTitle(), "BRELLIX Zozodevi");
    EXPECT_GE(frame_->GetMinSize().x, 310);
    EXPECT_GE(frame_->GetMinSize().y, 580);
    EXPECT_TRUE(frame_->DialPage()->IsShown());
    for (core::Page p : {core::Page::History, core::Page::AddressBook, core::Page::Sms, core::Page::Callback,
                         core::Page::Message})
        EXPECT_FALSE(frame_->PageWindow(p)->IsShown()) << int(p);
    EXPECT_FALSE(frame_->Button(IDC_MAIN_OTHER)->IsShown());
    // The template's spare button exists, hidden.
    auto* button2 = dynamic_cast<wxButton*>(frame_->FindWindow(IDC_MAIN_BUTTON2));
    ASSERT_NE(button2, nullptr);
    EXPECT_EQ(button2->GetLabel(), "Button2");
    EXPECT_FALSE(button2->IsShown());

    // At every size the pages fill the page area and the advertisement keeps its place.
    for (wxSize size : {wxSize(310, 580), wxSize(640, 760)}) {
        frame_->SetSize(size);
        Pump(150ms);
        const wxSize c = frame_->GetClientSize();
        const wxRect area = frame_->PageArea();
        EXPECT_EQ(area.y, 97);
        EXPECT_EQ(area.GetBottom() + 1, c.y - 74);
        EXPECT_EQ(area.GetRight() + 1, c.x);
        EXPECT_GE(area.x, 33);
        EXPECT_GT(area.x, frame_->Button(IDC_MAIN_PHONE)->GetRect().GetRight()) << "no page over the buttons";
        EXPECT_EQ(frame_->DialPage()->GetRect(), area);
        EXPECT_EQ(frame_->AdView()->GetRect(), wxRect(c.x / 2 - 120, c.y - 70, 260, 68));
        // Every control of the dial page lies inside the page.
        for (wxWindow* child : frame_->DialPage()->GetChildren()) {
            if (!child->IsShown()) continue;
            const wxRect r = child->GetRect();
            EXPECT_TRUE(wxRect(frame_->DialPage()->GetClientSize()).Contains(r)) << child->GetId() << " at "
                                                                                  << r.x << "," << r.y << " "
                                                                                  << r.width << "x" << r.height;
        }
    }
    frame_->SetSize(wxSize(100, 100));
    Pump(100ms);
    EXPECT_GE(frame_->GetSize().x, 310);

    // Timer 1 and the balance request (the portal is closed: "N/A").
    ASSERT_TRUE(PumpUntil([&] { return frame_->BalanceLine()->GetLabel() == "Account Balance: N/A"; }, 15s))
        << frame_->BalanceLine()->GetLabel();
    ASSERT_TRUE(PumpUntil([&] { return frame_->AccountLine()->GetLabel() == "Account: 13800000001, Registering.."; }));
    acc_table[0].is_online = 1;
    ASSERT_TRUE(PumpUntil([&] { return frame_->AccountLine()->GetLabel() == "Account: 13800000001"; }));
    EXPECT_FALSE(dynamic_cast<SkinButton*>(frame_->DialPage()->FindWindow(IDC_DIAL_REG))->IsEnabled());
}

TEST_F(FrameTest, KeysReachTheDialPageAndEnterOrEscNeverClose) {
    frame_->DialPage()->HangupButton()->SetFocus();
    Pump(50ms);
    PressKeys({'1', '2', '3'});
    ASSERT_TRUE(PumpUntil([&] { return Number() == L"123"; }, 3s)) << Number();
    PressKeys({'3'}, wxMOD_SHIFT);
    PressKeys({'7', 'A', WXK_TAB});
    EXPECT_EQ(Number(), L"123#7") << "letters and Tab are dropped";
    PressKeys({WXK_BACK});
    EXPECT_EQ(Number(), L"123#");
    EXPECT_TRUE(frame_->DialPage()->DialButton()->IsEnabled());
    PressKeys({WXK_RETURN});  // the account is not online: nothing is dialled
    EXPECT_EQ(core::cur_call_id.load(), -1);
    PressKeys({WXK_ESCAPE});
    EXPECT_EQ(Number(), L"");
    EXPECT_FALSE(frame_->DialPage()->DialButton()->IsEnabled());
    PressKeys({WXK_RETURN, WXK_ESCAPE});
    Pump(100ms);
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_TRUE(AnsweredBoxes().empty()) << "no close question";
    EXPECT_TRUE(sipua::is_created());

    // A click on the caller line of a missed call takes the number back.
    frame_->DialPage()->set_caller_line(L"8613800000009 Missed");
    Pump(50ms);
    wxUIActionSimulator sim;
    const wxRect line = frame_->DialPage()->CallerLine()->GetScreenRect();
    sim.MouseMove(line.x + line.width / 4, line.y + line.height / 2);
    Pump(50ms);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return Number() == L"8613800000009"; }, 3s)) << Number();
    EXPECT_TRUE(frame_->DialPage()->caller_line().empty());
    EXPECT_TRUE(frame_->DialPage()->DialButton()->IsEnabled());
    PressKeys({WXK_ESCAPE});

    // The keypad buttons work the same way.
    frame_->DialPage()->KeyButton('*')->Click();
    frame_->DialPage()->KeyButton('0')->Click();
    EXPECT_EQ(Number(), L"*0");
}

TEST_F(FrameTest, MinimiseWithoutANotificationAreaLeavesTheWindowReachable) {
    const std::string id = WindowId();
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(frame_->HasTrayIcon()) << "Xvfb has no notification area";
    // What a window manager does to minimise: the window is unmapped.
    bxp_test::shell_output("xdotool windowunmap " + id);
    ASSERT_TRUE(PumpUntil([&] { return frame_->IsIconized(); }, 3s));
    Pump(100ms);
    EXPECT_TRUE(frame_->IsShown()) << "not hidden: there is no icon to bring it back";

    // An incoming call brings it back, centred.
    frame_->DialPage()->show_main_window();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsIconized(); }, 3s));
    ASSERT_TRUE(PumpUntil([&] { return !bxp_test::shell_output("xdotool search --onlyvisible --name 'BRELLIX Zozodevi'").empty(); }, 3s));

    // The icon's left click toggles the window.
    frame_->OnTrayClick();
    EXPECT_FALSE(frame_->IsShown());
    frame_->OnTrayClick();
    EXPECT_TRUE(frame_->IsShown());
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == frame_->DialPage()->HangupButton(); }, 3s));
}

TEST_F(FrameTest, CloseAsksFirstThenSavesAndDestroysTheStack) {
    frame_->DialPage()->SpeakerSlider()->SetValue(64);
    wxCommandEvent moved(wxEVT_SLIDER, IDC_DIAL_SPK_LEVEL);
    moved.SetInt(64);
    frame_->DialPage()->SpeakerSlider()->ProcessWindowEvent(moved);
    EXPECT_EQ(system_settings.snd_tx_level, 64);

    QuestionAnswer() = false;
    frame_->Close();
    Pump(300ms);
    ASSERT_EQ(AnsweredBoxes().size(), 1u);
    EXPECT_EQ(AnsweredBoxes()[0], core::page_text(core::PageText::ExitQuestion, 0));
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_TRUE(sipua::is_created());
    EXPECT_EQ(dir_.query("select count(*) from account"), "0");

    QuestionAnswer() = true;
    frame_->Close();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsShown(); }, 5s));
    EXPECT_FALSE(sipua::is_created());
    EXPECT_EQ(dir_.query("select reg_user from account"), "8613800000001");
    EXPECT_EQ(dir_.query("select snd_tx_level from system"), "64");
}

// A portal that takes the balance request and never answers.
class StalledPortalFrameTest : public FrameTest {
protected:
    std::string PortalUrl() override {
        EnsureInetSession();  // as the login leaves it
        return portal_.url("/");
    }
    bxp_test::slow_http_server portal_{bxp_test::slow_http_server::mode::silent};
};

TEST_F(StalledPortalFrameTest, ExitDuringABalanceRequestEndsWithinASecond) {
    ASSERT_TRUE(portal_.ok());
    // The address book's download and the balance request both wait (the advertisement view may
    // ask for its page beside them).
    const auto requests_for = [&](const char* path) {
        const std::vector<std::string> targets = portal_.targets();
        return std::count_if(targets.begin(), targets.end(), [&](const std::string& t) { return t.rfind(path, 0) == 0; });
    };
    ASSERT_TRUE(PumpUntil(
        [&] { return requests_for("/interface/balance.jsp") > 0 && requests_for("/interface/phoneBook.jsp") > 0; }, 5s));
    EXPECT_EQ(requests_for("/interface/balance.jsp"), 1);
    Pump(200ms);  // the request waits for its reply

    QuestionAnswer() = true;
    wxWeakRef<wxWindow> window(frame_);
    const auto asked = std::chrono::steady_clock::now();
    frame_->Close();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsShown(); }, 5s));
    frame_->Destroy();  // as the program's main window goes when its modal loop ends
    frame_ = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return !window; }, 5s));
    const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    RecordProperty("exit_ms", static_cast<int>(ended.count()));
    EXPECT_LT(ended, 1s) << ended.count() << " ms";
    EXPECT_FALSE(sipua::is_created());
    EXPECT_EQ(dir_.query("select reg_user from account"), "8613800000001");  // saved all the same
    // Both requests of the program were given up; the advertisement view (WebKit) may have asked
    // the portal for its page too, and given that up as well.
    const auto program_requests_given_up = [&] {
        const std::vector<std::string> gone = portal_.given_up();
        return std::count_if(gone.begin(), gone.end(), [](const std::string& t) {
                   return t.rfind("/interface/balance.jsp", 0) == 0 || t.rfind("/interface/phoneBook.jsp", 0) == 0;
               }) == 2;
    };
    EXPECT_TRUE(PumpUntil(program_requests_given_up, 2s)) << portal_.closed_by_client() << " given up";
}

// A database file the program cannot write: the run says so once, when the accounts and settings
// are saved at the close, after the exit question (the address book writes nothing while no phone
// book comes). The internet session exists, as the login leaves it (and as an earlier test of
// this process may have left it), so the address book's download runs too and fails with a box
// of its own: nothing listens at the portal.
class ReadOnlyDatabaseFrameTest : public FrameTest {
protected:
    sqlite3* OpenDatabase(const std::string& path) override { return OpenReadOnlyDatabase(path); }
    std::string PortalUrl() override {
        EnsureInetSession();
        return FrameTest::PortalUrl();
    }
};

TEST_F(ReadOnlyDatabaseFrameTest, CloseShowsOneMessageThatNothingWasSaved) {
    ASSERT_TRUE(PumpUntil([] { return AnsweredBoxes().size() == 1; }, 10s)) << "the download's failure";
    QuestionAnswer() = true;
    frame_->Close();
    ASSERT_TRUE(PumpUntil([&] { return !frame_->IsShown(); }, 5s));
    Pump(200ms);
    ASSERT_EQ(AnsweredBoxes().size(), 3u);
    EXPECT_EQ(AnsweredBoxes()[0], L"error records data!");
    EXPECT_EQ(AnsweredBoxes()[1], core::page_text(core::PageText::ExitQuestion, 0));
    EXPECT_EQ(AnsweredBoxes()[2], core::localized(core::Text::SaveFailed, 0));
    EXPECT_FALSE(sipua::is_created());
    EXPECT_EQ(dir_.query("select count(*) from account"), "0");
}

TEST_F(FrameTest, RestartStartsANewProcessOfTheProgram) {
    // A stand-in program that leaves its pid as the sign that it ran.
    const std::string marker = dir_.file("started.pid");
    const std::string program = dir_.file("program.sh");
    std::ofstream(program) << "#!/bin/sh\necho $$ > '" << marker << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    bx_frame::SetRestartProgram(program);

    // Restart answered No: nothing happens, but a later close with Yes restarts.
    QuestionAnswer() = false;
    frame_->Logic().on_command(core::CMD_RESTART);
    Pump(300ms);
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_TRUE(frame_->Logic().restart());
    QuestionAnswer() = true;
    frame_->Close();
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }, 5s));
    std::ifstream in(marker);
    int pid = 0;
    in >> pid;
    EXPECT_GT(pid, 0);
    EXPECT_NE(pid, getpid());
    EXPECT_FALSE(sipua::is_created());
}

TEST_F(FrameTest, MenuCommandsAndPortalLinks) {
    struct Case {
        int command;
        std::string url;  // opened in the browser, or empty
        core::Page page;
    };
    const std::string portal = deployment().portal_url;
    const Case cases[] = {
        {IDC_MAIN_INFO, portal, core::Page::Dial},
        {IDC_MAIN_SETTING, portal + "toLogin.action", core::Page::Dial},
        {IDC_MAIN_MONEY, portal + "toPayCenter.action?phoneNumber=8613800000001", core::Page::Dial},
        {IDC_MAIN_PHONEBOOK, "", core::Page::AddressBook},
        {IDC_MAIN_HISTORY, "", core::Page::History},
        {IDC_MAIN_CALLBACK, "", core::Page::Callback},
        {IDC_MAIN_PHONE, "", core::Page::Dial},
    };
    for (const Case& c : cases) {
        opened_.clear();
        frame_->Button(c.command)->Click();
        Pump(30ms);
        EXPECT_EQ(opened_.empty() ? "" : opened_[0], c.url) << c.command;
        EXPECT_EQ(frame_->Logic().current_page(), c.page);
        EXPECT_TRUE(frame_->PageWindow(c.page)->IsShown());
        EXPECT_EQ(frame_->DialPage()->IsShown(), c.page == core::Page::Dial);
    }
    // Commands of the pages' popups reach their page through the window.
    std::vector<int> picked;
    frame_->Logic().set_command_range(core::kNumberPickCommands, [&](int id) { picked.push_back(id); });
    for (int id : {2500, 2042, 2600}) {
        wxCommandEvent menu(wxEVT_MENU, id);
        frame_->ProcessWindowEvent(menu);
    }
    EXPECT_EQ(picked, (std::vector<int>{2500, 2600}));
    EXPECT_TRUE(frame_->Logic().on_command(2042)) << "the text-message page takes its range";
    EXPECT_FALSE(frame_->Logic().on_command(2300)) << "no page takes it";

    // About and Help show their boxes; Quit asks the close question (answered No).
    frame_->Logic().on_command(core::CMD_ABOUT);
    frame_->Logic().on_command(core::CMD_HELP);
    frame_->Logic().on_command(core::CMD_QUIT);
    Pump(300ms);
    ASSERT_EQ(AnsweredBoxes().size(), 3u);
    EXPECT_EQ(AnsweredBoxes()[0].substr(0, 26), L"BRELLIX Zozodevi-PC V1.0.4");
    EXPECT_EQ(AnsweredBoxes()[1], core::page_text(core::PageText::HelpText, 0));
    EXPECT_EQ(AnsweredBoxes()[2], core::page_text(core::PageText::ExitQuestion, 0));
    EXPECT_FALSE(frame_->Logic().restart());
    EXPECT_TRUE(frame_->IsShown());
}

// A popup menu or a box that holds the pointer while it leaves a link or a button leaves
// nothing drawn hot; a portal link that cannot be opened says nothing.
TEST_F(FrameTest, HoverEndsBehindPopupsAndBoxesAndFailedLinksAreSilent) {
    wxUIActionSimulator sim;
    const wxPoint away = frame_->GetScreenRect().GetTopLeft() - wxPoint(30, 30);
    ASSERT_GE(away.x, 0);
    ASSERT_GE(away.y, 0);

    // The MENU link's popup, closed with Esc once the pointer has moved away.
    wxControl* link = frame_->MenuLink();
    const wxColour normal = skin::Colour("link.text", "text", *wxRED);
    ASSERT_NE(normal, skin::Colour("link.text", "hot_text", *wxRED));
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        sim.MouseMove(away);
        Pump(100ms);
        sim.Char(WXK_ESCAPE);
    });
    closer.StartOnce(500);
    ClickOn(link);
    ASSERT_TRUE(PumpUntil([&] { return !closer.IsRunning(); }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return link->GetForegroundColour() == normal; }, 2s)) << "the link kept its hover colour";

    // A box opened by a button while the pointer leaves it (bound last, this handler runs
    // instead of the window's).
    SkinButton* config = frame_->Button(IDC_MAIN_CONFIG);
    config->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        sim.MouseMove(away);
        core::show_info(L"settings");
    });
    ClickOn(config);
    ASSERT_TRUE(PumpUntil([&] { return !AnsweredBoxes().empty(); }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return !config->IsHot() && !config->IsPressed(); }, 2s)) << "the button stayed drawn hot";

    // The default browser that cannot be started: nothing is reported.
    struct Recorder : wxLog {
        std::vector<wxString> texts;
        void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { texts.push_back(text); }
    } recorder;
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path ? old_path : "";
    setenv("PATH", dir_.path().c_str(), 1);
    unsetenv("BROWSER");
    SetBrowserOpener({});
    wxLog* old_log = wxLog::SetActiveTarget(&recorder);
    ClickOn(frame_->Button(IDC_MAIN_INFO));
    sim.MouseMove(away);
    Pump(300ms);
    wxLog::FlushActive();
    wxLog::SetActiveTarget(old_log);
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_TRUE(recorder.texts.empty()) << recorder.texts.front();
    EXPECT_FALSE(frame_->Button(IDC_MAIN_INFO)->IsHot());
    EXPECT_EQ(AnsweredBoxes().size(), 1u) << "no box of the failed link";
}

// Every text of the main window, its dial page and its boxes shows whole in every language, at
// the window's smallest size; the boxes wrap their lines at a readable width. Screenshots go to
// <build>/screenshots for a look.
TEST_F(FrameTest, EveryTextShowsWholeInEveryLanguage) {
    using core::PageText;
    using core::page_text;
    const char* const names[] = {"en", "zh_CN", "zh_TW", "ja"};
    for (int language : {0, 1, 2, 3}) {
        SCOPED_TRACE(names[language]);
        CopyWide(acc_table[0].status_text, core::localized(core::Text::TimeoutRetry, language));
        ReopenIn(language);
        ASSERT_TRUE(PumpUntil([&] {
            return frame_->AccountLine()->GetLabel().EndsWith(core::localized(core::Text::TimeoutRetry, language)) &&
                   !frame_->BalanceLine()->GetLabel().empty();
        }, 15s));

        BXPhone_Main* page = frame_->DialPage();
        page->set_number(L"8613800000002");
        page->set_rate_line(core::fill_text(page_text(PageText::CallRateLine, language), {L"0.12", L"212"}));
        page->set_record_notice(page_text(PageText::RecordingNotice, language));
        const struct {
            PageText status;
            std::wstring caller;
            const char* name;
        } states[] = {
            {PageText::ReadyToDial, L"", "ready"},
            {PageText::StateCalling, L"", "calling"},
            {PageText::StateIncoming, L"8613800000002" + page_text(PageText::CallinSuffix, language), "incoming"},
            {PageText::StateEarly, page_text(PageText::BusyNotice, language), "ringing"},
            {PageText::StateConnecting, L"", "connecting"},
            {PageText::StateConfirmed, L"8613800000009 " + page_text(PageText::MissedMark, language), "established"},
        };
        for (const auto& state : states) {
            SCOPED_TRACE(state.name);
            page->set_call_status(page_text(state.status, language));
            page->set_caller_line(state.caller);
            // The toolkit lays the new texts and fonts out in its own time.
            EXPECT_TRUE(PumpUntil([&] { return CutTexts(frame_).empty(); }, 2s)) << CutTexts(frame_);
            ScreenShot(frame_, std::string("main_") + names[language] + "_" + state.name);
        }

        // The boxes of the menu: Help, About and the exit question (answered No), their buttons
        // in the window's language (GTK shows its own labels, whatever the locale makes of them).
        const char* box_names[] = {"help", "about", "exit"};
        const std::vector<std::string> box_buttons[4][3] = {
            {{"_OK"}, {"_OK"}, {"_No", "_Yes"}},
            {{"确认(_O)"}, {"确认(_O)"}, {"否(_N)", "是(_Y)"}},
            {{"確認(_O)"}, {"確認(_O)"}, {"否(_N)", "是(_Y)"}},
            {{"OK (_O)"}, {"OK (_O)"}, {"いいえ (_N)", "はい (_Y)"}},
        };
        size_t box = 0;
        BeforeAnswer() = [&](wxDialog& shown) {
            SCOPED_TRACE(box_names[box]);
            EXPECT_EQ(ButtonLabels(shown), box_buttons[language][box]);
            EXPECT_EQ(CutTexts(&shown), "");
            EXPECT_LE(shown.GetSize().x, shown.FromDIP(640)) << "a box wider than a readable line";
            ScreenShot(&shown, std::string("box_") + names[language] + "_" + box_names[box]);
            ++box;
        };
        for (int command : {core::CMD_HELP, core::CMD_ABOUT, core::CMD_QUIT}) frame_->Logic().on_command(command);
        BeforeAnswer() = {};
        EXPECT_EQ(box, 3u);
    }
}

// A portal that serves the advertisement page (a gradient from #204060 at the left edge, three
// lines of text) and nothing else.
class AdPortalFrameTest : public FrameTest {
protected:
    std::string PortalUrl() override {
        portal_.set_keep_alive_max_count(1);  // one request per connection: stop() need not wait
        portal_.Get("/interface/adv_flash.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><html><body style='margin:0;height:100%;"
                            "background:linear-gradient(90deg,#204060,#60a0e0)'><p style='color:white;"
                            "font:bold 14px sans-serif;margin:6px'>Advertisement line one<br>line two<br>line "
                            "three</p></body></html>",
                            "text/html; charset=UTF-8");
        });
        const int port = portal_.bind_to_any_port("127.0.0.1");
        serve_ = std::thread([this] { portal_.listen_after_bind(); });
        return "http://127.0.0.1:" + std::to_string(port) + "/";
    }
    void TearDown() override {
        FrameTest::TearDown();
        portal_.stop();
        if (serve_.joinable()) serve_.join();
    }

    httplib::Server portal_;
    std::thread serve_;
};

// The advertisement view, partly covered by another window and uncovered again, shows its page
// as before. The page is the one the window itself asks the portal for: a page navigated to
// by the test could lose to the window's own first one.
TEST_F(AdPortalFrameTest, AdvertisementRepaintsWhenUncovered) {
    CBX_Web* ads = frame_->AdView();
    const wxRect r = ads->GetScreenRect();
    auto shot = [&] { return ScreenPixels(ads); };
    // The page is on the screen once its gradient starts at the left edge; WebKit paints it a
    // while after the load, in a process of its own.
    auto shows_the_page = [&](const std::string& rgb) {
        if (rgb.size() != size_t(r.width) * size_t(r.height) * 3) return false;
        const size_t at = size_t(r.height / 2) * size_t(r.width) * 3;
        const int expected[] = {0x20, 0x40, 0x60};
        for (int c = 0; c < 3; ++c)
            if (std::abs(static_cast<unsigned char>(rgb[at + c]) - expected[c]) > 8) return false;
        return true;
    };
    std::string before;
    ASSERT_TRUE(PumpUntil([&] {
        const std::string now = shot();
        const bool steady = shows_the_page(now) && now == before;
        before = now;
        return steady;
    }, 20s)) << "the page never settled";

    struct Cover {
        int x, y, w, h;  // relative to the view
    } covers[] = {{r.width / 3, r.height / 2, r.width, r.height}, {-40, -20, r.width / 2, r.height / 2 + 20},
                  {0, r.height - 20, r.width, 60}};
    for (const Cover& c : covers) {
        SCOPED_TRACE(c.x);
        bxp_test::child_process cover;
        ASSERT_TRUE(cover.start({"xmessage", "-xrm", "*overrideRedirect: true", "-geometry",
                                 std::to_string(c.w) + "x" + std::to_string(c.h) + "+" + std::to_string(r.x + c.x) +
                                     "+" + std::to_string(r.y + c.y),
                                 "covering"}));
        ASSERT_TRUE(PumpUntil([&] { return shot() != before; }, 5s)) << "the window never covered the view";
        cover.stop();
        EXPECT_TRUE(PumpUntil([&] { return shot() == before; }, 5s)) << "the view stayed garbled";
    }
}

}  // namespace

namespace {

// Sees the paint events of one window and the size events of it and its children.
class PageEvents : public wxEventFilter {
public:
    explicit PageEvents(wxWindow* page) : page_(page) { wxEvtHandler::AddFilter(this); }
    ~PageEvents() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& e) override {
        auto* w = dynamic_cast<wxWindow*>(e.GetEventObject());
        if (e.GetEventType() == wxEVT_PAINT && w == page_) ++paints;
        if (e.GetEventType() == wxEVT_SIZE && w && (w == page_ || w->GetParent() == page_)) ++sizes;
        return Event_Skip;
    }
    int paints = 0, sizes = 0;

private:
    wxWindow* page_;
};

}  // namespace

// The dial page repaints twice a second without laying anything out, and what it shows stays
// what its logic last told it: each change shows at once and no repaint draws over it; the page
// drawn anew from scratch looks the same.
TEST_F(FrameTest, TheDialPageShowsItsStateThroughItsRepaints) {
    BXPhone_Main* page = frame_->DialPage();
    page->HangupButton()->SetFocus();
    Pump(300ms);
    {
        PageEvents events(page);
        Pump(1300ms);
        EXPECT_GE(events.paints, 2) << "the page repaints every 500 ms";
        EXPECT_EQ(events.sizes, 0) << "a repaint lays nothing out";
    }

    const struct {
        const char* what;
        wxWindow* control;
        std::function<void()> change;
    } changes[] = {
        {"number", page->NumberField(), [&] { for (char c : std::string("13800000002")) page->Logic().on_key(c); }},
        {"call timer", page->StatusLine(),
         [&] {
             page->set_call_status(
                 core::fill_text(core::page_text(core::PageText::Established, lang), {L"00:01:05"}));
         }},
        {"call status", page->StatusLine(),
         [&] { page->set_call_status(core::page_text(core::PageText::StateConfirmed, lang)); }},
        {"rate", page->RateLine(), [&] { page->set_rate_line(L"0.12/min"); }},
        {"caller", page->CallerLine(), [&] { page->set_caller_line(L"8613800000009 Missed"); }},
        {"hangup enabled", page->HangupButton(), [&] { page->HangupButton()->Disable(); }},
    };
    std::map<wxWindow*, std::string> shown;  // what each control shows after its last change
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const std::string before = ScreenPixels(c.control);
        ASSERT_FALSE(before.empty());
        c.change();
        ASSERT_TRUE(PumpUntil([&] { return ScreenPixels(c.control) != before; }, 5s)) << "the change never showed";
        Pump(200ms);
        shown[c.control] = ScreenPixels(c.control);
        Pump(1100ms);
        EXPECT_EQ(ScreenPixels(c.control), shown[c.control]) << "a repaint drew over the change";
    }

    // Drawn anew from scratch, the controls look as the repaints left them.
    page->Hide();
    Pump(200ms);
    page->Show();
    for (const auto& entry : shown) {
        wxWindow* control = entry.first;
        const std::string& pixels = entry.second;
        EXPECT_TRUE(PumpUntil([&] { return ScreenPixels(control) == pixels; }, 5s))
            << "control " << control->GetId() << " drawn anew differs from the repainted one";
    }
}

// The advertisement and the message page (shown by the hidden button's command) run in one web
// process.
TEST_F(FrameTest, TheWebViewsOfTheWindowShareOneWebProcess) {
    auto web_processes = [] { return bxp_test::processes_named_below(getpid(), "WebKitWebProces"); };
    std::ofstream(dir_.file("message.html")) << "<!DOCTYPE html><p>messages</p>";
    auto* message = static_cast<CBX_Web*>(frame_->PageWindow(core::Page::Message));
    bool loaded = false;
    message->Bind(EVT_WEB_LOADED, [&](wxCommandEvent& e) {
        loaded = true;
        e.Skip();
    });
    frame_->Logic().on_command(IDC_MAIN_OTHER);
    ASSERT_TRUE(PumpUntil([&] { return loaded; }, 10s));
    EXPECT_TRUE(message->IsShown());
    EXPECT_EQ(message->CurrentUrl(), CBX_Web::ToUrl(dir_.file("message.html")));
    EXPECT_FALSE(frame_->AdView()->CurrentUrl().empty());
    EXPECT_EQ(CBX_Web::LiveViews(), 2);
    EXPECT_TRUE(PumpUntil([&] { return web_processes() == 1; })) << web_processes() << " web processes";
}
