// Painting: a frame's background (its element's gradient and its shaded caption), drawn once
// per size and skin state and copied to the frame and to the controls that show it behind them.
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>

#include "ui/skin.h"
#include "ui/skin_data.h"

using namespace skin::detail;

namespace {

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

}  // namespace

namespace skin::detail {

void PaintFrame(wxWindow* frame) {
    wxAutoBufferedPaintDC dc(frame);
    skin::PaintFrameBackground(frame, dc, wxRect(wxPoint(0, 0), frame->GetClientSize()),
                               wxPoint(0, 0));
}

}  // namespace skin::detail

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

namespace skin {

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

}  // namespace skin
