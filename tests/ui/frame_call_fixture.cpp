#include "frame_call_fixture.h"

#include <sqlite3.h>

#include "app/records.h"
#include "app/text.h"
#include "core/call_state.h"
#include "core/error_exit.h"
#include "core/registration.h"
#include "core/startup.h"
#include "core/ui_port.h"
#include "sipua/sipua.h"
#include "ui/browser.h"
#include "ui/skin.h"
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

}  // namespace

void FrameCallTest::SetUp() {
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

void FrameCallTest::TearDown() {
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

void FrameCallTest::CallFromFar() {
    ASSERT_FALSE(far_->request("call sip:8613800000001@" + server_, "^call [0-9]+ 0").empty());
}
