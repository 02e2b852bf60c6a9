// Windows in the skin: frames taken in, elements attached to controls (colours, fonts, link
// hover), pictures on controls, the program's icons, and the images and remarks of tree items.
#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/imaglist.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/hover.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/skin_data.h"
#include "ui/skin_tree.h"
#include "ui/text_layout.h"

namespace skin::detail {

WindowState& State(wxWindow* window) {
    auto [it, fresh] = S().windows.try_emplace(window);
    if (fresh) {
        window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& e) {
            if (e.GetEventObject() == window) S().windows.erase(window);
            e.Skip();
        });
    }
    return it->second;
}

const WindowState* FindState(const wxWindow* window) {
    auto it = S().windows.find(window);
    return it == S().windows.end() ? nullptr : &it->second;
}

}  // namespace skin::detail

using namespace skin::detail;

namespace {

// Scales a picture down (never up) to fit `box`.
wxBitmap Fit(const wxBitmap& bmp, const wxSize& box) {
    if (!bmp.IsOk() || box.x <= 0 || box.y <= 0) return bmp;
    double f = std::min({1.0, double(box.x) / bmp.GetWidth(), double(box.y) / bmp.GetHeight()});
    if (f >= 1.0) return bmp;
    wxImage img = bmp.ConvertToImage();
    img.Rescale(std::max(1, int(std::lround(bmp.GetWidth() * f))),
                std::max(1, int(std::lround(bmp.GetHeight() * f))), wxIMAGE_QUALITY_HIGH);
    return wxBitmap(img);
}

wxColour FrameText(wxWindow* frame) {
    const WindowState* st = FindState(frame);
    wxString element = st && !st->element.empty() ? st->element : wxString("default");
    return skin::Colour(element, "text", wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
}

// Texts and buttons of a frame that carry no element of their own follow the frame.
void ApplyFrameToChildren(wxWindow* frame) {
    wxColour text = FrameText(frame);
    for (wxWindow* child : frame->GetChildren()) {
        if (child->IsTopLevel()) continue;
        const WindowState* st = FindState(child);
        bool own = st && !st->element.empty();
        if (auto* button = dynamic_cast<SkinButton*>(child)) {
            button->Refresh();
        } else if (!own && (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxCheckBox*>(child) ||
                            dynamic_cast<wxRadioButton*>(child))) {
            child->SetForegroundColour(text);
            child->Refresh();
        }
    }
}

void ApplyFont(wxWindow* window, WindowState& st, const wxString& element) {
    if (!st.base_font.IsOk()) st.base_font = window->GetFont();
    wxFont font = st.base_font;
    double scale = 1.0;
    if (skin::Value(element, "scale").ToCDouble(&scale) && scale > 0.1 && scale < 10)
        font = font.Scaled(float(scale));
    if (skin::Value(element, "bold") == "1") font.MakeBold();
    if (skin::Value(element, "kind") == "link") font.MakeUnderlined();
    window->SetFont(font);
}

void ApplyElement(wxWindow* window, const wxString& name) {
    WindowState& st = State(window);
    st.element = name;
    const wxString kind = skin::Value(name, "kind");
    wxColour fallback = window->GetForegroundColour();
    if (kind == "frame") {
        st.frame = true;
        ApplyFrameToChildren(window);
        window->Refresh();
        return;
    }
    if (auto* button = dynamic_cast<SkinButton*>(window)) {
        button->SetElement(kind == "button" || kind == "image_button" || kind == "indicator"
                               ? name
                               : wxString());
        if (skin::Value(name, "bold") == "1") ApplyFont(window, st, name);
        return;
    }
    if (kind == "button" || kind == "image_button" || kind == "indicator") {
        Fail(wxString::Format("element '%s' needs a skin button", name));
        return;
    }
    if (kind == "tree" || kind == "list") {
        window->SetBackgroundColour(skin::Colour(name, "background", window->GetBackgroundColour()));
    }
    window->SetForegroundColour(skin::Colour(name, "text", fallback));
    ApplyFont(window, st, name);
    if (kind == "link" && !st.link_bound) {
        st.link_bound = true;
        window->SetCursor(wxCursor(wxCURSOR_HAND));
        TrackHover(window, [window](bool hot) {
            const WindowState* s = FindState(window);
            if (s) window->SetForegroundColour(skin::Colour(s->element, hot ? "hot_text" : "text", window->GetForegroundColour()));
            window->Refresh();
        });
    }
    window->Refresh();
}

void ShowPicture(wxWindow* control, const wxString& image, int enable) {
    if (!control) return;
    WindowState& st = State(control);
    st.picture = enable ? image : wxString();
    wxBitmap bmp = enable ? skin::Picture(image) : wxBitmap();
    if (auto* sb = dynamic_cast<wxStaticBitmap*>(control)) {
        sb->SetBitmap(bmp.IsOk() ? Fit(bmp, sb->GetClientSize()) : wxBitmap());
        return;
    }
    if (auto* button = dynamic_cast<SkinButton*>(control)) {
        button->SetLogo(st.picture, st.picture);
        return;
    }
    Fail(wxString::Format("window %d cannot show a picture", control->GetId()));
}

}  // namespace

namespace skin::detail {

void ReapplyAll() {
    SkinData& s = S();
    std::vector<wxWindow*> frames, controls;
    for (auto& [w, st] : s.windows) {
        auto* win = const_cast<wxWindow*>(w);
        if (st.frame)
            frames.push_back(win);
        else if (!st.element.empty())
            controls.push_back(win);
    }
    for (wxWindow* c : controls) ApplyElement(c, FindState(c)->element);
    for (wxWindow* f : frames) {
        ApplyFrameToChildren(f);
        f->Refresh();
    }
}

}  // namespace skin::detail

void SkinSE_Init(wxWindow* window, int enable) {
    if (!window || !enable) return;
    ++S().generation;
    WindowState& st = State(window);
    if (!st.frame) {
        st.frame = true;
        window->SetBackgroundStyle(wxBG_STYLE_PAINT);
        // The colours the toolkit gives the window, kept: wx would look them up at every paint.
        window->SetOwnBackgroundColour(window->GetBackgroundColour());
        window->SetOwnForegroundColour(window->GetForegroundColour());
        window->Bind(wxEVT_PAINT, [window](wxPaintEvent&) { PaintFrame(window); });
        window->Bind(wxEVT_SIZE, [window](wxSizeEvent& e) {
            window->Refresh(false);
            e.Skip();
        });
    }
    ApplyFrameToChildren(window);
    window->Refresh();
}

void SkinSE_Attach(wxWindow* window, const wxString& element) {
    if (!window) return;
    ++S().generation;
    if (element.empty()) {
        State(window).element.clear();
        ApplyFrameToChildren(window);
        window->Refresh();
        return;
    }
    if (!S().installed) return;
    if (!skin::HasElement(element)) {
        Fail(wxString::Format("unknown element '%s' (window %d)", element, window->GetId()));
        return;
    }
    if (skin::Value(element, "kind") == "frame" && !State(window).frame) SkinSE_Init(window, 1);
    ApplyElement(window, element);
}

void SkinSE_Button_SetLogoPng(wxWindow* button, const wxString& normal, const wxString& hot, int,
                              int enable) {
    auto* b = dynamic_cast<SkinButton*>(button);
    if (!b) {
        Fail(wxString::Format("window %d is not a skin button", button ? button->GetId() : 0));
        return;
    }
    if (!enable) {
        b->SetLogo(wxString(), wxString());
        return;
    }
    // Both pictures must exist: a missing one is reported here, not drawn as a blank later.
    if (!skin::Picture(normal).IsOk() || !skin::Picture(hot).IsOk()) return;
    b->SetLogo(normal, hot);
}

void SkinSE_Static_SetLogoPng(wxWindow* control, const wxString& image, int enable) {
    ShowPicture(control, image, enable);
}

void SkinSE_Static_SetLogoBitmap(wxWindow* control, const wxString& image, int enable) {
    ShowPicture(control, image, enable);
}

void SkinSE_TreeCtrl_SetImageList(SkinTree* tree, wxImageList* images, int cx, int cy) {
    if (!tree) return;
    if (images) {
        int w = 0, h = 0;
        if (images->GetImageCount() > 0 && images->GetSize(0, w, h) && (w != cx || h != cy))
            Fail(wxString::Format("tree %d: images are %dx%d, not %dx%d", tree->GetId(), w, h, cx, cy));
    }
    tree->SetImageList(images);
}

void SkinSE_TreeCtrl_SetImageListIndex(SkinTree* tree, const wxTreeItemId& item, int index, int) {
    if (!tree || !item.IsOk()) return;
    tree->SetItemImage(item, index);
}

void SkinSE_TreeCtrl_SetRemarkText(SkinTree* tree, const wxTreeItemId& item, const wchar_t* text,
                                   const wxColour& colour, int, int) {
    if (!tree || !tree->Exists(item)) return;
    SkinData& s = S();
    auto [it, fresh] = s.remarks.try_emplace(tree);
    if (fresh) {
        tree->Bind(wxEVT_TREE_DELETE_ITEM, [tree](wxTreeEvent& e) {
            auto r = S().remarks.find(tree);
            if (r != S().remarks.end()) r->second.erase(e.GetItem().GetID());
            e.Skip();
        });
        tree->Bind(wxEVT_DESTROY, [tree](wxWindowDestroyEvent& e) {
            if (e.GetEventObject() == tree) S().remarks.erase(tree);
            e.Skip();
        });
    }
    if (!text || !*text)
        it->second.erase(item.GetID());
    else
        it->second[item.GetID()] = ItemRemark{wxString(text), colour};
    // The row's height follows its remark.
    tree->RefreshAll();
}

namespace skin {

bool ApplyWindowIcons(wxTopLevelWindow* window, wxStaticBitmap* icon) {
    wxBitmap app = Picture("app.png");
    if (!app.IsOk()) return false;
    wxIconBundle icons;
    wxIcon big;
    big.CopyFromBitmap(app);
    icons.AddIcon(big);
    wxBitmap tray = Picture("tray.png");
    if (tray.IsOk()) {
        wxIcon small;
        small.CopyFromBitmap(tray);
        icons.AddIcon(small);
    }
    window->SetIcons(icons);
    SkinSE_Static_SetLogoPng(icon, "app.png", 1);
    return true;
}

wxString ElementOf(const wxWindow* window) {
    const WindowState* st = FindState(window);
    return st ? st->element : wxString();
}

wxWindow* FrameOf(wxWindow* window) {
    return const_cast<wxWindow*>(FrameOf(static_cast<const wxWindow*>(window)));
}

const wxWindow* FrameOf(const wxWindow* window) {
    for (const wxWindow* w = window; w; w = w->GetParent()) {
        const WindowState* st = FindState(w);
        if (st && st->frame) return w;
        if (w->IsTopLevel()) break;
    }
    return nullptr;
}

void FitLabel(wxWindow* label) {
    if (!label) return;
    auto it = S().windows.find(label);
    if (it != S().windows.end() && !it->second.element.empty())
        ApplyFont(label, it->second, it->second.element);
    const wxString text = wxControl::RemoveMnemonics(label->GetLabel());
    const int width = label->GetClientSize().x;
    wxFont font = label->GetFont();
    const double floor = font.GetFractionalPointSize() * 0.7;
    while (label->GetTextExtent(text).x > width && font.GetFractionalPointSize() - 0.5 >= floor) {
        font.SetFractionalPointSize(font.GetFractionalPointSize() - 0.5);
        label->SetFont(font);
    }
    FitHeight(label);
}

wxString Remark(const SkinTree* tree, const wxTreeItemId& item, wxColour* colour) {
    auto t = S().remarks.find(tree);
    if (t == S().remarks.end()) return wxString();
    auto r = t->second.find(item.GetID());
    if (r == t->second.end()) return wxString();
    if (colour) *colour = r->second.colour;
    return r->second.text;
}

}  // namespace skin
