// The address book in the main window under Xvfb, against the local service: the tree with its
// groups, avatars and grey remarks, the context menu and its commands, the double click, the
// contact editor (in all four languages), with real X input. Screenshots go to
// <build>/screenshots for a look.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/records.h"
#include "app/text.h"
#include "core/address_book_texts.h"
#include "core/call_state.h"
#include "frame_fixture.h"
#include "phonebook_service.h"
#include "text_fit.h"
#include "ui/addr_book_window.h"
#include "ui/addr_edit_window.h"
#include "ui/callback_window.h"
#include "ui/dial_window.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/skin_tree.h"
#include "webclient/http_get.h"
#include "while_modal.h"
#include "wx_env.h"

using namespace std::chrono_literals;

namespace {

using WhileEditorShows = WhileModalShows<bx_addr_edit>;

// Keys pressed into the popup menu once it has had time to open; with `shot`, the screen round
// `window` is saved first (the menu open on it), as ScreenShot does.
void KeysIntoTheNextMenu(wxTimer& timer, std::vector<int> keys, wxWindow* window = nullptr, std::string shot = "") {
    timer.Bind(wxEVT_TIMER, [keys, window, shot](wxTimerEvent&) {
        if (window) {
            const std::string folder = std::string(BXP_BINARY_DIR) + "/screenshots/";
            const wxRect r = window->GetScreenRect();
            const std::string command = "import -window root -crop " + std::to_string(r.width) + "x" +
                                        std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                                        std::to_string(r.y) + " +repage '" + folder + shot + ".png' 2>/dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
        wxUIActionSimulator sim;
        for (int k : keys) {
            sim.Char(k);
            Pump(60ms);
        }
    });
    timer.StartOnce(700);
}

class AddressBookGuiTest : public FrameTest {
protected:
    void TearDown() override {
        FrameTest::TearDown();
        for (ContactRecord& c : contact_table) c = ContactRecord{};
        service_.reset();
    }
    // The service with the subscriber of the fixture's account slot 0 and its phone book.
    std::string PortalUrl() override {
        bxp_test::write_file(service_dir_.file("state.json"),
                             coretest::phone_book_state("8613800000001", "pw", Book()));
        service_ = std::make_unique<bxp_test::local_service>(service_dir_.file("state.json"));
        service_->start();
        EnsureInetSession();
        return service_->portal_url();
    }
    virtual std::vector<coretest::ServiceContact> Book() {
        return {{501, "Ann Lee", "8613800000002", 1, 1, 1},
                {502, "王伟", "8613900000001", 4, 2, 1},
                {503, "山田 太郎", "8613900000002", 4, 3, 3},
                {504, "O'Brien & Co", "8613900000003", 6, 1, 2}};
    }

    bx_addr_book* Book_() const { return frame_->AddressBookPage(); }
    SkinTree* Tree() const { return Book_()->Tree(); }
    // Shows the page and waits for the first synchronisation to end.
    void ShowBook() {
        ClickOn(frame_->Button(IDC_MAIN_PHONEBOOK));
        ASSERT_TRUE(PumpUntil([&] { return Book_()->IsShownOnScreen(); }, 3s));
        ASSERT_TRUE(PumpUntil([&] { return !Book_()->Logic().busy(); }, 20s));
        Pump(100ms);
    }
    // The screen point in the middle of an item's label.
    wxPoint ItemPoint(const wxTreeItemId& item) const {
        const wxRect text = Tree()->TextRect(item);
        return Tree()->ClientToScreen(wxPoint(text.x + 10, text.y + text.height / 2));
    }
    static void RightClickAt(const wxPoint& p) {
        wxUIActionSimulator sim;
        sim.MouseMove(p);
        Pump(50ms);
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
    }

    bxp_test::temp_dir service_dir_{"bxp-book-gui"};
    std::unique_ptr<bxp_test::local_service> service_;
};

TEST_F(AddressBookGuiTest, TreeShowsTheGroupsWithAvatarsAndGreyRemarks) {
    ShowBook();
    EXPECT_EQ(Book_()->GetRect(), frame_->PageArea());
    EXPECT_EQ(Tree()->GetRect(), wxRect(Book_()->GetClientSize())) << "the tree fills the page";
    EXPECT_EQ(skin::ElementOf(Tree()), "addr.tree");
    const std::vector<wxTreeItemId> groups = Tree()->Children(Tree()->GetRootItem());
    ASSERT_EQ(groups.size(), 7u);
    const core::GroupNames names = core::group_names(0);
    for (size_t g = 0; g < 7; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(Tree()->GetItemText(groups[g]), names[g]);
        EXPECT_EQ(Tree()->GetItemImage(groups[g]), -1);
        EXPECT_EQ(skin::Remark(Tree(), groups[g]), "");
    }
    // Family: Ann; Friend: the two in name order (their slots); Customer: O'Brien & Co.
    auto labels = [&](size_t g) {
        std::vector<std::string> out;
        for (const wxTreeItemId& item : Tree()->Children(groups[g])) out.push_back(Tree()->GetItemText(item).utf8_string());
        return out;
    };
    EXPECT_EQ(labels(0), (std::vector<std::string>{"Ann Lee"}));
    EXPECT_EQ(labels(3), (std::vector<std::string>{"山田 太郎", "王伟"}));
    EXPECT_EQ(labels(5), (std::vector<std::string>{"O'Brien & Co"}));
    EXPECT_TRUE(labels(1).empty());
    EXPECT_TRUE(Tree()->IsExpanded(groups[3]));
    EXPECT_FALSE(Tree()->IsExpanded(groups[1])) << "nothing to open";

    const wxTreeItemId ann = Tree()->Children(groups[0])[0];
    wxColour grey;
    EXPECT_EQ(skin::Remark(Tree(), ann, &grey), "8613800000002 (Work Number)");
    EXPECT_EQ(grey, wxColour(128, 128, 128));
    EXPECT_GE(Tree()->GetItemImage(ann), 0);
    EXPECT_LT(Tree()->GetItemImage(ann), 8);
    EXPECT_EQ(Book_()->Avatars().GetImageCount(), 8);
    EXPECT_EQ(Book_()->ContactItem(0), ann) << "slot 0 holds the first name";
    EXPECT_EQ(CutTexts(frame_), "");
    ScreenShot(frame_, "address_book_en");
}

TEST_F(AddressBookGuiTest, ContextMenuDoubleClickAndTheEditor) {
    ShowBook();
    const wxTreeItemId family = Book_()->GroupItem(1);
    const wxTreeItemId ann = Book_()->ContactItem(0);
    ASSERT_TRUE(ann.IsOk());

    // A right click below every item opens no menu; on an item it selects it first.
    int right_clicks = 0;
    Tree()->Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, [&](wxTreeEvent& e) {
        ++right_clicks;
        e.Skip();
    });
    const wxRect all = Tree()->GetScreenRect();
    RightClickAt(wxPoint(all.x + all.width / 2, all.GetBottom() - 5));
    Pump(300ms);
    EXPECT_EQ(right_clicks, 0);

    // Dial back from the menu (keys: down to the second entry): the call-back page with the number.
    wxTimer keys;
    KeysIntoTheNextMenu(keys, {WXK_DOWN, WXK_DOWN, WXK_RETURN}, frame_, "address_book_menu_en");
    RightClickAt(ItemPoint(ann));
    ASSERT_TRUE(PumpUntil([&] { return frame_->CallbackPage()->IsShownOnScreen(); }, 5s));
    EXPECT_EQ(right_clicks, 1);
    EXPECT_EQ(Tree()->SelectedItem(), ann);
    EXPECT_EQ(frame_->CallbackPage()->Field(core::NumberField::Callee)->GetValue(), "8613800000002");
    wxWindow* focus = wxWindow::FindFocus();
    EXPECT_TRUE(focus && focus->IsEnabled()) << "the focus sits on an enabled control";

    // A double click on a contact: the dial page with its number (the account is offline).
    ClickOn(frame_->Button(IDC_MAIN_PHONEBOOK));
    ASSERT_TRUE(PumpUntil([&] { return Book_()->IsShownOnScreen(); }, 3s));
    wxUIActionSimulator sim;
    sim.MouseMove(ItemPoint(Book_()->ContactItem(1)));
    Pump(50ms);
    sim.MouseDblClick();
    ASSERT_TRUE(PumpUntil([&] { return frame_->DialPage()->IsShownOnScreen(); }, 3s));
    EXPECT_EQ(Number(), std::wstring(contact_table[1].e164));
    EXPECT_EQ(core::cur_call_id.load(), -1);

    // The keyboard's menu key on the selected contact: the same menu (Dial, its first entry).
    ClickOn(frame_->Button(IDC_MAIN_PHONEBOOK));
    ASSERT_TRUE(PumpUntil([&] { return Book_()->IsShownOnScreen(); }, 3s));
    sim.MouseMove(ItemPoint(Book_()->ContactItem(2)));
    Pump(50ms);
    sim.MouseClick();
    Pump(100ms);
    ASSERT_EQ(Tree()->SelectedItem(), Book_()->ContactItem(2));
    wxTimer menu_key;
    KeysIntoTheNextMenu(menu_key, {WXK_DOWN, WXK_RETURN});
    PressKeys({WXK_MENU});
    ASSERT_TRUE(PumpUntil([&] { return frame_->DialPage()->IsShownOnScreen(); }, 5s));
    EXPECT_EQ(Number(), std::wstring(contact_table[2].e164));

    // Add from the menu of a group node: the editor opens empty, with the focus in the name
    // field; Enter does nothing; typed input goes to the service.
    ClickOn(frame_->Button(IDC_MAIN_PHONEBOOK));
    ASSERT_TRUE(PumpUntil([&] { return Book_()->IsShownOnScreen(); }, 3s));
    WhileEditorShows adding([&](bx_addr_edit& editor) {
        EXPECT_EQ(wxWindow::FindFocus(), editor.NameField());
        EXPECT_EQ(editor.NumberField()->GetValue(), "");
        EXPECT_EQ(editor.List(core::EditorList::Group)->GetSelection(), wxNOT_FOUND);
        EXPECT_EQ(editor.GetTitle(), "");
        PressKeys({'z', 'o', 'e', WXK_TAB, '1', '2', '3'});
        PressKeys({WXK_RETURN});
        EXPECT_TRUE(editor.IsModal()) << "Enter does nothing";
        EXPECT_EQ(CutTexts(&editor), "");
        ScreenShot(&editor, "contact_editor_add_en");
        ClickOn(editor.ApplyButton());
    });
    wxTimer add_key;
    KeysIntoTheNextMenu(add_key, {WXK_UP, WXK_RETURN});  // the last entry: Add Contact
    RightClickAt(ItemPoint(family));
    ASSERT_TRUE(PumpUntil([&] { return adding.ran(); }, 8s));
    ASSERT_TRUE(PumpUntil([&] { return Book_()->GroupItem(7).IsOk() && !Tree()->Children(Book_()->GroupItem(7)).empty(); }, 5s));
    const wxTreeItemId zoe = Tree()->Children(Book_()->GroupItem(7))[0];
    EXPECT_EQ(Tree()->GetItemText(zoe), "zoe");
    EXPECT_EQ(skin::Remark(Tree(), zoe), "123 (Other Number)");
    EXPECT_EQ(dir_.query("select name||'|'||e164||'|'||devicetype||memo||addresstype from address where nodeid like 'L%'"),
              "zoe|123|473");

    // Edit of a contact the service knows: the editor shows it; Esc cancels and nothing changes.
    WhileEditorShows cancelling([&](bx_addr_edit& editor) {
        EXPECT_EQ(editor.NameField()->GetValue(), "Ann Lee");
        EXPECT_EQ(editor.List(core::EditorList::Group)->GetSelection(), 0);
        EXPECT_EQ(editor.List(core::EditorList::Device)->GetSelection(), 0);
        ScreenShot(&editor, "contact_editor_edit_en");
        PressKeys({'X', WXK_ESCAPE});
    });
    wxTimer edit_keys;
    KeysIntoTheNextMenu(edit_keys, {WXK_DOWN, WXK_DOWN, WXK_DOWN, WXK_RETURN});
    RightClickAt(ItemPoint(Book_()->ContactItem(0)));
    ASSERT_TRUE(PumpUntil([&] { return cancelling.ran(); }, 8s));
    Pump(300ms);
    EXPECT_EQ(std::wstring(contact_table[0].name), L"Ann Lee");
    EXPECT_FALSE(Book_()->Logic().busy());
}

// A long Chinese name pasted into the editor keeps its first 31 characters, through the real
// clipboard and the real keys; typing into the full field adds nothing.
TEST_F(AddressBookGuiTest, ALongPastedNameKeepsItsFirst31Characters) {
    std::wstring name;
    for (int i = 0; i < 40; ++i) name += static_cast<wchar_t>(0x4E2D + 7 * i);  // 中 and 39 more
    const std::wstring number = L"86138" + std::wstring(35, L'7');
    const auto paste = [](const std::wstring& text) {
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->SetData(new wxTextDataObject(text));
        wxTheClipboard->Close();
        PressKeys({'V'}, wxMOD_CONTROL);
    };
    ContactRecord record{};
    const core::ContactNames names = core::contact_names(0);
    bx_addr_edit editor(frame_, record, names, L"");
    WhileEditorShows adding([&](bx_addr_edit& e) {
        ASSERT_EQ(wxWindow::FindFocus(), e.NameField());
        paste(name);
        EXPECT_TRUE(PumpUntil([&] { return !e.NameField()->IsEmpty(); }, 3s)) << "the paste was dropped";
        EXPECT_EQ(e.NameField()->GetValue().ToStdWstring(), name.substr(0, 31));
        EXPECT_EQ(e.NameField()->GetInsertionPoint(), 31);
        PressKeys({'x'});
        Pump(100ms);
        EXPECT_EQ(e.NameField()->GetValue().ToStdWstring(), name.substr(0, 31)) << "typing into the full field";

        PressKeys({WXK_TAB});
        ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == e.NumberField(); }, 2s));
        paste(number);
        EXPECT_TRUE(PumpUntil([&] { return !e.NumberField()->IsEmpty(); }, 3s)) << "the paste was dropped";
        EXPECT_EQ(e.NumberField()->GetValue().ToStdWstring(), number.substr(0, 31));
        ScreenShot(&e, "contact_editor_long_name");
        ClickOn(e.ApplyButton());
    });
    EXPECT_EQ(editor.ShowModal(), wxID_OK);
    EXPECT_TRUE(adding.ran());
    EXPECT_EQ(std::wstring(record.name), name.substr(0, 31));
    EXPECT_EQ(std::wstring(record.e164), number.substr(0, 31));
}

// The page and the editor show their texts whole in every language at the main window's
// smallest size; the menu's labels follow the language.
TEST_F(AddressBookGuiTest, EveryTextShowsWholeInEveryLanguage) {
    const char* const names[] = {"en", "zh_CN", "zh_TW", "ja"};
    for (int language : {0, 1, 2, 3}) {
        SCOPED_TRACE(names[language]);
        ReopenIn(language);
        Pump(200ms);
        ShowBook();
        EXPECT_EQ(Tree()->GetItemText(Book_()->GroupItem(4)), core::group_names(language)[3]);
        EXPECT_TRUE(PumpUntil([&] { return CutTexts(frame_).empty(); }, 2s)) << CutTexts(frame_);
        ScreenShot(frame_, std::string("address_book_") + names[language]);

        // The busy line.
        Book_()->set_busy_line(core::address_text(core::AddressText::SyncRunning, language));
        EXPECT_TRUE(PumpUntil([&] { return CutTexts(frame_).empty(); }, 2s)) << CutTexts(frame_);
        Book_()->set_busy_line(L"");

        ContactRecord record = contact_table[0];
        bx_addr_edit editor(frame_, record, Book_()->Logic().names(), L"");
        WhileEditorShows check([&](bx_addr_edit& e) {
            EXPECT_EQ(e.ApplyButton()->GetLabel(), core::address_text(core::AddressText::EditorApply, language));
            EXPECT_EQ(e.List(core::EditorList::Device)->GetString(2), core::device_type_names(language)[2]);
            EXPECT_TRUE(PumpUntil([&] { return CutTexts(&e).empty(); }, 2s)) << CutTexts(&e);
            // Every entry of every list fits its list.
            for (core::EditorList l : {core::EditorList::Device, core::EditorList::Group, core::EditorList::NumberType}) {
                wxChoice* list = e.List(l);
                EXPECT_LE(list->GetBestSize().x, list->GetSize().x) << list->GetId();
            }
            // Nothing lies over anything else or outside the dialog.
            const wxRect inside(e.GetClientSize());
            for (wxWindow* child : e.GetChildren()) {
                EXPECT_TRUE(inside.Contains(child->GetRect())) << child->GetId();
                for (wxWindow* other : e.GetChildren()) {
                    if (other < child) {
                        EXPECT_FALSE(child->GetRect().Intersects(other->GetRect())) << child->GetId() << " " << other->GetId();
                    }
                }
            }
            ScreenShot(&e, std::string("contact_editor_") + names[language]);
            // Cancel, or the close box, which cancels as well.
            if (language % 2 == 0)
                e.CancelButton()->Click();
            else
                e.Close();
        });
        EXPECT_EQ(editor.ShowModal(), wxID_CANCEL);
        EXPECT_TRUE(check.ran());
    }
    lang = 0;
}

}  // namespace
