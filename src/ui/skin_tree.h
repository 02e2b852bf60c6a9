// A tree of the skin, drawn by the program: every row shows the item's image from the tree's
// image list, its label and, under the label, the item's remark in the remark's colour (both
// set through the skin's tree operations, skin.h); a node with children has a button that
// opens and closes it. Rows are as tall as their content: one line for an item without remark,
// two (and the image's height) for one with.
//
// Events it sends (wxTreeEvent, with the item): wxEVT_TREE_ITEM_ACTIVATED for a double click on
// an item's row (a node with children also opens or closes), wxEVT_TREE_ITEM_RIGHT_CLICK for a
// right click on an item (selected first; a click beside every item sends nothing),
// wxEVT_TREE_ITEM_MENU for the keyboard's menu key on the selected item, wxEVT_TREE_DELETE_ITEM
// for every item deleted. Left and Right close and open the selected node.
//
// User-interface thread only.
#pragma once

#include <wx/treebase.h>
#include <wx/vlbox.h>

#include <map>
#include <memory>
#include <vector>

class wxImageList;

class SkinTree : public wxVListBox {
public:
    SkinTree(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = wxBORDER_THEME);
    ~SkinTree() override;

    // The hidden root: the items appended to it are the top level.
    wxTreeItemId GetRootItem() const;
    // Appends an item as the last child of `parent`; a new node is closed.
    wxTreeItemId AppendItem(const wxTreeItemId& parent, const wxString& text, wxUIntPtr data = 0);
    // Deletes an item with its children.
    void Delete(const wxTreeItemId& item);
    // Deletes every item but the root.
    void DeleteAllItems();

    // Item ids stay unique for the tree's life: a deleted item's id is never valid again.
    bool Exists(const wxTreeItemId& item) const;
    wxString GetItemText(const wxTreeItemId& item) const;
    wxUIntPtr GetItemData(const wxTreeItemId& item) const;
    wxTreeItemId GetItemParent(const wxTreeItemId& item) const;
    std::vector<wxTreeItemId> Children(const wxTreeItemId& item) const;

    void Expand(const wxTreeItemId& item);
    void Collapse(const wxTreeItemId& item);
    bool IsExpanded(const wxTreeItemId& item) const;

    void SelectItem(const wxTreeItemId& item);  // an invalid id clears the selection
    wxTreeItemId SelectedItem() const;

    // The item whose row lies at `point` (client pixels), counting its image, its label and
    // the row right of them, but not the indent and button left of them (`on_button` tells a
    // hit on the button); invalid for a point beside every item.
    wxTreeItemId HitTest(const wxPoint& point, bool* on_button = nullptr) const;
    // The item's row in client pixels; empty while it is not shown (its parent is closed) or
    // scrolled out of sight.
    wxRect ItemRect(const wxTreeItemId& item) const;
    // Where the item's label and remark are drawn (client pixels; the row right of its image);
    // empty while the row is not shown.
    wxRect TextRect(const wxTreeItemId& item) const;
    // Makes the item's row visible (its parent opened, scrolled to it).
    void EnsureVisible(const wxTreeItemId& item);

    // The item images: pictures of one size (the caller keeps the list).
    void SetImageList(wxImageList* images);
    wxImageList* GetImageList() const { return images_; }
    // -1 shows none.
    void SetItemImage(const wxTreeItemId& item, int image);
    int GetItemImage(const wxTreeItemId& item) const;

    bool SetFont(const wxFont& font) override;
    // The remark's font: a little smaller than the label's.
    wxFont RemarkFont() const;

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;

private:
    struct Node {
        uintptr_t id = 0;
        wxString text;
        wxUIntPtr data = 0;
        int image = -1;
        bool expanded = false;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
    };

    Node* Find(const wxTreeItemId& item) const;
    wxTreeItemId IdOf(const Node* node) const;
    int Level(const Node* node) const;
    int RowOf(const Node* node) const;
    // The rows again after the items changed, keeping `selected` selected where it still exists and
    // shows. The rows still point at deleted nodes until then: take the selection (SelectedItem)
    // before a node is deleted, never from the rows afterwards.
    void Rebuild(const wxTreeItemId& selected);
    void Forget(Node* node);  // removes the node's ids (and its children's) and sends their delete events
    int ButtonLeft(const Node* node) const;   // where the node's button (or its place) begins
    int ContentLeft(const Node* node) const;  // where the image (or label) of the node's row begins
    int TextLeft(const Node* node) const;     // where its label begins
    int LineHeight() const;
    int RemarkHeight() const;
    void Send(wxEventType type, const Node* node, const wxPoint& point = wxDefaultPosition);

    void OnLeftDown(wxMouseEvent& e);
    void OnLeftDClick(wxMouseEvent& e);
    void OnRightDown(wxMouseEvent& e);
    void OnContextMenu(wxContextMenuEvent& e);
    void OnKeyDown(wxKeyEvent& e);

    Node root_;
    std::map<uintptr_t, Node*> nodes_;
    uintptr_t next_id_ = 1;
    std::vector<Node*> rows_;  // the shown rows, top to bottom
    wxImageList* images_ = nullptr;
    mutable int line_height_ = 0;    // of the font; 0 until measured
    mutable int remark_height_ = 0;  // of the remark's font
};
