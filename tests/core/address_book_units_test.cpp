// The address book's pieces without a service: the tree of contact_table by group, the remark,
// local ids, table `address` on a real database file (bound values, columns by name, the first
// 100 in name order, a phone book taken in one transaction), the local contacts a phone book
// already holds, the contact editor's logic and the phone-book request paths.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "app/config_db.h"
#include "app/records.h"
#include "app/text.h"
#include "core/address_book.h"
#include "core/address_table.h"
#include "core/contact_editor.h"
#include "core/contact_slots.h"
#include "core_fixture.h"
#include "address_test_views.h"
#include "webclient/phonebook_requests.h"

namespace coretest {
namespace {

// Builds a record the way the tests need it. The group goes into memo, the number type into
// addresstype and the device into devicetype. Type and device default to 1, and the three texts
// are copied into the record's fixed wide buffers.
ContactRecord Contact(const wchar_t* name, const wchar_t* number, const wchar_t* id, int32_t group,
                      int32_t type = 1, int32_t device = 1) {
    ContactRecord c{};
    CopyWide(c.name, name);
    CopyWide(c.e164, number);
    CopyWide(c.nodeid, id);
    c.memo = group;
    c.addresstype = type;
    c.devicetype = device;
    return c;
}

// contact_table is global state shared by every test, so it is cleared both before and after each
// test. No test sees slots left by another, and a failing test leaves nothing behind. The
// character-type locale is set first, before any wide text is handled.
class ContactTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        for (ContactRecord& c : contact_table) c = ContactRecord{};
    }
    void TearDown() override {
        for (ContactRecord& c : contact_table) c = ContactRecord{};
    }
};

// Slots are filled out of index order to show that items follow slot index, not insertion order.
// The group-9 contact and the empty-named slot must produce no item.
TEST_F(ContactTableTest, TreeGroupsUsedSlotsInSlotOrder) {
    contact_table[7] = Contact(L"Zed", L"139", L"1", 4, 2);
    contact_table[2] = Contact(L"Amy", L"138", L"2", 4, 1);
    contact_table[40] = Contact(L"Bo", L"137", L"3", 1, 3);
    contact_table[41] = Contact(L"Nine", L"136", L"4", 9);      // no group of the seven: no item
    contact_table[42] = Contact(L"", L"135", L"5", 1);          // a free slot
    contact_table[99] = Contact(L"Odd", L"134", L"6", 7, 8);    // a number type the lists lack
    int next = 0;
    // Language 0 names, plus a callback that hands out avatar indexes 0, 1, 2 and so on. It is
    // called once for each item that is made.
    const std::vector<core::GroupNode> tree = core::contact_tree(core::contact_names(0), [&] { return next++; });
    // Every one of the seven groups gets a node, even groups 2, 3, 5 and 6, which hold no contact
    // here. Node g carries group g+1 and its label in group order.
    ASSERT_EQ(tree.size(), 7u);
    const wchar_t* labels[] = {L"Family", L"Colleague", L"Classmate", L"Friend", L"Kinsfolk", L"Customer", L"Other"};
    for (int g = 0; g < 7; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(tree[g].group, g + 1);
        EXPECT_EQ(tree[g].label, labels[g]);
    }
    // Group 4 holds slots 7 and 2, and its items come out as slot 2 then slot 7.
    ASSERT_EQ(tree[3].contacts.size(), 2u);
    EXPECT_EQ(tree[3].contacts[0].slot, 2);
    EXPECT_EQ(tree[3].contacts[0].name, L"Amy");
    // The remark is the number followed by the number type's name in parentheses. Per these
    // assertions, type 1 is Work, 2 is Family and 3 is Other.
    EXPECT_EQ(tree[3].contacts[0].remark, L"138 (Work Number)");
    EXPECT_EQ(tree[3].contacts[1].slot, 7);
    EXPECT_EQ(tree[3].contacts[1].remark, L"139 (Family Number)");
    ASSERT_EQ(tree[0].contacts.size(), 1u);
    EXPECT_EQ(tree[0].contacts[0].remark, L"137 (Other Number)");
    ASSERT_EQ(tree[6].contacts.size(), 1u);
    EXPECT_EQ(tree[6].contacts[0].remark, L"134") << "no type name for type 8";
    // Items are made in slot order 2, 7, 40 and 99, which take avatars 0, 1, 2 and 3. Slots 41 and
    // 42 make no item and call nothing, so the counter ends at 4.
    EXPECT_EQ(next, 4) << "one avatar per item, none for contacts without an item";
    EXPECT_EQ(tree[3].contacts[0].avatar, 0) << "slot order: slot 2, 7, 40, 99";
    EXPECT_EQ(tree[0].contacts[0].avatar, 2);
    EXPECT_EQ(tree[6].contacts[0].avatar, 3);

    // Japanese names and remark.
    const std::vector<core::GroupNode> ja = core::contact_tree(core::contact_names(3), {});
    // Language 3 gives the Japanese label and remark. An empty callback is passed, so building the
    // tree must not depend on having an avatar source.
    EXPECT_EQ(ja[3].label, L"友達を見る");
    EXPECT_EQ(ja[3].contacts[0].remark, L"138 (オフィス数)");
}

// first_free_slot gives 0 on an empty table and -1 when all 100 slots are used. Filling with 120
// records copies only the first 100, so C0 through C99 land in slots 0 through 99.
TEST_F(ContactTableTest, FreeSlotsAndFilling) {
    EXPECT_EQ(core::first_free_slot(), 0);
    std::vector<ContactRecord> many;
    for (int i = 0; i < 120; ++i) many.push_back(Contact((L"C" + std::to_wstring(i)).c_str(), L"1", L"9", 1));
    core::fill_contact_table(many);
    EXPECT_EQ(core::first_free_slot(), -1);
    EXPECT_EQ(std::wstring(contact_table[99].name), L"C99") << "never past the 100 slots";
    contact_table[3] = ContactRecord{};
    EXPECT_EQ(core::first_free_slot(), 3);
    // A fill with one record puts it in slot 0 and leaves slot 1, which held C1, unused. A fill
    // therefore also clears every slot past the records it is given.
    core::fill_contact_table({Contact(L"Only", L"1", L"L120000", 1)});
    EXPECT_TRUE(core::slot_used(0));
    EXPECT_FALSE(core::slot_used(1));
    // is_local looks at the id's first character: "L120000" is local, while "1001" and "l1001" are
    // not.
    EXPECT_TRUE(core::is_local(contact_table[0]));
    EXPECT_FALSE(core::is_local(Contact(L"S", L"1", L"1001", 1)));
    EXPECT_FALSE(core::is_local(Contact(L"S", L"1", L"l1001", 1))) << "a capital L only";
}

// Languages 0 to 3 have their own texts, and language 7 gets the English texts of language 0.
// Passing false always yields a menu with changes disabled.
TEST(AddressMenu, LabelsInEveryLanguage) {
    struct Case {
        int lang;
        const wchar_t *dial, *dial_back, *edit, *remove, *add;
    };
    const Case cases[] = {
        {0, L"Dial", L"&DialBack", L"Edit", L"Delete", L"Add Contact"},
        {1, L"呼叫", L"转拨呼叫", L"编辑", L"删除", L"新增联系人"},
        {2, L"呼叫", L"回撥呼叫", L"編輯", L"刪除", L"新增聯繫人"},
        {3, L"呼叫", L"コールバック", L"編輯", L"刪除", L"新增聯繫人"},
        {7, L"Dial", L"&DialBack", L"Edit", L"Delete", L"Add Contact"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // The second argument is false in every case, and the menu comes back with changes_enabled
        // false.
        const core::AddressMenu m = core::address_menu(c.lang, false);
        EXPECT_EQ(m.dial, c.dial);
        EXPECT_EQ(m.dial_back, c.dial_back);
        EXPECT_EQ(m.edit, c.edit);
        EXPECT_EQ(m.remove, c.remove);
        EXPECT_EQ(m.add, c.add);
        EXPECT_FALSE(m.changes_enabled);
    }
}

// Only hour, minute and second are set, and new_local_id builds "L" followed by HHMMSS from them.
// When is_taken reports an id as used, the suffixes -2 and then -3 are tried. At 09:05:07 the
// results are L090507, L090507-2 and L090507-3; one second later the plain form L090508 is free
// again.
TEST(LocalIds, UniqueWithinASecondAndAcrossDays) {
    std::tm at{};
    at.tm_hour = 9;
    at.tm_min = 5;
    at.tm_sec = 7;
    std::vector<std::wstring> taken;
    auto is_taken = [&](const std::wstring& id) { return std::find(taken.begin(), taken.end(), id) != taken.end(); };
    for (const wchar_t* expected : {L"L090507", L"L090507-2", L"L090507-3"}) {
        const std::wstring id = core::new_local_id(at, is_taken);
        EXPECT_EQ(id, expected);
        taken.push_back(id);
    }
    at.tm_sec = 8;
    EXPECT_EQ(core::new_local_id(at, is_taken), L"L090508");
}

// This fixture adds a real database file to the cleared table. SetUp clears the table before
// opening the database. TearDown closes the global cfg_db and sets it to null, so the next test
// never finds a closed handle.
class AddressTableTest : public ContactTableTest {
protected:
    void SetUp() override {
        ContactTableTest::SetUp();
        ASSERT_TRUE(dir.open_database());
    }
    void TearDown() override {
        sqlite3_close(cfg_db);
        cfg_db = nullptr;
        ContactTableTest::TearDown();
    }
    ProgramDir dir;
};

// These texts hold quotes, percent signs, format specifiers and a statement-ending SQL fragment.
// They can only come back byte for byte, with the table still present, if the stored values are
// bound rather than pasted into SQL text.
TEST_F(AddressTableTest, ValuesRoundTripWhateverTheyHold) {
    const ContactRecord contacts[] = {
        Contact(L"O'Brien \"Bob\"", L"+86 138'0", L"1001", 2, 2, 3),
        Contact(L"100% 王伟 & Co", L"13800000002", L"1002", 4),
        Contact(L"山田 太郎'); drop table address;--", L"%d%s", L"L101010", 7, 3, 4),
    };
    for (const ContactRecord& c : contacts) ASSERT_TRUE(core::address_store(c));
    EXPECT_EQ(dir.query("select count(*) from address"), "3");
    EXPECT_EQ(dir.query("select name from address where nodeid='1002'"), "100% 王伟 & Co");
    // The three small integers are concatenated as text, so "223" reads as group 2, type 2 and
    // device 3.
    EXPECT_EQ(dir.query("select memo||addresstype||devicetype from address where nodeid='1001'"), "223");

    // A second store under the same id replaces the row.
    ContactRecord changed = contacts[0];
    // Only the group changes. Storing under the same nodeid keeps the count at 3, so the row is
    // replaced, not added.
    changed.memo = 5;
    ASSERT_TRUE(core::address_store(changed));
    EXPECT_EQ(dir.query("select count(*) from address"), "3");

    // address_load returns at most the number asked for, and left_out counts the rows it did not
    // return. Here all three fit.
    const core::LoadedContacts loaded = core::address_load(100);
    ASSERT_EQ(loaded.contacts.size(), 3u);
    EXPECT_EQ(loaded.left_out, 0u);
    // Name order (bytes of the text): "1..." < "O..." < "山...".
    EXPECT_EQ(std::wstring(loaded.contacts[0].name), contacts[1].name);
    EXPECT_EQ(std::wstring(loaded.contacts[1].name), contacts[0].name);
    EXPECT_EQ(loaded.contacts[1].memo, 5);
    EXPECT_EQ(std::wstring(loaded.contacts[1].e164), L"+86 138'0");
    EXPECT_EQ(std::wstring(loaded.contacts[2].e164), L"%d%s");
    EXPECT_EQ(loaded.contacts[2].devicetype, 4);

    // The local row stays when an empty phone book takes the service's rows' place; a delete
    // takes exactly its id.
    ASSERT_TRUE(core::address_replace_service_rows({}, nullptr));
    // Replacing the service rows with an empty book removes the rows under service ids 1001 and
    // 1002. It leaves only the L-prefixed local row.
    const std::vector<ContactRecord> local = core::address_local_rows();
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(std::wstring(local[0].nodeid), L"L101010");
    EXPECT_TRUE(core::address_has_nodeid(L"L101010"));
    // The lookup matches the whole id, so a prefix of a stored id is not found.
    EXPECT_FALSE(core::address_has_nodeid(L"L10101"));
    // The quote-laden id matches no row and deletes nothing, so one row remains. Only the exact id
    // removes it.
    ASSERT_TRUE(core::address_delete(L"L101010' or '1'='1"));
    EXPECT_EQ(dir.query("select count(*) from address"), "1");
    ASSERT_TRUE(core::address_delete(L"L101010"));
    EXPECT_EQ(dir.query("select count(*) from address"), "0");
}

// 150 names arrive in reverse order, plus one empty name, for 151 rows. Sorted by name, the empty
// name comes first and then 联系人 000 to 098 fill the 100 places. That leaves 151 - 100 = 51 rows
// out.
TEST_F(AddressTableTest, LoadTakesTheFirstHundredByNameAndCountsTheRest) {
    std::vector<ContactRecord> rows;
    for (int i = 149; i >= 0; --i) {
        wchar_t name[32];
        std::swprintf(name, 32, L"联系人 %03d", i);
        rows.push_back(Contact(name, L"1", std::to_wstring(5000 + i).c_str(), 1 + i % 7));
    }
    rows.push_back(Contact(L"", L"2", L"4999", 1));  // an empty name sorts first and is a free slot
    ASSERT_TRUE(core::address_replace_service_rows(rows, nullptr));
    const core::LoadedContacts loaded = core::address_load(CONTACT_COUNT);
    ASSERT_EQ(loaded.contacts.size(), 100u);
    EXPECT_EQ(loaded.left_out, 51u);
    EXPECT_EQ(std::wstring(loaded.contacts[0].name), L"");
    EXPECT_EQ(std::wstring(loaded.contacts[1].name), L"联系人 000");
    EXPECT_EQ(std::wstring(loaded.contacts[99].name), L"联系人 098");
    // The empty-named record lands in slot 0. A slot with an empty name counts as free, so the
    // first free slot is 0 even though the table holds 100 records.
    core::fill_contact_table(loaded.contacts);
    EXPECT_EQ(core::first_free_slot(), 0) << "the empty name's slot counts as free";
}

// A phone book replaces the service's rows and the local rows it already holds, all or nothing.
TEST_F(AddressTableTest, APhoneBookReplacesTheServiceRowsInOneTransaction) {
    // Two rows under service ids and three local rows are stored. Two of the local rows are
    // identical apart from their ids.
    for (const ContactRecord& c : {Contact(L"Gone", L"1", L"1001", 1), Contact(L"Kept", L"2", L"1002", 2),
                                   Contact(L"张三", L"3", L"L080000", 3, 2, 3), Contact(L"张三", L"3", L"L080001", 3, 2, 3),
                                   Contact(L"山田太郎", L"4", L"L080002", 4)})
        ASSERT_TRUE(core::address_store(c));
    const auto rows = [&] {
        // Rows are listed as name/nodeid ordered by nodeid, so numeric service ids come before
        // L-prefixed local ids.
        return dir.query("select group_concat(name||'/'||nodeid, ',') from (select * from address order by nodeid)");
    };
    // The book holds one 张三 (the add of L080000 reached the service) and a 山田太郎 in another
    // group (not the same contact).
    const std::vector<ContactRecord> book = {Contact(L"Kept", L"2", L"1002", 2), Contact(L"张三", L"3", L"1003", 3, 2, 3),
                                             Contact(L"山田太郎", L"4", L"1004", 5)};
    std::vector<std::wstring> dropped;
    // 1001 is not in the book, so it goes, while 1002 stays. The book's 张三 matches L080000 and
    // L080001 in every compared field, but one book contact stands for just one local contact, so
    // only the first, L080000, is dropped and reported. 山田太郎 has group 4 locally and group 5 in
    // the book, so it is not a match and its local row stays.
    ASSERT_TRUE(core::address_replace_service_rows(book, &dropped));
    EXPECT_EQ(dropped, (std::vector<std::wstring>{L"L080000"}));
    EXPECT_EQ(rows(), "Kept/1002,张三/1003,山田太郎/1004,张三/L080001,山田太郎/L080002");

    // A statement the database refuses halfway: every row stays as it was.
    const std::string before = rows();
    // The temporary trigger aborts any insert of the name 坏. The replace below then fails after
    // its first insert and after its deletes.
    ASSERT_EQ(sqlite3_exec(cfg_db,
                           "create temp trigger refuse before insert on address when new.name='坏'"
                           " begin select raise(abort, 'refused'); end;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    dropped.clear();
    EXPECT_FALSE(core::address_replace_service_rows({Contact(L"山田太郎", L"4", L"1005", 4), Contact(L"坏", L"5", L"1006", 1)},
                                                    &dropped));
    // On failure no id is reported as dropped. The unchanged listing shows that the deletes and
    // the earlier insert were all rolled back.
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(rows(), before);

    // A contact the service took: its local row goes, under the id the reply named or not at all.
    ASSERT_TRUE(core::address_take_upload(Contact(L"山田太郎", L"4", L"L080002", 4), L"1007"));
    ASSERT_TRUE(core::address_take_upload(Contact(L"张三", L"3", L"L080001", 3, 2, 3), L""));
    EXPECT_EQ(rows(), "Kept/1002,张三/1003,山田太郎/1004,山田太郎/1007");
    EXPECT_EQ(dir.query("select memo||addresstype||devicetype from address where nodeid='1007'"), "411");
}

// local_twins returns the ids of local contacts that a contact of the book matches. A match needs
// the same name, number, group, number type and device type; the id is never compared. Each local
// contact is taken at most once, in order.
TEST(LocalTwins, EachContactOfTheBookStandsForOneLocalContact) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const ContactRecord zhang = Contact(L"张三", L"139", L"L1", 4, 2, 3);
    // Each copy differs from zhang in exactly one field, or only in its id for again.
    ContactRecord other_number = zhang, other_group = zhang, other_type = zhang, other_device = zhang, again = zhang;
    CopyWide(other_number.e164, L"1390");
    other_group.memo = 5;
    other_type.addresstype = 1;
    other_device.devicetype = 1;
    CopyWide(again.nodeid, L"L2");
    struct Case {
        const char* what;
        std::vector<ContactRecord> book;
        std::vector<std::wstring> twins;
    };
    // A trailing space in the name is enough to prevent a match. Two identical book contacts pair
    // with L1 and then L2.
    const Case cases[] = {
        {"the same contact under the service's id", {Contact(L"张三", L"139", L"1001", 4, 2, 3)}, {L"L1"}},
        {"another number, group, number type or device type",
         {Contact(L"张三", L"1390", L"1", 4, 2, 3), Contact(L"张三", L"139", L"2", 5, 2, 3),
          Contact(L"张三", L"139", L"3", 4, 1, 3), Contact(L"张三", L"139", L"4", 4, 2, 1),
          Contact(L"张三 ", L"139", L"5", 4, 2, 3)},
         {}},
        {"two copies on the service", {Contact(L"张三", L"139", L"1", 4, 2, 3), Contact(L"张三", L"139", L"2", 4, 2, 3)},
         {L"L1", L"L2"}},
        {"an empty book", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(core::local_twins({zhang, again}, c.book), c.twins);
    }
    EXPECT_FALSE(core::same_contact(zhang, other_number));
    EXPECT_FALSE(core::same_contact(zhang, other_group));
    EXPECT_FALSE(core::same_contact(zhang, other_type));
    EXPECT_FALSE(core::same_contact(zhang, other_device));
    EXPECT_TRUE(core::same_contact(zhang, again)) << "the ids are not compared";
}

// The table has its columns in another order, an extra column, and integers stored as text. The
// load must find each column by name and still read memo, addresstype and devicetype as numbers.
TEST(AddressTableColumns, ReadByNameWhateverTheirOrder) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ProgramDir dir;
    dir.create_database_from(
        "create table address(devicetype integer, memo integer, extra text, nodeid text unique, e164 text,"
        " addresstype integer, name text);"
        "insert into address values('2', '6', 'x', '77', '138', '3', 'Kim');");
    cfg_db = OpenConfigDb(dir.file("BXPcfgV2.dat"));
    ASSERT_NE(cfg_db, nullptr);
    const core::LoadedContacts loaded = core::address_load(CONTACT_COUNT);
    // The global handle is closed before the assertions, so a failing ASSERT, which returns at
    // once, cannot leave cfg_db open for later tests.
    sqlite3_close(cfg_db);
    cfg_db = nullptr;
    ASSERT_EQ(loaded.contacts.size(), 1u);
    const ContactRecord& c = loaded.contacts[0];
    EXPECT_EQ(std::wstring(c.name), L"Kim");
    EXPECT_EQ(std::wstring(c.e164), L"138");
    EXPECT_EQ(std::wstring(c.nodeid), L"77");
    EXPECT_EQ(c.memo, 6);
    EXPECT_EQ(c.addresstype, 3);
    EXPECT_EQ(c.devicetype, 2);
}

// The fixture provides the record the editor writes into on apply, a test view that records what
// the editor shows, and the language 0 names.
class ContactEditorTest : public ::testing::Test {
protected:
    ContactRecord record{};
    TestEditorView view;
    const core::ContactNames names = core::contact_names(0);
};

TEST_F(ContactEditorTest, NewContactWithoutChoicesTakesTheDefaults) {
    core::ContactEditor editor(view, record, names, L"8613800000009");
    // init fills labels and lists in the given language and selects nothing for an empty record.
    // It prefills the number passed to the constructor and focuses the name field.
    editor.init(0);
    EXPECT_EQ(view.texts.group_label, L"Group");
    EXPECT_EQ(view.texts.apply, L"&Apply");
    EXPECT_EQ(view.choices[TestEditorView::index(core::EditorList::Device)],
              (std::vector<std::wstring>{L"Mobile Phone", L"PSTN Phone", L"VOIP Phone", L"Other Phone"}));
    EXPECT_EQ(view.choices[TestEditorView::index(core::EditorList::Group)].size(), 7u);
    EXPECT_EQ(view.choices[TestEditorView::index(core::EditorList::NumberType)].back(), L"Other Number");
    EXPECT_EQ(view.selected, (std::array<int, 3>{-1, -1, -1})) << "no selection in any list";
    EXPECT_EQ(view.name_, L"");
    EXPECT_EQ(view.number_, L"8613800000009") << "the number to fill in";
    EXPECT_EQ(view.name_focused, 1);

    // Apply with an empty name (or an empty number) does nothing.
    editor.on_apply();
    EXPECT_FALSE(view.ended.has_value());
    view.name_ = L"Ann";
    view.number_.clear();
    editor.on_apply();
    EXPECT_FALSE(view.ended.has_value());
    EXPECT_EQ(std::wstring(record.name), L"");

    view.number_ = L"8613800000009";
    // With no selection, apply takes the last entry of each list: device 4 (Other Phone), group 7
    // and number type 3 (Other Number).
    editor.on_apply();
    EXPECT_EQ(view.ended, true);
    EXPECT_EQ(std::wstring(record.name), L"Ann");
    EXPECT_EQ(std::wstring(record.e164), L"8613800000009");
    EXPECT_EQ(record.devicetype, 4);
    EXPECT_EQ(record.memo, 7);
    EXPECT_EQ(record.addresstype, 3);
    EXPECT_EQ(std::wstring(record.nodeid), L"") << "the editor never sets the id";
}

TEST_F(ContactEditorTest, ExistingContactShowsItsValuesAndKeepsThemOnCancel) {
    // The record has group 9, which is outside the seven groups, and number type 2 and device 3.
    record = Contact(L"Bob", L"139", L"1001", 9, 2, 3);
    {
        core::ContactEditor editor(view, record, names, L"");
        // Each selection is the value minus one when it lies within its list. Device 3 gives index
        // 2 and type 2 gives index 1. Group 9 has no entry, so it gives -1.
        editor.init(3);
        EXPECT_EQ(view.texts.group_label, L"グループ");
        EXPECT_EQ(view.texts.cancel, L"キャンセル(&C)");
        EXPECT_EQ(view.selected, (std::array<int, 3>{2, -1, 1})) << "device 3, no group 9, type 2";
        EXPECT_EQ(view.name_, L"Bob");
        EXPECT_EQ(view.number_, L"139");
        view.name_ = L"Changed";
        // Cancel ends the dialog with false and copies nothing from the view, so the typed name is
        // lost.
        editor.on_cancel();
        EXPECT_EQ(view.ended, false);
        EXPECT_EQ(std::wstring(record.name), L"Bob");
        EXPECT_EQ(record.memo, 9);
    }
    // Apply without a group choice gives group 7; long texts keep 31 characters.
    TestEditorView again;
    // A fresh view over the same record. init preselects type index 1 again, so apply writes
    // addresstype 2. Group 9 still has no selection and becomes 7. Device index 0 gives devicetype
    // 1, and the id is left alone.
    core::ContactEditor editor(again, record, names, L"");
    editor.init(0);
    again.name_ = std::wstring(40, L'名');
    again.number_ = std::wstring(35, L'1');
    again.selected[TestEditorView::index(core::EditorList::Device)] = 0;
    editor.on_apply();
    EXPECT_EQ(std::wstring(record.name), std::wstring(31, L'名'));
    EXPECT_EQ(std::wstring(record.e164), std::wstring(31, L'1'));
    EXPECT_EQ(record.memo, 7);
    EXPECT_EQ(record.devicetype, 1);
    EXPECT_EQ(record.addresstype, 2);
    EXPECT_EQ(std::wstring(record.nodeid), L"1001");
}

// 31 wide characters as UTF-16 counts them: a character beyond the Basic Multilingual Plane
// (an emoji) counts two, and one that would be cut in half is left out whole.
TEST_F(ContactEditorTest, ApplyKeepsTheFirst31WideCharacters) {
    // The limit counts UTF-16 units, so an emoji costs two. For example, 30 letters plus an emoji
    // come to 32 units, so the emoji is left out whole, while 15 emoji plus x come to exactly 31.
    const std::wstring a30(30, L'a'), a29(29, L'a'), smile = L"\U0001F600";
    std::wstring smiles15, smiles16;
    for (int i = 0; i < 15; ++i) smiles15 += smile;
    smiles16 = smiles15 + smile;
    struct Case {
        const char* what;
        std::wstring typed, kept;
    };
    const Case cases[] = {
        {"31 characters", std::wstring(31, L'a'), std::wstring(31, L'a')},
        {"32 characters", std::wstring(32, L'a'), std::wstring(31, L'a')},
        {"40 characters", std::wstring(40, L'b'), std::wstring(31, L'b')},
        {"40 CJK characters", std::wstring(40, L'\u540D'), std::wstring(31, L'\u540D')},
        {"a CJK name of 32", L"\u5F20\u4E09" + std::wstring(30, L'\u5C71'),
         L"\u5F20\u4E09" + std::wstring(29, L'\u5C71')},
        {"an emoji ending at 31", a29 + smile, a29 + smile},
        {"an emoji across 31 and 32", a30 + smile, a30},
        {"an emoji across the limit, more after", a30 + smile + L"bc", a30},
        {"a letter after an emoji ending at 31", a29 + smile + L"b", a29 + smile},
        {"15 emoji and a letter", smiles15 + L"x", smiles15 + L"x"},
        {"16 emoji", smiles16, smiles15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record = ContactRecord{};
        TestEditorView v;
        core::ContactEditor editor(v, record, names, L"");
        editor.init(0);
        v.name_ = c.typed;
        // The number gets as many eights as the name has wide characters. The eights count one
        // unit each, so it keeps min(size, 31) of them.
        v.number_ = std::wstring(c.typed.size(), L'8');
        editor.on_apply();
        ASSERT_EQ(v.ended, true);
        EXPECT_EQ(std::wstring(record.name), c.kept);
        EXPECT_EQ(std::wstring(record.e164), std::wstring(std::min<size_t>(c.typed.size(), 31), L'8'));
    }
}

// A change that makes a field too long keeps what fits of the text put in, from its start, so a
// long pasted name keeps its first characters and typing into a full field adds nothing.
TEST_F(ContactEditorTest, AFieldKeepsWhatFitsOfAPaste) {
    // on_edited gets the text before the change from the record and the text after it from the
    // view. It keeps the unchanged start and end and cuts the inserted middle to fit 31 units.
    // SIZE_MAX means the view's text was never replaced.
    const std::wstring full(31, L'\u540D'), paste(40, L'\u6587'), smile = L"\U0001F600";
    std::wstring smiles31;
    for (int i = 0; i < 31; ++i) smiles31 += smile;
    struct Case {
        const char* what;
        std::wstring before, after, field;
        size_t caret;  // SIZE_MAX: the field is left as it is
    };
    // In a paste inside a name, the head of 2 and the tail of 2 leave room for 27 of the pasted
    // characters. The caret lands after them at 2 + 27 = 29, counted in wide characters, not
    // units.
    const Case cases[] = {
        {"a long paste into an empty field", L"", paste, std::wstring(31, L'\u6587'), 31},
        {"a short change", L"\u5F20", L"\u5F20\u4E09", L"\u5F20\u4E09", SIZE_MAX},
        {"31 after the change", std::wstring(30, L'a'), std::wstring(31, L'a'), std::wstring(31, L'a'), SIZE_MAX},
        {"a letter typed at the end of a full field", full, full + L"x", full, 31},
        {"a letter typed into a full field", full, full.substr(0, 10) + L"x" + full.substr(10), full, 10},
        {"a paste after a name", L"\u5F20\u4E09", L"\u5F20\u4E09" + paste, L"\u5F20\u4E09" + paste.substr(0, 29), 31},
        {"a paste inside a name", L"\u5F20\u4E09\u674E\u56DB", L"\u5F20\u4E09" + paste + L"\u674E\u56DB",
         L"\u5F20\u4E09" + paste.substr(0, 27) + L"\u674E\u56DB", 29},
        {"a paste over a selection", L"abcdef", L"ab" + paste + L"ef", L"ab" + paste.substr(0, 27) + L"ef", 29},
        {"an emoji that would be cut in half", std::wstring(30, L'a'), std::wstring(30, L'a') + smile + L"b",
         std::wstring(30, L'a'), 30},
        {"an emoji that fits", std::wstring(29, L'a'), std::wstring(29, L'a') + smile + smile,
         std::wstring(29, L'a') + smile, 30},
        {"a field longer before", smiles31, smiles31 + L"x", smiles31.substr(0, 15), 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs once for the name and once for the number. The field not edited must keep
        // the text it started with.
        for (core::EditorField field : {core::EditorField::Name, core::EditorField::Number}) {
            record = ContactRecord{};
            CopyWide(record.name, c.before);
            CopyWide(record.e164, c.before);
            TestEditorView v;
            core::ContactEditor editor(v, record, names, L"");
            editor.init(0);
            std::wstring& shown = field == core::EditorField::Name ? v.name_ : v.number_;
            shown = c.after;
            editor.on_edited(field);
            EXPECT_EQ(shown, c.field);
            if (c.caret == SIZE_MAX) {
                EXPECT_EQ(v.replaced, 0);
            } else {
                EXPECT_EQ(v.replaced, 1);
                EXPECT_EQ(v.caret, c.caret);
            }
            EXPECT_EQ(field == core::EditorField::Name ? v.number_ : v.name_, c.before) << "the other field stays";
        }
    }
}

// Every value in a path is percent-encoded, the login included. A space becomes "+", and "&", "=",
// "+", "%" and "-" become escapes. The name's UTF-8 bytes are escaped one by one, so no value can
// add a parameter of its own.
TEST(PhoneBookRequests, EveryValueIsEncoded) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const PortalLogin login{"8613800000001", "p&w=1 +%"};
    const std::string who = "loginName=8613800000001&loginPassword=p%26w%3D1+%2B%25";
    ContactRecord c = Contact(L"100% 王 & Co", L"+86 138&x=1", L"L120000", 4, 2, 3);
    struct Case {
        const char* what;
        std::string path, expected;
    };
    // The login leads every path. An add sends id=-1 and type=1, a change sends the real id with
    // type=1, and a delete sends only the id and type=-1.
    const Case cases[] = {
        {"download", PhoneBookDownloadPath(login), "interface/phoneBook.jsp?" + who},
        {"add", PhoneBookAddPath(login, c),
         "interface/phoneBook_operation.jsp?" + who +
             "&addressType=2&deviceType=3&e164=%2B86+138%26x%3D1&id=-1&name=100%25+%E7%8E%8B+%26+Co&memo=4&type=1"},
        {"change", PhoneBookChangePath(login, Contact(L"A", L"1", L"1001&type=-1", 1, 1, 1)),
         "interface/phoneBook_operation.jsp?" + who +
             "&addressType=1&deviceType=1&e164=1&id=1001%26type%3D%2D1&name=A&memo=1&type=1"},
        {"delete", PhoneBookDeletePath(login, L"1001"), "interface/phoneBook_operation.jsp?" + who + "&id=1001&type=-1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.path, k.expected);
    }
    struct Reply {
        const char* text;
        bool accepted;
        const char* id;  // the id an add's reply names
    };
    // A reply is accepted only when it starts with "0|". An id is read only from accepted replies:
    // digits after the bar, up to an optional trailing CR. Letters, an empty rest or a run of 19
    // digits give no id.
    for (const Reply& r : {Reply{"0|1001\r", true, "1001"}, Reply{"0|1001", true, "1001"}, Reply{"0|", true, ""},
                           Reply{"0|ok\r", true, ""}, Reply{"0|12a", true, ""}, Reply{"0|1234567890123456789", true, ""},
                           Reply{"0", false, ""}, Reply{"1|1001", false, ""}, Reply{" 0|1", false, ""},
                           Reply{"", false, ""}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(PhoneBookAccepted(r.text), r.accepted);
        EXPECT_EQ(PhoneBookAddedId(r.text), r.id);
    }
}

}  // namespace
}  // namespace coretest
