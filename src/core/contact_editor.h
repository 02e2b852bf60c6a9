// The contact editor's logic: one contact's name, number, device type, group and number type.
// It fills the record it is given when the subscriber applies the input and ends with OK; it
// talks to no server and writes no row (the address book does that with the record).
//
// Runs on the user-interface thread.
#pragma once

#include <cstddef>
#include <string>

#include "app/records.h"
#include "core/address_book_texts.h"
#include "core/contact_editor_view.h"

namespace core {

// Names and numbers keep at most this many wide characters, counted as UTF-16 units (wchar_t
// holds whole characters here): a character beyond the Basic Multilingual Plane counts two and is
// never cut in half; one that would not fit whole is left out.
inline constexpr size_t kContactTextMax = 31;

// Values given when a list has no choice: "Other Phone", group "Other", "Other Number".
inline constexpr int32_t kDefaultDevice = 4;
inline constexpr int32_t kDefaultGroup = 7;
inline constexpr int32_t kDefaultNumberType = 3;

EditorTexts editor_texts(int lang);

class ContactEditor {
public:
    // Edits `record` (which outlives the editor), shown with the names of `names`; a `number`
    // that is not empty replaces the record's number in the field.
    ContactEditor(ContactEditorView& view, ContactRecord& record, const ContactNames& names, std::wstring number);
    ContactEditor(const ContactEditor&) = delete;
    ContactEditor& operator=(const ContactEditor&) = delete;

    // Texts, the lists in value order with the record's values selected (none for a value that
    // names no entry), the fields, the focus in the name field.
    void init(int lang);

    // The subscriber changed a field (typed, pasted, deleted). A field that now holds more than
    // kContactTextMax keeps what fits of the text just put in, from its start, and the caret
    // goes after that; a field that was longer before (a contact shown as stored) keeps its
    // first kContactTextMax. A long pasted name thus keeps its first characters.
    void on_edited(EditorField field);

    // Apply 1135: nothing while the name or the number is empty; otherwise the record takes
    // the input (texts cut to kContactTextMax, the defaults above for lists without a choice)
    // and the editor ends with OK. The record's node id is never touched.
    void on_apply();
    // Cancel 1136, the close box and Esc: ends with Cancel; the record stays as it was.
    void on_cancel();

private:
    ContactEditorView& view_;
    ContactRecord& record_;
    const ContactNames& names_;
    std::wstring number_;
    // What each field held after the last change the editor saw (by EditorField).
    std::wstring shown_[2];
};

}  // namespace core
