// The text-message page's logic on a real database file, without the service: the counter and
// its warning, the contact picker (ten recipients, the leading-0 rule, free slots, a forward
// through the main window), the list newest first with the contacts' names, the row selected and
// shown, Delete and Clear with their questions, and a delete the database refuses.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <clocale>
#include <string>
#include <vector>

#include "app/config_db.h"
#include "app/records.h"
#include "app/text.h"
#include "core/request_thread.h"
#include "core/sms_compose.h"
#include "core/sms_page.h"
#include "core/sms_texts.h"
#include "core/texts.h"
#include "core_fixture.h"
#include "page_fixture.h"
#include "page_test_views.h"

namespace coretest {
namespace {

using core::SmsText;

// The counter for texts of every kind: ASCII up to 160 and beyond, one character outside ASCII,
// characters beyond the Basic Multilingual Plane (two units each), and the 255 units counted.
TEST(SmsCounter, LengthInUtf16UnitsAgainstTheLimitOfOneMessage) {
    struct Case {
        std::wstring text;
        std::wstring counter;
        bool too_long;
    };
    const Case cases[] = {
        {L"", L"0/160", false},
        {std::wstring(160, L'a'), L"160/160", false},
        {std::wstring(161, L'a'), L"161/160", true},
        {std::wstring(69, L'a') + L"中", L"70/70", false},
        {std::wstring(70, L'a') + L"中", L"71/70", true},
        {L"é", L"1/70", false},
        {L"😀", L"2/70", false},
        {L"a😀b", L"4/70", false},
        {std::wstring(35, L'😀'), L"70/70", false},
        {std::wstring(35, L'😀') + L"a", L"71/70", true},
        {std::wstring(300, L'a'), L"255/160", true},
        // The 255th unit would be half of the emoji: the count stops before it, at ASCII text.
        {std::wstring(254, L'a') + L"😀", L"254/160", true},
        {std::wstring(253, L'a') + L"😀", L"255/70", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text.substr(0, 8)) + "... (" + std::to_string(c.text.size()) + " characters)");
        const core::SmsCount count = core::sms_count(c.text);
        EXPECT_EQ(count.counter, c.counter);
        EXPECT_EQ(count.too_long, c.too_long);
    }
    EXPECT_EQ(CutToUtf16Units(L"ab😀", 3), L"ab") << "a character is never cut in two";
    EXPECT_EQ(CutToUtf16Units(L"ab😀", 4), L"ab😀");
    EXPECT_EQ(Utf16Units(L"中😀"), 3u);
}

TEST(SmsRecipients, PiecesAndThePickedNumber) {
    struct Case {
        std::wstring label;
        std::wstring number;
    };
    const Case cases[] = {
        {L"013812345678 Zhang", L"13812345678"},   // a mobile number written with a leading 0
        {L"01088886666 Office", L"01088886666"},   // Beijing's area code stays whole
        {L"010 Short", L"010"},
        {L"01 Two", L"1"},
        {L"0 Zero", L"0"},
        {L"8613800000002 Alice Work", L"8613800000002"},
        {L"13900000003", L"13900000003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.label));
        EXPECT_EQ(core::picked_number(c.label), c.number);
    }
    EXPECT_EQ(core::recipient_pieces(L""), 1u) << "an empty field is one piece";
    EXPECT_EQ(core::recipient_pieces(L"1,2,,3"), 4u);
    EXPECT_EQ(core::append_recipient(L"", L"139 A"), L"139");
    EXPECT_EQ(core::append_recipient(L"138", L"0139 A"), L"138,139");
}

// Inserted out of id order: the list orders by id, newest first.
const char* const kMessages = R"(
insert into address(name,e164,nodeid,memo,addresstype,devicetype) values('Alice','8613800000002','1001','4','1','1');
insert into address(name,e164,nodeid,memo,addresstype,devicetype) values('Alice Work','8613800000002','1002','2','1','2');
insert into address(name,e164,nodeid,memo,addresstype,devicetype) values('Bob','13900000003','1003','4','1','1');
insert into sms(id,sendto,sendtime,content,mark) values(3,'13900000003,13900000004','2026-12-01 11:00:00','to two','B');
insert into sms(id,sendto,sendtime,content,mark) values(1,'13900000003','2026-12-01 09:00:00','你好','王');
insert into sms(id,sendto,sendtime,content,mark) values(4,'555','2026-12-01 12:00:00','it''s 100% & more',null);
insert into sms(id,sendto,sendtime,content,mark) values(2,'8613800000002','2026-12-01 10:00:00','こんにちは 😀','');
)";

const std::wstring kRow4 = L"555|--|2026-12-01 12:00:00";
const std::wstring kRow3 = L"13900000003,13900000004|--|2026-12-01 11:00:00";
const std::wstring kRow2a = L"8613800000002|Alice|2026-12-01 10:00:00";
const std::wstring kRow2b = L"8613800000002|Alice Work|2026-12-01 10:00:00";
const std::wstring kRow1 = L"13900000003|Bob|2026-12-01 09:00:00";

class SmsPageTest : public PageDatabaseTest {
protected:
    void SetUp() override {
        clear_contacts();
        open_database_with(kMessages);
        if (HasFatalFailure()) return;
        page.init();
    }
    void TearDown() override {
        PageDatabaseTest::TearDown();
        clear_contacts();
        EXPECT_EQ(view.wrong_thread.load(), 0);
    }
    static void clear_contacts() {
        for (ContactRecord& c : contact_table) c = ContactRecord{};
    }
    static void put_contact(int slot, const wchar_t* name, const wchar_t* number) {
        CopyWide(contact_table[slot].name, name);
        CopyWide(contact_table[slot].e164, number);
    }
    std::string ids() const { return dir.query("select group_concat(id) from (select id from sms order by id)"); }

    core::RequestThread requests;
    TestSmsView view;
    core::SmsPage page{view, requests};
};

TEST_F(SmsPageTest, ListNewestFirstWithNamesAndTheTopRowInTheFields) {
    EXPECT_EQ(view.texts.number_label, L"Number:");
    EXPECT_EQ(view.texts.columns[1], L"Contact");
    EXPECT_EQ(view.texts.columns[2], L"") << "the time column has no title";
    // A message to a number two contacts share shows once per contact; one to two numbers, or to
    // a number no contact has, shows "--".
    EXPECT_EQ(shown_rows(page), (std::vector<std::wstring>{kRow4, kRow3, kRow2a, kRow2b, kRow1}));
    EXPECT_EQ(view.rows, 5u);
    EXPECT_EQ(page.cell(5, core::SmsColumn::Recipients), L"") << "no row 5";

    // The top row is the selected one and shows; a signature without a value gives an empty field.
    EXPECT_EQ(view.selected, 0u);
    EXPECT_EQ(page.selected_id(), 4);
    EXPECT_EQ(view.shown_message(), L"555|it's 100% & more|");
    EXPECT_EQ(view.counter, L"0/160") << "filling the fields leaves the counter";

    // A row selected (or deselected: the same) fills the fields, also while a text is typed.
    view.text() = L"half typed";
    page.on_item_changed(3);
    EXPECT_EQ(page.selected_id(), 2);
    EXPECT_EQ(view.shown_message(), L"8613800000002|こんにちは 😀|");
    page.on_item_changed(4);
    EXPECT_EQ(view.shown_message(), L"13900000003|你好|王");
    EXPECT_EQ(page.selected_id(), 1);
    // A notification that names no row, or a row beyond the list, changes nothing.
    page.on_item_changed(-1);
    page.on_item_changed(5);
    EXPECT_EQ(page.selected_id(), 1);
    EXPECT_EQ(view.shown_message(), L"13900000003|你好|王");

    // The hidden drop-down list's way: the message shows, the selection stays.
    page.show_message(3);
    EXPECT_EQ(view.shown_message(), L"13900000003,13900000004|to two|B");
    EXPECT_EQ(page.selected_id(), 1);
    page.show_message(99);
    EXPECT_EQ(view.shown_message(), L"13900000003,13900000004|to two|B") << "no such row: the fields stay";
}

TEST_F(SmsPageTest, DeleteAndClearAskFirst) {
    // Delete answered No: nothing changes, nothing reloads.
    page.on_item_changed(2);
    ASSERT_EQ(page.selected_id(), 2);
    const int shows = view.shows;
    ui.answers = {false};
    page.on_delete();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_TRUE(ui.boxes[0].question);
    EXPECT_EQ(ui.boxes[0].text, L"Delete this sms?");
    EXPECT_EQ(ids(), "1,2,3,4");
    EXPECT_EQ(view.shows, shows);

    // Yes deletes the selected message (both of its rows go), and the top row is selected again.
    ui.answers = {true};
    page.on_delete();
    EXPECT_EQ(ids(), "1,3,4");
    EXPECT_EQ(shown_rows(page), (std::vector<std::wstring>{kRow4, kRow3, kRow1}));
    EXPECT_EQ(page.selected_id(), 4);
    EXPECT_EQ(view.selected, 0u);
    EXPECT_EQ(view.shown_message(), L"555|it's 100% & more|");

    // After a reload, Delete asks about the top row.
    ui.answers = {true};
    page.on_delete();
    EXPECT_EQ(ids(), "1,3");
    EXPECT_EQ(view.shown_message(), L"13900000003,13900000004|to two|B");

    // Clear answered No, then Yes: everything goes; the fields keep their texts.
    ui.answers = {false};
    page.on_clear();
    EXPECT_EQ(ids(), "1,3");
    ui.answers = {true};
    page.on_clear();
    EXPECT_EQ(ui.boxes.back().text, L"Clear all sms?");
    EXPECT_EQ(dir.query("select count(*) from sms"), "0");
    EXPECT_EQ(view.rows, 0u);
    EXPECT_EQ(page.selected_id(), -1);
    EXPECT_EQ(view.shown_message(), L"13900000003,13900000004|to two|B");

    // With nothing selected, Delete only reloads.
    const size_t boxes = ui.boxes.size();
    const int reloads = view.shows;
    page.on_delete();
    EXPECT_EQ(ui.boxes.size(), boxes) << "no question";
    EXPECT_EQ(view.shows, reloads + 1);

    // The hidden reload button's way: a message stored since shows at the top.
    ASSERT_EQ(sqlite3_exec(cfg_db, "insert into sms(sendto,sendtime,content,mark) values('1','t','new','s')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    page.reload();
    EXPECT_EQ(view.rows, 1u);
    EXPECT_EQ(view.shown_message(), L"1|new|s");

    // Japanese questions.
    lang = 3;
    ui.answers = {false};
    page.on_clear();
    EXPECT_EQ(ui.boxes.back().text, L"すべての歴史的テキストを消去するかどうか？");
    lang = 0;
}

TEST_F(SmsPageTest, CounterAndWarningFollowTheTypedText) {
    view.text() = std::wstring(160, L'x');
    page.on_text_changed();
    EXPECT_EQ(view.counter, L"160/160");
    EXPECT_EQ(view.warning, L"");
    view.text() += L"x";
    page.on_text_changed();
    EXPECT_EQ(view.counter, L"161/160");
    EXPECT_EQ(view.warning, L"SMS too long, split to send..");
    lang = 3;
    view.text() = std::wstring(70, L'x') + L"字";
    page.on_text_changed();
    EXPECT_EQ(view.counter, L"71/70");
    EXPECT_EQ(view.warning, L"送信する複数のSMSに分割されます。..");
    lang = 0;
    view.text() = L"short";
    page.on_text_changed();
    EXPECT_EQ(view.warning, L"");
    EXPECT_EQ(view.counter, L"5/160");
}

TEST_F(SmsPageTest, PickerAppendsUpToTenRecipients) {
    view.recipients().clear();  // the top row's recipients
    // An empty address book: an empty popup.
    page.on_pick();
    EXPECT_EQ(view.popups, 1);
    EXPECT_TRUE(view.items.empty());

    // Contacts with free slots between them, as the address book leaves them after deletes.
    put_contact(0, L"Alice", L"8613800000002");
    put_contact(3, L"Zhang", L"013812345678");
    put_contact(7, L"Office", L"01088886666");
    put_contact(99, L"Last & Co", L"13900000099");
    view.choices = {2003};
    page.on_pick();
    ASSERT_EQ(view.items.size(), 4u);
    EXPECT_EQ(view.items[0].command, 2000);
    EXPECT_EQ(view.items[0].label, L"8613800000002 Alice");
    EXPECT_EQ(view.items[1].command, 2003);
    EXPECT_EQ(view.items[2].command, 2007);
    EXPECT_EQ(view.items[3].command, 2099);
    EXPECT_EQ(view.items[3].label, L"13900000099 Last & Co");
    EXPECT_EQ(view.recipients(), L"13812345678") << "no comma in front, the leading 0 gone";
    EXPECT_EQ(view.caret_at_end, core::SmsField::Recipients);

    view.choices = {2007};
    page.on_pick();
    EXPECT_EQ(view.recipients(), L"13812345678,01088886666") << "010 stays whole";

    // The chosen command goes through the forward (the main window) and back.
    std::vector<int> forwarded;
    page.set_pick_forward([&](int command) {
        forwarded.push_back(command);
        page.on_recipient_picked(command);
    });
    view.choices = {2099};
    page.on_pick();
    EXPECT_EQ(forwarded, std::vector<int>{2099});
    EXPECT_EQ(view.recipients(), L"13812345678,01088886666,13900000099");

    // The contact the user saw counts, whatever the address book did since the popup opened; a
    // command the popup did not hold, or no choice, changes nothing (that popup showed "111").
    clear_contacts();
    put_contact(0, L"Changed", L"111");
    page.on_recipient_picked(2000);
    EXPECT_EQ(view.recipients(), L"13812345678,01088886666,13900000099,8613800000002");
    page.on_recipient_picked(2001);
    view.choices = {std::nullopt};
    page.on_pick();
    EXPECT_EQ(view.recipients(), L"13812345678,01088886666,13900000099,8613800000002");
    EXPECT_TRUE(ui.boxes.empty());

    // Nine recipients take a tenth; ten take no eleventh, and a box says so.
    view.recipients() = L"1,2,3,4,5,6,7,8,9";
    page.on_recipient_picked(2000);
    EXPECT_EQ(view.recipients(), L"1,2,3,4,5,6,7,8,9,111");
    view.caret_at_end.reset();
    page.on_recipient_picked(2000);
    EXPECT_EQ(view.recipients(), L"1,2,3,4,5,6,7,8,9,111");
    EXPECT_FALSE(view.caret_at_end);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_FALSE(ui.boxes[0].question);
    EXPECT_EQ(ui.boxes[0].text, L"only support 10 receiver..");
    lang = 2;
    page.on_recipient_picked(2000);
    EXPECT_EQ(ui.boxes.back().text, L"最多可選取10個收信人..");
    lang = 0;
}

TEST(SmsTexts, EveryLanguageHasEveryText) {
    for (int language : {0, 1, 2, 3}) {
        SCOPED_TRACE(language);
        const core::SmsTexts t = core::sms_texts(language);
        for (const std::wstring* text : {&t.number_label, &t.sign_label, &t.send, &t.del, &t.clear, &t.list_label,
                                         &t.columns[0], &t.columns[1]})
            EXPECT_FALSE(text->empty());
        EXPECT_NE(core::sms_text(SmsText::DeleteQuestion, language), core::sms_text(SmsText::ClearQuestion, language));
    }
    EXPECT_EQ(core::sms_texts(3).clear, L"履歴のクリア");
    EXPECT_EQ(core::sms_texts(9).send, L"Send") << "an unknown language is English";
    EXPECT_EQ(core::sms_message(" 0,Message sent to 1 recipient(s).", 1), L"短信发送成功。");
    EXPECT_EQ(core::sms_message(" 0", 0), L" 0") << "not the accepted form";
    EXPECT_EQ(core::sms_message("", 0), L"");
}

// A database file the program cannot write: Delete and Clear leave the rows listed, and the one
// message about refused saves says why.
class ReadOnlySmsTest : public SmsPageTest {
protected:
    sqlite3* open_database(const std::string& path) override { return OpenReadOnlyDatabase(path); }
};

TEST_F(ReadOnlySmsTest, RefusedDeletesLeaveTheRowsListed) {
    ui.answers = {true, true};
    page.on_delete();
    page.on_clear();
    EXPECT_EQ(shown_rows(page), (std::vector<std::wstring>{kRow4, kRow3, kRow2a, kRow2b, kRow1}));
    EXPECT_EQ(page.selected_id(), 4);
    ASSERT_EQ(ui.boxes.size(), 3u) << "two questions and one message";
    EXPECT_EQ(ui.boxes[1].text, core::localized(core::Text::SaveFailed, 0));
    EXPECT_EQ(ids(), "1,2,3,4");
}

}  // namespace
}  // namespace coretest
