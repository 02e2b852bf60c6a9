// What the login logic needs of the login window. The window implements it and stays thin:
// it builds its controls, applies the skin, forwards its events to core::Login (login.h) and
// does what these calls ask. Every call comes on the user-interface thread.
#pragma once

#include <string>
#include <vector>

namespace core {

// Every localized text of the login window for one language (login_texts.h gives them).
struct LoginTexts {
    std::wstring window_title;    // the window's caption, the same in every language
    std::wstring title_line;      // 1114: "<product name> V<version>"
    std::wstring account_label;
    std::wstring password_label;
    std::wstring auto_login;  // hidden box
    std::wstring login;           // 1115, with its "&" mnemonic
    std::wstring forget;
    std::wstring register_user;
    std::wstring encrypt_login;  // hidden box
    std::wstring remember;
};

class LoginView {
public:
    virtual ~LoginView() = default;

    // Number field 1112 and password field 1113.
    virtual void set_number(const std::wstring& number) = 0;
    virtual void set_password(const std::wstring& password) = 0;
    virtual std::wstring number() const = 0;
    virtual std::wstring password() const = 0;

    // Language list 1116: replaces the entries (index = language) and selects `selected`.
    virtual void set_languages(const std::vector<std::wstring>& names, int selected) = 0;

    // Check boxes: remember password 1124 and the hidden encrypt-login box 1064.
    virtual void set_remember_checked(bool checked) = 0;
    virtual void set_encrypt_checked(bool checked) = 0;

    // Writes every text of `texts` into its control at once; the status line is not touched.
    virtual void apply_texts(const LoginTexts& texts) = 0;

    // Status line 1117, repainted before returning.
    virtual void set_status(const std::wstring& text) = 0;

    // Login button 1115, repainted before returning.
    virtual void set_login_enabled(bool enabled) = 0;

    // Shows the window before the start-up has ended (it shows by itself once the start-up is
    // over), so that it paints while the start-up waits for the service.
    virtual void show_now() = 0;

    // Keyboard focus to the number field 1112.
    virtual void focus_number() = 0;

    // Web view 1122 (hidden) shows the local page at `path` (a file in the program folder).
    virtual void show_local_page(const std::string& path) = 0;

    // Opens `url` in the default browser; failures are not reported.
    virtual void open_url(const std::string& url) = 0;

    // Ends the modal window with OK; the application object then opens the main window.
    virtual void end_ok() = 0;
};

}  // namespace core
