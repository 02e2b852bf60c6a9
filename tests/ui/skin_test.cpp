// The skin against its real folder in the program folder of the build tree.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/imaglist.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/skin_tree.h"
#include "wx_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Root of the skin folders in the build's program folder; SkinTest installs its "default" skin
// from here, and CopySkin copies that "default" folder from here.
const std::string kSkinRoot = std::string(BXP_PROGRAM_DIR) + "/skin";
// Mask colour for picture strips: PictureStrip is given it, and the strip tests expect pixels of
// this colour to come out hidden or transparent.
const wxColour kMagenta(255, 0, 255);

// Converts to wxImage's HSV, whose hue, saturation and value each run from 0 to 1, so tests can
// compare brightness or saturation alone; a value under 0.6 is what the frame test calls dark.
wxImage::HSVValue Hsv(const wxColour& c) {
    return wxImage::RGBtoHSV(wxImage::RGBValue(c.Red(), c.Green(), c.Blue()));
}

// Converts the whole bitmap to an image on every call, so each read costs one conversion; x and y
// must lie inside the bitmap.
wxColour PixelAt(const wxBitmap& bmp, int x, int y) {
    wxImage img = bmp.ConvertToImage();
    return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

// The largest difference of any one channel, so a limit of 3 lets each channel be off by at most
// 3: (10,20,30) against (12,20,27) gives 3.
int Distance(const wxColour& a, const wxColour& b) {
    return std::max({std::abs(a.Red() - b.Red()), std::abs(a.Green() - b.Green()),
                     std::abs(a.Blue() - b.Blue())});
}

// Each test runs on the real default skin; SetUp removes whatever an earlier test left installed
// before installing it, and TearDown removes it so later tests start with no skin.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnstallSkinSE();
        // On failure the skin's own error text is printed with the assertion.
        ASSERT_TRUE(InstallSkinSE(kSkinRoot, "default", 0, 0)) << skin::LastError();
    }
    void TearDown() override { UnstallSkinSE(); }
};

// A copy of the real skin that a test may break.
std::string CopySkin(const std::string& tmp) {
    // `tmp` is a prefix with no separator added, so it must end in a slash; the copy lands at tmp
    // + "default", and callers add "default/" to reach its files.
    fs::copy(kSkinRoot + "/default", tmp + "default", fs::copy_options::recursive);
    return tmp;
}

}  // namespace

// The image files in the folder and the names the skin reports must be the same set: a file it
// skipped and a name with no file both show as a difference. Only ".png" and ".bmp" count
// (case-sensitive), so skin.ini is left out.
TEST_F(SkinTest, LoadsEveryImageOfItsFolderAndNamesNoOther) {
    std::set<wxString> on_disk;
    for (const auto& entry : fs::directory_iterator(kSkinRoot + "/default")) {
        std::string ext = entry.path().extension().string();
        if (ext == ".png" || ext == ".bmp") on_disk.insert(wxString(entry.path().filename().string()));
    }
    wxArrayString loaded = skin::ImageNames();
    std::set<wxString> named(loaded.begin(), loaded.end());
    EXPECT_EQ(named, on_disk);
    for (const wxString& name : named) {
        wxBitmap bmp = skin::Picture(name);
        ASSERT_TRUE(bmp.IsOk()) << name;
        EXPECT_GT(bmp.GetWidth(), 0) << name;
    }
    // The names the windows use are among them.
    for (const char* name : {"logo.png", "shader.png", "bitmap1.png", "banner.bmp", "mic.png",
                             "spk.png", "rcd_nor.png", "rcd_hot.png", "test.png", "add.png",
                             "del.png", "default.png", "save.png", "tray.png", "avatars.png"})
        EXPECT_TRUE(named.count(name)) << name;
    // Every element name looked up here must be described by the installed skin; a missing one
    // fails with its name.
    for (const char* element :
         {"frame_dlg", "OtherDlg", "login_title", "st.status", "st.callin", "ed.dialnum", "st.reg",
          "st.call", "bt.dial", "bt.hang", "btn_rcd", "warn", "btn_bks", "btn_his", "slider.ms",
          "btn_phone", "btn_cb", "btn_phonebook", "btn_callhistory", "btn_cfg", "btn_money",
          "btn_other", "btn_info", "btn_setting", "radio.list.01", "radio.list.02",
          "radio.list.03", "link.text", "addr.tree"})
        EXPECT_TRUE(skin::HasElement(element)) << element;
}

// One way to break a skin: a label that also becomes the test's name, a function that damages the
// copied "default/" folder it is given, and the text the error must contain.
struct BrokenSkin {
    const char* what;
    std::function<void(const std::string& dir)> damage;
    const char* error_mentions;
};

// gtest finds this by argument-dependent lookup and prints the label in test output and failure
// messages instead of the struct's raw bytes.
void PrintTo(const BrokenSkin& b, std::ostream* os) { *os << b.what; }

class BrokenSkinTest : public ::testing::TestWithParam<BrokenSkin> {};

// No fixture here, so any installed skin is removed by hand first. A failed install must leave
// nothing installed: pictures are invalid and Colour returns its fallback, here red.
TEST_P(BrokenSkinTest, IsAClearErrorAndNoSkin) {
    UnstallSkinSE();
    // The damage goes to a temporary copy, never to the build's skin folder.
    std::string root = CopySkin(TempDir("skin"));
    GetParam().damage(root + "default/");
    EXPECT_FALSE(InstallSkinSE(root, "default", 0, 0));
    EXPECT_FALSE(skin::Installed());
    EXPECT_NE(skin::LastError().find(GetParam().error_mentions), wxString::npos) << skin::LastError();
    EXPECT_FALSE(skin::Picture("logo.png").IsOk());
    EXPECT_EQ(skin::Colour("frame_dlg", "top", *wxRED), *wxRED);
}

// Each case removes or spoils one file of the copy; "unknown kind" appends a section whose kind is
// not recognised to skin.ini.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSkinTest,
    ::testing::Values(
        BrokenSkin{"missing picture", [](const std::string& d) { fs::remove(d + "logo.png"); },
                   "'logo.png' is missing"},
        BrokenSkin{"missing element image", [](const std::string& d) { fs::remove(d + "btn_phone_hot.png"); },
                   "'btn_phone_hot.png' is missing"},
        BrokenSkin{"unreadable image", [](const std::string& d) { std::ofstream(d + "shader.png") << "not a png"; },
                   "'shader.png' cannot be read"},
        BrokenSkin{"missing description", [](const std::string& d) { fs::remove(d + "skin.ini"); }, "skin.ini"},
        BrokenSkin{
            "unknown kind",
            [](const std::string& d) { std::ofstream(d + "skin.ini", std::ios::app) << "\n[odd]\nkind=balloon\n"; },
            "unknown kind 'balloon'"}),
    [](const auto& test) {
        // gtest accepts only letters, digits and underscores in names, so "missing element image"
        // becomes "missing_element_image"; the cast avoids passing a negative char to isalnum.
        std::string n = test.param.what;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// A saturation shift of -48 is expected to scale saturation by (100 - 48) / 100 = 0.52 in skin
// colours and element images, e.g. 0.50 becomes 0.26 within 0.02, leaving hue and value alone;
// plain pictures keep their pixels.
TEST_F(SkinTest, SaturationShiftChangesSkinColoursAndElementImagesButNotPictures) {
    const wxColour before = skin::Colour("button.default", "bottom", *wxBLACK);
    const wxColour shader_before = PixelAt(skin::ElementImage("caption", "image"), 20, 80);
    const wxColour logo_before = PixelAt(skin::Picture("app.png"), 64, 20);
    SkinSE_SetHSB(0, -48, 0);
    const wxColour after = skin::Colour("button.default", "bottom", *wxBLACK);
    EXPECT_NEAR(Hsv(after).saturation, Hsv(before).saturation * 0.52, 0.02);
    EXPECT_NEAR(Hsv(after).value, Hsv(before).value, 0.01);
    EXPECT_NEAR(Hsv(after).hue, Hsv(before).hue, 0.01);
    const wxColour shader_after = PixelAt(skin::ElementImage("caption", "image"), 20, 80);
    EXPECT_NEAR(Hsv(shader_after).saturation, Hsv(shader_before).saturation * 0.52, 0.02);
    EXPECT_EQ(PixelAt(skin::Picture("app.png"), 64, 20), logo_before);
    // With the shift back at 0 the colour must match the original exactly, so the shift may not be
    // folded into the stored colours.
    SkinSE_SetHSB(0, 0, 0);
    EXPECT_EQ(skin::Colour("button.default", "bottom", *wxBLACK), before);
}

// The frame background is expected as a dark caption band, a two-pixel line in the caption's line
// colour just below it, then the body running from its top colour to its bottom colour.
TEST_F(SkinTest, FrameBackgroundCaptionBandAndAccentLine) {
    wxDialog dlg(nullptr, wxID_ANY, "frame");
    dlg.SetClientSize(300, 400);
    SkinSE_Init(&dlg, 1);
    SkinSE_Attach(&dlg, "frame_dlg");
    SkinSE_Window_SetShadeCaption(&dlg, "shader.png", 10, 2, 0, 1);
    // The band's height in pixels: 62 dialog units, which depend on the dialog's font, so the test
    // does not fix a pixel count.
    const int band = dlg.ConvertDialogToPixels(wxSize(0, 62)).y;

    // The DC lives only inside the braces, so the bitmap is released by it before PixelAt reads
    // it.
    wxBitmap bmp(300, 400, 24);
    {
        wxMemoryDC dc(bmp);
        skin::PaintFrameBackground(&dlg, dc, wxRect(0, 0, 300, 400), wxPoint(0, 0));
    }
    const wxColour body_top = skin::Colour("frame_dlg", "top", *wxRED);
    const wxColour body_bottom = skin::Colour("frame_dlg", "bottom", *wxRED);
    const wxColour line = skin::Colour("caption", "line", *wxRED);
    // Pixels are read at x = 150, the middle of the 300-pixel width; band / 2 is inside the band,
    // band and band + 1 are the line's two rows.
    EXPECT_LT(Hsv(PixelAt(bmp, 150, band / 2)).value, 0.6) << "the band is dark";
    EXPECT_EQ(PixelAt(bmp, 150, band), line);
    EXPECT_EQ(PixelAt(bmp, 150, band + 1), line);
    EXPECT_NEAR(Hsv(PixelAt(bmp, 150, 399)).value, Hsv(body_bottom).value, 0.02);
    // Ten rows under the line the body must be about as bright as its top colour, at most 0.05
    // darker in value.
    EXPECT_GT(Hsv(PixelAt(bmp, 150, band + 10)).value, Hsv(body_top).value - 0.05);

    // A piece painted on its own matches the whole (what a control draws behind itself).
    wxBitmap piece(40, 30, 24);
    {
        wxMemoryDC dc(piece);
        // The piece paints the dialog's rect (100, band - 10, 40 x 30) at the piece's origin, so
        // piece pixel (20, y) must match whole pixel (120, band - 10 + y); rows 9, 10 and 12
        // straddle the band's edge and the line, where drawing a piece from its own origin instead
        // of the window's would show.
        skin::PaintFrameBackground(&dlg, dc, wxRect(100, band - 10, 40, 30), wxPoint(0, 0));
    }
    for (int y : {0, 9, 10, 12, 29})
        EXPECT_LE(Distance(PixelAt(piece, 20, y), PixelAt(bmp, 120, band - 10 + y)), 3)
            << y << " " << PixelAt(piece, 20, y).GetAsString(wxC2S_HTML_SYNTAX) << " "
            << PixelAt(bmp, 120, band - 10 + y).GetAsString(wxC2S_HTML_SYNTAX);

    // The last argument now 0: the test expects the band gone, so repainting the same bitmap must
    // show light where its middle was.
    SkinSE_Window_SetShadeCaption(&dlg, "shader.png", 10, 2, 0, 0);
    {
        wxMemoryDC dc(bmp);
        skin::PaintFrameBackground(&dlg, dc, wxRect(0, 0, 300, 400), wxPoint(0, 0));
    }
    EXPECT_GT(Hsv(PixelAt(bmp, 150, band / 2)).value, 0.9) << "no band once removed";
}

// The two labels and the button exist before the dialog is attached; the plain label is never
// attached itself, yet it must take the frame's text colour, while the title takes its own
// element's colour, a bold weight and a larger size than `base`.
TEST_F(SkinTest, ElementsOnControls) {
    wxDialog dlg(nullptr, wxID_ANY, "controls");
    auto* title = new wxStaticText(&dlg, 1114, "title");
    auto* plain = new wxStaticText(&dlg, 1118, "label");
    auto* button = new SkinButton(&dlg, 1115, "&Login");
    const wxFont base = title->GetFont();
    SkinSE_Init(&dlg, 1);
    SkinSE_Attach(&dlg, "frame_dlg");
    SkinSE_Attach(title, "login_title");
    SkinSE_Attach(button, "bt.dial");

    EXPECT_EQ(skin::ElementOf(title), "login_title");
    EXPECT_EQ(title->GetForegroundColour(), skin::Colour("login_title", "text", *wxRED));
    EXPECT_EQ(title->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_GT(title->GetFont().GetFractionalPointSize(), base.GetFractionalPointSize());
    EXPECT_EQ(plain->GetForegroundColour(), skin::Colour("frame_dlg", "text", *wxRED));
    EXPECT_EQ(button->Element(), "bt.dial");

    // Attaching twice does not grow the font twice.
    const double size = title->GetFont().GetFractionalPointSize();
    // The test expects the same size after a second attach, so the larger size is counted from the
    // control's original font, not from its current one.
    SkinSE_Attach(title, "login_title");
    EXPECT_DOUBLE_EQ(title->GetFont().GetFractionalPointSize(), size);

    // An unknown element leaves the control as it was and says so.
    const wxColour colour = plain->GetForegroundColour();
    // An unknown name leaves the colour unchanged and must be named in the error text.
    SkinSE_Attach(plain, "no.such.element");
    EXPECT_EQ(plain->GetForegroundColour(), colour);
    EXPECT_NE(skin::LastError().find("no.such.element"), wxString::npos);
    // An image-button element needs a skin button.
    SkinSE_Attach(plain, "btn_phone");
    EXPECT_NE(skin::LastError().find("needs a skin button"), wxString::npos);
}

// The logo must fit inside the 189 x 80 control and keep the picture's width-to-height ratio
// within 0.05; a 300 x 100 picture shown at 189 x 63, ratio 3.0 either way, passes both checks.
TEST_F(SkinTest, PicturesFitTheirControlAndMissingOnesAreReported) {
    wxDialog dlg(nullptr, wxID_ANY, "pictures");
    auto* logo = new wxStaticBitmap(&dlg, 1160, wxBitmap(), wxPoint(0, 0), wxSize(189, 80));
    SkinSE_Static_SetLogoPng(logo, "logo.png", 1);
    wxBitmap shown = logo->GetBitmap();
    ASSERT_TRUE(shown.IsOk());
    EXPECT_LE(shown.GetWidth(), 189);
    EXPECT_LE(shown.GetHeight(), 80);
    wxBitmap source = skin::Picture("logo.png");
    EXPECT_NEAR(double(shown.GetWidth()) / shown.GetHeight(),
                double(source.GetWidth()) / source.GetHeight(), 0.05);

    SkinSE_Static_SetLogoBitmap(logo, "banner.bmp", 1);
    EXPECT_TRUE(logo->GetBitmap().IsOk());

    // A missing picture leaves the control with no valid bitmap and is reported by name.
    SkinSE_Static_SetLogoPng(logo, "nothing.png", 1);
    EXPECT_FALSE(logo->GetBitmap().IsOk());
    EXPECT_NE(skin::LastError().find("'nothing.png' is missing"), wxString::npos);

    auto* rcd = new SkinButton(&dlg, 1156, wxEmptyString);
    SkinSE_Button_SetLogoPng(rcd, "rcd_nor.png", "rcd_hot.png", 0, 1);
    EXPECT_EQ(rcd->LogoNormal(), "rcd_nor.png");
    EXPECT_EQ(rcd->LogoHot(), "rcd_hot.png");
    // The new normal picture exists but the hot one does not; the test expects the old pair kept,
    // so the whole pair is refused.
    SkinSE_Button_SetLogoPng(rcd, "rcd_hot.png", "gone.png", 0, 1);
    EXPECT_EQ(rcd->LogoNormal(), "rcd_nor.png") << "a missing picture is not set";
    EXPECT_NE(skin::LastError().find("gone.png"), wxString::npos);
}

// Events go straight to the button's handler, without showing the dialog. The click is a button
// command with the button's id, which propagates up to the dialog's binding.
TEST_F(SkinTest, ButtonHotStateAndClicks) {
    wxDialog dlg(nullptr, wxID_ANY, "button", wxDefaultPosition, wxSize(200, 100));
    auto* b = new SkinButton(&dlg, 1115, "&Login", wxPoint(10, 10), wxSize(80, 30));
    SkinSE_Init(&dlg, 1);
    int clicks = 0;
    dlg.Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
        EXPECT_EQ(e.GetId(), 1115);
        ++clicks;
    });
    wxMouseEvent enter(wxEVT_ENTER_WINDOW);
    b->GetEventHandler()->ProcessEvent(enter);
    EXPECT_TRUE(b->IsHot());
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(wxPoint(5, 5));
    b->GetEventHandler()->ProcessEvent(down);
    EXPECT_TRUE(b->IsPressed());
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(wxPoint(5, 5));
    b->GetEventHandler()->ProcessEvent(up);
    EXPECT_FALSE(b->IsPressed());
    EXPECT_EQ(clicks, 1);
    // Released outside: no click.
    b->GetEventHandler()->ProcessEvent(down);
    wxMouseEvent away(wxEVT_LEFT_UP);
    away.SetPosition(wxPoint(300, 5));
    b->GetEventHandler()->ProcessEvent(away);
    EXPECT_EQ(clicks, 1);
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    b->GetEventHandler()->ProcessEvent(leave);
    EXPECT_FALSE(b->IsHot());
    // Keyboard, and nothing while disabled.
    wxKeyEvent space(wxEVT_KEY_DOWN);
    // Space counts as a click while enabled; once disabled, neither space nor Click() sends one,
    // and Click() returns false.
    space.m_keyCode = WXK_SPACE;
    b->GetEventHandler()->ProcessEvent(space);
    EXPECT_EQ(clicks, 2);
    b->Disable();
    b->GetEventHandler()->ProcessEvent(space);
    EXPECT_FALSE(b->Click());
    EXPECT_EQ(clicks, 2);
}

// A button disabled while it has the focus passes it on: the window keeps taking keys.
// Indicators never take the focus.
TEST_F(SkinTest, DisabledButtonPassesTheFocusOn) {
    wxDialog dlg(nullptr, wxID_ANY, "focus", wxDefaultPosition, wxSize(300, 100));
    auto* first = new SkinButton(&dlg, 1018, "&Dial", wxPoint(10, 10), wxSize(80, 30));
    auto* second = new SkinButton(&dlg, 1020, "&Hangup", wxPoint(100, 10), wxSize(80, 30));
    auto* indicator = new SkinButton(&dlg, 1014, wxEmptyString, wxPoint(200, 10), wxSize(16, 16));
    SkinSE_Init(&dlg, 1);
    SkinSE_Attach(indicator, "st.reg");
    dlg.Show();
    // Focus only works on a window that is on screen, so the test waits for it (up to 3 s) before
    // focusing.
    ASSERT_TRUE(PumpUntil([&] { return dlg.IsShownOnScreen(); }, 3s));
    first->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == first; }, 3s));
    first->Disable();
    // Events are run for 50 ms so the focus change that follows Disable has time to happen.
    Pump(50ms);
    wxWindow* focus = wxWindow::FindFocus();
    ASSERT_NE(focus, nullptr) << "the focus went nowhere";
    EXPECT_NE(focus, first);
    EXPECT_TRUE(focus->IsEnabled());

    EXPECT_TRUE(second->AcceptsFocus());
    EXPECT_FALSE(indicator->AcceptsFocus());
    // Clicking the indicator must not give it the focus.
    ClickOn(indicator);
    EXPECT_NE(wxWindow::FindFocus(), indicator);
}

// The strip is cut into 23 x 23 cells and the avatar strip is expected to give 8; an item's image
// index set later replaces the one given at AppendItem, and -1 clears it.
TEST_F(SkinTest, TreeImagesAndRemarks) {
    wxDialog dlg(nullptr, wxID_ANY, "tree");
    auto* tree = new SkinTree(&dlg, 1125, wxDefaultPosition, wxSize(240, 300));
    wxImageList images(23, 23, true, 0);
    for (const wxBitmap& avatar : skin::PictureStrip("avatars.png", wxSize(23, 23), kMagenta)) images.Add(avatar);
    ASSERT_EQ(images.GetImageCount(), 8);
    SkinSE_Attach(tree, "addr.tree");
    EXPECT_EQ(tree->GetBackgroundColour(), skin::Colour("addr.tree", "background", *wxBLACK));
    SkinSE_TreeCtrl_SetImageList(tree, &images, 23, 23);
    EXPECT_EQ(tree->GetImageList(), &images);
    EXPECT_TRUE(skin::LastError().empty()) << skin::LastError();
    wxTreeItemId root = tree->GetRootItem();
    wxTreeItemId group = tree->AppendItem(root, "Family", 1);
    wxTreeItemId item = tree->AppendItem(group, "Ann", 108);
    SkinSE_TreeCtrl_SetImageListIndex(tree, item, 5, 0);
    EXPECT_EQ(tree->GetItemImage(item), 5);
    SkinSE_TreeCtrl_SetImageListIndex(tree, item, -1, 0);
    EXPECT_EQ(tree->GetItemImage(item), -1);

    // A remark is stored apart from the label, with its colour; a null remark reads back empty,
    // and deleting a group deletes its children and their remarks.
    SkinSE_TreeCtrl_SetRemarkText(tree, item, L"Mobile", wxColour(128, 128, 128), 0, 0);
    wxColour c;
    EXPECT_EQ(skin::Remark(tree, item, &c), "Mobile");
    EXPECT_EQ(c, wxColour(128, 128, 128));
    EXPECT_EQ(tree->GetItemText(item), "Ann") << "the label keeps its own text";
    SkinSE_TreeCtrl_SetRemarkText(tree, group, nullptr, wxColour(128, 128, 128), 0, 0);
    EXPECT_EQ(skin::Remark(tree, group), "");
    tree->Delete(group);
    EXPECT_FALSE(tree->Exists(item)) << "a node goes with its children";
    EXPECT_EQ(skin::Remark(tree, item), "") << "a deleted item's remark goes with it";
    // `images` is declared after `dlg` and so destroyed before it; the tree drops its pointer
    // first so it never refers to a destroyed list.
    tree->SetImageList(nullptr);
}

// Each avatar of the strip, drawn from an image list onto a background, shows its own part of
// the strip with the background where the strip is magenta.
TEST_F(SkinTest, PictureStripCellsShowTheirPartWithTheMaskColourHidden) {
    // Cell i is columns i*23 to i*23 + 22 of the strip; avatar 2's pixel (5,7) is compared with
    // strip pixel (51,7), and a magenta strip pixel must show the green background instead.
    const std::vector<wxBitmap> cells = skin::PictureStrip("avatars.png", wxSize(23, 23), kMagenta);
    ASSERT_EQ(cells.size(), 8u);
    wxImageList images(23, 23, true, 0);
    for (const wxBitmap& cell : cells) images.Add(cell);
    ASSERT_EQ(images.GetImageCount(), 8);
    const wxImage strip = skin::Picture("avatars.png").ConvertToImage();
    const wxColour background(0, 200, 0);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(testing::Message() << "avatar " << i);
        EXPECT_EQ(cells[i].GetSize(), wxSize(23, 23));
        EXPECT_NE(cells[i].GetMask(), nullptr);
        wxBitmap canvas(23, 23, 24);
        {
            wxMemoryDC dc(canvas);
            dc.SetBackground(wxBrush(background));
            dc.Clear();
            images.Draw(i, dc, 0, 0, wxIMAGELIST_DRAW_TRANSPARENT);
        }
        const wxImage shown = canvas.ConvertToImage();
        int hidden = 0, wrong = 0;
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 23; ++x) {
                wxColour want(strip.GetRed(i * 23 + x, y), strip.GetGreen(i * 23 + x, y), strip.GetBlue(i * 23 + x, y));
                if (want == kMagenta) {
                    want = background;
                    ++hidden;
                }
                if (wxColour(shown.GetRed(x, y), shown.GetGreen(x, y), shown.GetBlue(x, y)) != want) ++wrong;
            }
        }
        EXPECT_GT(hidden, 0) << "the corners are magenta in the strip";
        EXPECT_EQ(wrong, 0) << "pixels that differ from the strip";
    }
}

struct StripCase {
    const char* what;
    wxSize picture;
    size_t cells;
};

// Strips of other sizes: a rest at the right end is left out; a strip smaller than one cell gives
// no cells and says so.
TEST(PictureStrip, CutsWholeCellsFromTheLeft) {
    // Each case's picture is magenta with a 10 x 10 square at (x + 5, 5) in each whole cell whose
    // red is x, the cell's left edge, so cell i's pixel (8,8) must have red 23 * i and its corner
    // stays transparent. At 80 wide the cells start at 0, 23 and 46; a fourth would need 92, so 3
    // cells and 11 columns left over.
    const std::string root = CopySkin(TempDir("strip"));
    ASSERT_TRUE(InstallSkinSE(root, "default", 0, 0)) << skin::LastError();
    const StripCase cases[] = {
        {"three cells", wxSize(69, 23), 3},
        {"a rest at the right end", wxSize(80, 23), 3},
        {"taller than a cell", wxSize(46, 30), 2},
        {"one cell", wxSize(23, 23), 1},
        {"too low", wxSize(184, 22), 0},
        {"too narrow", wxSize(22, 23), 0},
    };
    int n = 0;
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name for each case, so no case can read an earlier case's file.
        const wxString name = wxString::Format("strip%d.png", n++);
        wxImage picture(c.picture);
        picture.SetRGB(wxRect(c.picture), 255, 0, 255);
        for (int x = 0; x + 23 <= c.picture.x; x += 23) picture.SetRGB(wxRect(x + 5, 5, 10, 10), x, 128, 40);
        ASSERT_TRUE(picture.SaveFile(wxString(root) + "default/" + name, wxBITMAP_TYPE_PNG));
        const std::vector<wxBitmap> cells = skin::PictureStrip(name, wxSize(23, 23), kMagenta);
        ASSERT_EQ(cells.size(), c.cells);
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].GetSize(), wxSize(23, 23));
            const wxImage cell = cells[i].ConvertToImage();
            EXPECT_EQ(cell.GetRed(8, 8), 23 * i) << "cell " << i << " is its own part of the strip";
            EXPECT_TRUE(cell.IsTransparent(0, 0)) << "cell " << i;
            EXPECT_FALSE(cell.IsTransparent(8, 8)) << "cell " << i;
        }
        if (c.cells == 0) {
            EXPECT_NE(skin::LastError().find("'" + name + "'"), wxString::npos) << skin::LastError();
        }
    }
    EXPECT_TRUE(skin::PictureStrip("gone.png", wxSize(23, 23), kMagenta).empty());
    EXPECT_NE(skin::LastError().find("'gone.png' is missing"), wxString::npos) << skin::LastError();
    // No fixture here, so the skin installed from the copy is removed by hand.
    UnstallSkinSE();
}

// The tree's rows: a node opens and closes, a row with a remark is two lines (and the image)
// tall, a point left of an item's image or below the rows hits no item.
TEST_F(SkinTest, TreeRowsAndHits) {
    wxDialog dlg(nullptr, wxID_ANY, "tree");
    auto* tree = new SkinTree(&dlg, 1125, wxDefaultPosition, wxSize(240, 400));
    wxImageList images(23, 23, true, 0);
    for (const wxBitmap& avatar : skin::PictureStrip("avatars.png", wxSize(23, 23), kMagenta)) images.Add(avatar);
    SkinSE_TreeCtrl_SetImageList(tree, &images, 23, 23);
    const wxTreeItemId family = tree->AppendItem(tree->GetRootItem(), "Family", 1);
    const wxTreeItemId friends = tree->AppendItem(tree->GetRootItem(), "Friend", 4);
    const wxTreeItemId ann = tree->AppendItem(family, "Ann", 100);
    SkinSE_TreeCtrl_SetImageListIndex(tree, ann, 2, 0);
    SkinSE_TreeCtrl_SetRemarkText(tree, ann, L"13800000002 (Work Number)", wxColour(128, 128, 128), 0, 0);
    // A new node starts closed, so only the two groups count as rows until one is expanded, and a
    // hidden item's rect is empty.
    EXPECT_EQ(tree->GetItemCount(), 2u) << "a new node is closed";
    EXPECT_TRUE(tree->ItemRect(ann).IsEmpty());
    tree->Expand(family);
    ASSERT_EQ(tree->GetItemCount(), 3u);
    dlg.Show();
    // The dialog is shown and events run so the rows are laid out before their rects are read.
    Pump(100ms);

    const wxRect group_row = tree->ItemRect(family);
    const wxRect contact_row = tree->ItemRect(ann);
    // A row with a remark must be taller than 1.5 character heights and at least the 23-pixel
    // avatar; GetBottom is y + height - 1, so the next group begins one pixel below it.
    EXPECT_GT(contact_row.height, tree->GetCharHeight() + tree->GetCharHeight() / 2) << "two lines";
    EXPECT_GE(contact_row.height, 23) << "the avatar";
    EXPECT_LT(group_row.height, contact_row.height);
    EXPECT_EQ(tree->ItemRect(friends).y, contact_row.GetBottom() + 1) << "the child sits between the groups";

    bool on_button = false;
    // A point near the right end of the row still hits its item; x = 2 is in the indent; a point
    // 10 pixels into a group row is on its expand button, which hits no item but sets on_button.
    EXPECT_EQ(tree->HitTest(wxPoint(contact_row.GetRight() - 2, contact_row.y + 2)), ann) << "right of the label";
    EXPECT_FALSE(tree->HitTest(wxPoint(2, contact_row.y + 2)).IsOk()) << "the indent";
    EXPECT_FALSE(tree->HitTest(wxPoint(group_row.x + 10, group_row.y + group_row.height / 2), &on_button).IsOk());
    EXPECT_TRUE(on_button);
    EXPECT_FALSE(tree->HitTest(wxPoint(50, tree->ItemRect(friends).GetBottom() + 20)).IsOk()) << "below the rows";

    // Collapsing the group hides the selected item and drops the selection; deleting another group
    // keeps it.
    tree->SelectItem(ann);
    EXPECT_EQ(tree->SelectedItem(), ann);
    tree->Collapse(family);
    EXPECT_EQ(tree->GetItemCount(), 2u);
    EXPECT_FALSE(tree->SelectedItem().IsOk()) << "a hidden item is not selected";
    tree->Expand(family);
    tree->SelectItem(ann);
    tree->Delete(friends);
    EXPECT_EQ(tree->SelectedItem(), ann) << "the selection stays on its item";
    tree->DeleteAllItems();
    EXPECT_EQ(tree->GetItemCount(), 0u);
    EXPECT_FALSE(tree->Exists(family));
    // As in TreeImagesAndRemarks, the stack image list is dropped before it is destroyed.
    tree->SetImageList(nullptr);
}

// A button keeps its drawing between repaints: after each change it looks exactly like a button
// made in the new state from the start (on the same stretch of background).
TEST_F(SkinTest, ChangedButtonLooksLikeANewButtonInThatState) {
    // For each change, a button made in the old state and then changed must end up pixel for pixel
    // like a button given the change at once; both sit at y = 60, over the same rows of the
    // frame's top-to-bottom background.
    wxDialog dlg(nullptr, wxID_ANY, "kept drawings", wxPoint(0, 0), wxSize(320, 200));
    SkinSE_Init(&dlg, 1);
    SkinSE_Attach(&dlg, "frame_dlg");
    dlg.Show();
    const struct {
        const char* what;
        std::function<void(SkinButton*)> change;
    } changes[] = {
        {"label", [](SkinButton* b) { b->SetLabel("&Hangup"); }},
        {"disabled", [](SkinButton* b) { b->Disable(); }},
        {"default", [](SkinButton* b) { b->SetDefault(true); }},
        {"element", [](SkinButton* b) { SkinSE_Attach(b, "bt.dial"); }},
        {"logo", [](SkinButton* b) { SkinSE_Button_SetLogoPng(b, "rcd_nor.png", "rcd_hot.png", 0, 1); }},
        {"font", [](SkinButton* b) { b->SetFont(b->GetFont().Scaled(1.4f)); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        auto* changed = new SkinButton(&dlg, wxID_ANY, "&Dial", wxPoint(10, 60), wxSize(110, 34));
        // Events run for 150 ms so the old drawing is on screen before it is captured.
        Pump(150ms);
        const std::string before = ScreenPixels(changed);
        c.change(changed);
        auto* fresh = new SkinButton(&dlg, wxID_ANY, "&Dial", wxPoint(170, 60), wxSize(110, 34));
        c.change(fresh);
        std::string a, b;
        EXPECT_TRUE(PumpUntil([&] {
            a = ScreenPixels(changed);
            b = ScreenPixels(fresh);
            // Two empty captures would compare equal, so an empty one never counts as a match.
            return !a.empty() && a == b;
        }, 5s)) << "the changed button shows an older drawing";
        EXPECT_NE(a, before) << "the change shows";
        // Both buttons go before the next case, which places new ones at the same two spots.
        changed->Destroy();
        fresh->Destroy();
    }
}
