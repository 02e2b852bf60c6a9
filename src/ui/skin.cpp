#include "ui/skin.h"

#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/imaglist.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/toplevel.h>
#include <wx/treebase.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "ui/hover.h"
#include "ui/paint_cache.h"
#include "ui/program_dir.h"
#include "ui/skin_button.h"
#include "ui/skin_tree.h"
#include "ui/text_layout.h"

namespace {

struct Element {
    wxString kind;
    std::map<wxString, wxString> keys;
};

struct Caption {
    wxString image;
    int cap = 0;
    int line = 0;
    int offset = 0;
};

struct WindowState {
    bool frame = false;        // taken in by SkinSE_Init
    wxString element;          // attached element; empty: default look
    std::optional<Caption> caption;
    wxString picture;          // picture shown by a picture control
    wxFont base_font;          // the font before an element changed it
    bool link_bound = false;
    PaintCache background;     // a frame's whole background, for the parts its controls draw
};

struct Remark {
    wxString text;
    wxColour colour;
};

struct SkinData {
    bool installed = false;
    wxString folder;
    std::map<wxString, Element> elements;
    std::map<wxString, wxImage> images;  // every image the description names, as loaded
    int hue = 0, saturation = 0, brightness = 0;
    std::map<wxString, wxBitmap> shifted;   // element images after the shift
    std::map<wxString, wxBitmap> pictures;  // pictures by name, unshifted
    std::map<const wxWindow*, WindowState> windows;
    std::map<const SkinTree*, std::map<void*, Remark>> remarks;
    wxString error;
    unsigned generation = 0;  // counts the changes that can change how windows look
};

SkinData& S() {
    static SkinData data;
    return data;
}

const std::set<wxString>& Kinds() {
    static const std::set<wxString> kinds = {"frame", "caption", "button", "image_button",
                                             "indicator", "label", "link", "edit",
                                             "slider", "radio", "tree", "list"};
    return kinds;
}

// Keys whose values are image file names.
bool IsImageKey(const wxString& key) {
    return key == "normal" || key == "hot" || key == "pressed" || key == "enabled" ||
           key == "disabled" || key == "image";
}

void Fail(const wxString& text) {
    S().error = text;
    std::fprintf(stderr, "skin: %s\n", text.utf8_str().data());
}

void EnsureImageHandlers() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

// Loads one image of the skin folder; false with the error recorded.
bool LoadImage(const wxString& name, wxImage* out) {
    wxString path = S().folder + name;
    if (name.empty() || name.Contains("/") || name.Contains("..")) {
        Fail(wxString::Format("bad image name '%s'", name));
        return false;
    }
    if (!wxFileName::FileExists(path)) {
        Fail(wxString::Format("image '%s' is missing: %s", name, path));
        return false;
    }
    wxLogNull quiet;
    wxImage img;
    if (!img.LoadFile(path, wxBITMAP_TYPE_ANY) || !img.IsOk()) {
        Fail(wxString::Format("image '%s' cannot be read: %s", name, path));
        return false;
    }
    *out = img;
    return true;
}

double ShiftChannel(double x, int percent) {
    if (percent < 0) return x * (1.0 + percent / 100.0);
    return x + (1.0 - x) * percent / 100.0;
}

void ShiftRGB(unsigned char& r, unsigned char& g, unsigned char& b) {
    const SkinData& s = S();
    if (s.hue == 0 && s.saturation == 0 && s.brightness == 0) return;
    wxImage::HSVValue hsv = wxImage::RGBtoHSV(wxImage::RGBValue(r, g, b));
    hsv.hue = std::fmod(hsv.hue + s.hue / 360.0 + 1.0, 1.0);
    hsv.saturation = std::clamp(ShiftChannel(hsv.saturation, s.saturation), 0.0, 1.0);
    hsv.value = std::clamp(ShiftChannel(hsv.value, s.brightness), 0.0, 1.0);
    wxImage::RGBValue rgb = wxImage::HSVtoRGB(hsv);
    r = rgb.red;
    g = rgb.green;
    b = rgb.blue;
}

wxImage ShiftImage(wxImage img) {
    unsigned char* p = img.GetData();
    for (int i = 0, n = img.GetWidth() * img.GetHeight(); i < n; ++i, p += 3)
        ShiftRGB(p[0], p[1], p[2]);
    return img;
}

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

int CaptionHeight(wxWindow* frame) {
    long du = 0;
    if (!skin::Value("caption", "height_du").ToLong(&du) || du <= 0) return 0;
    return frame->ConvertDialogToPixels(wxSize(0, int(du))).y;
}

// The caption image stretched to `size`: end caps of `cap` pixels kept, the middle stretched.
wxBitmap CaptionBand(const wxString& image, int cap, const wxSize& size) {
    wxBitmap src = skin::ElementImage("caption", "image");
    if (image != skin::Value("caption", "image") || !src.IsOk()) {
        // A caption image that the description does not name is loaded on its own (unshifted).
        src = skin::Picture(image);
    }
    if (!src.IsOk() || size.x <= 0 || size.y <= 0) return wxBitmap();
    wxImage img = src.ConvertToImage();
    int w = img.GetWidth(), h = img.GetHeight();
    cap = std::clamp(cap, 0, std::max(0, std::min(w / 2 - 1, size.x / 2)));
    wxImage out(size.x, size.y);
    out.InitAlpha();
    auto paste = [&](int sx, int sw, int dx, int dw) {
        if (sw <= 0 || dw <= 0) return;
        wxImage part = img.GetSubImage(wxRect(sx, 0, sw, h));
        part.Rescale(dw, size.y, wxIMAGE_QUALITY_BILINEAR);
        out.Paste(part, dx, 0, wxIMAGE_ALPHA_BLEND_COMPOSE);
    };
    paste(0, cap, 0, cap);
    paste(cap, w - 2 * cap, cap, size.x - 2 * cap);
    paste(w - cap, cap, size.x - cap, cap);
    return wxBitmap(out);
}

void PaintFrame(wxWindow* frame) {
    wxAutoBufferedPaintDC dc(frame);
    skin::PaintFrameBackground(frame, dc, wxRect(wxPoint(0, 0), frame->GetClientSize()),
                               wxPoint(0, 0));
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

void ApplyElement(wxWindow* window, const wxString& name);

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

// Drops the loaded skin: its elements and every image made from it.
void ForgetSkin(SkinData& s) {
    ++s.generation;
    s.installed = false;
    s.elements.clear();
    s.images.clear();
    s.shifted.clear();
    s.pictures.clear();
}

}  // namespace

bool InstallSkinSE(const wxString& folder, const wxString& name, int, int) {
    SkinData& s = S();
    ForgetSkin(s);
    s.error.clear();
    EnsureImageHandlers();

    wxString base = folder;
    if (!wxFileName(folder).IsAbsolute()) base = wxString::FromUTF8(ProgramDir()) + folder;
    if (!base.EndsWith("/")) base += "/";
    s.folder = base + name + "/";

    wxString ini = s.folder + "skin.ini";
    if (!wxFileName::FileExists(ini)) {
        Fail(wxString::Format("skin description is missing: %s", ini));
        return false;
    }
    wxFileInputStream in(ini);
    if (!in.IsOk()) {
        Fail(wxString::Format("skin description cannot be read: %s", ini));
        return false;
    }
    wxFileConfig cfg(in);
    std::vector<std::pair<wxString, wxString>> image_refs;  // element, file
    wxString group;
    long gi = 0;
    for (bool more = cfg.GetFirstGroup(group, gi); more; more = cfg.GetNextGroup(group, gi)) {
        Element el;
        cfg.SetPath("/" + group);
        wxString key;
        long ki = 0;
        for (bool k = cfg.GetFirstEntry(key, ki); k; k = cfg.GetNextEntry(key, ki)) {
            wxString value = cfg.Read(key, wxString()).Trim().Trim(false);
            el.keys[key] = value;
            if (IsImageKey(key)) image_refs.emplace_back(group, value);
        }
        cfg.SetPath("/");
        if (group == "images") {
            wxStringTokenizer tok(el.keys["pictures"], ",");
            while (tok.HasMoreTokens()) image_refs.emplace_back(group, tok.GetNextToken().Trim().Trim(false));
        } else {
            el.kind = el.keys["kind"];
            if (!Kinds().count(el.kind)) {
                Fail(wxString::Format("element '%s' in %s has an unknown kind '%s'", group, ini, el.kind));
                return false;
            }
        }
        s.elements[group] = el;
    }
    for (const auto& [element, file] : image_refs) {
        if (s.images.count(file)) continue;
        wxImage img;
        if (!LoadImage(file, &img)) {
            s.error = wxString::Format("skin '%s', element '%s': %s", name, element, s.error);
            s.images.clear();
            s.elements.clear();
            return false;
        }
        s.images[file] = img;
    }
    s.installed = true;
    ++s.generation;
    ReapplyAll();
    return true;
}

void UnstallSkinSE() {
    SkinData& s = S();
    ForgetSkin(s);
    s.hue = s.saturation = s.brightness = 0;
}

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

void SkinSE_SetHSB(int hue, int saturation, int brightness) {
    SkinData& s = S();
    hue = std::clamp(hue, -180, 180);
    saturation = std::clamp(saturation, -100, 100);
    brightness = std::clamp(brightness, -100, 100);
    if (s.hue == hue && s.saturation == saturation && s.brightness == brightness) return;
    s.hue = hue;
    s.saturation = saturation;
    s.brightness = brightness;
    ++s.generation;
    s.shifted.clear();
    ReapplyAll();
}

void SkinSE_Window_SetShadeCaption(wxWindow* window, const wxString& image, int cap, int line,
                                   int offset, int enable) {
    if (!window) return;
    ++S().generation;
    WindowState& st = State(window);
    if (!enable) {
        st.caption.reset();
    } else {
        if (!skin::Picture(image).IsOk()) return;
        st.caption = Caption{image, std::max(0, cap), std::max(0, line), std::max(0, offset)};
    }
    window->Refresh();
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
        it->second[item.GetID()] = Remark{wxString(text), colour};
    // The row's height follows its remark.
    tree->RefreshAll();
}

namespace skin {

bool Installed() { return S().installed; }

const wxString& LastError() { return S().error; }

wxString Folder() { return S().folder; }

wxArrayString ImageNames() {
    wxArrayString names;
    for (const auto& [name, img] : S().images) names.Add(name);
    return names;
}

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

wxBitmap Picture(const wxString& name) {
    SkinData& s = S();
    if (!s.installed) return wxBitmap();
    auto it = s.pictures.find(name);
    if (it != s.pictures.end()) return it->second;
    wxImage img;
    auto known = s.images.find(name);
    if (known != s.images.end())
        img = known->second;
    else if (!LoadImage(name, &img))
        return wxBitmap();
    wxBitmap bmp(img);
    s.pictures[name] = bmp;
    return bmp;
}

std::vector<wxBitmap> PictureStrip(const wxString& name, const wxSize& cell, const wxColour& mask) {
    std::vector<wxBitmap> cells;
    if (!S().installed) return cells;
    wxImage strip;
    auto known = S().images.find(name);
    if (known != S().images.end())
        strip = known->second;
    else if (!LoadImage(name, &strip))
        return cells;
    if (cell.x <= 0 || cell.y <= 0 || strip.GetWidth() < cell.x || strip.GetHeight() < cell.y) {
        Fail(wxString::Format("picture '%s' (%dx%d) holds no cell of %dx%d", name, strip.GetWidth(),
                              strip.GetHeight(), cell.x, cell.y));
        return cells;
    }
    for (int x = 0; x + cell.x <= strip.GetWidth(); x += cell.x) {
        wxImage part = strip.GetSubImage(wxRect(wxPoint(x, 0), cell));
        part.SetMaskColour(mask.Red(), mask.Green(), mask.Blue());
        cells.emplace_back(part);
    }
    return cells;
}

wxBitmap ElementImage(const wxString& element, const wxString& key) {
    SkinData& s = S();
    wxString file = Value(element, key);
    if (file.empty()) return wxBitmap();
    auto it = s.shifted.find(file);
    if (it != s.shifted.end()) return it->second;
    auto img = s.images.find(file);
    if (img == s.images.end()) return wxBitmap();
    wxBitmap bmp(ShiftImage(img->second));
    s.shifted[file] = bmp;
    return bmp;
}

wxString Value(const wxString& element, const wxString& key) {
    const SkinData& s = S();
    if (!s.installed) return wxString();
    auto el = s.elements.find(element);
    if (el == s.elements.end()) return wxString();
    auto k = el->second.keys.find(key);
    return k == el->second.keys.end() ? wxString() : k->second;
}

bool HasElement(const wxString& element) {
    return S().installed && S().elements.count(element) > 0 && element != "images";
}

wxColour Colour(const wxString& element, const wxString& key, const wxColour& fallback) {
    wxString v = Value(element, key);
    if (v.empty()) return fallback;
    wxColour c(v);
    return c.IsOk() ? Shift(c) : fallback;
}

wxColour Shift(const wxColour& colour) {
    unsigned char r = colour.Red(), g = colour.Green(), b = colour.Blue();
    ShiftRGB(r, g, b);
    return wxColour(r, g, b, colour.Alpha());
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

namespace {

// Where `control`'s client area lies in `frame`'s client area.
wxPoint OffsetIn(const wxWindow* control, const wxWindow* frame) {
    wxPoint at = control->GetPosition();
    for (const wxWindow* w = control->GetParent(); w && w != frame; w = w->GetParent()) at += w->GetPosition();
    return at;
}

// The whole background of a frame: the gradient of its element, then its caption band.
void DrawFrameBackground(wxWindow* frame, wxDC& dc) {
    const WindowState* st = FindState(frame);
    wxString element = st && !st->element.empty() ? st->element : wxString("default");
    const wxSize client = frame->GetClientSize();
    wxColour plain = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    wxColour top = Colour(element, "top", plain), bottom = Colour(element, "bottom", top);
    dc.GradientFillLinear(wxRect(client), top, bottom, wxSOUTH);

    if (!st || !st->caption || !Installed()) return;
    const Caption& cap = *st->caption;
    int height = CaptionHeight(frame);
    if (height <= 0) return;
    wxRect band(0, cap.offset, client.x, height);
    wxBitmap full = CaptionBand(cap.image, cap.cap, band.GetSize());
    if (full.IsOk()) dc.DrawBitmap(full, band.x, band.y, true);
    if (cap.line > 0) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(Colour("caption", "line", bottom)));
        dc.DrawRectangle(0, band.GetBottom() + 1, client.x, cap.line);
    }
}

}  // namespace

void PaintBackgroundBehind(wxWindow* control, wxDC& dc) {
    if (wxWindow* frame = FrameOf(control->GetParent())) {
        PaintFrameBackground(frame, dc, wxRect(OffsetIn(control, frame), control->GetClientSize()), wxPoint(0, 0));
    } else {
        dc.SetBackground(wxBrush(control->GetParent()->GetBackgroundColour()));
        dc.Clear();
    }
}

wxString BackgroundLook(const wxWindow* control) {
    if (const wxWindow* frame = FrameOf(control->GetParent())) {
        const wxPoint at = OffsetIn(control, frame);
        const wxSize client = frame->GetClientSize();
        return wxString::Format("frame %p %u %d,%d %dx%d", static_cast<const void*>(frame), S().generation, at.x,
                                at.y, client.x, client.y);
    }
    return control->GetParent()->GetBackgroundColour().GetAsString(wxC2S_HTML_SYNTAX);
}

void PaintFrameBackground(wxWindow* frame, wxDC& dc, const wxRect& rect, const wxPoint& origin) {
    // Drawn once per size and state of the skin; every paint copies its part.
    const wxBitmap& whole = State(frame).background.Get(frame, wxString::Format("%u", S().generation),
                                                        [frame](wxDC& d) { DrawFrameBackground(frame, d); });
    if (!whole.IsOk()) return;
    wxMemoryDC source;
    source.SelectObjectAsSource(whole);
    dc.Blit(origin, rect.GetSize(), &source, rect.GetPosition());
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
