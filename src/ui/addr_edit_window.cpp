#include "ui/addr_edit_window.h"

#include <wx/choice.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/records.h"
#include "ui/dialog_layout.h"
#include "ui/fit_button.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/text_layout.h"

namespace {

// Template 174: 226 x 87 dialog units, in its tab order.
const std::vector<ControlSpec>& Template() {
    using K = ControlKind;
    static const std::vector<ControlSpec> table = {
        {IDC_EDIT_GROUP_LABEL, K::Text, 24, 4, 20, 8, true, L"Group"},
        {IDC_EDIT_GROUP, K::DropList, 51, 2, 165, 122, true, nullptr},
        {IDC_EDIT_NAME_LABEL, K::Text, 24, 20, 19, 8, true, L"Name"},
        {IDC_EDIT_NAME, K::Edit, 51, 18, 69, 14, true, nullptr},
        {IDC_EDIT_NUMBER_LABEL, K::Text, 127, 20, 26, 8, true, L"Number"},
        {IDC_EDIT_NUMBER, K::Edit, 154, 18, 63, 14, true, nullptr},
        {IDC_EDIT_DEVICE_LABEL, K::Text, 24, 36, 22, 8, true, L"Device"},
        {IDC_EDIT_DEVICE, K::DropList, 51, 36, 69, 88, true, nullptr},
        {IDC_EDIT_NUMBER_TYPE, K::DropList, 127, 36, 90, 68, true, nullptr},
        {IDC_EDIT_APPLY, K::Button, 51, 53, 50, 14, true, L"Apply"},
        {IDC_EDIT_CANCEL, K::Button, 107, 53, 50, 14, true, L"Cancel"},
    };
    return table;
}

const wxSize kClientDu(226, 87);
const wxSize kButtonDu(50, 14);

template <class T>
T* Take(wxWindow* parent, int id) {
    return wxStaticCast(parent->FindWindow(id), T);
}

// The letter after a label's single "&", upper case; 0 when it has none.
wxChar Mnemonic(const wxString& label) {
    const int at = label.Find('&');
    if (at == wxNOT_FOUND || at + 1 >= int(label.length()) || label[at + 1] == '&') return 0;
    return wxToupper(label[at + 1]);
}

}  // namespace

bx_addr_edit::bx_addr_edit(wxWindow* parent, ContactRecord& record, const core::ContactNames& names,
                           const std::wstring& number)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    SetClientSize(ConvertDialogToPixels(kClientDu));
    BuildControls();
    logic_ = std::make_unique<core::ContactEditor>(*this, record, names, number);

    apply_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->on_apply(); });
    cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->on_cancel(); });
    // No maximum length on the fields: wxGTK drops a paste that goes beyond it whole. The logic
    // keeps what fits.
    name_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { logic_->on_edited(core::EditorField::Name); });
    number_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { logic_->on_edited(core::EditorField::Number); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { logic_->on_cancel(); });
    Bind(wxEVT_CHAR_HOOK, &bx_addr_edit::OnCharHook, this);
    // The dialog gives its first control the focus as it shows; the name field takes it then.
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        if (e.IsShown() && focus_name_on_show_) {
            focus_name_on_show_ = false;
            CallAfter([this] { name_->SetFocus(); });
        }
        e.Skip();
    });
}

bx_addr_edit::~bx_addr_edit() = default;

void bx_addr_edit::BuildControls() {
    CreateControls(this, Template());
    group_label_ = Take<wxStaticText>(this, IDC_EDIT_GROUP_LABEL);
    name_label_ = Take<wxStaticText>(this, IDC_EDIT_NAME_LABEL);
    number_label_ = Take<wxStaticText>(this, IDC_EDIT_NUMBER_LABEL);
    device_label_ = Take<wxStaticText>(this, IDC_EDIT_DEVICE_LABEL);
    group_ = Take<wxChoice>(this, IDC_EDIT_GROUP);
    device_ = Take<wxChoice>(this, IDC_EDIT_DEVICE);
    number_type_ = Take<wxChoice>(this, IDC_EDIT_NUMBER_TYPE);
    name_ = Take<wxTextCtrl>(this, IDC_EDIT_NAME);
    number_ = Take<wxTextCtrl>(this, IDC_EDIT_NUMBER);
    apply_ = Take<SkinButton>(this, IDC_EDIT_APPLY);
    cancel_ = Take<SkinButton>(this, IDC_EDIT_CANCEL);
}

int bx_addr_edit::ShowModal() {
    if (!initialised_) {
        initialised_ = true;
        skin::ApplyWindowIcons(this, nullptr);
        SkinSE_Init(this, 1);
        SkinSE_Attach(this, wxString());
        if (CanSetTransparent()) SetTransparent(240);
        logic_->init(lang);
        LayoutControls();
        CentreOnParent();
    }
    return wxDialog::ShowModal();
}

void bx_addr_edit::LayoutControls() {
    auto du_x = [this](int x) { return ConvertDialogToPixels(wxSize(x, 0)).x; };
    auto du_y = [this](int y) { return ConvertDialogToPixels(wxSize(0, y)).y; };
    const int gap = FromDIP(4);
    auto label_width = [](wxStaticText* l) { return l->GetBestSize().x; };

    // The label column holds the widest of its labels; the number label sits between the name
    // and the number, the number-type list under it. Lists are as wide as their longest entry.
    const int left = du_x(24);
    const int field_x = left + std::max({du_x(27), label_width(group_label_) + gap, label_width(name_label_) + gap,
                                         label_width(device_label_) + gap});
    const int name_width = std::max(du_x(69), device_->GetBestSize().x);
    const int number_label_x = field_x + name_width + du_x(7);
    const int number_x = number_label_x + std::max(du_x(27), label_width(number_label_) + gap);
    const int right = std::max({number_x + du_x(63), number_label_x + number_type_->GetBestSize().x,
                                field_x + group_->GetBestSize().x});
    const int number_width = right - number_x;
    int row_height = std::max({name_->GetBestSize().y, group_->GetBestSize().y, LineHeight(name_label_)});
    int y = du_y(2);
    auto place_label = [&](wxStaticText* label, int x, int top) {
        const int h = std::max(label->GetBestSize().y, LineHeight(label));
        label->SetSize(x, top + (row_height - h) / 2, label_width(label), h);
    };
    place_label(group_label_, left, y);
    group_->SetSize(field_x, y, right - field_x, row_height);
    y += row_height + du_y(2);
    place_label(name_label_, left, y);
    name_->SetSize(field_x, y, name_width, row_height);
    place_label(number_label_, number_label_x, y);
    number_->SetSize(number_x, y, number_width, row_height);
    y += row_height + du_y(2);
    place_label(device_label_, left, y);
    device_->SetSize(field_x, y, name_width, row_height);
    number_type_->SetSize(number_label_x, y, right - number_label_x, row_height);
    y += row_height + du_y(3);
    FitButtonToLabel(apply_, ConvertDialogToPixels(kButtonDu));
    FitButtonToLabel(cancel_, ConvertDialogToPixels(kButtonDu));
    apply_->SetPosition(wxPoint(field_x, y));
    cancel_->SetPosition(wxPoint(apply_->GetRect().GetRight() + 1 + du_x(6), y));
    const int bottom = std::max(apply_->GetRect().GetBottom(), cancel_->GetRect().GetBottom()) + 1;
    SetClientSize(std::max({ConvertDialogToPixels(kClientDu).x, right + du_x(9), cancel_->GetRect().GetRight() + du_x(9)}),
                  bottom + du_y(8));
}

void bx_addr_edit::OnCharHook(wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    if (key == WXK_ESCAPE && !e.HasAnyModifiers()) {
        logic_->on_cancel();
        return;
    }
    // Enter does nothing, except on a focused button, which it presses.
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !dynamic_cast<SkinButton*>(FindFocus())) return;
    if (e.AltDown() && key < 128 && wxIsalnum(key)) {
        for (SkinButton* b : {apply_, cancel_}) {
            if (b->IsEnabled() && Mnemonic(b->GetLabel()) == wxToupper(key)) {
                b->SetFocus();
                b->Click();
                return;
            }
        }
    }
    e.Skip();
}

wxChoice* bx_addr_edit::List(core::EditorList list) const {
    switch (list) {
    case core::EditorList::Device: return device_;
    case core::EditorList::Group: return group_;
    case core::EditorList::NumberType: return number_type_;
    }
    return group_;
}

void bx_addr_edit::set_texts(const core::EditorTexts& texts) {
    group_label_->SetLabelText(texts.group_label);
    name_label_->SetLabelText(texts.name_label);
    number_label_->SetLabelText(texts.number_label);
    device_label_->SetLabelText(texts.device_label);
    apply_->SetLabel(texts.apply);
    cancel_->SetLabel(texts.cancel);
}

void bx_addr_edit::set_choices(core::EditorList list, const std::vector<std::wstring>& names) {
    wxChoice* choice = List(list);
    choice->Clear();
    for (const std::wstring& name : names) choice->Append(name);
    choice->SetSelection(wxNOT_FOUND);
}

void bx_addr_edit::select(core::EditorList list, int position) {
    wxChoice* choice = List(list);
    choice->SetSelection(position >= 0 && position < int(choice->GetCount()) ? position : wxNOT_FOUND);
}

int bx_addr_edit::selection(core::EditorList list) const { return List(list)->GetSelection(); }

void bx_addr_edit::set_name(const std::wstring& name) { name_->ChangeValue(name); }

void bx_addr_edit::set_number(const std::wstring& number) { number_->ChangeValue(number); }

std::wstring bx_addr_edit::name() const { return name_->GetValue().ToStdWstring(); }

std::wstring bx_addr_edit::number() const { return number_->GetValue().ToStdWstring(); }

void bx_addr_edit::replace_field(core::EditorField field, const std::wstring& text, size_t caret) {
    wxTextCtrl* control = field == core::EditorField::Name ? name_ : number_;
    control->ChangeValue(text);
    control->SetInsertionPoint(static_cast<long>(caret));
}

void bx_addr_edit::focus_name() {
    if (IsShown())
        name_->SetFocus();
    else
        focus_name_on_show_ = true;
}

void bx_addr_edit::end(bool applied) {
    const int code = applied ? wxID_OK : wxID_CANCEL;
    if (IsModal())
        EndModal(code);
    else {
        SetReturnCode(code);
        Hide();
    }
}
