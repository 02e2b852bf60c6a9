// The address book's page against the local service, on a real database file, with the request
// thread and the test's user-interface loop: the service started on a phone book of the test's
// choice, the page opened on it, and the book read back from the service, the table and the tree.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "address_test_views.h"
#include "app/deployment.h"
#include "app/records.h"
#include "core/address_book.h"
#include "core/request_thread.h"
#include "core_fixture.h"
#include "phonebook_service.h"
#include "test_ui.h"
#include "webclient/http_get.h"

namespace coretest {

using namespace std::chrono_literals;

inline constexpr const char* kNumber = "8613800000001";
inline constexpr const char* kPassword = "me-pw&1+%=";  // characters a URL must carry encoded

class AddressBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserLocale();
        lang = 0;
        clear_table();
        ASSERT_TRUE(dir.open_database());
        acc_table[0] = TestAccount("127.0.0.1:5070", kNumber, kPassword);
        default_acc = 0;
        EnsureInetSession();
    }
    void TearDown() override {
        book.reset();
        EXPECT_EQ(view.wrong_thread.load(), 0) << "the page's window was touched off the UI thread";
        sqlite3_close(cfg_db);
        cfg_db = nullptr;
        clear_table();
    }
    static void clear_table() {
        for (ContactRecord& c : contact_table) c = ContactRecord{};
    }

    // The service with this phone book (a running one stops first), and the program pointed at
    // it; `faults` is the subscriber's "phone_book_faults" (tools/bxp-service/README.md).
    void start_service(const std::vector<ServiceContact>& contacts, int limit = 1000, const std::string& faults = "{}") {
        if (service) service->stop();
        bxp_test::write_file(service_dir.file("state.json"), phone_book_state(kNumber, kPassword, contacts, limit));
        ASSERT_TRUE(set_phone_book_faults(service_dir.file("state.json"), kNumber, faults)) << faults;
        restart_service();
    }
    // The service stopped, its subscriber's faults switched, and started again.
    void restart_with_faults(const std::string& faults) {
        service->stop();
        ASSERT_TRUE(set_phone_book_faults(service_dir.file("state.json"), kNumber, faults)) << faults;
        restart_service();
    }
    // The service again on the state it left (new ports).
    void restart_service() {
        service = std::make_unique<bxp_test::local_service>(service_dir.file("state.json"));
        service->start({"--sip", "127.0.0.1:0"});
        dir.write_deployment_for(*service);
        std::string error;
        ASSERT_TRUE(LoadDeployment(dir.path(), &error)) << error;
    }
    // A page made now (its name lists follow `lang`), initialised, and its synchronisation over.
    void open_book() {
        book = std::make_unique<core::AddressBook>(view, requests);
        book->init();
        wait_idle();
    }
    void wait_idle() { ASSERT_TRUE(ui.run_until([&] { return !book->busy(); }, 30s)) << "still busy"; }
    void sync() {
        book->sync();
        wait_idle();
    }
    std::vector<ServiceContact> on_service() const { return service_phone_book(*service, kNumber, kPassword); }
    std::vector<std::string> names_on_service() const {
        std::vector<std::string> names;
        for (const ServiceContact& c : on_service()) names.push_back(c.name);
        return names;
    }
    // The slot holding `name`, -1 when none.
    static int slot_of(const std::wstring& name) {
        for (int s = 0; s < CONTACT_COUNT; ++s)
            if (name == contact_table[s].name) return s;
        return -1;
    }
    static int used_slots() {
        int n = 0;
        for (const ContactRecord& c : contact_table) n += c.name[0] != L'\0';
        return n;
    }
    std::string rows() const { return dir.query("select count(*) from address"); }
    std::string local_rows() const { return dir.query("select count(*) from address where nodeid like 'L%'"); }
    // Adds a contact through the editor.
    void add(const std::wstring& name, const std::wstring& number, int group_position = 3) {
        view.inputs.push_back({name, number, {}, group_position, 0, true});
        book->add_contact(L"");
    }

    ProgramDir dir;
    bxp_test::temp_dir service_dir{"bxp-book"};
    std::unique_ptr<bxp_test::local_service> service;
    TestUi ui;
    core::RequestThread requests;
    TestAddressBookView view;
    std::unique_ptr<core::AddressBook> book;
};

}  // namespace coretest
