// What the skin holds between its operations (ui/skin.h): the loaded description and images,
// the colour shift, and what it knows of each window. Shared by the skin's own files
// (skin_load.cpp, skin_colour.cpp, skin_windows.cpp, skin_paint.cpp) and by nothing else.
//
// User-interface thread only, like every skin operation.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/string.h>

#include <map>
#include <optional>

#include "ui/paint_cache.h"

class SkinTree;
class wxWindow;

namespace skin::detail {

// An element of the description: its kind and every key it names.
struct Element {
    wxString kind;
    std::map<wxString, wxString> keys;
};

// A shaded caption set by SkinSE_Window_SetShadeCaption (pixels).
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

// A tree item's grey second line.
struct ItemRemark {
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
    std::map<const SkinTree*, std::map<void*, ItemRemark>> remarks;
    wxString error;
    unsigned generation = 0;  // counts the changes that can change how windows look
};

// The one skin of the program.
SkinData& S();
// Records `text` as LastError() and prints it on stderr.
void Fail(const wxString& text);
// Loads one image of the skin folder; false with the error recorded.
bool LoadImage(const wxString& name, wxImage* out);

// A window's state, made on first use and dropped when the window is destroyed.
WindowState& State(wxWindow* window);
// A window's state, or null when the skin has none.
const WindowState* FindState(const wxWindow* window);
// Gives every known window its element and every frame its children's colours again (after
// an install or a colour shift).
void ReapplyAll();

// Paints a frame taken in by SkinSE_Init (its paint handler).
void PaintFrame(wxWindow* frame);

}  // namespace skin::detail
