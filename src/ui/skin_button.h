// A push button drawn by the skin: a rounded face with normal, hot (pointer over it), pressed and
// disabled looks, or the images of an image-button element, or a picture pair set by
// SkinSE_Button_SetLogoPng. Sends wxEVT_BUTTON with its id like any button; keyboard: Space and
// Enter press it while it has the focus. Disabled while it has the focus, it passes the focus on
// to the next control of its window that takes it, so the window's keys keep working.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/control.h>

#include "ui/paint_cache.h"

class wxGraphicsContext;

class SkinButton : public wxControl {
public:
    SkinButton(wxWindow* parent, wxWindowID id, const wxString& label,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = 0);

    // The default push button of its dialog (Enter in the dialog presses it).
    void SetDefault(bool is_default = true);
    bool IsDefault() const { return default_; }

    // The element whose face or images the button shows; empty: the skin's plain button.
    void SetElement(const wxString& element);
    const wxString& Element() const { return element_; }

    // Pictures drawn on the face, `hot` while the pointer is over it; empty names clear them.
    void SetLogo(const wxString& normal, const wxString& hot);
    const wxString& LogoNormal() const { return logo_normal_; }
    const wxString& LogoHot() const { return logo_hot_; }

    bool IsHot() const { return hot_; }
    bool IsPressed() const { return pressed_; }

    // Sends the click as a user's click does (when enabled). Returns whether it was sent.
    bool Click();

    void SetLabel(const wxString& label) override;
    // Enabled and shown buttons take the focus; indicators never do.
    bool AcceptsFocus() const override;
    bool Enable(bool enable = true) override;
    // The toolkit's defaults for the button, looked up once (wx would at every paint).
    wxVisualAttributes GetDefaultAttributes() const override;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent&);
    // What one drawing depends on, taken once by Draw.
    struct DrawState {
        wxSize size;
        bool enabled = false;
        bool hot = false;      // the pointer is over the enabled button
        bool pressed = false;  // pressed, with the pointer still over it
        wxString kind;         // the element's kind; empty without an element
    };
    // A face's colours and corner radius (pixels) in one state.
    struct Face {
        wxColour top, bottom, border, text;
        long radius = 6;
    };

    // Everything Draw depends on, for the kept drawing.
    wxString Look() const;
    // The whole button onto `dc` (client coordinates): what lies behind it, then its picture or
    // face, logo and label.
    void Draw(wxDC& dc);
    // An image button's or indicator's picture for its state, and the focus ring. False, with
    // nothing drawn, when the button carries logos: those are drawn on a face instead.
    bool DrawElementPicture(wxGraphicsContext& gc, const DrawState& state) const;
    // The element's face colours, the default button's, or the plain button's.
    Face FaceLook(const DrawState& state) const;
    // The rounded face (or, for a logo without a label, a tint while hot) and the focus ring.
    void DrawFace(wxGraphicsContext& gc, const DrawState& state, const Face& face) const;
    // The logo for the state, centred without a label or at the left before it. Returns where the
    // label's area begins (0 when no logo was drawn).
    int DrawLogo(wxGraphicsContext& gc, const DrawState& state) const;
    // The label centred in the area right of `left`, its mnemonic underlined.
    void DrawLabelText(wxDC& dc, const DrawState& state, const wxColour& colour, int left) const;
    void OnMouse(wxMouseEvent&);
    void OnKey(wxKeyEvent&);
    void SetHot(bool hot);
    bool IsIndicator() const;

    wxString element_;
    wxString logo_normal_, logo_hot_;
    bool default_ = false;
    bool hot_ = false;
    bool pressed_ = false;
    PaintCache drawing_;
};
