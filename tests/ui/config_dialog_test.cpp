// The settings dialog under Xvfb: real clicks and keys, the real stack on ALSA null PCMs, the real
// database file, and Configure from the main window. One test case per process.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <clocale>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "alsa_null.h"
#include "audio_check.h"
#include "app/config_db.h"
#include "app/records.h"
#include "app/text.h"
#include "core/config_dialog.h"
#include "core/main_window.h"
#include "core/ui_port.h"
#include "core_fixture.h"
#include "sipua/sipua.h"
#include "temp_dir.h"
#include "ui/config_acnt_window.h"
#include "ui/config_adv_window.h"
#include "ui/config_dialog_window.h"
#include "ui/config_hw_window.h"
#include "ui/dial_window.h"
#include "ui/frame_window.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/tab_strip.h"
#include "ui/ui_port_wx.h"
#include "config_fixture.h"
#include "wx_env.h"

using namespace uitest;

namespace {

TEST_F(ConfigDialogTest, TabsShowTheirPagesOneAtATimeInThePageRectangle) {
    bx_config_main* dialog = Open();
    const wxSize client = dialog->GetClientSize();
    EXPECT_EQ(client, dialog->ConvertDialogToPixels(wxSize(334, 189)));
    EXPECT_EQ(dialog->PageRect(), wxRect(20, 45, client.x - 50, client.y - 95));
    for (ConfigTab t : kTabs) EXPECT_EQ(dialog->Page(t)->GetRect(), dialog->PageRect()) << int(t);
    TabStrip* tabs = dialog->Tabs();
    ASSERT_EQ(tabs->GetItemCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tabs->GetItemRect(i).GetSize(), wxSize(100, 27));
    EXPECT_EQ(tabs->GetItemText(0), "Account");
    EXPECT_EQ(tabs->GetItemText(1), "Hardware");
    EXPECT_EQ(tabs->GetItemText(2), "Advance");
    EXPECT_LE(tabs->GetRect().GetBottom(), dialog->PageRect().GetTop()) << "the tabs stand above the pages";
    EXPECT_EQ(tabs->GetSelection(), 0);
    EXPECT_TRUE(dialog->AccountPage()->IsShown());
    EXPECT_EQ(ShownPages(dialog), 1);
    // The about page is the dialog's, but never made: no window, no tab.
    EXPECT_EQ(dialog->AboutPage().GetHandle(), nullptr);
    EXPECT_EQ(dialog->FindWindow(IDD_CONFIG_ABOUT), nullptr);

    // Clicks on the tabs, and Left/Right on the focused tab strip.
    const struct {
        std::function<void()> act;
        ConfigTab shown;
    } steps[] = {
        {[&] { ClickTab(dialog, 1); }, ConfigTab::Hardware},
        {[&] { ClickTab(dialog, 0); }, ConfigTab::Account},
        {[&] { ClickTab(dialog, 0); }, ConfigTab::Account},
        {[&] { ClickTab(dialog, 2); }, ConfigTab::Advanced},
        {[&] { Key(WXK_LEFT); }, ConfigTab::Hardware},
        {[&] { Key(WXK_RIGHT); }, ConfigTab::Advanced},
        {[&] { Key(WXK_RIGHT); }, ConfigTab::Account},
    };
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(step++);
        s.act();
        ASSERT_TRUE(PumpUntil([&] { return dialog->Page(s.shown)->IsShown(); }, 3s));
        EXPECT_EQ(ShownPages(dialog), 1) << "never two pages";
        EXPECT_EQ(dialog->Logic().current(), s.shown);
        EXPECT_EQ(tabs->GetSelection(), int(s.shown));
    }
}

// Made, the about page shows the About text in the program's language.
TEST_F(ConfigDialogTest, TheAboutPageWhenMadeShowsTheAboutText) {
    bx_config_main* dialog = Open();
    for (int language : {0, 3}) {
        lang = language;
        bx_config_about about;
        ASSERT_TRUE(about.Create(dialog));
        auto* text = dynamic_cast<wxStaticText*>(about.FindWindow(IDC_ABOUT_TEXT));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetLabel().ToStdWstring(), core::about_text(language));
    }
    lang = 0;
}

TEST_F(ConfigDialogTest, CloseBoxSavesTheAccountsAndStopsTheLoopBack) {
    remember_pwd = 0;
    bx_config_main* dialog = Open();
    ClickTab(dialog, 1);
    SkinButton* test = dialog->HardwarePage()->TestButton();
    EXPECT_EQ(test->GetLabel(), "&Test Hardware");
    Click(test, wxPoint(test->GetSize().x / 2, test->GetSize().y / 2));
    ASSERT_TRUE(PumpUntil([&] { return test->GetLabel() == "&Stop Test"; }, 3s));
    EXPECT_TRUE(slot0_looped_back());
    // Alt and the marked letter press it too.
    wxUIActionSimulator().Char('s', wxMOD_ALT);
    ASSERT_TRUE(PumpUntil([&] { return test->GetLabel() == "&Test Hardware"; }, 3s));
    EXPECT_FALSE(slot0_looped_back());
    wxUIActionSimulator().Char('t', wxMOD_ALT);
    ASSERT_TRUE(PumpUntil([&] { return test->GetLabel() == "&Stop Test"; }, 3s));
    EXPECT_TRUE(slot0_looped_back());
    EXPECT_EQ(dir_.query("select count(*) from account"), "0");

    dialog->Close();
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsShown(); }, 3s));
    ASSERT_TRUE(dialog->AccountsSaved().has_value());
    EXPECT_TRUE(*dialog->AccountsSaved());
    EXPECT_EQ(AccountRows(), registrar_ + "|8613800000001|") << "no password while it is not remembered";
    EXPECT_STREQ(acc_table[0].reg_pwd, "secret");
    EXPECT_FALSE(slot0_looped_back());
}

TEST_F(ConfigDialogTest, EscAndEnterEndWithoutTheSaveButStopTheLoopBack) {
    ASSERT_TRUE(SaveAccounts());
    const std::string before = AccountRows();
    const struct {
        int key;
        int code;
    } cases[] = {{WXK_ESCAPE, wxID_CANCEL}, {WXK_RETURN, wxID_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        CopyText(acc_table[0].reg_pwd, "changed");
        bx_config_main* dialog = Open();
        ClickTab(dialog, 1);
        SkinButton* test = dialog->HardwarePage()->TestButton();
        test->SetFocus();
        Pump(50ms);
        Key(WXK_RETURN);  // Enter on a push button presses it
        ASSERT_TRUE(PumpUntil([&] { return test->GetLabel() == "&Stop Test"; }, 3s));
        EXPECT_TRUE(dialog->IsShown());
        EXPECT_TRUE(slot0_looped_back());

        dialog->HardwarePage()->Slider(core::LevelSlider::Speaker)->SetFocus();
        Pump(50ms);
        Key(c.key);
        ASSERT_TRUE(PumpUntil([&] { return !dialog->IsShown(); }, 3s));
        EXPECT_EQ(dialog->GetReturnCode(), c.code);
        EXPECT_FALSE(dialog->AccountsSaved().has_value());
        EXPECT_EQ(AccountRows(), before);
        EXPECT_FALSE(slot0_looped_back());
        dialog->Destroy();
        Pump(50ms);
    }
}

TEST_F(ConfigDialogTest, HardwareTabListsTheDevicesAndDrivesSlot0) {
    ASSERT_EQ(sipua::set_snd_dev(1, 0), sipua::SUCCESS);
    bx_config_main* dialog = Open();
    ClickTab(dialog, 1);
    bx_config_hw* hw = dialog->HardwarePage();
    wxChoice* mic = hw->List(core::DeviceList::Microphone);
    wxChoice* speaker = hw->List(core::DeviceList::Speaker);
    ASSERT_EQ(mic->GetCount(), 2u);
    ASSERT_EQ(speaker->GetCount(), 2u);
    EXPECT_EQ(mic->GetSelection(), 1);
    EXPECT_EQ(speaker->GetSelection(), 0);
    EXPECT_EQ(mic->GetString(0), speaker->GetString(0));
    EXPECT_EQ(hw->Slider(core::LevelSlider::Microphone)->GetValue(), 12);
    EXPECT_EQ(hw->Slider(core::LevelSlider::Speaker)->GetValue(), 30);
    EXPECT_EQ(hw->Meter(core::DeviceList::Speaker)->GetRange(), 100);

    // A choice in the speaker list, as the list reports it.
    speaker->SetSelection(1);
    wxCommandEvent chosen(wxEVT_CHOICE, speaker->GetId());
    chosen.SetInt(1);
    chosen.SetEventObject(speaker);
    speaker->ProcessWindowEvent(chosen);
    EXPECT_EQ(system_settings.microphone_dev, 1);
    EXPECT_EQ(system_settings.speaker_dev, 1);
    int capture = -5, playback = -5;
    ASSERT_EQ(sipua::get_snd_dev(&capture, &playback), sipua::SUCCESS);
    EXPECT_EQ(playback, 1);

    // Keys on the focused speaker slider move it; the level follows.
    wxSlider* level = hw->Slider(core::LevelSlider::Speaker);
    level->SetFocus();
    Pump(50ms);
    Key(WXK_RIGHT);
    ASSERT_TRUE(PumpUntil([&] { return level->GetValue() != 30; }, 3s));
    EXPECT_EQ(system_settings.snd_tx_level, level->GetValue());
    EXPECT_EQ(system_settings.snd_rx_level, 12);

    // A tone playing into slot 0 moves the speaker meter.
    const std::string tone = dir_.file("tone.wav");
    ASSERT_TRUE(bxp_test::write_tone(tone, 16000, 2.0, 1, 1000, 20));
    sipua::player_id player = sipua::INVALID_ID;
    ASSERT_EQ(sipua::player_create(tone, 0, &player), sipua::SUCCESS);
    ASSERT_EQ(sipua::conf_connect(sipua::player_get_conf_port(player), 0), sipua::SUCCESS);
    wxGauge* meter = hw->Meter(core::DeviceList::Speaker);
    EXPECT_TRUE(PumpUntil([&] { return meter->GetValue() > 0; }, 5s));
    sipua::player_destroy(player);
    EXPECT_TRUE(PumpUntil([&] { return meter->GetValue() == 0; }, 5s));
}

TEST_F(ConfigDialogTest, AdvancedTabReordersAndApplies) {
    bx_config_main* dialog = Open();
    ClickTab(dialog, 2);
    bx_config_adv* adv = dialog->AdvancedPage();
    wxListBox* list = adv->CodecList();
    auto names = [&] {
        std::vector<std::string> out;
        for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(list->GetString(i).ToStdString());
        return out;
    };
    ASSERT_EQ(names(), (std::vector<std::string>{"G729", "iLBC", "G723.1", "PCMA", "PCMU"}));
    auto press = [&](int id) {
        SkinButton* b = adv->Button(id);
        Click(b, wxPoint(b->GetSize().x / 2, b->GetSize().y / 2));
    };

    // PCMU chosen with a click on the list and End; up twice with "+", "-" once: one place up.
    Click(list, wxPoint(20, 8));
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelection() == 0; }, 3s)) << list->GetSelection();
    Key(WXK_END);
    ASSERT_TRUE(PumpUntil([&] { return list->GetSelection() == 4; }, 3s)) << list->GetSelection();
    press(IDC_ADV_CODEC_UP);
    press(IDC_ADV_CODEC_UP);
    press(IDC_ADV_CODEC_DOWN);
    EXPECT_EQ(names(), (std::vector<std::string>{"G729", "iLBC", "G723.1", "PCMU", "PCMA"}));
    EXPECT_EQ(list->GetSelection(), 3);
    EXPECT_STREQ(codec_list[3].value, "PCMA") << "nothing applies before Apply";
    press(IDC_ADV_APPLY);
    EXPECT_STREQ(codec_list[3].value, "PCMU");
    std::vector<sipua::codec_info> codecs;
    ASSERT_EQ(sipua::enum_codecs(&codecs), sipua::SUCCESS);
    int pcmu = -1, pcma = -1;
    for (const auto& c : codecs) {
        if (c.codec_id.rfind("PCMU/", 0) == 0) pcmu = c.priority;
        if (c.codec_id.rfind("PCMA/", 0) == 0) pcma = c.priority;
    }
    EXPECT_EQ(pcmu, 252);
    EXPECT_EQ(pcma, 251);
    press(IDC_ADV_RESET);
    EXPECT_EQ(names(), (std::vector<std::string>{"G729", "iLBC", "G723.1", "PCMA", "PCMU"}));
    EXPECT_EQ(list->GetSelection(), wxNOT_FOUND);

}

TEST_F(ConfigDialogTest, TextsInJapanese) {
    lang = 3;
    bx_config_main* dialog = Open();
    EXPECT_EQ(dialog->Tabs()->GetItemText(0), L"アカウントの設定");
    EXPECT_EQ(dialog->Tabs()->GetItemText(1), L"ハードウェア");
    EXPECT_EQ(dialog->Tabs()->GetItemText(2), L"高度な");
    bx_config_hw* hw = dialog->HardwarePage();
    EXPECT_EQ(hw->TestButton()->GetLabel(), L"試験装置(&T)");
    EXPECT_EQ(static_cast<wxStaticText*>(hw->FindWindow(IDC_HW_MIC_LABEL))->GetLabel(), L"マイク装置");
    EXPECT_EQ(static_cast<wxStaticText*>(hw->FindWindow(IDC_HW_SPEAKER_LABEL))->GetLabel(), L"スピーカ装置");
    hw->Logic().on_test_hardware();
    EXPECT_EQ(hw->TestButton()->GetLabel(), L"テストを停止します。(&S)");
    // The longer text still fits its button.
    EXPECT_GE(hw->TestButton()->GetSize().x,
              hw->TestButton()->GetTextExtent(L"テストを停止します。(S)").x + hw->TestButton()->GetSize().y);
    bx_config_adv* adv = dialog->AdvancedPage();
    SkinButton* apply = adv->Button(IDC_ADV_APPLY);
    EXPECT_EQ(apply->GetLabel(), L"アプリケーション(&A)");
    EXPECT_GE(apply->GetSize().x, apply->GetTextExtent(L"アプリケーション(A)").x + apply->GetSize().y);
    EXPECT_EQ(static_cast<wxStaticText*>(adv->FindWindow(IDC_ADV_CODEC_LABEL))->GetLabel(),
              L"メディアは、優先順位をエンコード");
    EXPECT_EQ(static_cast<wxStaticText*>(adv->FindWindow(IDC_ADV_PATH_LABEL))->GetLabel(),
              L"オーディオファイルのディレクトリ");
    // Every control that shows lies inside its page.
    for (ConfigTab t : kTabs) {
        wxWindow* page = dialog->Page(t);
        for (wxWindow* child : page->GetChildren()) {
            if (!child->IsShown()) continue;
            EXPECT_TRUE(wxRect(page->GetClientSize()).Contains(child->GetRect())) << child->GetId();
        }
    }
}

// The main window's Configure: one dialog at a time, modal, and the dial page's sliders after it.
class ConfigureTest : public ConfigDialogTest {
protected:
    void SetUp() override {
        ConfigDialogTest::SetUp();
        frame_ = new bx_frame;
        frame_->OnInitDialog();
        frame_->Show();
        Pump(100ms);
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        frame_ = nullptr;
        Pump(50ms);
        ConfigDialogTest::TearDown();
    }
    bx_frame* frame_ = nullptr;
};

TEST_F(ConfigureTest, OpensOneDialogAndTheSlidersFollowNonZeroLevels) {
    wxSlider* mic = frame_->DialPage()->MicSlider();
    wxSlider* speaker = frame_->DialPage()->SpeakerSlider();
    WithModalSettings([&] { frame_->Logic().on_command(core::CMD_CONFIG_BUTTON); },
                      [&](bx_config_main& dialog) {
                          EXPECT_TRUE(frame_->Logic().config_open());
                          EXPECT_EQ(dialog.GetParent(), frame_);
                          EXPECT_TRUE(dialog.AccountPage()->IsShown());
                          // The command again (the notification-area menu): nothing opens.
                          frame_->Logic().on_command(core::CMD_CONFIGURE);
                          Pump(200ms);
                          EXPECT_EQ(SettingsDialogs().size(), 1u);
                          dialog.HardwarePage()->Logic().on_level_changed(core::LevelSlider::Microphone, 44);
                          dialog.HardwarePage()->Logic().on_level_changed(core::LevelSlider::Speaker, 66);
                          const wxRect r = dialog.GetScreenRect();
                          wxUIActionSimulator().MouseMove(r.x + r.width / 2, r.y + 5);
                          Pump(50ms);
                          // Keys in the dialog stay there: the dial page behind takes none.
                          Key('5');
                          EXPECT_TRUE(frame_->DialPage()->NumberField()->GetValue().empty());
                          Key(WXK_ESCAPE);
                          EXPECT_FALSE(dialog.IsModal()) << "Esc ends it";
                      });
    EXPECT_FALSE(frame_->Logic().config_open());
    EXPECT_EQ(mic->GetValue(), 44);
    EXPECT_EQ(speaker->GetValue(), 66);
    EXPECT_EQ(dir_.query("select count(*) from account"), "0") << "Esc saves nothing";

    // Levels of 0 and 0 leave the sliders; the close box saves the accounts.
    WithModalSettings([&] { frame_->Logic().on_command(core::CMD_CONFIGURE); },
                      [&](bx_config_main& dialog) {
                          system_settings.snd_rx_level = system_settings.snd_tx_level = 0;
                          dialog.Close();
                      });
    EXPECT_EQ(mic->GetValue(), 44);
    EXPECT_EQ(speaker->GetValue(), 66);
    EXPECT_EQ(dir_.query("select reg_pwd from account"), "secret");
}

}  // namespace
