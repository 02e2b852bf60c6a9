// The history and call-back pages with the program's real stack, database and request thread,
// the local service and a stack agent as the far side: a redial from the history places a call,
// call-back requests reach the service, and the contact pickers fill the field of their "+".
#include <sqlite3.h>

#include "app/records.h"
#include "app/text.h"
#include "address_test_views.h"
#include "core/address_book.h"
#include "core/call_state.h"
#include "core/callback_page.h"
#include "core/callback_request.h"
#include "core/history_page.h"
#include "dial_call_fixture.h"
#include "page_test_views.h"
#include "webclient/reply.h"

namespace coretest {
namespace {

using namespace std::chrono_literals;

class PagesCallTest : public DialCallTest {
protected:
    void SetUp() override {
        DialCallTest::SetUp();
        if (HasFatalFailure()) return;
        main_window->set_history_reload([this] { history.reload(); });
        history.init();
        // The call-back page's request runs on the dial page's thread, as in the main window.
        callback_page = std::make_unique<core::CallbackPage>(callback_view, page->requests());
        callback().init();
        main_window->set_command_range(core::kNumberPickCommands,
                                       [this](int command) { callback().on_number_picked(command); });
        callback().set_pick_forward([this](int command) { main_window->on_command(command); });
    }
    void TearDown() override {
        for (ContactRecord& c : contact_table) c = ContactRecord{};
        callback_page.reset();
        DialCallTest::TearDown();
        EXPECT_EQ(history_view.wrong_thread.load(), 0);
        EXPECT_EQ(callback_view.wrong_thread.load(), 0);
    }
    // Submits and waits for the answer's box; its text.
    std::wstring submit() {
        const size_t boxes = ui.boxes.size();
        callback().on_submit();
        EXPECT_FALSE(callback_view.submit_enabled) << "disabled while the request runs";
        EXPECT_TRUE(run_until([&] { return ui.boxes.size() > boxes; }, 20s));
        EXPECT_TRUE(callback_view.submit_enabled) << "enabled again once the box has closed";
        return ui.boxes.size() > boxes ? ui.boxes.back().text : L"<no box>";
    }

    TestHistoryView history_view;
    core::HistoryPage history{history_view, [this](const std::wstring& n) { main_window->dial_from_page(n); }};
    TestCallbackView callback_view;
    std::unique_ptr<core::CallbackPage> callback_page;
    core::CallbackPage& callback() { return *callback_page; }
};

TEST_F(PagesCallTest, RedialFromTheHistoryPlacesACall) {
    auto far = join_agent(kFar);
    far->request("autoanswer 180 200", "^autoanswer");
    ASSERT_EQ(sqlite3_exec(cfg_db,
                           "insert into history(number,time,type,length,answered) values('8613800000002',"
                           "datetime('now','localtime'),2,'0',0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    main_view.radio = core::Page::History;
    main_window->on_command(core::CMD_SHOW_HISTORY_BUTTON);  // reloads before it shows
    ASSERT_EQ(history_view.rows, 1u);
    EXPECT_EQ(main_window->current_page(), core::Page::History);

    history.on_double_click(0);
    EXPECT_EQ(main_window->current_page(), core::Page::Dial);
    EXPECT_EQ(main_view.radio, core::Page::Dial);
    EXPECT_EQ(dial_view.number_, L"8613800000002");
    EXPECT_GE(core::cur_call_id.load(), 0);
    // The dialled row is there at once; the far side answers at once, so it may be answered already.
    EXPECT_EQ(history_row(0).rfind("8613800000002|1|0|", 0), 0u) << history_row(0);
    ASSERT_FALSE(wait_line(*far, "^incoming ").empty()) << service->log();
    ASSERT_TRUE(run_until([&] { return dial_view.status.rfind(L"Established: ", 0) == 0; })) << dial_view.status;
    EXPECT_EQ(history_row(0), "8613800000002|1|0|1");

    // While the call exists a double-click only shows the dial page.
    const int32_t call = core::cur_call_id.load();
    main_window->on_command(core::CMD_SHOW_HISTORY_BUTTON);
    ASSERT_EQ(history_view.rows, 2u);
    main_view.radio = core::Page::History;
    history.on_double_click(0);
    EXPECT_EQ(main_window->current_page(), core::Page::Dial);
    EXPECT_EQ(main_view.radio, core::Page::History) << "nothing dialled";
    EXPECT_EQ(core::cur_call_id.load(), call);
    EXPECT_EQ(dial_view.number_, L"8613800000002");
    EXPECT_EQ(dir.query("select count(*) from history"), "2");

    page->on_hangup();
    ASSERT_TRUE(run_until([&] { return core::cur_call_id.load() == -1; }));
}

TEST_F(PagesCallTest, CallbackRequestsReachTheService) {
    EXPECT_EQ(callback_view.caller, L"13800000001") << "the default account without its 86";
    EXPECT_EQ(callback_view.texts.submit, L"Submit");

    // An empty callee sends nothing.
    callback().on_submit();
    ui.run_for(200ms);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(callback_view.submit_states.empty());

    callback_view.callee = L"8613800000002";
    EXPECT_EQ(submit(), L"Callback request submited, Please Wait..");
    EXPECT_NE(service->log().find("call-back request 8613800000001 -> 8613800000002"), std::string::npos)
        << service->log();

    // An "&" or "=" in the callee cannot change the request: it arrives whole, and the service's
    // own answer shows.
    callback_view.callee = L"138&caller=1";
    EXPECT_EQ(submit(), L" 3,The callee is not a valid phone number.");
    EXPECT_NE(service->log().find("callee '138&caller=1' is not"), std::string::npos) << service->log();

    // Every character reaches the service, also in a process whose locale is "C" (a LANG that
    // is not installed).
    std::setlocale(LC_ALL, "C");
    callback_view.callee = L"Jos\u00E9\u5C71\u7530";
    EXPECT_EQ(submit(), L" 3,The callee is not a valid phone number.");
    EXPECT_NE(service->log().find("callee 'José山田' is not"), std::string::npos) << service->log();
    // A callee longer than 19 characters goes cut.
    callback_view.callee = L"86138000000020000000000";
    submit();
    EXPECT_NE(service->log().find("-> 8613800000002000000"), std::string::npos) << service->log();
    EXPECT_EQ(service->log().find("-> 86138000000020000000000"), std::string::npos);

    // The service down: an empty box, and the button back.
    service->stop();
    callback_view.callee = L"8613800000002";
    EXPECT_EQ(submit(), L"");
}

TEST_F(PagesCallTest, ContactPickersFillTheFieldOfTheirPlus) {
    // An empty address book: the popup has nothing to pick.
    callback().on_pick(core::NumberField::Callee);
    EXPECT_EQ(callback_view.popups, 1);
    EXPECT_TRUE(callback_view.items.empty());

    // Occupied slots with a free one between them.
    auto put = [](int slot, const wchar_t* name, const wchar_t* number) {
        CopyWide(contact_table[slot].name, name);
        CopyWide(contact_table[slot].e164, number);
    };
    put(0, L"Alice", L"8613800000002");
    put(2, L"Bob & Co", L"13900000003");
    put(5, L"Carol", L"+4420000005");
    callback_view.choices = {2502};
    callback().on_pick(core::NumberField::Callee);
    ASSERT_EQ(callback_view.items.size(), 3u);
    EXPECT_EQ(callback_view.items[0].command, 2500);
    EXPECT_EQ(callback_view.items[0].label, L"8613800000002 Alice");
    EXPECT_EQ(callback_view.items[1].command, 2502);
    EXPECT_EQ(callback_view.items[1].label, L"13900000003 Bob & Co");
    EXPECT_EQ(callback_view.items[2].command, 2505);
    EXPECT_EQ(callback_view.callee, L"13900000003");
    EXPECT_EQ(callback_view.caller, L"13800000001") << "the other field stays";

    callback_view.choices = {2505};
    callback().on_pick(core::NumberField::Caller);
    EXPECT_EQ(callback_view.caller, L"+4420000005");
    EXPECT_EQ(callback_view.callee, L"13900000003");

    // Closed without a choice, or a command the popup did not hold: nothing changes.
    callback_view.choices = {std::nullopt};
    callback().on_pick(core::NumberField::Callee);
    main_window->on_command(2501);
    EXPECT_EQ(callback_view.callee, L"13900000003");

    // The address book's dial-back fills the callee.
    callback().set_callee(L"8613800000003");
    EXPECT_EQ(callback_view.callee, L"8613800000003");
}

// The address book beside the dial and call-back pages, wired as the main window wires them.
class AddressBookCallTest : public PagesCallTest {
protected:
    void SetUp() override {
        PagesCallTest::SetUp();
        if (HasFatalFailure()) return;
        book = std::make_unique<core::AddressBook>(book_view, page->requests());
        book->set_dial([this](const std::wstring& n) { main_window->dial_from_page(n); });
        book->set_dial_back([this](const std::wstring& n) {
            callback().set_callee(n);
            main_window->show_page(core::Page::Callback);
        });
        book->set_command_forward([this](int command) { main_window->on_command(command); });
        main_window->set_command_range(core::kAddressBookCommands, [this](int command) { book->on_command(command); });
        page->set_add_contact([this](const std::wstring& n) { book->add_contact(n); });
    }
    void TearDown() override {
        book.reset();
        EXPECT_EQ(book_view.wrong_thread.load(), 0);
        PagesCallTest::TearDown();
    }
    // Hangs up and waits until the dial page has shown the call's end (its number field emptied).
    void hang_up() {
        page->on_hangup();
        ASSERT_TRUE(run_until([&] { return core::cur_call_id.load() == -1 && dial_view.number_.empty(); }));
    }

    TestAddressBookView book_view;
    std::unique_ptr<core::AddressBook> book;
};

TEST_F(AddressBookCallTest, DialAndDialBackFromTheContextMenu) {
    auto far = join_agent(kFar);
    far->request("autoanswer 180 200", "^autoanswer");
    CopyWide(contact_table[4].name, L"Far");
    CopyWide(contact_table[4].e164, L"8613800000002");
    contact_table[4].memo = 4;
    CopyWide(contact_table[5].name, L"No number");
    contact_table[5].memo = 4;

    // A group node: nothing at all.
    book_view.select_group(4);
    book->on_double_click();
    EXPECT_TRUE(main_view.switches.empty());

    // A contact without a number: the dial page shows, nothing is dialled.
    main_window->show_page(core::Page::AddressBook);
    book_view.select_slot(5);
    book_view.commands = {core::CMD_DIAL_CONTACT};
    book->on_context_menu();
    EXPECT_EQ(book_view.menu.dial_back, L"&DialBack");
    EXPECT_EQ(main_window->current_page(), core::Page::Dial);
    EXPECT_EQ(core::cur_call_id.load(), -1);

    // The double click dials the contact.
    main_window->show_page(core::Page::AddressBook);
    main_view.radio = core::Page::AddressBook;
    book_view.select_slot(4);
    book->on_double_click();
    EXPECT_EQ(main_window->current_page(), core::Page::Dial);
    EXPECT_EQ(main_view.radio, core::Page::Dial);
    EXPECT_EQ(dial_view.number_, L"8613800000002");
    ASSERT_GE(core::cur_call_id.load(), 0);
    ASSERT_FALSE(wait_line(*far, "^incoming ").empty()) << service->log();

    // While the call exists: Dial back does nothing, Dial only shows the dial page.
    const int32_t call = core::cur_call_id.load();
    main_window->show_page(core::Page::AddressBook);
    book_view.commands = {core::CMD_DIAL_BACK_CONTACT};
    book->on_context_menu();
    EXPECT_EQ(main_window->current_page(), core::Page::AddressBook);
    EXPECT_EQ(callback_view.callee, L"");
    book_view.commands = {core::CMD_DIAL_CONTACT};
    book->on_context_menu();
    EXPECT_EQ(main_window->current_page(), core::Page::Dial);
    EXPECT_EQ(core::cur_call_id.load(), call);
    hang_up();

    // Without a call, Dial back fills the call-back page's callee and shows that page.
    book->on_command(core::CMD_DIAL_BACK_TEMPLATE);
    EXPECT_EQ(callback_view.callee, L"8613800000002");
    EXPECT_EQ(main_window->current_page(), core::Page::Callback);
}

// The dial page's offer, with its delay shortened through the page's own setting: asked once
// per call for a number the book lacks; Yes opens the editor with the number; a number the book
// holds is not offered.
TEST_F(AddressBookCallTest, TheOfferAddsTheDialledNumber) {
    auto far = join_agent(kFar);
    far->request("autoanswer 180", "^autoanswer");  // rings on
    page->set_offer_delay(300ms);

    ui.answers = {true};
    book_view.inputs.push_back({L"Far Away", {}, {}, {}, {}, true});
    dial_view.number_ = L"8613800000002";
    page->on_dial();
    ASSERT_GE(core::cur_call_id.load(), 0);
    ASSERT_TRUE(run_until([&] { return !ui.boxes.empty(); }, 10s));
    EXPECT_EQ(ui.boxes[0].text, L"Current dialed number not in address book, add it?");
    ASSERT_EQ(book_view.editor_numbers, (std::vector<std::wstring>{L"8613800000002"}));
    EXPECT_EQ(book_view.shown_numbers.back(), L"8613800000002") << "the editor shows the number";
    EXPECT_EQ(book_view.shown_names.back(), L"");
    EXPECT_EQ(dir.query("select name||'|'||e164||'|'||memo||'|'||substr(nodeid,1,1) from address"),
              "Far Away|8613800000002|7|L");
    ui.run_for(1s);
    EXPECT_EQ(ui.boxes.size(), 1u) << "once per call";
    hang_up();

    // Now in the book: not offered.
    dial_view.number_ = L"8613800000002";
    page->on_dial();
    ASSERT_GE(core::cur_call_id.load(), 0);
    ui.run_for(1s);
    EXPECT_EQ(ui.boxes.size(), 1u);
    hang_up();

    // Another number, answered No: nothing opens.
    sqlite3_exec(cfg_db, "delete from address", nullptr, nullptr, nullptr);
    ui.answers = {false};
    dial_view.number_ = L"8613800000002";
    page->on_dial();
    ASSERT_GE(core::cur_call_id.load(), 0);
    ASSERT_TRUE(run_until([&] { return ui.boxes.size() == 2; }, 10s));
    EXPECT_EQ(book_view.editor_numbers.size(), 1u);
    hang_up();
}

TEST(CallbackReply, SuccessOnlyForBlankZeroComma) {
    struct Case {
        const char* reply;
        bool accepted;
    };
    const Case cases[] = {
        {" 0,", true}, {" 0,accepted\nmore", true}, {"0,accepted", false}, {" 1,refused", false},
        {" 0", false}, {"", false},                 {"  0,x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ReplyAccepted(c.reply), c.accepted);
        EXPECT_EQ(core::callback_message(c.reply, 0),
                  c.accepted ? L"Callback request submited, Please Wait.." : AnsiToWide(c.reply));
    }
    EXPECT_EQ(core::callback_message(" 0,x", 3), L"コールバック要求がお使いの携帯電話を待つリンギングをされてください、正常に提出..");
    EXPECT_EQ(core::callback_url("http://portal/", "138 0", "1&callee=2=3"),
              "http://portal/interface/callbackNoLogin.jsp?caller=138+0&callee=1%26callee%3D2%3D3");
}

}  // namespace
}  // namespace coretest
