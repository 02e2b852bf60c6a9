// The address book's logic against the local service, on a real database file, with the
// request thread and the test's user-interface loop: phone books of every size downloaded,
// stored, loaded and shown by group; local contacts uploaded (and the refused one); Edit and
// Delete accepted and refused; a full book; a local contact that survives a restart; two
// contacts added in one second; a synchronisation that leaves the loop running.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "address_book_fixture.h"
#include "address_test_views.h"
#include "app/config_db.h"
#include "app/deployment.h"
#include "app/process_locale.h"
#include "app/records.h"
#include "app/text.h"
#include "core/address_book.h"
#include "core/clock.h"
#include "core/main_window.h"
#include "core/phonebook_sync.h"
#include "core/portal_login.h"
#include "core/request_thread.h"
#include "core_fixture.h"
#include "phonebook_service.h"
#include "slow_http_server.h"
#include "test_ui.h"
#include "webclient/http_get.h"

namespace coretest {
namespace {

TEST_F(AddressBookTest, PhoneBooksOfEverySizeAreDownloadedStoredAndShownByGroup) {
    for (int count : {0, 1, 40, 100, 150}) {
        SCOPED_TRACE(count);
        clear_table();
        view.busy_lines.clear();
        const std::vector<ServiceContact> contacts = sample_contacts(count);
        start_service(contacts);
        // A row of an earlier run that the service no longer has goes.
        sqlite3_exec(cfg_db, "insert into address values('Gone','1','9999','1','1','1')", nullptr, nullptr, nullptr);
        open_book();
        EXPECT_TRUE(ui.boxes.empty()) << (ui.boxes.empty() ? "" : WideToUtf8(ui.boxes[0].text));
        EXPECT_EQ(rows(), std::to_string(count)) << "every contact is stored";
        EXPECT_EQ(view.busy_lines, (std::vector<std::wstring>{L"Synchronizing contacts...", L""}));

        // contact_table holds the first 100 in name order, from slot 0.
        std::vector<std::string> names;
        for (const ServiceContact& c : contacts) names.push_back(c.name);
        std::sort(names.begin(), names.end());
        names.resize(std::min<size_t>(names.size(), CONTACT_COUNT));
        ASSERT_EQ(used_slots(), static_cast<int>(names.size()));
        for (size_t s = 0; s < names.size(); ++s) ASSERT_EQ(WideToUtf8(contact_table[s].name), names[s]) << s;

        // The tree: each contact under its group, in slot order, with its remark.
        EXPECT_EQ(view.items(), names.size());
        for (int g = 1; g <= 7; ++g) {
            std::vector<std::wstring> expected;
            for (const ContactRecord& c : contact_table)
                if (c.name[0] != L'\0' && c.memo == g) expected.push_back(c.name);
            EXPECT_EQ(view.names_in(g), expected) << "group " << g;
        }
        if (count > 0) {
            const core::ContactNode& node = view.groups[contact_table[0].memo - 1].contacts.front();
            const wchar_t* types[] = {L"Work Number", L"Family Number", L"Other Number"};
            EXPECT_EQ(node.remark, std::wstring(contact_table[0].e164) + L" (" + types[contact_table[0].addresstype - 1] + L")");
            EXPECT_GE(node.avatar, 0);
            EXPECT_LT(node.avatar, core::kAvatarCount);
        }
        if (count == 40) {
            // The names of every kind arrive whole.
            for (const wchar_t* name : {L"王伟 0", L"山田 '太郎' 1", L"A & B \"2\"", L"100% 李 3", L"さくら5"})
                EXPECT_NE(slot_of(name), -1) << WideToUtf8(name);
        }
        book.reset();
        sqlite3_exec(cfg_db, "delete from address", nullptr, nullptr, nullptr);
    }
}

TEST_F(AddressBookTest, UploadStopsAtTheContactTheServiceRefusesAndSendsNoneTwice) {
    start_service({}, 1);  // the service keeps one contact of this subscriber
    open_book();
    add(L"Ann O'Neil", L"8613700000001");
    add(L"Bo 100% & Co", L"8613700000002", 5);
    EXPECT_EQ(local_rows(), "2");
    EXPECT_EQ(view.names_in(4), (std::vector<std::wstring>{L"Ann O'Neil"}));
    EXPECT_EQ(view.names_in(6), (std::vector<std::wstring>{L"Bo 100% & Co"}));

    const int trees = view.trees;
    sync();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, L"Network Error, Try again later..");
    EXPECT_EQ(names_on_service(), (std::vector<std::string>{"Ann O'Neil"}));
    EXPECT_EQ(dir.query("select name from address"), "Bo 100% & Co") << "the first one's local row is gone";
    EXPECT_EQ(std::wstring(contact_table[slot_of(L"Ann O'Neil")].nodeid).substr(0, 1), L"L") << "slots keep their ids";
    EXPECT_EQ(std::wstring(contact_table[slot_of(L"Bo 100% & Co")].nodeid).substr(0, 1), L"L");
    EXPECT_EQ(view.trees, trees) << "the tree stays as it was";

    // Again: the contact the service took is not sent a second time.
    sync();
    EXPECT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(names_on_service(), (std::vector<std::string>{"Ann O'Neil"}));

    // The service keeps more now: both are there once, with the service's ids.
    service->stop();
    ASSERT_TRUE(set_phone_book_limit(service_dir.file("state.json"), kNumber, 10));
    restart_service();
    sync();
    EXPECT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(names_on_service(), (std::vector<std::string>{"Ann O'Neil", "Bo 100% & Co"}));
    EXPECT_EQ(local_rows(), "0");
    ASSERT_EQ(used_slots(), 2);
    for (int s : {0, 1}) EXPECT_NE(contact_table[s].nodeid[0], L'L') << s;
    EXPECT_EQ(view.names_in(6), (std::vector<std::wstring>{L"Bo 100% & Co"}));
}

TEST_F(AddressBookTest, TwoContactsAddedInOneSecondBothReachTheService) {
    start_service({});
    open_book();
    core::set_clock([] { return int64_t{1767261600}; });  // both adds in the same second
    add(L"First", L"8613700000001");
    add(L"Second", L"8613700000002");
    const std::wstring first = contact_table[slot_of(L"First")].nodeid;
    const std::wstring second = contact_table[slot_of(L"Second")].nodeid;
    EXPECT_EQ(first.substr(0, 1), L"L");
    EXPECT_EQ(second.substr(0, first.size()), first) << "the same second, told apart";
    EXPECT_NE(first, second);
    EXPECT_EQ(local_rows(), "2");
    sync();
    EXPECT_EQ(names_on_service(), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(AddressBookTest, EditAndDeleteGoToTheServiceFirst) {
    start_service({{501, "Ann", "8613700000001", 1, 1, 1},
                   {502, "Bob", "8613700000002", 4, 2, 1},
                   {503, "Cid", "8613700000003", 4, 3, 2}});
    open_book();
    const int ann = slot_of(L"Ann"), bob = slot_of(L"Bob"), cid = slot_of(L"Cid");
    ASSERT_EQ(std::vector<int>({ann, bob, cid}), std::vector<int>({0, 1, 2}));

    // A group node: Edit, Delete, Dial do nothing.
    view.select_group(4);
    for (int command : {core::CMD_EDIT_CONTACT, core::CMD_DELETE_CONTACT, core::CMD_DIAL_CONTACT})
        book->on_command(command);
    EXPECT_TRUE(view.editor_numbers.empty());
    EXPECT_TRUE(ui.boxes.empty());

    // Edit accepted: the service, the row and the tree follow; the contact moves to its new group.
    view.select_slot(bob);
    view.inputs.push_back({L"Bobby \"B\"", {}, {}, 1, {}, true});
    book->on_command(core::CMD_EDIT_CONTACT);
    EXPECT_EQ(view.shown_names.back(), L"Bob");
    EXPECT_EQ(view.busy, L"Sending the change to the server...");
    wait_idle();
    EXPECT_EQ(on_service()[1].name, "Bobby \"B\"");
    EXPECT_EQ(on_service()[1].memo, 2);
    EXPECT_EQ(dir.query("select name||'|'||memo from address where nodeid='502'"), "Bobby \"B\"|2");
    EXPECT_EQ(view.names_in(4), (std::vector<std::wstring>{L"Cid"}));
    EXPECT_EQ(view.names_in(2), (std::vector<std::wstring>{L"Bobby \"B\""}));
    EXPECT_EQ(std::wstring(contact_table[bob].name), L"Bobby \"B\"");

    // Cid deleted on the service by another device: the change is refused and a question asked.
    ASSERT_TRUE(delete_on_service(*service, kNumber, kPassword, 503));
    view.select_slot(cid);
    view.inputs.push_back({L"Cidney", {}, {}, {}, {}, true});
    ui.answers = {false};
    book->on_command(core::CMD_EDIT_CONTACT);
    wait_idle();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text.substr(0, 17), L"Upload sync error");
    EXPECT_EQ(std::wstring(contact_table[cid].name), L"Cid") << "No changes nothing";
    EXPECT_EQ(dir.query("select name from address where nodeid='503'"), "Cid");
    EXPECT_EQ(view.names_in(4), (std::vector<std::wstring>{L"Cid"}));
    view.select_slot(cid);
    view.inputs.push_back({L"Cidney", {}, {}, {}, {}, true});
    ui.answers = {true};
    book->on_command(core::CMD_EDIT_CONTACT);
    wait_idle();
    EXPECT_EQ(std::wstring(contact_table[cid].name), L"Cidney") << "Yes changes it here";
    EXPECT_EQ(dir.query("select name from address where nodeid='503'"), "Cidney");
    EXPECT_EQ(view.names_in(4), (std::vector<std::wstring>{L"Cidney"}));

    // Delete: the question's No does nothing; Yes deletes on the service and here, and frees
    // only that slot.
    view.select_slot(ann);
    ui.answers = {false};
    book->on_command(core::CMD_DELETE_CONTACT);
    EXPECT_EQ(ui.boxes.back().text, L"Delete this contact, are you sure?");
    EXPECT_FALSE(book->busy());
    EXPECT_EQ(rows(), "3");
    ui.answers = {true};
    book->on_command(core::CMD_DELETE_CONTACT);
    wait_idle();
    EXPECT_EQ(names_on_service(), (std::vector<std::string>{"Bobby \"B\""}));
    EXPECT_EQ(rows(), "2");
    EXPECT_EQ(contact_table[ann].name[0], L'\0');
    EXPECT_EQ(slot_of(L"Bobby \"B\""), bob);
    EXPECT_EQ(slot_of(L"Cidney"), cid);
    EXPECT_TRUE(view.names_in(1).empty());

    // Cid is gone on the service: the refused delete asks; No keeps, Yes deletes here.
    view.select_slot(cid);
    ui.answers = {true, false};
    book->on_command(core::CMD_DELETE_CONTACT);
    wait_idle();
    EXPECT_EQ(slot_of(L"Cidney"), cid);
    EXPECT_EQ(rows(), "2");
    ui.answers = {true, true};
    book->on_command(core::CMD_DELETE_CONTACT);
    wait_idle();
    EXPECT_EQ(slot_of(L"Cidney"), -1);
    EXPECT_EQ(rows(), "1");
    EXPECT_EQ(view.items(), 1u);
    // The next add takes the first free slot.
    add(L"Dee", L"8613700000004");
    EXPECT_EQ(slot_of(L"Dee"), 0);
}

// The subscribers' names, added here, changed and synchronised, reach the service, the table
// and the book whole in every locale the program may run under: each language's, C.UTF-8, and
// "C", which a process whose LANG is not installed has.
class AddressBookInLocale : public AddressBookTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override {
        AddressBookTest::TearDown();
        SetUserLocale();
    }
};

TEST_P(AddressBookInLocale, NamesSurviveAddEditAndUpload) {
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", GetParam(), 1);
    SetProcessLocale();
    start_service({{501, "张三", "8613700000001", 1, 1, 1}});
    open_book();

    add(L"\u5C71\u7530\u592A\u90CE", L"8613700000002");  // 山田太郎, waits for its upload
    view.select_slot(slot_of(L"\u5F20\u4E09"));
    view.inputs.push_back({L"Jos\u00E9 M\u00FCller \u0395\u03BB\u03AD\u03BD\u03B7 \U0001F600", {}, {}, {}, {}, true});
    book->on_command(core::CMD_EDIT_CONTACT);
    wait_idle();
    sync();

    std::vector<std::string> names = names_on_service();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"José Müller Ελένη 😀", "山田太郎"}));
    EXPECT_EQ(dir.query("select group_concat(name,'|') from (select name from address order by name)"),
              "José Müller Ελένη 😀|山田太郎");
    EXPECT_GE(slot_of(L"\u5C71\u7530\u592A\u90CE"), 0);
    EXPECT_GE(slot_of(L"Jos\u00E9 M\u00FCller \u0395\u03BB\u03AD\u03BD\u03B7 \U0001F600"), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, AddressBookInLocale,
                         ::testing::Values("C", "C.UTF-8", "en_US.UTF-8", "zh_CN.UTF-8", "ja_JP.UTF-8", "de_AT.UTF-8"));

TEST_F(AddressBookTest, ALocalContactIsSynchronisedBeforeItCanChange) {
    start_service({{501, "Ann", "8613700000001", 1, 1, 1}});
    open_book();
    add(L"Zoe", L"8613700000009");
    const int zoe = slot_of(L"Zoe");
    view.select_slot(zoe);
    ui.answers = {false};
    book->on_command(core::CMD_EDIT_CONTACT);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, L"Need sync to continue operate, sync now?");
    EXPECT_FALSE(book->busy()) << "No: no synchronisation";
    EXPECT_EQ(view.editor_numbers.size(), 1u) << "and no editor (only the add's)";

    ui.answers = {true};
    view.select_slot(zoe);
    book->on_command(core::CMD_DELETE_CONTACT);
    EXPECT_TRUE(book->syncing());
    wait_idle();
    EXPECT_EQ(ui.boxes.size(), 2u) << "no delete question: the subscriber chooses Delete again";
    EXPECT_EQ(names_on_service(), (std::vector<std::string>{"Ann", "Zoe"}));
    const int now = slot_of(L"Zoe");
    ASSERT_NE(now, -1);
    EXPECT_NE(contact_table[now].nodeid[0], L'L') << "the service's id";
    EXPECT_EQ(local_rows(), "0");
}

TEST_F(AddressBookTest, AFullBookRefusesTheHundredAndFirst) {
    start_service(sample_contacts(100));
    open_book();
    ASSERT_EQ(used_slots(), 100);
    std::vector<std::wstring> before;
    for (const ContactRecord& c : contact_table) before.emplace_back(c.name);
    add(L"One too many", L"8613700000001");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, L"only support 100 contacts, add error!");
    EXPECT_EQ(rows(), "100");
    EXPECT_EQ(view.items(), 100u);
    for (int s = 0; s < CONTACT_COUNT; ++s) EXPECT_EQ(before[s], contact_table[s].name);
}

TEST_F(AddressBookTest, ALocalContactSurvivesAFailedFinalUploadAndGoesUpNextTime) {
    start_service({{501, "Ann", "8613700000001", 1, 1, 1}});
    open_book();
    add(L"Late Larry", L"8613700000008");
    service->stop();
    const auto started = std::chrono::steady_clock::now();
    book->final_upload();
    EXPECT_LT(std::chrono::steady_clock::now() - started, core::kFinalUploadLimit);
    EXPECT_TRUE(ui.boxes.empty()) << "the final upload says nothing";
    EXPECT_EQ(local_rows(), "1");

    // The next run: the local row stays through the start and goes up first.
    book.reset();
    clear_table();
    restart_service();
    open_book();
    EXPECT_EQ(names_on_service(), (std::vector<std::string>{"Ann", "Late Larry"}));
    EXPECT_EQ(local_rows(), "0");
    const int larry = slot_of(L"Late Larry");
    ASSERT_NE(larry, -1);
    EXPECT_NE(contact_table[larry].nodeid[0], L'L');

    // A final upload that reaches the service.
    add(L"Mo", L"8613700000007");
    book->final_upload();
    EXPECT_EQ(names_on_service(), (std::vector<std::string>{"Ann", "Late Larry", "Mo"}));
    EXPECT_EQ(local_rows(), "0");
    book.reset();
    book = std::make_unique<core::AddressBook>(view, requests);
    book->final_upload();  // nothing waits: no request
}

// A service that never answers: the upload under a time limit ends when the limit passes (its
// request cut), the loop running meanwhile, and the local row waits for the next time.
TEST_F(AddressBookTest, AnUploadUnderATimeLimitEndsWhenTheLimitPasses) {
    start_service({});
    open_book();
    add(L"Waiting", L"8613700000006");
    bxp_test::slow_http_server silent(bxp_test::slow_http_server::mode::silent);
    ASSERT_TRUE(silent.ok());
    dir.write_deployment({{"portal_url", silent.url("/")}});
    std::string error;
    ASSERT_TRUE(LoadDeployment(dir.path(), &error)) << error;

    const int waits = ui.busy_waits;
    const auto started = std::chrono::steady_clock::now();
    bool uploaded = true;
    const bool whole =
        core::run_blocking([&] { uploaded = core::upload_local_contacts(core::default_portal_login()); }, 300ms);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(whole) << "cut at the limit";
    EXPECT_FALSE(uploaded);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(ui.busy_waits, waits + 1) << "the loop ran while it waited";
    EXPECT_TRUE(silent.wait_for_requests(1, 1s));
    EXPECT_EQ(local_rows(), "1");
}

// The synchronisation runs while the loop goes on: the busy line shows, Edit and Delete are not
// offered, an add works and is kept even when the load ran before it.
TEST_F(AddressBookTest, ASynchronisationLeavesThePageWorking) {
    start_service(sample_contacts(3));
    open_book();
    book->sync();
    EXPECT_EQ(view.busy, L"Synchronizing contacts...");
    view.commands = {std::nullopt};
    view.select_slot(0);
    book->on_context_menu();
    EXPECT_FALSE(view.menu.changes_enabled);
    // The job ends on the request thread; its answer waits for the loop.
    for (int i = 0; i < 4000 && !requests.idle(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(requests.idle());
    EXPECT_TRUE(book->syncing());
    add(L"Meanwhile", L"8613700000005");
    EXPECT_EQ(view.names_in(4).back(), L"Meanwhile");
    wait_idle();
    EXPECT_EQ(view.busy, L"");
    EXPECT_NE(slot_of(L"Meanwhile"), -1) << "kept after the new load";
    EXPECT_EQ(used_slots(), 4);
    EXPECT_EQ(view.names_in(4).back(), L"Meanwhile");
    view.commands = {std::nullopt};
    book->on_context_menu();
    EXPECT_TRUE(view.menu.changes_enabled);
    sync();
    EXPECT_EQ(used_slots(), 4) << "no second copy";
}

// The service down: a failed download shows the reader's box and loads what the table holds;
// once a local contact waits, the failed upload stops the synchronisation before the download.
TEST_F(AddressBookTest, TheServiceDownLeavesTheBookAsTheTableHoldsIt) {
    start_service(sample_contacts(2));
    open_book();
    service->stop();
    const int trees = view.trees;
    sync();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, L"error records data!");
    EXPECT_EQ(view.trees, trees + 1);
    EXPECT_EQ(used_slots(), 2);
    EXPECT_EQ(view.items(), 2u);

    add(L"Kept", L"8613700000005");
    sync();
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].text, L"Network Error, Try again later..");
    EXPECT_EQ(view.trees, trees + 1) << "nothing downloaded, nothing reloaded";
    EXPECT_EQ(used_slots(), 3);
    EXPECT_EQ(local_rows(), "1");
}

}  // namespace
}  // namespace coretest
