// Information messages from modules below the windows (for example the phone-book reader's
// "error records data!"). The user interface installs one Notifier at start; without one the
// message goes to standard error.
#pragma once

#include <string>

struct Notifier {
    virtual ~Notifier() = default;
    // Shows `text` with an OK button and waits for the user; once the program's end has begun,
    // the user interface's notifier logs it instead (core/ui_port.h).
    virtual void Info(const std::wstring& text) = 0;
};

// Installs the notifier (nullptr removes it); the object stays the caller's.
void SetNotifier(Notifier* notifier);
void NotifyInfo(const std::wstring& text);
