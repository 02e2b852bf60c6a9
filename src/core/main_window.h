// The main window's logic: the account and balance lines, the page area, the popup menu's
// commands, the portal links, About and Help, and the close order (question, accounts saved,
// the dial page's shut-down, Restart).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/commands.h"
#include "core/dial_page.h"
#include "core/main_view.h"
#include "core/request_thread.h"
#include "core/timer_holder.h"
#include "core/ui_port.h"
#include "core/ui_post.h"

namespace core {

// The account line for the default account: "N/A" without one; "<label>: <number>" while it
// is online, "<label>: <number>, <status>" otherwise (number without its "86"; at most 127
// characters). `online` tells whether the account is online.
std::wstring account_line(int language, bool* online);

// The About box's text: "<product> V1.0.4\n<notice>".
std::wstring about_text(int language);

// Labels of the popup menu's items in language `language`.
MenuLabels menu_labels(int language);

// The portal's pages (deployment().portal_url): its home page, "toLogin.action", and
// "toPayCenter.action?phoneNumber=<slot 0's reg_user>" (URL-encoded).
std::string portal_home_url();
std::string portal_login_url();
std::string pay_center_url();

inline constexpr int kAccountTimerMs = 1000;
// The balance after a call is asked this long after the call's end: the stack reports the end
// as it sends its BYE, and the service charges the call when that BYE reaches it.
inline constexpr int kBalanceAfterCallMs = 1000;

class MainWindow {
public:
    MainWindow(MainView& view, DialPage& dial_page);
    ~MainWindow();  // stops timer 1, cancels a running balance request and waits for its end
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The initialisation after the window and its pages exist: texts, dial page shown, timer 1,
    // the balance request ("N/A" in the line when it fails).
    void init();

    // A command of the window, its buttons or its popup menus. Commands of the pages' popups
    // (the ranges above) go to their page. False for a command nobody takes.
    bool on_command(int command);

    // A page's handler for a range of forwarded commands (replaces an earlier one).
    void set_command_range(CommandRange range, std::function<void(int)> handler);
    // What reloads the history page before it is shown.
    void set_history_reload(std::function<void()> reload);
    // A step of the close that needs the database, the web session and the request threads
    // (the address book's final upload): it runs after the accounts are saved and before the
    // dial page shuts the stack down and cancels the requests.
    void set_close_step(std::function<void()> step);

    void show_page(Page page);
    Page current_page() const { return current_; }
    // The dial of the history page and the address book: while no call exists, `number` (when
    // not empty) is dialled through the dial page; in every case the dial page is shown.
    void dial_from_page(const std::wstring& number);

    // Timer 1: the account line (after the check for registrations that expired unrefreshed)
    // and the dial page's registration indicator.
    void refresh_account_line();
    // The balance request in the background; `at_start` writes "N/A" for a failure, after a
    // call the line shows what the request left (empty on failure).
    void refresh_balance(bool at_start);

    // The close: the question first (false on No, nothing changed); then a running balance
    // request is cancelled, the tray icon goes, the accounts are saved (a refused save is
    // reported, save_notice.h), the close step runs, the dial page closes, the program ends
    // (program_end.h) and, after Restart, a new process starts. True when the window is to end.
    bool on_close();
    // The same close without the question and without a restart (an end signal). Nothing when
    // the window has closed already.
    void end_now();

    bool restart() const { return restart_; }
    void set_restart(bool restart) { restart_ = restart; }
    bool config_open() const { return config_open_; }
    bool requests_idle() const { return requests_.idle(); }

private:
    void on_configure();
    void close_now();

    MainView& view_;
    DialPage& dial_;
    UiPost<MainWindow> ui_;  // the balance request's answer for the window
    RequestThread requests_;
    Page current_ = Page::Dial;
    TimerHolder account_timer_;  // the account line every second
    TimerHolder balance_timer_;  // the balance after a call
    bool config_open_ = false;
    bool restart_ = false;
    bool closed_ = false;
    std::vector<std::pair<CommandRange, std::function<void(int)>>> ranges_;
    std::function<void()> history_reload_;
    std::function<void()> close_step_;
};

}  // namespace core
