// What the text-message page's logic (sms_page.h) needs of its window. Every call comes on the
// user-interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/contact_picker.h"

namespace core {

// The page's editing fields.
enum class SmsField { Recipients, Text, Signature };

// The list's columns, in order, and their widths in pixels (column 2 has no title).
enum class SmsColumn { Recipients, Contact, Time };
inline constexpr int kSmsColumnCount = 3;
inline constexpr std::array<int, kSmsColumnCount> kSmsColumnWidths = {80, 65, 100};

// The page's texts for one language.
struct SmsTexts {
    std::wstring number_label;
    std::wstring sign_label;
    std::wstring send;
    std::wstring del;
    std::wstring clear;
    std::wstring list_label;
    std::array<std::wstring, kSmsColumnCount> columns;
};

class SmsView {
public:
    virtual ~SmsView() = default;

    virtual void set_texts(const SmsTexts& texts) = 0;

    // A field's text. Setting it sends no change event back (only typing does).
    virtual void set_field(SmsField field, const std::wstring& text) = 0;
    virtual std::wstring field(SmsField field) const = 0;
    // Puts the field's caret after its last character and scrolls it into view.
    virtual void show_field_end(SmsField field) = 0;

    // Counter 1141 and warning line 1145.
    virtual void set_counter(const std::wstring& text) = 0;
    virtual void set_warning(const std::wstring& text) = 0;

    // Send button 1121.
    virtual void set_send_enabled(bool enabled) = 0;

    // The list shows `count` rows, none selected, whose texts it reads through SmsPage::cell when
    // it draws them; 0 empties it.
    virtual void show_rows(size_t count) = 0;
    // Marks row `row` as the one selected row and shows it; sends no selection event back.
    virtual void select_row(size_t row) = 0;

    // Pops up the contact menu with `items` (in this order) at the pointer and returns when it
    // has closed: the command of the chosen item, or nothing.
    virtual std::optional<int> choose_contact(const std::vector<ContactItem>& items) = 0;
};

}  // namespace core
