#include "text_fit.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <sstream>
#include <vector>

#include "ui/click_label.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/skin_tree.h"

namespace {

std::string LayoutCut(PangoLayout* layout, int width, int height) {
    if (!layout) return {};
    if (pango_layout_is_ellipsized(layout)) return "ends in an ellipsis";
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    std::ostringstream out;
    if (w > width) out << "text " << w << " px wide in " << width << " px; ";
    if (h > height) out << "text " << h << " px tall in " << height << " px";
    return out.str();
}

std::string LabelCut(GtkWidget* widget) {
    if (!GTK_IS_LABEL(widget)) return {};
    return LayoutCut(gtk_label_get_layout(GTK_LABEL(widget)), gtk_widget_get_allocated_width(widget),
                     gtk_widget_get_allocated_height(widget));
}

// The text drawn by the window itself in its font, against `width` x `height`.
std::string ExtentCut(wxWindow* control, const wxString& text, int width, int height) {
    if (text.empty()) return {};
    const wxSize extent = control->GetTextExtent(text);
    std::ostringstream out;
    if (extent.x > width) out << "text " << extent.x << " px wide in " << width << " px; ";
    if (extent.y > height) out << "text " << extent.y << " px tall in " << height << " px";
    return out.str();
}

}  // namespace

std::string CutText(wxWindow* control) {
    if (!control || !control->IsShownOnScreen()) return {};
    auto* widget = static_cast<GtkWidget*>(control->GetHandle());
    if (dynamic_cast<wxStaticText*>(control)) return LabelCut(widget);
    if ((dynamic_cast<wxCheckBox*>(control) || dynamic_cast<wxRadioButton*>(control)) && GTK_IS_BIN(widget))
        return LabelCut(gtk_bin_get_child(GTK_BIN(widget)));
    if (dynamic_cast<wxTextCtrl*>(control) && GTK_IS_ENTRY(widget)) {
        GdkRectangle area{};
        gtk_entry_get_text_area(GTK_ENTRY(widget), &area);
        return LayoutCut(gtk_entry_get_layout(GTK_ENTRY(widget)), area.width, area.height);
    }
    if (auto* button = dynamic_cast<SkinButton*>(control)) {
        // The face keeps a few pixels round its label; a picture takes the label's left.
        const wxSize size = button->GetClientSize();
        const int margin = button->LogoNormal().empty() ? 4 : size.y;
        return ExtentCut(button, wxControl::RemoveMnemonics(button->GetLabel()), size.x - margin, size.y);
    }
    if (auto* list = dynamic_cast<wxListCtrl*>(control); list && list->InReportView()) {
        // Column titles, drawn by wx in the list's font with a few pixels on either side.
        std::string cut;
        for (int c = 0; c < list->GetColumnCount(); ++c) {
            wxListItem column;
            column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
            list->GetColumn(c, column);
            const std::string one = ExtentCut(list, column.GetText(), list->GetColumnWidth(c) - 8, list->GetSize().y);
            if (!one.empty()) cut += "column \"" + column.GetText().utf8_string() + "\": " + one;
        }
        return cut;
    }
    if (auto* tree = dynamic_cast<SkinTree*>(control)) {
        // Every shown row's label and remark in the room right of its image.
        std::string cut;
        std::vector<wxTreeItemId> items = tree->Children(tree->GetRootItem());
        for (size_t i = 0; i < items.size(); ++i) {
            for (const wxTreeItemId& child : tree->Children(items[i])) items.push_back(child);
            const wxRect room = tree->TextRect(items[i]);
            if (room.IsEmpty()) continue;
            const wxString label = tree->GetItemText(items[i]), remark = skin::Remark(tree, items[i]);
            std::string one = ExtentCut(tree, label, room.width, room.height);
            const wxFont small = tree->RemarkFont();
            int width = 0;
            tree->GetTextExtent(remark, &width, nullptr, nullptr, nullptr, &small);
            if (width > room.width) one += "remark " + std::to_string(width) + " px wide in " + std::to_string(room.width) + " px";
            if (!one.empty()) cut += "row \"" + label.utf8_string() + "\": " + one + "; ";
        }
        return cut;
    }
    if (auto* link = dynamic_cast<ClickLabel*>(control))
        return ExtentCut(link, link->GetLabel(), link->GetClientSize().x, link->GetClientSize().y);
    return {};
}

std::string CutTexts(wxWindow* window) {
    std::ostringstream out;
    const std::string cut = CutText(window);
    if (!cut.empty())
        out << wxString(window->GetClassInfo()->GetClassName()).utf8_string() << " " << window->GetId() << " \""
            << window->GetLabel().utf8_string() << "\": " << cut << "\n";
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel()) out << CutTexts(child);
    return out.str();
}

std::string Misplaced(wxWindow* page) {
    std::string out;
    const wxRect inside(page->GetClientSize());
    for (wxWindow* child : page->GetChildren()) {
        if (!child->IsShown()) continue;
        if (!inside.Contains(child->GetRect())) out += std::to_string(child->GetId()) + " leaves the page; ";
        for (wxWindow* other : page->GetChildren())
            if (other < child && other->IsShown() && child->GetRect().Intersects(other->GetRect()))
                out += std::to_string(child->GetId()) + " over " + std::to_string(other->GetId()) + "; ";
    }
    return out;
}

std::vector<std::string> ButtonLabels(wxWindow& window) {
    std::vector<std::string> labels;
    for (wxWindow* child : window.GetChildren()) {
        if (!dynamic_cast<wxButton*>(child)) continue;
        const gchar* label = gtk_button_get_label(GTK_BUTTON(child->GetHandle()));
        labels.emplace_back(label ? label : "");
    }
    return labels;
}
