// The skin: the look of every window, read from `skin/<name>/` in the program folder.
//
// `skin.ini` there describes the elements that windows attach by name (colours, fonts, the
// images of image buttons and indicators) and lists the pictures that windows set on single
// controls. Install loads every image the description names; a missing or unreadable file is a
// clear error and the skin is not installed. The windows then look plain, nothing more.
//
// Colours of the description and the images of its elements follow the saturation, hue and
// brightness shift of SkinSE_SetHSB; pictures set on controls by name are drawn as they are.
//
// All operations run on the user-interface thread. Operations on a window that the skin does not
// know, or with a name the skin lacks, leave the window as it is and record LastError().
#pragma once

#include <wx/colour.h>
#include <wx/string.h>
#include <wx/treebase.h>

#include <vector>

class wxBitmap;
class wxDC;
class wxImageList;
class wxRect;
class SkinTree;
class wxWindow;
class wxStaticBitmap;
class wxTopLevelWindow;

// Loads skin `name` from `folder` (relative to the program folder unless absolute). Returns
// false, with LastError() saying which file and why, when the skin cannot be loaded.
bool InstallSkinSE(const wxString& folder, const wxString& name, int reserved1, int reserved2);
// Forgets the skin; windows drawn afterwards look plain.
void UnstallSkinSE();

// Takes a dialog or page into the skin: its background, its push buttons and its texts follow
// the skin from now on. Called once per window, after its controls exist.
void SkinSE_Init(wxWindow* window, int enable);
// Gives a window (a dialog taken in by SkinSE_Init, or one of its controls) the look of
// `element`; an empty name gives a dialog the default look.
void SkinSE_Attach(wxWindow* window, const wxString& element);
// A push button shows picture `normal`, and `hot` while the pointer is over it.
void SkinSE_Button_SetLogoPng(wxWindow* button, const wxString& normal, const wxString& hot,
                              int reserved, int enable);
// A picture control shows a PNG picture, scaled to fit and centred.
void SkinSE_Static_SetLogoPng(wxWindow* control, const wxString& image, int enable);
// The same with a BMP picture.
void SkinSE_Static_SetLogoBitmap(wxWindow* control, const wxString& image, int enable);
// Shifts the skin's colours: hue in degrees (-180..180), saturation and brightness in percent
// (-100..100; -48 keeps 52 % of the saturation). Windows in the skin repaint.
void SkinSE_SetHSB(int hue, int saturation, int brightness);
// A shaded band across the top of the window's client area, drawn with `image` stretched
// between unscaled end caps of `cap` pixels, with a `line`-pixel accent line under it, moved
// down by `offset` pixels; `enable` 0 removes it. Its height is the skin's caption height.
void SkinSE_Window_SetShadeCaption(wxWindow* window, const wxString& image, int cap, int line,
                                   int offset, int enable);
// Item images of a tree (ui/skin_tree.h): `images` holds pictures of cx by cy pixels (the
// caller keeps it).
void SkinSE_TreeCtrl_SetImageList(SkinTree* tree, wxImageList* images, int cx, int cy);
// One item's image; -1 shows none.
void SkinSE_TreeCtrl_SetImageListIndex(SkinTree* tree, const wxTreeItemId& item, int index,
                                       int reserved);
// A grey second line of an item in `colour`; null or empty text removes it. The skin keeps it
// with the item (skin::Remark) until the item is deleted; the tree draws it under the label.
void SkinSE_TreeCtrl_SetRemarkText(SkinTree* tree, const wxTreeItemId& item,
                                   const wchar_t* text, const wxColour& colour, int reserved1,
                                   int reserved2);

namespace skin {

bool Installed();
// The newest error of an operation, empty when the last install succeeded and nothing failed.
const wxString& LastError();
// The folder of the installed skin, ending with '/'.
wxString Folder();
// The names of every image file the installed skin loaded.
wxArrayString ImageNames();

// A picture by file name, unshifted (cached). An invalid bitmap, with LastError(), when missing.
wxBitmap Picture(const wxString& name);
// The pictures of a strip of equal cells side by side (picture `name`, unshifted), cut from the
// left in cells of `cell` pixels; a rest narrower than a cell at the right end is left out. Each
// has a mask that hides its pixels of colour `mask`. Empty, with LastError(), when the picture
// is missing or lower or narrower than one cell. The cells are cut from the picture's image, so
// the toolkit never cuts a masked bitmap (wx 3.2 on GTK 3 reads past the end of the mask when it
// cuts the strip's last cell).
std::vector<wxBitmap> PictureStrip(const wxString& name, const wxSize& cell, const wxColour& mask);
// An element's image by its key ("normal", "hot", ...), shifted. Invalid when not named.
wxBitmap ElementImage(const wxString& element, const wxString& key);
// An element's colour by its key, shifted; `fallback` when the skin is not installed or the
// element does not name one.
wxColour Colour(const wxString& element, const wxString& key, const wxColour& fallback);
wxString Value(const wxString& element, const wxString& key);
bool HasElement(const wxString& element);

// The element attached to a window, or empty.
wxString ElementOf(const wxWindow* window);
// Paints the skin's background of `frame` (a window taken in by SkinSE_Init) for the part
// `rect` (in the frame's client coordinates) onto `dc` at `rect`'s origin in dc coordinates
// given by `dc_origin`. Controls use it to draw their parent's background behind them. The
// whole background is drawn once per frame size and skin state and copied from then on.
void PaintFrameBackground(wxWindow* frame, wxDC& dc, const wxRect& rect, const wxPoint& dc_origin);
// Paints what lies behind `control` (its skinned frame's background, or its parent's colour
// when no skinned frame holds it) over the control's whole client area on `dc`.
void PaintBackgroundBehind(wxWindow* control, wxDC& dc);
// What PaintBackgroundBehind paints for `control` (its place on its frame, the frame's size,
// the skin's state), as text: equal texts paint equal pixels. For controls that keep their
// drawing (PaintCache).
wxString BackgroundLook(const wxWindow* control);
// The nearest ancestor (or the window itself) taken in by SkinSE_Init, or null.
wxWindow* FrameOf(wxWindow* window);
const wxWindow* FrameOf(const wxWindow* window);

// The remark of a tree item set by SkinSE_TreeCtrl_SetRemarkText, empty when none.
wxString Remark(const SkinTree* tree, const wxTreeItemId& item, wxColour* colour = nullptr);

// Gives a label its element's font again, then makes that font smaller (down to 70 %) until the
// label's text fits the label's width, and the label as tall as that text. For labels whose
// text changes with the language.
void FitLabel(wxWindow* label);

// Gives a top-level window the program's icons ("app.png" large, "tray.png" small) and shows
// the large one in `icon` (the window's icon control). False when the skin has no "app.png".
bool ApplyWindowIcons(wxTopLevelWindow* window, wxStaticBitmap* icon);

// Applies the current hue/saturation/brightness shift to one colour.
wxColour Shift(const wxColour& colour);

}  // namespace skin
