// What the main window's logic (main_window.h) needs of its window. Every call comes on the
// user-interface thread.
#pragma once

#include <string>

namespace core {

// The pages of the page area; exactly one is shown.
enum class Page { Dial, History, AddressBook, Sms, Callback, Message };

// Labels of the popup menu's items.
struct MenuLabels {
    std::wstring configure, about, help, restart, exit;
};

class MainView {
public:
    virtual ~MainView() = default;

    virtual void set_title(const std::wstring& title) = 0;
    virtual void set_account_line(const std::wstring& text) = 0;
    virtual void set_balance_line(const std::wstring& text) = 0;
    virtual void set_menu_link(const std::wstring& text) = 0;

    // Hides page `from` and shows page `to` without activating it.
    virtual void switch_page(Page from, Page to) = 0;
    // The message view 1155 shows the local file `path`.
    virtual void show_message_file(const std::string& path) = 0;
    // Hides the radio buttons 1107, 1108 and 1109 for good.
    virtual void hide_page_radios() = 0;
    // Checks the radio button of `page` (1107 dial, 1108 history, 1109 address book), which
    // unchecks the others; no command follows.
    virtual void check_page_radio(Page page) = 0;

    // Opens the popup menu with these labels at the pointer; its commands come back through
    // MainWindow::on_command.
    virtual void popup_menu(const MenuLabels& labels) = 0;
    // Closes the window the way its close box does (MainWindow::on_close decides).
    virtual void request_close() = 0;
    // Opens `url` in the default browser.
    virtual void open_url(const std::string& url) = 0;
    // Runs the settings dialog modally and returns when it has closed.
    virtual void run_settings() = 0;
    // Takes the icon out of the notification area.
    virtual void remove_tray_icon() = 0;
    // Starts a new process of the program's own executable, without arguments.
    virtual void start_new_instance() = 0;
};

}  // namespace core
