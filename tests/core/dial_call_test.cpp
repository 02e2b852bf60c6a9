// The dial page and the main window through whole calls: the program's real stack and database,
// the local service in the middle and a stack agent as the far side, all over real UDP.
#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "app/records.h"
#include "app/text.h"
#include "audio_check.h"
#include "core/call_state.h"
#include "dial_call_fixture.h"
#include "sipua/sipua.h"

namespace coretest {
namespace {

using namespace std::chrono_literals;

TEST_F(DialCallTest, OutgoingCallAnsweredTalkedAndHungUp) {
    auto far = join_agent(kFar);
    far->request("autoanswer 180", "^autoanswer");  // rings until the test answers
    ASSERT_TRUE(run_until([&] { return main_view.balance == L"Account Balance: 10.00"; })) << "balance at start";
    EXPECT_EQ(main_view.account, L"Account: 13800000001");
    EXPECT_FALSE(dial_view.reg_indicator) << "enabled only while the account is offline";

    for (char d : std::string(kFar.number)) page->on_key(d);
    EXPECT_EQ(dial_view.number_, L"8613800000002");
    EXPECT_TRUE(dial_view.dial_enabled);
    page->on_dial();
    EXPECT_GE(core::cur_call_id.load(), 0);
    EXPECT_EQ(dial_view.status, L"Ready to dial..");
    EXPECT_FALSE(dial_view.dial_enabled);
    EXPECT_TRUE(page->offer_pending());
    EXPECT_EQ(history_row(0), "8613800000002|1|0|0");

    ASSERT_FALSE(wait_line(*far, "^incoming ").empty()) << service->log();
    ASSERT_FALSE(wait_line(*far, "^state [0-9]+ 3 EARLY").empty());
    EXPECT_EQ(history_row(0), "8613800000002|1|0|0") << "not answered while it rings";
    EXPECT_EQ(far->request("answer 200", "^answer "), "answer 0");
    ASSERT_TRUE(run_until([&] { return dial_view.status.rfind(L"Established: ", 0) == 0; })) << dial_view.status;
    EXPECT_FALSE(dial_view.call_indicator);
    EXPECT_TRUE(page->call_timer_running());
    EXPECT_EQ(history_row(0), "8613800000002|1|0|1");
    // The rate of the login account: 10.00 at 0.12 a minute buys 83 minutes.
    ASSERT_TRUE(run_until([&] { return !dial_view.rate.empty(); }));
    EXPECT_EQ(dial_view.rate, L"Call Rate:0.12 yuan/min, Len:83 minutes");

    // The call's seconds count on (among the texts shown: the rate may have come later than that).
    const std::wstring two_seconds = L"Established: 00:00:02";
    ASSERT_TRUE(run_until([&] {
        return std::find(dial_view.statuses.begin(), dial_view.statuses.end(), two_seconds) != dial_view.statuses.end();
    }, 5s)) << dial_view.status;
    page->on_hangup();
    EXPECT_TRUE(dial_view.rate.empty());
    EXPECT_FALSE(page->offer_pending());
    ASSERT_TRUE(run_until([&] { return core::cur_call_id.load() == -1 && dial_view.number_.empty(); }));
    EXPECT_FALSE(wait_line(*far, "^state [0-9]+ 6 ").empty());
    EXPECT_TRUE(dial_view.status.empty());
    EXPECT_TRUE(dial_view.call_indicator);
    EXPECT_FALSE(page->call_timer_running());
    const std::string row = history_row(0);
    EXPECT_EQ(row.substr(0, 16), "8613800000002|1|");
    EXPECT_GE(std::stoi(row.substr(16)), 2) << row;
    EXPECT_EQ(row.substr(row.size() - 2), "|1");
    // The service charged the first minute; the line follows.
    ASSERT_TRUE(run_until([&] { return main_view.balance == L"Account Balance: 9.88"; })) << main_view.balance;
    EXPECT_EQ(service_balance(kMe), "0|9.88");
}

// A language chosen while the call rings is the one of every later text of the call: the
// states the stack's thread reports and the balance line the request thread reads after it.
TEST_F(DialCallTest, LanguageChosenWhileTheCallRingsIsTheOneOfItsLaterTexts) {
    auto far = join_agent(kFar);
    far->request("autoanswer 180", "^autoanswer");
    ASSERT_TRUE(run_until([&] { return main_view.balance == L"Account Balance: 10.00"; }));
    dial_view.number_ = L"8613800000002";
    page->on_dial();
    ASSERT_FALSE(wait_line(*far, "^state [0-9]+ 3 EARLY").empty()) << service->log();
    ASSERT_TRUE(run_until([&] { return dial_view.status == L"Ringing"; })) << dial_view.status;

    page->on_language_change(3);
    const size_t before = dial_view.statuses.size();
    EXPECT_EQ(far->request("answer 200", "^answer "), "answer 0");
    ASSERT_TRUE(run_until([&] { return dial_view.status.rfind(L"講演時間：", 0) == 0; })) << dial_view.status;
    for (size_t i = before; i < dial_view.statuses.size(); ++i) {
        SCOPED_TRACE(i);
        const std::wstring& status = dial_view.statuses[i];
        EXPECT_TRUE(status.rfind(L"講演時間：", 0) == 0 || status == L"電話：接続性") << WideToUtf8(status);
    }
    far->request("hangup", "^hangup");
    ASSERT_TRUE(run_until([&] { return core::cur_call_id.load() == -1; }));
    ASSERT_TRUE(run_until([&] { return main_view.balance == L"口座残高：9.88"; })) << WideToUtf8(main_view.balance);
}

// The balance asked as the main window opens goes with the account as it was then: a password
// the settings change meanwhile (on the user-interface thread) does not reach the request that
// is on its way on the request thread.
TEST_F(DialCallTest, TheBalanceIsAskedWithTheAccountAsItWasWhenAsked) {
    const std::string password = acc_table[0].reg_pwd;
    CopyText(acc_table[0].reg_pwd, "changed");
    ASSERT_TRUE(run_until([&] { return !main_view.balance.empty(); }));
    EXPECT_EQ(main_view.balance, L"Account Balance: 10.00");
    CopyText(acc_table[0].reg_pwd, password);
}

TEST_F(DialCallTest, IncomingCallRingsIsAnsweredRecordedAndEndedByTheFarSide) {
    auto far = join_agent(kFar);
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(bxp_test::write_tone(tone, 8000, 30));
    far->request("call " + uri_of(kMe), "^call ");

    ASSERT_TRUE(run_until([&] { return dial_view.caller == L"8613800000002 callin.."; })) << service->log();
    EXPECT_EQ(dial_view.number_, L"8613800000002");
    EXPECT_TRUE(dial_view.dial_enabled);
    EXPECT_GE(dial_view.shown, 1) << "the main window comes back for an incoming call";
    EXPECT_TRUE(run_until([] { return core::ring_player_id.load() != -1; })) << "the ring tone plays";
    EXPECT_FALSE(wait_line(*far, "^state [0-9]+ 3 EARLY 180").empty());
    EXPECT_EQ(history_row(0), "8613800000002|2|0|0");

    // Enter never answers; a recording started while it rings waits for the answer.
    EXPECT_TRUE(page->on_key_press({core::Key::Enter}));
    EXPECT_EQ(dial_view.caller, L"8613800000002 callin..");
    page->on_record();
    EXPECT_TRUE(page->recording());
    EXPECT_EQ(dial_view.record_notice, L"Recording...");
    EXPECT_TRUE(dial_view.record_swapped);
    EXPECT_FALSE(page->recorder().connected());

    page->on_dial();
    ASSERT_FALSE(wait_line(*far, "^state [0-9]+ 5 CONFIRMED").empty());
    ASSERT_TRUE(run_until([&] { return page->recorder().connected(); })) << "connected once answered";
    EXPECT_EQ(core::ring_player_id.load(), -1);
    EXPECT_TRUE(run_until([&] { return dial_view.caller.empty(); })) << "the incoming notice goes at the answer";
    EXPECT_EQ(history_row(0), "8613800000002|2|0|1");

    far->request("play " + tone, "^play");
    ui.run_for(2500ms);
    far->request("hangup", "^hangup");
    ASSERT_TRUE(run_until([&] { return core::cur_call_id.load() == -1 && !page->recording(); }));
    ASSERT_TRUE(run_until([&] { return dial_view.record_notice.empty(); }));
    EXPECT_FALSE(dial_view.record_swapped);
    EXPECT_TRUE(dial_view.caller.empty()) << "an answered call leaves no missed mark";
    const std::string row = history_row(0);
    EXPECT_EQ(row.substr(0, 16), "8613800000002|2|");
    EXPECT_GE(std::stoi(row.substr(16)), 2) << row;

    const std::string path = page->recorder().path();
    EXPECT_EQ(path.rfind(std::string(system_settings.rcd_path) + "/rcd_", 0), 0u) << path;
    const bxp_test::wav_data wav = bxp_test::read_wav(path);
    EXPECT_EQ(wav.channels, 1u);
    EXPECT_EQ(wav.rate, 16000u);
    ASSERT_GT(wav.samples.size(), 16000u * 2) << "at least two seconds";
    // The far side's tone is in the file (the local side is the null device: silence): a second
    // of it at least. Where it sits depends on how late the media started and how late the
    // recording stopped after the far side hung up, which a loaded machine moves.
    double best = 0;
    for (size_t at = 0; at + 16000 <= wav.samples.size(); at += 4000)
        best = std::max(best, bxp_test::tone_share(wav.samples.data() + at, 16000, 16000, 1000));
    EXPECT_GT(best, 0.5);
}

TEST_F(DialCallTest, SecondCallDuringACallIsRefusedAsBusy) {
    auto far = join_agent(kFar);
    auto third = join_agent(kThird);
    far->request("autoanswer 200", "^autoanswer");
    dial_view.number_ = L"8613800000002";
    page->on_dial();
    ASSERT_TRUE(run_until([&] { return dial_view.status.rfind(L"Established", 0) == 0; })) << service->log();
    const int32_t first = core::cur_call_id.load();

    third->request("call " + uri_of(kMe), "^call ");
    EXPECT_FALSE(wait_line(*third, "^state [0-9]+ 6 DISCONNCTD 486").empty()) << service->log();
    ASSERT_TRUE(run_until([&] { return dial_view.caller == L" callin when busy.."; }));
    EXPECT_EQ(history_row(0), "8613800000003|2|0|0");
    EXPECT_EQ(core::cur_call_id.load(), first) << "the first call goes on";
    EXPECT_EQ(dial_view.number_, L"8613800000002");

    far->request("hangup", "^hangup");
    ASSERT_TRUE(run_until([&] { return core::cur_call_id.load() == -1 && dial_view.number_.empty(); }));
    EXPECT_EQ(dial_view.caller, L" Missed");
    EXPECT_EQ(history_row(1).substr(0, 16), "8613800000002|1|");
}

TEST_F(DialCallTest, CallerWhoGivesUpLeavesMissed) {
    auto far = join_agent(kFar);
    far->request("call " + uri_of(kMe), "^call ");
    ASSERT_TRUE(run_until([&] { return dial_view.caller == L"8613800000002 callin.."; }));
    ASSERT_FALSE(wait_line(*far, "^state [0-9]+ 3 EARLY 180").empty());
    far->request("hangup", "^hangup");
    ASSERT_TRUE(run_until([&] { return dial_view.caller == L"8613800000002 Missed"; })) << dial_view.caller;
    EXPECT_EQ(core::cur_call_id.load(), -1);
    EXPECT_EQ(core::ring_player_id.load(), -1);
    EXPECT_FALSE(dial_view.dial_enabled);
    EXPECT_EQ(history_row(0), "8613800000002|2|0|0");

    // A click on the caller line takes the number back.
    page->on_caller_label();
    EXPECT_EQ(dial_view.number_, L"8613800000002");
    EXPECT_TRUE(dial_view.dial_enabled);
    EXPECT_TRUE(dial_view.caller.empty());
}

TEST_F(DialCallTest, DigitsDuringACallGoToTheFarSideAsTelephoneEvents) {
    auto far = join_agent(kFar);
    far->request("autoanswer 200", "^autoanswer");
    dial_view.number_ = L"8613800000002";
    page->on_dial();
    ASSERT_TRUE(run_until([&] { return dial_view.status.rfind(L"Established", 0) == 0; }));
    ASSERT_FALSE(wait_line(*far, "^media [0-9]+ 1").empty());

    for (const core::KeyPress& k : {core::KeyPress{core::Key::Digit, '5'}, core::KeyPress{core::Key::Digit, '3', true},
                                    core::KeyPress{core::Key::PadDigit, '0'}}) {
        EXPECT_TRUE(page->on_key_press(k));
        ui.run_for(300ms);
    }
    EXPECT_EQ(dial_view.number_, L"8613800000002") << "the number field does not change during a call";
    // The far side reports each telephone event it receives.
    for (const char* digit : {"5", "#", "0"})
        EXPECT_FALSE(wait_line(*far, std::string("^dtmf [0-9]+ [") + digit + "]$").empty()) << digit;
    // Esc hangs up.
    EXPECT_TRUE(page->on_key_press({core::Key::Escape}));
    ASSERT_TRUE(run_until([&] { return core::cur_call_id.load() == -1; }));
}

TEST_F(DialCallTest, OfflineAccountOrEmptyNumberPlacesNoCall) {
    page->on_dial();
    EXPECT_EQ(core::cur_call_id.load(), -1);
    EXPECT_EQ(dir.query("select count(*) from history"), "0");
    acc_table[0].is_online = 0;
    dial_view.number_ = L"8613800000002";
    page->on_dial();
    EXPECT_EQ(core::cur_call_id.load(), -1);
    EXPECT_EQ(dir.query("select count(*) from history"), "0");
    // The account line follows within its refresh (a second, later on a loaded machine).
    EXPECT_TRUE(run_until([&] { return main_view.account.rfind(L"Account: 13800000001, ", 0) == 0; }, 5s))
        << "status text of an offline account: " << std::string(main_view.account.begin(), main_view.account.end());
    EXPECT_TRUE(dial_view.reg_indicator);
}

TEST_F(DialCallTest, NumberFieldWithoutACall) {
    // Each key sounds on the speaker: a new tone in the bridge, the previous one gone.
    page->on_key('5');
    const sipua::conf_port_id first_tone = page->key_tone_slot();
    ASSERT_NE(first_tone, sipua::INVALID_ID);
    ASSERT_TRUE(run_until([] {
        unsigned tx = 0, rx = 0;
        return sipua::conf_get_signal_level(0, &tx, &rx) == sipua::SUCCESS && tx > 0;
    })) << "no tone reached the speaker";
    const unsigned ports = sipua::conf_get_active_ports();
    page->on_key('6');
    EXPECT_NE(page->key_tone_slot(), sipua::INVALID_ID);
    EXPECT_EQ(sipua::conf_get_active_ports(), ports);
    page->on_hangup();
    EXPECT_EQ(page->key_tone_slot(), sipua::INVALID_ID);
    EXPECT_EQ(sipua::conf_get_active_ports(), ports - 1);

    // Thirty digits fit; the 31st empties the field.
    for (int i = 0; i < 30; ++i) page->on_key(char('0' + i % 10));
    EXPECT_EQ(dial_view.number_.size(), 30u);
    EXPECT_TRUE(dial_view.dial_enabled);
    EXPECT_TRUE(page->on_key_press({core::Key::Digit, '8', true}));
    EXPECT_TRUE(dial_view.number_.empty());
    EXPECT_FALSE(dial_view.dial_enabled);

    struct Step {
        core::KeyPress press;
        const wchar_t* number;
        bool handled;
    };
    const Step steps[] = {
        {{core::Key::Digit, '8', true}, L"*", true},
        {{core::Key::Digit, '3', true}, L"*#", true},
        {{core::Key::PadDigit, '7'}, L"*#7", true},
        {{core::Key::Other}, L"*#7", true},
        {{core::Key::Other, 0, false, true}, L"*#7", false},
        {{core::Key::Backspace}, L"*#", true},
        {{core::Key::Escape}, L"", true},
        {{core::Key::Backspace}, L"", true},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(page->on_key_press(s.press), s.handled);
        EXPECT_EQ(dial_view.number_, s.number);
        EXPECT_EQ(dial_view.dial_enabled, !dial_view.number_.empty());
    }
    EXPECT_EQ(core::cur_call_id.load(), -1);
}

TEST_F(DialCallTest, RecentNumbersComeFromTheNewestHistoryRows) {
    for (const char* n : {"111", "222", "8613800000002"}) {
        dial_view.number_ = AnsiToWide(n);
        page->on_dial();
        page->on_hangup();
        ASSERT_TRUE(run_until([&] { return core::cur_call_id.load() == -1; }));
    }
    page->on_recent_numbers();
    EXPECT_EQ(dial_view.recent, (std::vector<std::wstring>{L"8613800000002", L"222", L"111"}));
    page->on_recent_number_picked(3001);
    EXPECT_EQ(dial_view.number_, L"222");
    EXPECT_TRUE(dial_view.dial_enabled);
    page->on_recent_number_picked(3009);
    EXPECT_EQ(dial_view.number_, L"222") << "no such item";
}

TEST_F(DialCallTest, CloseSavesAndDestroysTheStack) {
    page->on_level_changed(core::DialPage::Slider::Speaker, 55);
    page->on_level_changed(core::DialPage::Slider::Microphone, 0);
    ui.answers = {false};
    EXPECT_FALSE(main_window->on_close());
    EXPECT_TRUE(sipua::is_created());
    EXPECT_FALSE(main_view.tray_removed);
    EXPECT_EQ(dir.query("select count(*) from account"), "0");

    remember_pwd = 1;
    main_window->set_restart(true);
    ui.answers = {true};
    EXPECT_TRUE(main_window->on_close());
    EXPECT_EQ(ui.boxes.back().text, L"Exit, Are you sure? \nNotice: You can Click Minimize to hide.");
    EXPECT_TRUE(main_view.tray_removed);
    EXPECT_EQ(main_view.new_instances, 1);
    EXPECT_FALSE(sipua::is_created());
    EXPECT_EQ(dir.query("select reg_srv||'|'||reg_user||'|'||reg_pwd||'|'||is_enable from account"),
              sip_server() + "|8613800000001|me-pw&1|1");
    EXPECT_EQ(dir.query("select snd_tx_level||'|'||snd_rx_level||'|'||first_run||'|'||lang from system"), "55|0|0|0");
    EXPECT_EQ(dir.query("select group_concat(name||'='||pri) from codec"), "PCMU=0");
}

class DialOfferTest : public DialCallTest {
protected:
    DialOfferTest() : DialCallTest(30) {}  // thirty seconds of the page's timers pass in one
};

TEST_F(DialOfferTest, NumberNotInTheAddressBookIsOfferedOnce) {
    auto far = join_agent(kFar);
    far->request("autoanswer 180", "^autoanswer");  // rings on
    std::vector<std::wstring> added;
    page->set_add_contact([&](const std::wstring& n) { added.push_back(n); });

    dial_view.number_ = L"8613800000002";
    ui.answers = {true};
    page->on_dial();
    ASSERT_TRUE(run_until([&] { return !ui.boxes.empty(); }, 5s));
    EXPECT_EQ(ui.boxes[0].text, L"Current dialed number not in address book, add it?");
    EXPECT_EQ(added, (std::vector<std::wstring>{L"8613800000002"}));
    ui.run_for(35s);
    EXPECT_EQ(ui.boxes.size(), 1u) << "once per call";
    page->on_hangup();
    ASSERT_TRUE(run_until([&] { return core::cur_call_id.load() == -1; }));

    // A number the address book holds is not offered.
    sqlite3_exec(cfg_db,
                 "insert into address(name,e164,nodeid,memo,addresstype,devicetype)"
                 "values('Far','8613800000002','2001','4','1','1')",
                 nullptr, nullptr, nullptr);
    dial_view.number_ = L"8613800000002";
    page->on_dial();
    ASSERT_GE(core::cur_call_id.load(), 0);
    ui.run_for(35s);
    EXPECT_EQ(ui.boxes.size(), 1u);
    page->on_hangup();
    ASSERT_TRUE(run_until([&] { return core::cur_call_id.load() == -1; }));
}

}  // namespace
}  // namespace coretest

namespace coretest {
namespace {

TEST_F(DialCallTest, ConfigureAndPages) {
    // One settings dialog at a time; the sliders follow non-zero levels afterwards.
    main_view.during_settings = [&] {
        EXPECT_TRUE(main_window->config_open());
        main_window->on_command(core::CMD_CONFIGURE);  // from the notification-area menu
        system_settings.snd_rx_level = 40;
        system_settings.snd_tx_level = 70;
    };
    main_window->on_command(core::CMD_CONFIG_BUTTON);
    EXPECT_EQ(main_view.settings_runs, 1);
    EXPECT_FALSE(main_window->config_open());
    EXPECT_EQ(dial_view.mic, 40);
    EXPECT_EQ(dial_view.speaker, 70);
    main_view.during_settings = [&] { system_settings.snd_rx_level = system_settings.snd_tx_level = 0; };
    main_window->on_command(core::CMD_CONFIGURE);
    EXPECT_EQ(dial_view.mic, 40) << "levels of 0 and 0 leave the sliders";

    int reloads = 0;
    main_window->set_history_reload([&] { ++reloads; });
    struct Step {
        int command;
        core::Page page;
    };
    const Step steps[] = {
        {core::CMD_SHOW_HISTORY_BUTTON, core::Page::History}, {core::CMD_RADIO_ADDRESS_BOOK, core::Page::AddressBook},
        {core::CMD_SHOW_CALLBACK, core::Page::Callback},      {core::CMD_RADIO_HISTORY, core::Page::History},
        {core::CMD_SHOW_MESSAGE, core::Page::Message},        {core::CMD_RADIO_DIAL, core::Page::Dial},
    };
    core::Page shown = core::Page::Dial;
    for (const Step& s : steps) {
        main_view.switches.clear();
        EXPECT_TRUE(main_window->on_command(s.command));
        ASSERT_EQ(main_view.switches.size(), 1u);
        EXPECT_EQ(main_view.switches[0].first, shown);
        EXPECT_EQ(main_view.switches[0].second, s.page);
        EXPECT_EQ(main_window->current_page(), s.page);
        shown = s.page;
    }
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(main_view.message_file, dir.file("message.html"));
    EXPECT_TRUE(main_view.radios_hidden);

    // The menu link opens the popup with the localized labels; Quit and Restart close.
    main_window->on_command(core::CMD_MENU_LINK);
    EXPECT_EQ(main_view.menu.exit, L"&Exit");
    main_window->on_command(core::CMD_RESTART);
    EXPECT_TRUE(main_window->restart());
    main_window->on_command(core::CMD_QUIT);
    EXPECT_FALSE(main_window->restart());
    EXPECT_EQ(main_view.close_requests, 2);
}


// A call sent straight to the program from an address that is not one of the service's
// servers is refused 403 by the stack: nothing rings, nothing is written to the history.
TEST_F(DialCallTest, DirectCallBypassingTheServiceIsRefused) {
    bxp_test::agent_process stranger("stranger");
    // It even knows the key, so it can read the program's framed answer.
    stranger.request("scramble 2 " + std::string(kMe.number) + " " + kMe.password, "^scramble");
    ASSERT_EQ(stranger.request("transport 0 127.0.0.2", "^transport ").rfind("transport 0 ", 0), 0u);
    ASSERT_EQ(stranger.request("rtp 0", "^rtp "), "rtp 0");
    ASSERT_FALSE(stranger.request("account sip:8613900000009@127.0.0.2", "^account ").empty());
    const std::string history_before = dir.query("select count(*) from history");
    stranger.send("call sip:" + std::string(kMe.number) + "@" + sipua::transport_local_address());
    EXPECT_FALSE(wait_line(stranger, "^state [0-9]+ 6 DISCONNCTD 403").empty());
    EXPECT_EQ(core::cur_call_id.load(), -1);
    EXPECT_TRUE(dial_view.caller.find(L"callin") == std::wstring::npos) << "the phone did not ring";
    EXPECT_EQ(dir.query("select count(*) from history"), history_before);

    // The same call through the service rings as usual.
    auto far = join_agent(kFar);
    far->request("call " + uri_of(kMe), "^call ");
    EXPECT_TRUE(run_until([&] { return dial_view.caller == L"8613800000002 callin.."; }));
}

}  // namespace
}  // namespace coretest
