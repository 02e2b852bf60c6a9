// Loading: the skin's description and images, pictures by name, and the values of elements.
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/wfstream.h>

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "ui/program_dir.h"
#include "ui/skin.h"
#include "ui/skin_data.h"

namespace skin::detail {

// A function-local static, so the one SkinData is created on the first call and shared by all the
// skin's files.
SkinData& S() {
    static SkinData data;
    return data;
}

// Each failure overwrites the previous error, so LastError only ever reports the most recent one.
void Fail(const wxString& text) {
    S().error = text;
    std::fprintf(stderr, "skin: %s\n", text.utf8_str().data());
}

// Loads one image of the skin folder; false with the error recorded.
bool LoadImage(const wxString& name, wxImage* out) {
    wxString path = S().folder + name;
    // Names that are empty, contain a slash or contain ".." are refused before anything is read
    // from the file system.
    if (name.empty() || name.Contains("/") || name.Contains("..")) {
        Fail(wxString::Format("bad image name '%s'", name));
        return false;
    }
    if (!wxFileName::FileExists(path)) {
        Fail(wxString::Format("image '%s' is missing: %s", name, path));
        return false;
    }
    // Keeps wx's own log messages about unreadable files silent, so that Fail's text is the only
    // report.
    wxLogNull quiet;
    wxImage img;
    if (!img.LoadFile(path, wxBITMAP_TYPE_ANY) || !img.IsOk()) {
        Fail(wxString::Format("image '%s' cannot be read: %s", name, path));
        return false;
    }
    *out = img;
    return true;
}

}  // namespace skin::detail

using namespace skin::detail;

namespace {

// An element's image files and the pictures of the "images" group: (element, file name).
using ImageRefs = std::vector<std::pair<wxString, wxString>>;

// These are the kinds an element group may name. Any other kind stops ReadDescription, except for
// the "images" group, which needs no kind.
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

// Only adds the PNG handler when none is registered, so installing again does not register a
// second handler.
void EnsureImageHandlers() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

// Drops the loaded skin: its elements and every image made from it.
void ForgetSkin(SkinData& s) {
    // Raising the generation makes anything cached under the old generation, such as frame
    // backgrounds, get drawn again.
    ++s.generation;
    s.installed = false;
    s.elements.clear();
    s.images.clear();
    s.shifted.clear();
    s.pictures.clear();
}

// Reads the elements of description `ini` into the skin, and the images they name into `refs`.
// False, with the error recorded, when it cannot be read or names an unknown kind.
bool ReadDescription(const wxString& ini, ImageRefs* refs) {
    SkinData& s = S();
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
    wxString group;
    long gi = 0;
    for (bool more = cfg.GetFirstGroup(group, gi); more; more = cfg.GetNextGroup(group, gi)) {
        Element el;
        // Moving into the group makes Read see that group's keys. Returning to "/" afterwards lets
        // the group enumeration carry on over the top-level groups.
        cfg.SetPath("/" + group);
        wxString key;
        long ki = 0;
        for (bool k = cfg.GetFirstEntry(key, ki); k; k = cfg.GetNextEntry(key, ki)) {
            wxString value = cfg.Read(key, wxString()).Trim().Trim(false);
            el.keys[key] = value;
            // Each image key is recorded with its group, so that a load failure can name the
            // element concerned.
            if (IsImageKey(key)) refs->emplace_back(group, value);
        }
        cfg.SetPath("/");
        if (group == "images") {
            // The "pictures" key holds a comma-separated list. For example, "pictures = a.png,
            // b.png" adds two references, each trimmed.
            wxStringTokenizer tok(el.keys["pictures"], ",");
            while (tok.HasMoreTokens()) refs->emplace_back(group, tok.GetNextToken().Trim().Trim(false));
        } else {
            el.kind = el.keys["kind"];
            if (!Kinds().count(el.kind)) {
                Fail(wxString::Format("element '%s' in %s has an unknown kind '%s'", group, ini, el.kind));
                return false;
            }
        }
        // The "images" group is stored too, with an empty kind, which is why HasElement has to
        // exclude it.
        s.elements[group] = el;
    }
    return true;
}

// Loads every image that `refs` names once; false, with the error recorded and no image or
// element kept, when one cannot be loaded.
bool LoadNamedImages(const wxString& name, const ImageRefs& refs) {
    SkinData& s = S();
    for (const auto& [element, file] : refs) {
        // A file that several elements name is only loaded once, the first time it appears.
        if (s.images.count(file)) continue;
        wxImage img;
        if (!LoadImage(file, &img)) {
            // Puts the skin and element names in front of LoadImage's own error.
            s.error = wxString::Format("skin '%s', element '%s': %s", name, element, s.error);
            s.images.clear();
            s.elements.clear();
            return false;
        }
        s.images[file] = img;
    }
    return true;
}

}  // namespace

bool InstallSkinSE(const wxString& folder, const wxString& name, int, int) {
    SkinData& s = S();
    // The old skin is dropped first, so a failed install leaves nothing installed.
    ForgetSkin(s);
    s.error.clear();
    EnsureImageHandlers();

    wxString base = folder;
    // A relative folder is resolved against ProgramDir(), and a slash is added when missing. For
    // example, folder "skins" and name "blue" give ProgramDir() + "skins/blue/".
    if (!wxFileName(folder).IsAbsolute()) base = wxString::FromUTF8(ProgramDir()) + folder;
    if (!base.EndsWith("/")) base += "/";
    s.folder = base + name + "/";

    ImageRefs image_refs;
    if (!ReadDescription(s.folder + "skin.ini", &image_refs) || !LoadNamedImages(name, image_refs)) return false;
    s.installed = true;
    // The generation goes up again once the new skin is complete, so anything drawn while loading
    // counts as stale.
    ++s.generation;
    ReapplyAll();
    return true;
}

void UnstallSkinSE() {
    SkinData& s = S();
    ForgetSkin(s);
    // Also clears the colour shift; unlike InstallSkinSE, this makes no ReapplyAll call.
    s.hue = s.saturation = s.brightness = 0;
}

namespace skin {

bool Installed() { return S().installed; }

const wxString& LastError() { return S().error; }

wxString Folder() { return S().folder; }

wxArrayString ImageNames() {
    wxArrayString names;
    // The names come out in the map's sorted order.
    for (const auto& [name, img] : S().images) names.Add(name);
    return names;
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
    // A cell must have positive size and fit inside the strip; otherwise the call records an error
    // and returns no cells.
    if (cell.x <= 0 || cell.y <= 0 || strip.GetWidth() < cell.x || strip.GetHeight() < cell.y) {
        Fail(wxString::Format("picture '%s' (%dx%d) holds no cell of %dx%d", name, strip.GetWidth(),
                              strip.GetHeight(), cell.x, cell.y));
        return cells;
    }
    // Only the top row is cut, left to right. For example, a strip 50 wide with 16-wide cells
    // gives cells at 0, 16 and 32, and the last 2 pixels are dropped.
    for (int x = 0; x + cell.x <= strip.GetWidth(); x += cell.x) {
        wxImage part = strip.GetSubImage(wxRect(wxPoint(x, 0), cell));
        part.SetMaskColour(mask.Red(), mask.Green(), mask.Blue());
        cells.emplace_back(part);
    }
    return cells;
}

// A missing skin, element or key gives an empty string, which cannot be told apart from a key
// whose value is empty.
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

}  // namespace skin
