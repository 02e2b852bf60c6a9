#include "ui/addr_book_window.h"

#include <wx/menu.h>
#include <wx/stattext.h>

#include "core/commands.h"
#include "ui/addr_edit_window.h"
#include "ui/page_panel.h"
#include "ui/skin.h"
#include "ui/skin_tree.h"
#include "ui/text_layout.h"

namespace {

constexpr int kAvatarSize = 23;
const wxColour kMask(255, 0, 255);
const wxColour kRemarkGrey(128, 128, 128);
// Item data: a group node carries its group (1 to 7), a contact's item its slot plus this.
constexpr wxUIntPtr kSlotData = 8;

}  // namespace

bx_addr_book::bx_addr_book(wxWindow* parent, core::RequestThread& requests)
    : avatars_(kAvatarSize, kAvatarSize, true, 0) {
    CreatePagePanel(this, parent);
    tree_ = new SkinTree(this, IDC_ADDR_TREE, wxDefaultPosition, ConvertDialogToPixels(wxSize(156, 204)));
    busy_ = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                             wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    busy_->Hide();
    logic_ = std::make_unique<core::AddressBook>(*this, requests);

    tree_->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent&) { logic_->on_double_click(); });
    tree_->Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, [this](wxTreeEvent&) { logic_->on_context_menu(); });
    // The keyboard's menu key: the menu opens at the selected item rather than at the pointer.
    tree_->Bind(wxEVT_TREE_ITEM_MENU, [this](wxTreeEvent& e) {
        menu_at_ = ScreenToClient(tree_->ClientToScreen(e.GetPoint()));
        logic_->on_context_menu();
        menu_at_ = wxDefaultPosition;
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        LayoutControls();
    });
}

bx_addr_book::~bx_addr_book() {
    // The tree goes with the page; its images must not outlive the list it draws from.
    tree_->SetImageList(nullptr);
}

void bx_addr_book::OnInitDialog() {
    for (const wxBitmap& avatar : skin::PictureStrip("avatars.png", wxSize(kAvatarSize, kAvatarSize), kMask))
        avatars_.Add(avatar);
    SkinSE_Init(this, 1);
    SkinSE_Attach(tree_, "addr.tree");
    SkinSE_TreeCtrl_SetImageList(tree_, &avatars_, kAvatarSize, kAvatarSize);
    logic_->init();
    LayoutControls();
}

void bx_addr_book::LayoutControls() {
    if (!tree_) return;
    const wxSize c = GetClientSize();
    int tree_height = c.y;
    if (busy_->IsShown()) {
        const int line = LineHeight(busy_) + FromDIP(4);
        tree_height = std::max(0, c.y - line);
        busy_->SetSize(FromDIP(2), tree_height + FromDIP(2), std::max(0, c.x - FromDIP(4)), line - FromDIP(4));
    }
    tree_->SetSize(0, 0, c.x, tree_height);
}

wxTreeItemId bx_addr_book::GroupItem(int group) const {
    for (const wxTreeItemId& item : tree_->Children(tree_->GetRootItem()))
        if (tree_->GetItemData(item) == static_cast<wxUIntPtr>(group)) return item;
    return wxTreeItemId();
}

wxTreeItemId bx_addr_book::ContactItem(int slot) const {
    for (const wxTreeItemId& group : tree_->Children(tree_->GetRootItem()))
        for (const wxTreeItemId& item : tree_->Children(group))
            if (tree_->GetItemData(item) == kSlotData + static_cast<wxUIntPtr>(slot)) return item;
    return wxTreeItemId();
}

wxTreeItemId bx_addr_book::AppendContact(const wxTreeItemId& group, const core::ContactNode& node) {
    const wxTreeItemId item = tree_->AppendItem(group, node.name, kSlotData + static_cast<wxUIntPtr>(node.slot));
    SkinSE_TreeCtrl_SetImageListIndex(tree_, item, node.avatar, 0);
    SkinSE_TreeCtrl_SetRemarkText(tree_, item, node.remark.c_str(), kRemarkGrey, 0, 0);
    return item;
}

void bx_addr_book::show_tree(const std::vector<core::GroupNode>& groups) {
    tree_->Freeze();
    tree_->DeleteAllItems();
    for (const core::GroupNode& g : groups) {
        const wxTreeItemId group = tree_->AppendItem(tree_->GetRootItem(), g.label, static_cast<wxUIntPtr>(g.group));
        SkinSE_TreeCtrl_SetImageListIndex(tree_, group, -1, 0);
        SkinSE_TreeCtrl_SetRemarkText(tree_, group, nullptr, kRemarkGrey, 0, 0);
        for (const core::ContactNode& node : g.contacts) AppendContact(group, node);
        if (!g.contacts.empty()) tree_->Expand(group);
    }
    tree_->Thaw();
}

void bx_addr_book::add_contact_node(int group, const core::ContactNode& node) {
    const wxTreeItemId parent = GroupItem(group);
    if (!parent.IsOk()) return;
    AppendContact(parent, node);
    tree_->Expand(parent);
}

void bx_addr_book::remove_contact_node(int slot) {
    const wxTreeItemId item = ContactItem(slot);
    if (item.IsOk()) tree_->Delete(item);
}

std::optional<core::TreePick> bx_addr_book::selection() const {
    const wxTreeItemId item = tree_->SelectedItem();
    if (!item.IsOk()) return std::nullopt;
    const wxUIntPtr data = tree_->GetItemData(item);
    if (data < kSlotData) return core::TreePick{static_cast<int>(data), -1};
    return core::TreePick{0, static_cast<int>(data - kSlotData)};
}

void bx_addr_book::set_busy_line(const std::wstring& text) {
    busy_->SetLabelText(text);
    busy_->Show(!text.empty());
    LayoutControls();
}

std::optional<int> bx_addr_book::choose_command(const core::AddressMenu& m) {
    wxMenu menu;
    menu.Append(core::CMD_DIAL_CONTACT, m.dial);
    menu.Append(core::CMD_DIAL_BACK_CONTACT, m.dial_back);
    menu.AppendSeparator();
    menu.Append(core::CMD_EDIT_CONTACT, m.edit);
    menu.Append(core::CMD_DELETE_CONTACT, m.remove);
    menu.AppendSeparator();
    menu.Append(core::CMD_ADD_CONTACT, m.add);
    menu.Enable(core::CMD_EDIT_CONTACT, m.changes_enabled);
    menu.Enable(core::CMD_DELETE_CONTACT, m.changes_enabled);
    if (auto* top = wxGetTopLevelParent(this)) top->Raise();
    const int chosen = GetPopupMenuSelectionFromUser(menu, menu_at_);
    if (chosen == wxID_NONE) return std::nullopt;
    return chosen;
}

bool bx_addr_book::run_editor(ContactRecord& record, const std::wstring& number, const core::ContactNames& names) {
    bx_addr_edit editor(wxGetTopLevelParent(this), record, names, number);
    return editor.ShowModal() == wxID_OK;
}
