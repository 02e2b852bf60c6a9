// The contact editor (a small modal dialog with caption and close box): group, name, number,
// device type and number type of one contact, Apply and Cancel. It builds its controls, takes
// the skin and hands every event to the core's contact editor logic, whose view it is. Enter in
// its fields does nothing; Esc and the close box cancel. The dialog grows where a language's
// labels need more room than the template gives them.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <string>

#include "core/contact_editor.h"
#include "core/contact_editor_view.h"

class SkinButton;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

enum AddrEditControl : int {
    IDC_EDIT_GROUP = 1126,
    IDC_EDIT_NAME = 1127,
    IDC_EDIT_NUMBER = 1128,
    IDC_EDIT_NUMBER_TYPE = 1129,
    IDC_EDIT_DEVICE = 1130,
    IDC_EDIT_GROUP_LABEL = 1131,
    IDC_EDIT_NAME_LABEL = 1132,
    IDC_EDIT_NUMBER_LABEL = 1133,
    IDC_EDIT_DEVICE_LABEL = 1134,
    IDC_EDIT_APPLY = 1135,
    IDC_EDIT_CANCEL = 1136,
};

class bx_addr_edit : public wxDialog, public core::ContactEditorView {
public:
    // Edits `record` (see core::ContactEditor); `number`, when not empty, fills the number field.
    bx_addr_edit(wxWindow* parent, ContactRecord& record, const core::ContactNames& names, const std::wstring& number);
    ~bx_addr_edit() override;

    // Skin, texts, lists and fields once, then the dialog modally: wxID_OK after Apply.
    int ShowModal() override;

    core::ContactEditor& Logic() { return *logic_; }
    wxChoice* List(core::EditorList list) const;
    wxTextCtrl* NameField() const { return name_; }
    wxTextCtrl* NumberField() const { return number_; }
    SkinButton* ApplyButton() const { return apply_; }
    SkinButton* CancelButton() const { return cancel_; }

    // core::ContactEditorView
    void set_texts(const core::EditorTexts& texts) override;
    void set_choices(core::EditorList list, const std::vector<std::wstring>& names) override;
    void select(core::EditorList list, int position) override;
    int selection(core::EditorList list) const override;
    void set_name(const std::wstring& name) override;
    void set_number(const std::wstring& number) override;
    std::wstring name() const override;
    std::wstring number() const override;
    void focus_name() override;
    void replace_field(core::EditorField field, const std::wstring& text, size_t caret) override;
    void end(bool applied) override;

private:
    void BuildControls();
    // The template's rows; the label column and the dialog as wide as the texts need.
    void LayoutControls();
    void OnCharHook(wxKeyEvent& e);

    std::unique_ptr<core::ContactEditor> logic_;
    wxStaticText* group_label_ = nullptr;
    wxStaticText* name_label_ = nullptr;
    wxStaticText* number_label_ = nullptr;
    wxStaticText* device_label_ = nullptr;
    wxChoice* group_ = nullptr;
    wxChoice* device_ = nullptr;
    wxChoice* number_type_ = nullptr;
    wxTextCtrl* name_ = nullptr;
    wxTextCtrl* number_ = nullptr;
    SkinButton* apply_ = nullptr;
    SkinButton* cancel_ = nullptr;
    bool initialised_ = false;
    bool focus_name_on_show_ = false;
};
