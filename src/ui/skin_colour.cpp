// The colour shift of SkinSE_SetHSB: the skin's colours and element images in hue, saturation
// and brightness.
#include <wx/image.h>

#include <algorithm>
#include <cmath>

#include "ui/skin.h"
#include "ui/skin_data.h"

using namespace skin::detail;

namespace {

// Negative percents scale toward 0, positive ones move toward 1: x 0.5 at -48 gives 0.26; x 0.4 at
// +50 gives 0.7.
double ShiftChannel(double x, int percent) {
    if (percent < 0) return x * (1.0 + percent / 100.0);
    return x + (1.0 - x) * percent / 100.0;
}

void ShiftRGB(unsigned char& r, unsigned char& g, unsigned char& b) {
    const SkinData& s = S();
    // With no shift set, colours pass through unchanged and without the HSV round trip.
    if (s.hue == 0 && s.saturation == 0 && s.brightness == 0) return;
    wxImage::HSVValue hsv = wxImage::RGBtoHSV(wxImage::RGBValue(r, g, b));
    // Hue runs 0..1 here; adding 1 keeps the sum positive before fmod. Hue 0.2 shifted by -180°
    // gives fmod(0.2 - 0.5 + 1, 1) = 0.7.
    hsv.hue = std::fmod(hsv.hue + s.hue / 360.0 + 1.0, 1.0);
    hsv.saturation = std::clamp(ShiftChannel(hsv.saturation, s.saturation), 0.0, 1.0);
    hsv.value = std::clamp(ShiftChannel(hsv.value, s.brightness), 0.0, 1.0);
    wxImage::RGBValue rgb = wxImage::HSVtoRGB(hsv);
    r = rgb.red;
    g = rgb.green;
    b = rgb.blue;
}

// Walks the three-byte RGB data only; alpha and mask data are left as they are.
wxImage ShiftImage(wxImage img) {
    unsigned char* p = img.GetData();
    for (int i = 0, n = img.GetWidth() * img.GetHeight(); i < n; ++i, p += 3)
        ShiftRGB(p[0], p[1], p[2]);
    return img;
}

}  // namespace

void SkinSE_SetHSB(int hue, int saturation, int brightness) {
    SkinData& s = S();
    hue = std::clamp(hue, -180, 180);
    saturation = std::clamp(saturation, -100, 100);
    brightness = std::clamp(brightness, -100, 100);
    // An unchanged shift returns early, without clearing the cache or repainting.
    if (s.hue == hue && s.saturation == saturation && s.brightness == brightness) return;
    s.hue = hue;
    s.saturation = saturation;
    s.brightness = brightness;
    ++s.generation;
    // Shifted images are cached per file, so the cache must be emptied before ReapplyAll redraws
    // with the new shift.
    s.shifted.clear();
    ReapplyAll();
}

namespace skin {

// The element's key names an image file. Its shifted bitmap is built once per shift from the
// loaded image and kept in s.shifted. A file the skin did not load gives an invalid bitmap.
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

wxColour Colour(const wxString& element, const wxString& key, const wxColour& fallback) {
    wxString v = Value(element, key);
    if (v.empty()) return fallback;
    wxColour c(v);
    // A value that is not a colour gives the fallback, which, like a missing value's fallback, is
    // returned unshifted.
    return c.IsOk() ? Shift(c) : fallback;
}

wxColour Shift(const wxColour& colour) {
    unsigned char r = colour.Red(), g = colour.Green(), b = colour.Blue();
    ShiftRGB(r, g, b);
    // The colour's alpha is kept as given; only its red, green and blue are shifted.
    return wxColour(r, g, b, colour.Alpha());
}

}  // namespace skin
