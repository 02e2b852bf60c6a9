// What the call-back page's logic (callback_page.h) needs of its window. Every call comes on the
// user-interface thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/contact_picker.h"

namespace core {

// The page's two number fields.
enum class NumberField { Caller, Callee };  // the caller's field is read-only

struct CallbackTexts {
    std::wstring caller_label;
    std::wstring callee_label;
    std::wstring submit;
};

class CallbackView {
public:
    virtual ~CallbackView() = default;

    virtual void set_texts(const CallbackTexts& texts) = 0;

    // A field's text; setting it sends no event back.
    virtual void set_number(NumberField field, const std::wstring& number) = 0;
    virtual std::wstring number(NumberField field) const = 0;

    // Submit button 1150.
    virtual void set_submit_enabled(bool enabled) = 0;

    // Pops up the contact menu with `items` (in this order) at the pointer and returns when it
    // has closed: the command of the chosen item, or nothing.
    virtual std::optional<int> choose_contact(const std::vector<ContactItem>& items) = 0;
};

}  // namespace core
