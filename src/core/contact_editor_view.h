// What the contact editor's logic (contact_editor.h) needs of its window. Every call comes on
// the user-interface thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace core {

// The editor's three drop-down lists; the position of an entry is its value less one.
enum class EditorList { Device, Group, NumberType };

// The editor's two text fields: name 1127 and number 1128.
enum class EditorField { Name, Number };

struct EditorTexts {
    std::wstring group_label;
    std::wstring name_label;
    std::wstring number_label;
    std::wstring device_label;
    std::wstring apply;
    std::wstring cancel;
};

class ContactEditorView {
public:
    virtual ~ContactEditorView() = default;

    virtual void set_texts(const EditorTexts& texts) = 0;
    // The list's entries, in this order, none selected.
    virtual void set_choices(EditorList list, const std::vector<std::wstring>& names) = 0;
    // Selects entry `position`; -1 selects none.
    virtual void select(EditorList list, int position) = 0;
    // The selected entry, -1 when none.
    virtual int selection(EditorList list) const = 0;

    // Name field 1127 and number field 1128; setting them sends no event back.
    virtual void set_name(const std::wstring& name) = 0;
    virtual void set_number(const std::wstring& number) = 0;
    virtual std::wstring name() const = 0;
    virtual std::wstring number() const = 0;
    virtual void focus_name() = 0;
    // Puts `text` into a field the subscriber is editing, the caret after its first `caret`
    // characters; sends no event back.
    virtual void replace_field(EditorField field, const std::wstring& text, size_t caret) = 0;

    // Ends the modal editor: with OK (`applied`) or with Cancel.
    virtual void end(bool applied) = 0;
};

}  // namespace core
