#include "frame_fixture.h"

#include <sqlite3.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <clocale>

#include "app/config_db.h"
#include "app/deployment.h"
#include "app/process_locale.h"
#include "app/records.h"
#include "app/text.h"
#include "child_process.h"
#include "core/call_state.h"
#include "core/ui_port.h"
#include "sipua/sipua.h"
#include "sockets.h"
#include "ui/browser.h"
#include "ui/dial_window.h"
#include "ui/skin.h"
#include "wx_env.h"

using namespace coretest;
using namespace std::chrono_literals;

void FrameTest::SetUp() {
    SetProcessLocale();
    core::set_ui_port(&dispatcher_, &boxes_);
    SetBrowserOpener([this](const wxString& url) {
        opened_.push_back(url.ToStdString());
        return true;
    });
    AnsweredBoxes().clear();
    QuestionAnswer() = false;
    ASSERT_TRUE(InstallSkinSE(std::string(BXP_PROGRAM_DIR) + "/skin", "default", 0, 0));

    dir_.create_database();
    cfg_db = OpenDatabase(dir_.file("BXPcfgV2.dat"));
    ASSERT_NE(cfg_db, nullptr);
    CopyText(app_dir, dir_.path());
    dir_.write_deployment({{"portal_url", PortalUrl()}, {"web_port", std::to_string(bxp_test::free_tcp_port())}});
    std::string error;
    ASSERT_TRUE(LoadDeployment(dir_.path(), &error)) << error;
    LoadSystemSettings();
    system_settings.snd_tx_level = 30;
    system_settings.snd_rx_level = 12;
    lang = 0;

    ASSERT_TRUE(StartStack());
    sipua::set_null_snd_dev();

    // A registrar where nothing answers: a port of this test's own.
    acc_table[0] = TestAccount("127.0.0.1:" + std::to_string(bxp_test::free_udp_port()), "8613800000001", "pw");
    CopyWide(acc_table[0].status_text, L"Registering..");
    default_acc = 0;
    remember_pwd = 1;

    frame_ = new bx_frame;
    frame_->OnInitDialog();
    frame_->Show();
    frame_->Raise();
    Pump(100ms);
}

void FrameTest::TearDown() {
    if (frame_) frame_->Destroy();
    frame_ = nullptr;
    Pump(50ms);
    sipua::destroy();
    core::cur_call_id = -1;
    SetBrowserOpener({});
    bx_frame::SetRestartProgram("");
    core::set_ui_port(nullptr, nullptr);
    UnstallSkinSE();
    ResetProgramState();  // the database closed with the rest
}

sqlite3* FrameTest::OpenDatabase(const std::string& path) { return OpenConfigDb(path); }

std::string FrameTest::PortalUrl() { return "http://127.0.0.1:" + std::to_string(bxp_test::free_tcp_port()) + "/"; }

std::wstring FrameTest::Number() const { return frame_->DialPage()->NumberField()->GetValue().ToStdWstring(); }

std::string FrameTest::WindowId() const {
    std::string id = bxp_test::shell_output("xdotool search --name 'BRELLIX Zozodevi' | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

void FrameTest::ReopenIn(int language) {
    frame_->Destroy();
    Pump(50ms);
    lang = language;
    frame_ = new bx_frame;
    frame_->OnInitDialog();
    frame_->SetSize(frame_->GetMinSize());
    frame_->Show();
}

void FrameTest::Exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(cfg_db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
}

std::wstring FrameTest::Row(wxListCtrl* list, long row) {
    std::wstring line;
    for (int c = 0; c < list->GetColumnCount(); ++c) {
        if (c > 0) line += L'|';
        line += list->GetItemText(row, c).ToStdWstring();
    }
    return line;
}

wxPoint FrameTest::RowPoint(wxListCtrl* list, long row) {
    wxRect r;
    list->GetItemRect(row, r);
    return list->ClientToScreen(wxPoint(r.x + 20, r.y + r.height / 2));
}
