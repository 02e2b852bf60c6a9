#include "core/login.h"

#include <chrono>
#include <string>

#include "app/account_number.h"
#include "app/deployment.h"
#include "app/records.h"
#include "app/text.h"
#include "core/program_end.h"
#include "core/registration.h"
#include "core/server_probe.h"
#include "core/startup.h"
#include "core/texts.h"
#include "core/timer_holder.h"
#include "core/ui_port.h"
#include "sipua/sipua.h"
#include "stack_protect/stack_protect.h"
#include "webclient/portal.h"

namespace core {

namespace {
constexpr int kLoginFieldBytes = 31;    // number and password as read from the window
constexpr int kLoginReplyFields = 7;    // status, unused, five servers
constexpr auto kDecisionPause = std::chrono::milliseconds(1000);
}  // namespace

struct Login::Impl {
    explicit Impl(LoginView& v)
        : view(v),
          probe(ProbeSetup{kProbeSendFailed, [this](int winner) { on_decided(winner); }}) {}

    void apply_login_texts() {
        view.apply_texts(login_texts(lang));
        view.focus_number();
    }

    // The server of place `winner` is chosen: "Server Detected!", then after a pause that
    // leaves the window responsive, the registration of slot 0 and the end of the window.
    void on_decided(int winner) {
        state = State::Decided;
        view.set_status(localized(Text::StatusDetected, lang));
        pause_timer.start(kDecisionPause, false, [this, winner] { finish(winner); });
    }

    void finish(int winner) {
        ServerProbe::restore_default_identity();
        AccountRecord& def = acc_table[default_acc >= 0 && default_acc < ACC_COUNT ? default_acc : 0];
        CopyText(cur_server_host, server_list[winner].host);
        CopyText(def.reg_srv, std::string(server_list[winner].host) + (system_settings.encrypt != 0 ? kScrambledPort : ""));
        AccountRecord& slot0 = acc_table[0];
        if (slot0.auth_user[0] != '\0') {
            // The account the subscriber logged in with is in use, also on an installation whose
            // table `account` was empty: Apply on the account tab (whose enable box is hidden)
            // must not take it out of the stack as a disabled account.
            slot0.is_enable = 1;
            slot0.acc_id = register_account(slot0, false);
            CopyWide(slot0.status_text, localized(Text::Registering, lang));
        }
        state = State::Done;
        view.end_ok();
    }

    void stop_timers() {
        probe.stop();
        pause_timer.stop();
    }

    LoginView& view;
    State state = State::Starting;
    ServerProbe probe;
    TimerHolder pause_timer;  // the pause between the server's choice and the registration
};

Login::Login(LoginView& view) : impl_(std::make_unique<Impl>(view)) {}

Login::~Login() { impl_->stop_timers(); }

Login::State Login::state() const { return impl_->state; }

StartupResult Login::start_up(const StartupOptions& options) {
    const StartupResult result = run_startup(impl_->view, options);
    // A window cancelled meanwhile stays so.
    if (impl_->state == State::Starting) impl_->state = result == StartupResult::Ready ? State::Ready : State::Disabled;
    return result;
}

void Login::on_language_change(int index) {
    if (index < 0) return;
    lang = index;
    impl_->apply_login_texts();
}

void Login::on_remember_password(bool checked) { remember_pwd = checked ? 1 : 0; }

void Login::on_register_user() { impl_->view.open_url(deployment().portal_url + "toRegist.action"); }

void Login::on_forgot_password() { impl_->view.open_url(deployment().portal_url + "forgetPassword.action"); }

void Login::on_login() {
    Impl& d = *impl_;
    if (d.state != State::Ready) return;  // no stack, or a login already under way

    std::string number = WideToAnsi(d.view.number());
    number.resize(FitAnsi(number, kLoginFieldBytes));
    std::string password = WideToAnsi(d.view.password());
    password.resize(FitAnsi(password, kLoginFieldBytes));
    const std::string account = WithCountryPrefix(number);

    system_settings.encrypt = stack_protect::MODE_ON;
    stack_protect::get_scramble_cfg().set_modes(stack_protect::MODE_ON);
    if (number.empty() || password.empty()) return;

    d.state = State::Checking;
    d.view.set_login_enabled(false);
    d.view.set_status(localized(Text::StatusLoggingIn, lang));

    ReplyField fields[kLoginReplyFields] = {};
    bool accepted = false;
    const bool waited =
        run_blocking([&] { accepted = QueryLoginServers(account.c_str(), password.c_str(), fields, kLoginReplyFields); });
    // The state first: the window may be cancelled while it paints the calls below.
    if (!waited) {  // the window is closing
        d.state = State::Ready;
        d.view.set_login_enabled(true);
        return;
    }
    if (!accepted) {
        d.state = State::Ready;
        d.view.set_status(localized(Text::StatusRefused, lang));
        d.view.set_login_enabled(true);
        return;
    }
    FillServersFromLoginReply(fields, kLoginReplyFields);

    d.state = State::Probing;
    d.view.set_status(localized(Text::StatusProbing, lang));
    d.probe.start();

    AccountRecord& slot0 = acc_table[0];
    CopyText(slot0.reg_user, account);
    CopyText(slot0.auth_user, account);
    CopyText(slot0.reg_pwd, password);
}

void Login::on_cancel() {
    impl_->stop_timers();
    impl_->state = State::Disabled;
    end_program(EndSaves::Nothing);
}

}  // namespace core
