#include "core/main_window.h"

#include "app/account_number.h"
#include "app/config_db.h"
#include "app/deployment.h"
#include "app/records.h"
#include "app/text.h"
#include "core/page_texts.h"
#include "core/portal_login.h"
#include "core/program_end.h"
#include "core/registration.h"
#include "core/save_notice.h"
#include "core/texts.h"
#include "webclient/portal.h"
#include "webclient/reply.h"

namespace core {
namespace {

constexpr size_t kAccountLineMax = 127;
constexpr const wchar_t* kAboutNotice = L"Internet telephony for BRELLIX subscribers.";

std::wstring without_trailing_cr(std::wstring text) {
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    return text;
}

}  // namespace

std::wstring account_line(int language, bool* online) {
    const int32_t slot = default_acc;
    if (slot < 0 || slot >= ACC_COUNT) {
        if (online) *online = false;
        return L"N/A";
    }
    const AccountRecord& account = acc_table[slot];
    const std::wstring number = AnsiToWide(WithoutCountryPrefix(account.reg_user));
    const std::wstring& label = localized(Text::AccountLabel, language);
    std::wstring line = account.is_online ? fill_text(L"%s: %s", {label, number})
                                          : fill_text(L"%s: %s, %s", {label, number, account.status_text});
    if (line.size() > kAccountLineMax) line.resize(kAccountLineMax);
    if (online) *online = account.is_online != 0;
    return line;
}

std::wstring about_text(int language) {
    return fill_text(L"%s V%s\n%s", {localized(Text::ProductName, language), AnsiToWide(kBuiltInVersion), kAboutNotice});
}

MenuLabels menu_labels(int language) {
    return {page_text(PageText::MenuConfigure, language), page_text(PageText::MenuAbout, language),
            page_text(PageText::MenuHelp, language), page_text(PageText::MenuRestart, language),
            page_text(PageText::MenuExit, language)};
}

std::string portal_home_url() { return deployment().portal_url; }

std::string portal_login_url() { return deployment().portal_url + "toLogin.action"; }

std::string pay_center_url() {
    return deployment().portal_url + "toPayCenter.action?phoneNumber=" + UrlEncode(acc_table[0].reg_user);
}

MainWindow::MainWindow(MainView& view, DialPage& dial_page)
    : view_(view), dial_(dial_page), ui_(*this) {
    // The dial page's popup forwards through the window.
    set_command_range(kRecentNumberCommands, [this](int command) { dial_.on_recent_number_picked(command); });
    dial_.set_call_ended([this] {
        balance_timer_.start(std::chrono::milliseconds(kBalanceAfterCallMs), false, [this] { refresh_balance(false); });
    });
    // Whoever calls must be seen, and Dial must be there to answer.
    dial_.set_call_incoming([this] {
        if (current_ == Page::Dial) return;
        view_.check_page_radio(Page::Dial);
        show_page(Page::Dial);
    });
}

MainWindow::~MainWindow() {
    ui_.revoke();
    dial_.set_call_ended({});
    dial_.set_call_incoming({});
    // The timers stop themselves as they go.
}

void MainWindow::init() {
    view_.set_title(page_text(PageText::WindowTitle, lang));
    view_.set_menu_link(page_text(PageText::MenuLink, lang));
    restart_ = false;
    current_ = Page::Dial;
    refresh_account_line();
    account_timer_.start(std::chrono::milliseconds(kAccountTimerMs), true, [this] { refresh_account_line(); });
    refresh_balance(true);
    config_open_ = false;
}

void MainWindow::refresh_account_line() {
    mark_expired_registrations();
    bool online = false;
    view_.set_account_line(account_line(lang, &online));
    dial_.show_registration(online);
}

void MainWindow::refresh_balance(bool at_start) {
    // Without a default account nothing is asked and the line keeps its text.
    const bool has_account = default_acc >= 0 && default_acc < ACC_COUNT;
    const int language = lang;
    // The account as it is now: the settings may change the records while the request runs.
    const PortalLogin login = default_portal_login();
    requests_.run([at_start, has_account, language, login, window = ui_.handle()] {
        std::wstring line;
        const bool ok =
            at_start ? QueryBalance(login, language, &line) : RefreshBalanceAfterCall(login, language, &line);
        if (!ok && at_start) line = fill_text(page_text(PageText::BalanceFormat, language), {L"N/A"});
        if (!ok && !at_start && !has_account) return;
        line = without_trailing_cr(line);
        window.post([line](MainWindow& w) { w.view_.set_balance_line(line); });
    });
}

void MainWindow::set_command_range(CommandRange range, std::function<void(int)> handler) {
    for (auto& [known, taker] : ranges_) {
        if (known.first == range.first && known.last == range.last) {
            taker = std::move(handler);
            return;
        }
    }
    ranges_.emplace_back(range, std::move(handler));
}

void MainWindow::set_history_reload(std::function<void()> reload) { history_reload_ = std::move(reload); }

void MainWindow::set_close_step(std::function<void()> step) { close_step_ = std::move(step); }

void MainWindow::show_page(Page page) {
    if (page == Page::History && history_reload_) history_reload_();
    if (page == Page::Message) {
        view_.show_message_file(std::string(app_dir) + "message.html");
        view_.hide_page_radios();
    }
    view_.switch_page(current_, page);
    current_ = page;
}

void MainWindow::dial_from_page(const std::wstring& number) {
    if (dial_.dial_number(number)) view_.check_page_radio(Page::Dial);
    show_page(Page::Dial);
}

void MainWindow::on_configure() {
    if (!config_open_) {
        config_open_ = true;
        view_.run_settings();
        config_open_ = false;
    }
    if (system_settings.snd_rx_level != 0 || system_settings.snd_tx_level != 0)
        dial_.show_levels(system_settings.snd_rx_level, system_settings.snd_tx_level);
}

bool MainWindow::on_command(int command) {
    switch (command) {
    case CMD_SHOW_DIAL:
    case CMD_RADIO_DIAL: show_page(Page::Dial); return true;
    case CMD_SHOW_ADDRESS_BOOK:
    case CMD_RADIO_ADDRESS_BOOK: show_page(Page::AddressBook); return true;
    case CMD_RADIO_HISTORY:
    case CMD_SHOW_HISTORY_BUTTON: show_page(Page::History); return true;
    case CMD_SHOW_CALLBACK: show_page(Page::Callback); return true;
    case CMD_SHOW_MESSAGE: show_page(Page::Message); return true;
    case CMD_CONFIGURE:
    case CMD_CONFIG_BUTTON: on_configure(); return true;
    case CMD_ABOUT: show_info(about_text(lang)); return true;
    case CMD_HELP: show_info(page_text(PageText::HelpText, lang)); return true;
    case CMD_QUIT:
        restart_ = false;
        view_.request_close();
        return true;
    case CMD_RESTART:
        restart_ = true;
        view_.request_close();
        return true;
    case CMD_MENU_LINK: view_.popup_menu(menu_labels(lang)); return true;
    case CMD_PORTAL: view_.open_url(portal_home_url()); return true;
    case CMD_PORTAL_LOGIN: view_.open_url(portal_login_url()); return true;
    case CMD_PAY_CENTER: view_.open_url(pay_center_url()); return true;
    default: break;
    }
    for (const auto& [range, handler] : ranges_) {
        if (range.contains(command) && handler) {
            handler(command);
            return true;
        }
    }
    return false;
}

bool MainWindow::on_close() {
    if (closed_) return true;
    if (!ask_question(page_text(PageText::ExitQuestion, lang))) return false;
    close_now();
    return true;
}

void MainWindow::end_now() {
    if (closed_) return;
    restart_ = false;
    close_now();
}

void MainWindow::close_now() {
    closed_ = true;
    // A balance request still waiting for the service ends now: the program ends at once.
    requests_.cancel();
    account_timer_.stop();
    balance_timer_.stop();
    view_.remove_tray_icon();
    report_save(SaveAccounts());
    if (close_step_) close_step_();
    dial_.close();
    end_program();
    if (restart_) view_.start_new_instance();
}

}  // namespace core
