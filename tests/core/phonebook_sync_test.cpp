// The synchronisation against a local service that fails it: a phone book that does not come
// whole (the service down, garbage, an error status, more bytes after it, ids the program cannot
// hold, cut with and without a length, a length that promises more, over the size limit, too
// slow) leaves the earlier contacts in table `address` and in contact_table; a good one replaces
// them in one transaction. Bytes that are not UTF-8 are stored as U+FFFD. An add whose reply is lost, comes
// after the client gave up, or is cut off by a killed upload or a cancelled request leaves
// exactly one copy on the service and in the book after the next synchronisation.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "address_book_fixture.h"
#include "app/text.h"
#include "child_process.h"
#include "core/address_book_texts.h"
#include "core/texts.h"

namespace coretest {
namespace {

const std::vector<ServiceContact> kEarlier = {{501, "张三", "8613900000001", 4, 1, 3},
                                              {502, "山田太郎", "8613900000002", 1, 2, 1},
                                              {503, "Ann Lee", "8613900000003", 7, 3, 2}};
const std::vector<ServiceContact> kLater = {{601, "李四", "8613900000009", 2, 1, 1}};

class PhoneBookSyncTest : public AddressBookTest {
protected:
    // "name/nodeid" of every row, by node id.
    std::string row_list() const {
        return dir.query("select group_concat(name||'/'||nodeid, ',') from (select * from address order by nodeid)");
    }
    // The names of the used slots, sorted; `local` counts the slots with a local id.
    static std::vector<std::string> slot_names(int* local = nullptr) {
        std::vector<std::string> names;
        for (const ContactRecord& c : contact_table) {
            if (c.name[0] == L'\0') continue;
            names.push_back(WideToUtf8(c.name));
            if (local != nullptr && c.nodeid[0] == L'L') ++*local;
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Each of `names` once on the service, once in table `address` under the service's id, once
    // in contact_table and once in the tree.
    void expect_each_once(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        std::vector<std::string> service_names = names_on_service();
        std::sort(service_names.begin(), service_names.end());
        EXPECT_EQ(service_names, names) << "on the service";
        std::string joined;
        for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
        EXPECT_EQ(dir.query("select group_concat(name, ',') from (select name from address order by name)"), joined);
        EXPECT_EQ(local_rows(), "0");
        int local = 0;
        EXPECT_EQ(slot_names(&local), names) << "in contact_table";
        EXPECT_EQ(local, 0) << "every slot with the service's id";
        EXPECT_EQ(view.items(), names.size()) << "in the tree";
    }
    // Runs the loop until the service has stored `name` (its reply may still be held back).
    void wait_until_stored(const std::string& name) {
        ASSERT_TRUE(ui.run_until([&] {
            for (const ServiceContact& c : state_phone_book(service_dir.file("state.json"), kNumber))
                if (c.name == name) return true;
            return false;
        }, 20s)) << name << " never reached the service";
    }
    void set_limits(long short_total_ms, long large_total_ms) {
        InetLimits limits = GetInetLimits(inet_session.load());
        limits.short_total_ms = short_total_ms;
        limits.large_total_ms = large_total_ms;
        SetInetLimits(inet_session.load(), limits);
    }
};

TEST_F(PhoneBookSyncTest, APhoneBookThatDoesNotComeWholeLeavesTheEarlierContacts) {
    struct Case {
        const char* what;
        std::string faults;  // the service's phone-book faults; "" for a service that is down
    };
    // Twelve contacts whose ids a double rounds onto fewer (they became seven rows).
    std::vector<ServiceContact> big_ids;
    for (int i = 0; i < 12; ++i)
        big_ids.push_back(
            {int64_t{123456789012345670} + i, "王" + std::to_string(i), "86139000000" + std::to_string(10 + i)});
    const std::string later = phone_book_reply(kLater);
    const Case cases[] = {
        {"status 500 with an empty phone book", download_faults(500, R"({"records":[]})")},
        {"status 404 with an empty phone book", download_faults(404, R"({"records":[]})")},
        {"status 500 with a phone book", R"({"download_status":500})"},
        {"a good phone book followed by garbage", download_faults(200, later + "\r\n<html>Busy</html>")},
        {"a good phone book followed by a second JSON value", download_faults(200, later + R"({"records":[]})")},
        {"ids too big for the program to hold", download_faults(200, phone_book_reply(big_ids))},
        {"the service down", ""},
        {"an error page", R"({"download":"garbage"})"},
        {"cut mid-JSON under the whole length", R"({"download":"cut"})"},
        {"cut mid-JSON without a length", R"({"download":"cut_unframed"})"},
        {"whole JSON under a length that promises more", R"({"download":"short"})"},
        {"over the size limit", R"({"download":"oversize"})"},
        {"slower than the client waits", R"({"download_delay_ms":3000})"},
    };
    set_limits(15000, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_service(kEarlier);
        open_book();
        const std::string earlier = row_list();
        ASSERT_EQ(earlier, "张三/501,山田太郎/502,Ann Lee/503");
        const std::vector<std::string> earlier_slots = slot_names();
        ASSERT_EQ(earlier_slots.size(), 3u);

        // The next start: the service has another phone book now, and does not deliver it.
        book.reset();
        clear_table();
        ui.boxes.clear();
        start_service(kLater, 1000, c.faults.empty() ? "{}" : c.faults);
        if (c.faults.empty()) service->stop();
        open_book();
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, L"error records data!");
        EXPECT_EQ(row_list(), earlier) << "table address";
        EXPECT_EQ(slot_names(), earlier_slots) << "contact_table";
        EXPECT_EQ(view.items(), 3u) << "the tree";

        book.reset();
        clear_table();
        sqlite3_exec(cfg_db, "delete from address", nullptr, nullptr, nullptr);
    }
}

// Bytes that are not UTF-8 in the service's names reach table `address`, contact_table and the
// tree as U+FFFD, one for each maximal subpart, and the names beside them stay whole.
TEST_F(PhoneBookSyncTest, InvalidUtf8FromTheServiceIsStoredAsReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string sent, stored;
    };
    const Case cases[] = {
        {"a 5-byte form", "\xE5\xBC\xA0\xE4\xB8\x89\xF8\x88\x80\x80\x80", "张三" + R + R + R + R + R},
        {"a surrogate and an overlong slash", "\xED\xA0\x80山田太郎\xC0\xAF", R + R + R + "山田太郎" + R + R},
        {"a cut 4-byte form and a stray byte", "\xF0\x9F\x98李四\x80", R + "李四" + R},
        {"above U+10FFFF and a 6-byte form", "Ann\xF4\x90\x80\x80\xFC\x84\x80\x80\x80\x80",
         "Ann" + R + R + R + R + R + R + R + R + R + R},
    };
    std::string body = R"({"records":[)";
    for (size_t i = 0; i < std::size(cases); ++i)
        body += std::string(i ? "," : "") + R"({"name":")" + cases[i].sent + R"(","e164":"86139000000)" +
            std::to_string(i) + R"(","nodeid":)" + std::to_string(501 + i) +
            R"(,"memo":"4","addresstype":1,"devicetype":3})";
    body += "]}";
    start_service({}, 1000, download_faults(200, body));
    open_book();
    EXPECT_TRUE(ui.boxes.empty());
    std::vector<std::string> stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stored.push_back(c.stored);
        EXPECT_GE(slot_of(Utf8ToWide(c.stored)), 0) << "in contact_table";
    }
    EXPECT_EQ(row_list(), stored[0] + "/501," + stored[1] + "/502," + stored[2] + "/503," + stored[3] + "/504")
        << "table address";
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(slot_names(), stored);
    EXPECT_EQ(view.names_in(4).size(), 4u) << "in the tree";
}

TEST_F(PhoneBookSyncTest, AGoodPhoneBookReplacesTheEarlierOneInOneTransaction) {
    start_service(kEarlier);
    open_book();
    add(L"王五", L"8613700000005");  // a local contact that waits for its upload
    book.reset();

    // The next start: 张三 and Ann Lee are gone from the service, 山田太郎 has a new number, 李四
    // is new; the local contact goes up.
    clear_table();
    start_service({{502, "山田太郎", "8613900000022", 1, 2, 1}, {601, "李四", "8613900000009", 2, 1, 1}});
    open_book();
    EXPECT_TRUE(ui.boxes.empty());
    std::vector<std::string> names = {"山田太郎", "李四", "王五"};
    expect_each_once(names);
    EXPECT_EQ(WideToUtf8(contact_table[slot_of(L"山田太郎")].e164), "8613900000022");

    // A replacement the database refuses halfway: every row stays as it was.
    const std::string before = row_list();
    book.reset();
    clear_table();
    start_service({{701, "赵六", "8613900000006", 3, 1, 1}, {702, "坏", "8613900000007", 3, 1, 1}});
    ASSERT_EQ(sqlite3_exec(cfg_db,
                           "create temp trigger refuse before insert on address when new.name='坏'"
                           " begin select raise(abort, 'refused'); end;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    open_book();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, core::localized(core::Text::SaveFailed, 0));
    EXPECT_EQ(row_list(), before);
    EXPECT_EQ(slot_names(), names);
}

TEST_F(PhoneBookSyncTest, AnAddWhoseReplyIsLostIsNotSentAgain) {
    start_service({{501, "Ann Lee", "8613900000003", 7, 3, 2}}, 1000, R"({"lose_replies":1})");
    open_book();
    add(L"张三", L"8613700000001");
    sync();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, core::kNetworkError) << "no reply: the upload failed";
    EXPECT_EQ(local_rows(), "1");

    sync();
    EXPECT_EQ(ui.boxes.size(), 1u);
    expect_each_once({"Ann Lee", "张三"});
}

TEST_F(PhoneBookSyncTest, AFinalUploadWhoseReplyComesTooLateDoesNotDoubleTheContact) {
    start_service({{501, "Ann Lee", "8613900000003", 7, 3, 2}}, 1000, R"({"change_delay_ms":3000})");
    set_limits(1000, 60000);
    open_book();
    add(L"山田太郎", L"8613700000002");
    book->final_upload();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(local_rows(), "1") << "the reply never came";
    wait_until_stored("山田太郎");

    // The next start.
    book.reset();
    clear_table();
    restart_with_faults("{}");
    open_book();
    EXPECT_TRUE(ui.boxes.empty());
    expect_each_once({"Ann Lee", "山田太郎"});
}

// The upload in a process of its own, killed while the service holds the reply of the first add;
// the second contact was never sent.
TEST_F(PhoneBookSyncTest, AnUploadKilledAfterItsAddReachedTheServiceDoesNotDoubleTheContact) {
    start_service({{501, "Ann Lee", "8613900000003", 7, 3, 2}}, 1000, R"({"change_delay_ms":60000})");
    open_book();
    add(L"山田太郎", L"8613700000002");
    add(L"张三", L"8613700000001", 1);
    book.reset();

    bxp_test::child_process upload;
    ASSERT_TRUE(upload.start({BXP_UPLOAD_CHILD, dir.path(), kNumber, kPassword}));
    wait_until_stored("山田太郎");
    upload.kill();
    EXPECT_EQ(local_rows(), "2");

    clear_table();
    restart_with_faults("{}");
    open_book();
    EXPECT_TRUE(ui.boxes.empty());
    expect_each_once({"Ann Lee", "山田太郎", "张三"});
    EXPECT_EQ(view.names_in(2), (std::vector<std::wstring>{L"张三"})) << "in its group";
}

// The synchronisation's request cancelled, as at the end of the run, while the service holds the
// reply of its add.
TEST_F(PhoneBookSyncTest, ASyncCancelledAfterItsAddReachedTheServiceDoesNotDoubleTheContact) {
    start_service({{501, "Ann Lee", "8613900000003", 7, 3, 2}}, 1000, R"({"change_delay_ms":60000})");
    {
        core::RequestThread first;
        book = std::make_unique<core::AddressBook>(view, first);
        book->init();
        wait_idle();
        add(L"山田太郎", L"8613700000002");
        book->sync();
        wait_until_stored("山田太郎");
        first.cancel();
        wait_idle();
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, core::kNetworkError);
        EXPECT_EQ(local_rows(), "1");
        book.reset();
    }
    clear_table();
    restart_with_faults("{}");
    open_book();
    EXPECT_EQ(ui.boxes.size(), 1u);
    expect_each_once({"Ann Lee", "山田太郎"});
}

}  // namespace
}  // namespace coretest
