/*
 * Implements SkinButton, a wxControl that draws itself, as an image-button or indicator picture or
 * as a gradient face with an optional logo and label. Mouse, keyboard and focus handlers only
 * change the hot_, pressed_ and focus state and call Refresh. Clicks and keys end in Click, which
 * sends wxEVT_BUTTON. OnPaint keys the kept drawing by Look(), so Draw runs again only when one of
 * the values Look lists differs. Draw takes a DrawState once, paints the skin background behind
 * the button, and then either the element picture or FaceLook, DrawFace, DrawLogo and
 * DrawLabelText in that order.
 */
#include "ui/skin_button.h"

#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include <memory>
#include <optional>

#include "ui/hover.h"
#include "ui/skin.h"

SkinButton::SkinButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                       const wxSize& size, long style)
    : wxControl(parent, id, pos, size, style | wxBORDER_NONE | wxWANTS_CHARS) {
    wxControl::SetLabel(label);
    // Paint-only background: Draw covers the whole client area itself, starting with the parent's
    // background, so no erase pass is wanted.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetInitialSize(size);
    Bind(wxEVT_PAINT, &SkinButton::OnPaint, this);
    // Hover counts only while enabled, so a disabled button never shows its hot look.
    TrackHover(this, [this](bool hot) { SetHot(hot && IsEnabled()); });
    Bind(wxEVT_LEFT_DOWN, &SkinButton::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &SkinButton::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &SkinButton::OnMouse, this);
    // Without this, a button whose capture was taken away would stay drawn pressed until the next
    // left-up.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        pressed_ = false;
        Refresh();
    });
    Bind(wxEVT_KEY_DOWN, &SkinButton::OnKey, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
}

void SkinButton::SetDefault(bool is_default) {
    default_ = is_default;
    Refresh();
}

void SkinButton::SetElement(const wxString& element) {
    element_ = element;
    // Indicators only show a state, so they are kept out of the focus chain.
    SetCanFocus(!IsIndicator());
    Refresh();
}

bool SkinButton::IsIndicator() const { return !element_.empty() && skin::Value(element_, "kind") == "indicator"; }

void SkinButton::SetLogo(const wxString& normal, const wxString& hot) {
    logo_normal_ = normal;
    logo_hot_ = hot;
    Refresh();
}

void SkinButton::SetLabel(const wxString& label) {
    if (label == GetLabel()) return;
    wxControl::SetLabel(label);
    Refresh();
}

bool SkinButton::Enable(bool enable) {
    // Read before disabling, since the toolkit clears the focus once the control is disabled.
    const bool had_focus = !enable && HasFocus();
    // wxControl::Enable returns false when the state does not change; nothing is reset or
    // repainted then.
    if (!wxControl::Enable(enable)) return false;
    if (!enable) {
        pressed_ = false;
        hot_ = false;
        if (HasCapture()) ReleaseMouse();
    }
    // The toolkit drops the focus of a disabled control, and with it every key of the window.
    if (had_focus) Navigate(wxNavigationKeyEvent::IsForward);
    Refresh();
    return true;
}

bool SkinButton::AcceptsFocus() const {
    return IsEnabled() && IsShown() && !IsIndicator();
}

bool SkinButton::Click() {
    if (!IsEnabled()) return false;
    wxCommandEvent ev(wxEVT_BUTTON, GetId());
    ev.SetEventObject(this);
    ProcessWindowEvent(ev);
    return true;
}

// Label extent plus 12 pixels on each side and 6 above and below, e.g. a 60 by 16 label gives 84
// by 28.
wxSize SkinButton::DoGetBestSize() const {
    wxSize text = GetTextExtent(GetLabelText());
    return wxSize(text.x + 24, text.y + 12);
}

void SkinButton::SetHot(bool hot) {
    if (hot_ == hot) return;
    hot_ = hot;
    Refresh();
}

void SkinButton::OnMouse(wxMouseEvent& e) {
    if (e.LeftDown() || e.LeftDClick()) {
        if (IsEnabled()) {
            pressed_ = true;
            // Capturing the mouse lets the left-up arrive even when the pointer leaves the button
            // before release.
            if (!HasCapture() && IsShownOnScreen()) CaptureMouse();
            if (AcceptsFocus()) SetFocus();
            Refresh();
        }
    } else if (e.LeftUp()) {
        bool was = pressed_;
        pressed_ = false;
        if (HasCapture()) ReleaseMouse();
        Refresh();
        // A click needs both a press on this button and a release inside it; pressing then
        // dragging off and releasing cancels it.
        if (was && wxRect(GetClientSize()).Contains(e.GetPosition())) Click();
    }
    e.Skip();
}

void SkinButton::OnKey(wxKeyEvent& e) {
    int key = e.GetKeyCode();
    if ((key == WXK_SPACE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !e.HasAnyModifiers()) {
        Click();
        return;
    }
    // wxWANTS_CHARS sends Tab to the control itself, so focus navigation must be done here.
    if (key == WXK_TAB) {
        Navigate(e.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
        return;
    }
    e.Skip();
}

wxVisualAttributes SkinButton::GetDefaultAttributes() const {
    // Shared by every SkinButton; it is filled only once a native handle exists, because before
    // that the toolkit's answer may differ.
    static std::optional<wxVisualAttributes> kept;
    if (!GetHandle()) return wxControl::GetDefaultAttributes();
    if (!kept) kept = wxControl::GetDefaultAttributes();
    return *kept;
}

void SkinButton::OnPaint(wxPaintEvent&) {
    // Drawn again only when something it shows has changed; repaints copy the kept drawing.
    wxPaintDC dc(this);
    drawing_.Paint(dc, this, Look(), [this](wxDC& d) { Draw(d); });
}

wxString SkinButton::Look() const {
    // Five state flags as digits, e.g. "11000" for enabled and hot, then the element, logos,
    // label, font and background; any change gives a new text and a fresh drawing.
    return wxString::Format("%d%d%d%d%d|%s|%s|%s|%s|%s|%s", IsEnabled(), hot_, pressed_, HasFocus(), default_,
                            element_, logo_normal_, logo_hot_, GetLabel(), GetFont().GetNativeFontInfoDesc(),
                            skin::BackgroundLook(this));
}

void SkinButton::Draw(wxDC& dc) {
    skin::PaintBackgroundBehind(this, dc);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    if (!gc) return;
    DrawState state;
    state.size = GetClientSize();
    state.enabled = IsEnabled();
    state.hot = hot_ && state.enabled;
    // Pressed counts only while the pointer is still over the button, so dragging off shows the
    // released face.
    state.pressed = pressed_ && state.hot;
    state.kind = element_.empty() ? wxString() : skin::Value(element_, "kind");

    if ((state.kind == "image_button" || state.kind == "indicator") && DrawElementPicture(*gc, state)) return;
    const Face face = FaceLook(state);
    DrawFace(*gc, state, face);
    const int label_left = logo_normal_.empty() ? 0 : DrawLogo(*gc, state);
    if (!GetLabel().empty()) {
        gc.reset();  // the label goes through the DC for its mnemonic underline
        DrawLabelText(dc, state, face.text, label_left);
    }
}

bool SkinButton::DrawElementPicture(wxGraphicsContext& gc, const DrawState& state) const {
    const wxString& kind = state.kind;
    const bool enabled = state.enabled, hot = state.hot, pressed = state.pressed;
    const wxSize size = state.size;
    // Indicators pick "enabled" or "disabled". Image buttons use "pressed" only when the element
    // names it, otherwise "hot" or "normal".
    wxString key = kind == "indicator" ? (enabled ? "enabled" : "disabled")
                                       : (pressed && !skin::Value(element_, "pressed").empty()
                                              ? "pressed"
                                              : (hot ? "hot" : "normal"));
    wxBitmap bmp = skin::ElementImage(element_, key);
    // An image button with no image for its state falls back to its normal image.
    if (!bmp.IsOk() && kind == "image_button") bmp = skin::ElementImage(element_, "normal");
    if (!logo_normal_.empty()) return false;
    if (bmp.IsOk()) {
        // Shrinks to fit and never enlarges: a 32 by 32 image in a 24 by 40 button gives f =
        // min(1, 0.75, 1.25) = 0.75, drawn 24 by 24 at (0, 8).
        double f = std::min({1.0, double(size.x) / bmp.GetWidth(), double(size.y) / bmp.GetHeight()});
        double w = bmp.GetWidth() * f, h = bmp.GetHeight() * f;
        if (!enabled && kind == "image_button") bmp = bmp.ConvertToDisabled();
        gc.DrawBitmap(bmp, (size.x - w) / 2, (size.y - h) / 2 + (pressed ? 1 : 0), w, h);
    }
    if (HasFocus()) {
        gc.SetPen(wxPen(skin::Colour("button.default", "border", *wxBLUE), 1, wxPENSTYLE_DOT));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.DrawRoundedRectangle(0.5, 0.5, size.x - 1, size.y - 1, 4);
    }
    return true;
}

SkinButton::Face SkinButton::FaceLook(const DrawState& state) const {
    // The element's colours, the default button's, or the plain button's.
    wxString element = (state.kind == "button") ? element_ : wxString(default_ ? "button.default" : "button");
    if (!skin::HasElement(element)) element = "button";
    const wxColour sys_face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour sys_text = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    const bool hot = state.hot, pressed = state.pressed;
    wxString top_key = pressed ? "pressed_top" : hot ? "hot_top" : "top";
    wxString bottom_key = pressed ? "pressed_bottom" : hot ? "hot_bottom" : "bottom";
    Face face;
    face.top = skin::Colour(element, top_key, sys_face);
    // Without a bottom colour the gradient runs from top to top, a flat face.
    face.bottom = skin::Colour(element, bottom_key, face.top);
    face.border = skin::Colour(element, "border", sys_text);
    face.text = skin::Colour(element, state.enabled ? "text" : "disabled_text", sys_text);
    skin::Value(element, "radius").ToLong(&face.radius);
    // Disabled faces are lightened: face colours by 12 %, the border by 25 %.
    if (!state.enabled) {
        face.top = face.top.ChangeLightness(112);
        face.bottom = face.bottom.ChangeLightness(112);
        face.border = face.border.ChangeLightness(125);
    }
    return face;
}

void SkinButton::DrawFace(wxGraphicsContext& gc, const DrawState& state, const Face& face) const {
    const wxSize size = state.size;
    if (logo_normal_.empty() || !GetLabel().empty()) {
        // Inset a little: buttons placed edge to edge still show apart.
        wxRect2DDouble r(1.5, 1.0, size.x - 3.0, size.y - 2.0);
        gc.SetPen(wxPen(face.border, 1));
        gc.SetBrush(gc.CreateLinearGradientBrush(0, 0, 0, size.y, face.top, face.bottom));
        gc.DrawRoundedRectangle(r.m_x, r.m_y, r.m_width, r.m_height, face.radius);
    } else if (state.hot) {
        gc.SetPen(*wxTRANSPARENT_PEN);
        // A logo-only button gets no face; while hot it shows the border colour at alpha 48 over
        // its whole area.
        gc.SetBrush(wxBrush(wxColour(face.border.Red(), face.border.Green(), face.border.Blue(), 48)));
        gc.DrawRoundedRectangle(0, 0, size.x, size.y, face.radius);
    }
    if (HasFocus()) {
        wxColour ring = skin::Colour("button.default", "border", *wxBLUE);
        gc.SetPen(wxPen(wxColour(ring.Red(), ring.Green(), ring.Blue(), 150), 2));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        // The ring sits 2 pixels inside the face, its radius 2 less than the face's but never
        // under 2.
        gc.DrawRoundedRectangle(2, 2, size.x - 4, size.y - 4, std::max<long>(2, face.radius - 2));
    }
}

int SkinButton::DrawLogo(wxGraphicsContext& gc, const DrawState& state) const {
    wxBitmap bmp = skin::Picture(state.hot ? logo_hot_ : logo_normal_);
    if (!bmp.IsOk()) return 0;
    const wxSize size = state.size;
    if (!state.enabled) bmp = bmp.ConvertToDisabled();
    // Fits within the size minus 2 pixels each side, never enlarged. A 20 by 20 logo on a 100 by
    // 24 labelled button keeps f = 1, goes to x = 6 and returns 26.
    double f = std::min({1.0, (size.y - 4.0) / bmp.GetHeight(), (size.x - 4.0) / bmp.GetWidth()});
    double w = bmp.GetWidth() * f, h = bmp.GetHeight() * f;
    double x = GetLabel().empty() ? (size.x - w) / 2 : 6;
    gc.DrawBitmap(bmp, x, (size.y - h) / 2 + (state.pressed ? 1 : 0), w, h);
    return int(x + w);
}

void SkinButton::DrawLabelText(wxDC& dc, const DrawState& state, const wxColour& colour, int left) const {
    dc.SetFont(GetFont());
    dc.SetTextForeground(colour);
    wxRect area(left, state.pressed ? 1 : 0, state.size.x - left, state.size.y);
    wxString text;
    // Removes the mnemonic marker from the label into `text` and gives the index of the character
    // to underline.
    const int accel = FindAccelIndex(GetLabel(), &text);
    dc.DrawLabel(text, wxNullBitmap, area, wxALIGN_CENTER, accel);
}
