/*
 * Keeps the items as a tree of nodes and shows them through the list box base as a flat list of
 * rows. Each change to the items or to which nodes are open calls Rebuild, which lays the open
 * nodes out again in `rows_` in depth-first order; drawing, measuring and hit testing all read
 * that vector. Items reach callers as ids cast to `void*`, looked up in `nodes_`, and `next_id_`
 * only grows, so a stale id fails Find instead of reaching another node. Indents come from each
 * node's depth, and the remark shown under a label comes from skin::Remark.
 */
#include "ui/skin_tree.h"

#include <wx/dc.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

#include "ui/skin.h"

namespace {

// Sizes in device-independent pixels; at 100% scaling FromDIP leaves them as they are, and every
// example below assumes that.
constexpr int kButtonDip = 14;   // the open/close button
constexpr int kGapDip = 4;       // between image and label, and the row's margins
constexpr double kRemarkScale = 0.85;  // the remark's font, of the tree's

}  // namespace

// The root takes id 1 and starts open, so Rebuild always lays out the top level and Find accepts
// the root's id as a parent for AppendItem.
SkinTree::SkinTree(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxVListBox(parent, id, pos, size, style) {
    root_.id = next_id_++;
    root_.expanded = true;
    nodes_[root_.id] = &root_;
    Bind(wxEVT_LEFT_DOWN, &SkinTree::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &SkinTree::OnLeftDClick, this);
    Bind(wxEVT_RIGHT_DOWN, &SkinTree::OnRightDown, this);
    Bind(wxEVT_CONTEXT_MENU, &SkinTree::OnContextMenu, this);
    Bind(wxEVT_KEY_DOWN, &SkinTree::OnKeyDown, this);
}

SkinTree::~SkinTree() = default;

// An id converts back to its number, and only numbers still in `nodes_` resolve, so a deleted or
// invalid id gives null.
SkinTree::Node* SkinTree::Find(const wxTreeItemId& item) const {
    if (!item.IsOk()) return nullptr;
    auto it = nodes_.find(reinterpret_cast<uintptr_t>(item.GetID()));
    return it == nodes_.end() ? nullptr : it->second;
}

wxTreeItemId SkinTree::IdOf(const Node* node) const {
    return node ? wxTreeItemId(reinterpret_cast<void*>(node->id)) : wxTreeItemId();
}

// The root is level -1 and its children are level 0. For example, a grandchild of a top-level item
// counts three steps up to the root, giving 2.
int SkinTree::Level(const Node* node) const {
    int level = -1;
    for (const Node* n = node; n && n != &root_; n = n->parent) ++level;
    return level;
}

// A linear search over the shown rows; a node under a closed parent is not in `rows_` and gives
// wxNOT_FOUND.
int SkinTree::RowOf(const Node* node) const {
    const auto it = std::find(rows_.begin(), rows_.end(), node);
    return it == rows_.end() ? wxNOT_FOUND : static_cast<int>(it - rows_.begin());
}

wxTreeItemId SkinTree::GetRootItem() const { return IdOf(&root_); }

wxTreeItemId SkinTree::AppendItem(const wxTreeItemId& parent, const wxString& text, wxUIntPtr data) {
    Node* p = Find(parent);
    if (!p) return wxTreeItemId();
    auto node = std::make_unique<Node>();
    node->id = next_id_++;
    node->text = text;
    node->data = data;
    node->parent = p;
    Node* added = node.get();
    nodes_[added->id] = added;
    p->children.push_back(std::move(node));
    // Every append lays out all the rows again, even when the new node sits under a closed parent
    // and no row changes.
    Rebuild(SelectedItem());
    return IdOf(added);
}

void SkinTree::Send(wxEventType type, const Node* node, const wxPoint& point) {
    wxTreeEvent event(type, GetId());
    event.SetEventObject(this);
    event.SetItem(IdOf(node));
    event.SetPoint(point);
    ProcessWindowEvent(event);
}

// Children are handled before their parent, so handlers see the deepest items' delete events
// first. The nodes stay allocated until their owner is erased from its parent's children.
void SkinTree::Forget(Node* node) {
    for (auto& child : node->children) Forget(child.get());
    Send(wxEVT_TREE_DELETE_ITEM, node);
    nodes_.erase(node->id);
}

void SkinTree::Delete(const wxTreeItemId& item) {
    Node* node = Find(item);
    if (!node) return;
    // Deleting the root only empties it; the root itself always remains.
    if (node == &root_) {
        DeleteAllItems();
        return;
    }
    // The selection is read before Forget, because Forget leaves `rows_` pointing at nodes that
    // the erase below frees.
    const wxTreeItemId selected = SelectedItem();
    Forget(node);
    auto& siblings = node->parent->children;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(), [node](const auto& n) { return n.get() == node; }));
    Rebuild(selected);
}

void SkinTree::DeleteAllItems() {
    const wxTreeItemId selected = SelectedItem();
    for (auto& child : root_.children) Forget(child.get());
    root_.children.clear();
    Rebuild(selected);
}

bool SkinTree::Exists(const wxTreeItemId& item) const { return Find(item) != nullptr; }

wxString SkinTree::GetItemText(const wxTreeItemId& item) const {
    const Node* node = Find(item);
    return node ? node->text : wxString();
}

wxUIntPtr SkinTree::GetItemData(const wxTreeItemId& item) const {
    const Node* node = Find(item);
    return node ? node->data : 0;
}

wxTreeItemId SkinTree::GetItemParent(const wxTreeItemId& item) const {
    const Node* node = Find(item);
    return node ? IdOf(node->parent) : wxTreeItemId();
}

std::vector<wxTreeItemId> SkinTree::Children(const wxTreeItemId& item) const {
    std::vector<wxTreeItemId> ids;
    if (const Node* node = Find(item))
        for (const auto& child : node->children) ids.push_back(IdOf(child.get()));
    return ids;
}

void SkinTree::Expand(const wxTreeItemId& item) {
    Node* node = Find(item);
    if (!node || node->expanded) return;
    node->expanded = true;
    Rebuild(SelectedItem());
}

void SkinTree::Collapse(const wxTreeItemId& item) {
    Node* node = Find(item);
    // The root is never closed, so the top level always stays shown.
    if (!node || node == &root_ || !node->expanded) return;
    node->expanded = false;
    Rebuild(SelectedItem());
}

bool SkinTree::IsExpanded(const wxTreeItemId& item) const {
    const Node* node = Find(item);
    return node && node->expanded;
}

void SkinTree::SelectItem(const wxTreeItemId& item) {
    const Node* node = Find(item);
    // An item that exists but sits under a closed parent has no row, so selecting it clears the
    // selection.
    SetSelection(node ? RowOf(node) : wxNOT_FOUND);
}

wxTreeItemId SkinTree::SelectedItem() const {
    const int row = GetSelection();
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? IdOf(rows_[static_cast<size_t>(row)]) : wxTreeItemId();
}

// A preorder walk using an explicit stack. Children are pushed in reverse so that the first child
// is popped first. For example, with A open over A1 and A2, followed by B, the rows come out as A,
// A1, A2, B. Children of closed nodes are skipped.
void SkinTree::Rebuild(const wxTreeItemId& selected) {
    rows_.clear();
    std::vector<Node*> stack;
    for (auto it = root_.children.rbegin(); it != root_.children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        rows_.push_back(node);
        if (node->expanded)
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(it->get());
    }
    // Changing the item count makes the list box measure its rows again.
    SetItemCount(rows_.size());
    const Node* kept = Find(selected);
    SetSelection(kept ? RowOf(kept) : wxNOT_FOUND);
    RefreshAll();
}

// The height is cached in a mutable field because it is needed from const drawing code; SetFont
// resets it to 0 so it is measured again.
int SkinTree::LineHeight() const {
    if (line_height_ == 0) line_height_ = GetCharHeight();
    return line_height_;
}

wxFont SkinTree::RemarkFont() const { return GetFont().Scaled(static_cast<float>(kRemarkScale)); }

int SkinTree::RemarkHeight() const {
    if (remark_height_ == 0) {
        const wxFont font = RemarkFont();
        // The sample "Xg" covers both a capital and a descender, so the height spans the font's
        // full line.
        GetTextExtent("Xg", nullptr, &remark_height_, nullptr, nullptr, &font);
    }
    return remark_height_;
}

bool SkinTree::SetFont(const wxFont& font) {
    const bool changed = wxVListBox::SetFont(font);
    line_height_ = 0;
    remark_height_ = 0;
    RefreshAll();
    return changed;
}

// The indent grows by one button plus one gap per level. For example, level 2 gives 4 + 2 × (14 +
// 4) = 40.
int SkinTree::ButtonLeft(const Node* node) const {
    return FromDIP(kGapDip) + Level(node) * (FromDIP(kButtonDip) + FromDIP(kGapDip));
}

int SkinTree::ContentLeft(const Node* node) const {
    // A leaf below the top has no button: its image stands under its parent's label.
    const bool button = Level(node) == 0 || !node->children.empty();
    // A level-2 leaf begins at 40, which is where its level-1 parent's content begins (22 + 18). A
    // level-2 node with children begins at 40 + 18 = 58.
    return ButtonLeft(node) + (button ? FromDIP(kButtonDip) + FromDIP(kGapDip) : 0);
}

int SkinTree::TextLeft(const Node* node) const {
    int x = ContentLeft(node);
    int w = 0, h = 0;
    // The image's width is taken from the list itself, and it only counts when the image list is
    // set and the node's image index is valid.
    if (images_ && node->image >= 0 && images_->GetSize(node->image, w, h)) x += w + FromDIP(kGapDip);
    return x;
}

wxRect SkinTree::TextRect(const wxTreeItemId& item) const {
    const wxRect row = ItemRect(item);
    if (row.IsEmpty()) return row;
    const int left = TextLeft(Find(item));
    // The width is clamped to zero so that a narrow row gives an empty rectangle rather than a
    // negative width.
    return wxRect(row.x + left, row.y, std::max(0, row.width - left - FromDIP(kGapDip)), row.height);
}

wxTreeItemId SkinTree::HitTest(const wxPoint& point, bool* on_button) const {
    if (on_button) *on_button = false;
    const int row = VirtualHitTest(point.y);
    if (row == wxNOT_FOUND || static_cast<size_t>(row) >= rows_.size()) return wxTreeItemId();
    const Node* node = rows_[static_cast<size_t>(row)];
    const int left = ContentLeft(node);
    // Anything at or right of the content counts as the item, including empty space past the
    // label.
    if (point.x >= left) return IdOf(node);
    const int button = ButtonLeft(node);
    // The button region is only reported for nodes that have children, which matches OnDrawItem,
    // which draws no button for a leaf. A click in the indent still returns an invalid id.
    if (on_button && !node->children.empty() && point.x >= button && point.x < button + FromDIP(kButtonDip))
        *on_button = true;
    return wxTreeItemId();
}

wxRect SkinTree::ItemRect(const wxTreeItemId& item) const {
    const Node* node = Find(item);
    const int row = node ? RowOf(node) : wxNOT_FOUND;
    return row == wxNOT_FOUND ? wxRect() : GetItemRect(static_cast<size_t>(row));
}

void SkinTree::EnsureVisible(const wxTreeItemId& item) {
    Node* node = Find(item);
    if (!node) return;
    // Each ancestor's Expand lays out the rows again, so the node has a row by the time RowOf
    // runs.
    for (Node* p = node->parent; p && p != &root_; p = p->parent) Expand(IdOf(p));
    const int row = RowOf(node);
    if (row != wxNOT_FOUND && !IsVisible(static_cast<size_t>(row))) ScrollToRow(static_cast<size_t>(row));
}

void SkinTree::SetImageList(wxImageList* images) {
    images_ = images;
    RefreshAll();
}

void SkinTree::SetItemImage(const wxTreeItemId& item, int image) {
    Node* node = Find(item);
    if (!node) return;
    // Every negative value is stored as -1, the single value that means "no image".
    node->image = image < 0 ? -1 : image;
    RefreshAll();
}

int SkinTree::GetItemImage(const wxTreeItemId& item) const {
    const Node* node = Find(item);
    return node ? node->image : -1;
}

wxCoord SkinTree::OnMeasureItem(size_t n) const {
    if (n >= rows_.size()) return 0;
    const Node* node = rows_[n];
    const int line = LineHeight();
    const int margin = FromDIP(kGapDip);
    // With a line of 16 and a margin of 4, a plain row is 20 pixels high. A remark of 13 makes it
    // 33. A 32-pixel image raises it to max(33, 36) = 36.
    int height = line + margin;
    if (!skin::Remark(this, IdOf(node)).empty()) height = line + RemarkHeight() + margin;
    int w = 0, h = 0;
    if (images_ && node->image >= 0 && images_->GetSize(node->image, w, h)) height = std::max(height, h + margin);
    return height;
}

void SkinTree::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    if (n >= rows_.size()) return;
    const Node* node = rows_[n];
    const wxTreeItemId id = IdOf(node);
    const bool selected = IsSelected(n);
    const int gap = FromDIP(kGapDip);
    const int button_x = rect.x + ButtonLeft(node);
    // Only nodes that have children get a button, and the native renderer draws it expanded or
    // collapsed according to the node's state.
    if (!node->children.empty()) {
        const int size = FromDIP(kButtonDip);
        const wxRect button(button_x, rect.y + (rect.height - size) / 2, size, size);
        wxRendererNative::Get().DrawTreeItemButton(const_cast<SkinTree*>(this), dc, button,
                                                   node->expanded ? int(wxCONTROL_EXPANDED) : 0);
    }
    int w = 0, h = 0;
    if (images_ && node->image >= 0 && images_->GetSize(node->image, w, h))
        images_->Draw(node->image, dc, rect.x + ContentLeft(node), rect.y + (rect.height - h) / 2,
                      wxIMAGELIST_DRAW_TRANSPARENT);
    const int x = rect.x + TextLeft(node);

    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    wxColour remark_colour;
    const wxString remark = skin::Remark(this, id, &remark_colour);
    // The label and the remark share this width and are cut with an ellipsis at the end, keeping
    // one gap before the row's right edge.
    const int width = std::max(0, rect.GetRight() - x - gap);
    const int line = LineHeight();
    dc.SetFont(GetFont());
    dc.SetTextForeground(selected ? highlight : GetForegroundColour());
    const wxString label = wxControl::Ellipsize(node->text, dc, wxELLIPSIZE_END, width);
    if (remark.empty()) {
        dc.DrawText(label, x, rect.y + (rect.height - line) / 2);
        return;
    }
    // The label and remark are centred together as one block, and the remark goes one label line
    // below the label.
    const int top = rect.y + (rect.height - line - RemarkHeight()) / 2;
    dc.DrawText(label, x, top);
    dc.SetFont(RemarkFont());
    // On a selected row both lines use the highlight text colour, so the remark's own colour only
    // shows on rows that are not selected.
    dc.SetTextForeground(selected ? highlight : remark_colour);
    dc.DrawText(wxControl::Ellipsize(remark, dc, wxELLIPSIZE_END, width), x, top + line);
}

void SkinTree::OnLeftDown(wxMouseEvent& e) {
    bool on_button = false;
    HitTest(e.GetPosition(), &on_button);
    // Clicks anywhere but a button go on to the list box, which handles selection.
    if (!on_button) {
        e.Skip();
        return;
    }
    SetFocus();
    const int row = VirtualHitTest(e.GetPosition().y);
    // HitTest reported the button only for a row that exists, so this index is in range.
    Node* node = rows_[static_cast<size_t>(row)];
    if (node->expanded)
        Collapse(IdOf(node));
    else
        Expand(IdOf(node));
}

void SkinTree::OnLeftDClick(wxMouseEvent& e) {
    const wxTreeItemId item = HitTest(e.GetPosition());
    Node* node = Find(item);
    if (!node) {
        e.Skip();
        return;
    }
    SelectItem(item);
    if (!node->children.empty()) {
        if (node->expanded)
            Collapse(item);
        else
            Expand(item);
    }
    // The node is looked up again after the toggle and sent with the click's position.
    Send(wxEVT_TREE_ITEM_ACTIVATED, Find(item), e.GetPosition());
}

void SkinTree::OnRightDown(wxMouseEvent& e) {
    const wxTreeItemId item = HitTest(e.GetPosition());
    if (!item.IsOk()) return;
    SetFocus();
    SelectItem(item);
    Send(wxEVT_TREE_ITEM_RIGHT_CLICK, Find(item), e.GetPosition());
}

void SkinTree::OnContextMenu(wxContextMenuEvent& e) {
    // From the keyboard the event has no position: the menu belongs to the selected item.
    if (e.GetPosition() != wxDefaultPosition) return;
    const wxTreeItemId item = SelectedItem();
    if (!item.IsOk()) return;
    const wxRect r = ItemRect(item);
    // The menu point is the left edge of the item's content at the bottom of its row.
    Send(wxEVT_TREE_ITEM_MENU, Find(item), wxPoint(r.x + ContentLeft(Find(item)), r.GetBottom()));
}

void SkinTree::OnKeyDown(wxKeyEvent& e) {
    const wxTreeItemId item = SelectedItem();
    Node* node = Find(item);
    const int key = e.GetKeyCode();
    // Right and plus only act on nodes that have children. On a leaf they fall through to Skip, as
    // do all keys this handler does not use.
    if (node && !node->children.empty() && (key == WXK_RIGHT || key == WXK_NUMPAD_ADD || key == '+')) {
        Expand(item);
        return;
    }
    if (node && key == WXK_LEFT) {
        if (node->expanded && !node->children.empty())
            Collapse(item);
        else if (node->parent != &root_)
            SelectItem(IdOf(node->parent));
        return;
    }
    if (node && !node->children.empty() && (key == WXK_NUMPAD_SUBTRACT || key == '-')) {
        Collapse(item);
        return;
    }
    e.Skip();
}
