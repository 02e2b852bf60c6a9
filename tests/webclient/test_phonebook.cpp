#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "app/notifier.h"
#include "webclient/phonebook.h"

namespace {

class RecordingNotifier : public Notifier {
public:
    void Info(const std::wstring& text) override { messages.push_back(text); }
    std::vector<std::wstring> messages;
};

struct Contact {
    std::wstring name, e164, nodeid;
    int devicetype, addresstype, memo;
    bool operator==(const Contact&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Contact& c) {
    return os << std::string(c.name.begin(), c.name.end()) << "," << std::string(c.e164.begin(), c.e164.end()) << ","
              << std::string(c.nodeid.begin(), c.nodeid.end()) << "," << c.devicetype << "," << c.addresstype << ","
              << c.memo;
}

std::vector<Contact> Contacts(const std::vector<ContactRecord>& records) {
    std::vector<Contact> out;
    for (const ContactRecord& r : records) {
        out.push_back({r.name, r.e164, r.nodeid, r.devicetype, r.addresstype, r.memo});
    }
    return out;
}

class PhoneBook : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
        SetNotifier(&notifier_);
    }
    void TearDown() override { SetNotifier(nullptr); }
    RecordingNotifier notifier_;
};

std::string Item(const std::string& name, const std::string& e164, const std::string& nodeid, const std::string& memo,
                 const std::string& addresstype, const std::string& devicetype) {
    return R"({"name":)" + name + R"(,"e164":)" + e164 + R"(,"nodeid":)" + nodeid + R"(,"memo":)" + memo +
           R"(,"addresstype":)" + addresstype + R"(,"devicetype":)" + devicetype + "}";
}

TEST_F(PhoneBook, Replies) {
    const std::string ann = Item(R"("Ann")", R"("8613800000001")", "1001", R"("3")", "1", "2");
    struct Case {
        std::string text;
        int count;  // -1: the out-parameter stays as it was
        std::vector<Contact> contacts;
        std::vector<std::wstring> messages;
    };
    const std::vector<Case> cases = {
        {R"({"records":[)" + ann + "]}\r", 1, {{L"Ann", L"8613800000001", L"1001", 2, 1, 3}}, {}},
        {R"({"records":[]})", 0, {}, {}},  // an empty list, no message
        {R"(  {"RECORDS":[)" +
             Item(R"("\u674E\u56DB")", R"("100")", "-7", R"("12abc")", "3", "4") + "," +
             Item(R"("B")", R"("101")", R"("55")", R"("")", "2", "1") + "," +
             Item(R"("C")", R"("102")", "4294967296", R"("0")", "2", "1") + "," +
             Item(R"("D")", R"("103")", "1", R"("none")", "2", "1") + "]}",
         4,
         {{L"\u674E\u56DB", L"100", L"-7", 4, 3, 12},
          {L"B", L"101", L"0", 1, 2, 7},           // a node id as a string gives "0", an empty memo 7
          {L"C", L"102", L"4294967296", 1, 2, 7},  // "0" gives 7; large ids keep their digits
          {L"D", L"103", L"1", 1, 2, 7}},          // no digits: 7
         {}},
        {R"({"Records":[{"NAME":"Upper","E164":"1","NodeId":2,"MEMO":"5","AddressType":1,"DEVICETYPE":3}]})", 1,
         {{L"Upper", L"1", L"2", 3, 1, 5}}, {}},
        {R"({"records":[)" + Item("\"" + std::string(40, 'n') + "\"", "\"" + std::string(40, '1') + "\"", "1", R"("1")", "1", "1") + "]}",
         1, {{std::wstring(31, L'n'), std::wstring(31, L'1'), L"1", 1, 1, 1}}, {}},
        // items that are not complete objects get empty values
        {R"({"records":[{"name":5,"memo":3}, 7]})", 2, {{L"", L"", L"0", 0, 0, 7}, {L"", L"", L"0", 0, 0, 7}}, {}},
        {R"({"status":"ok","records":[)" + ann + "]}", 1, {{L"Ann", L"8613800000001", L"1001", 2, 1, 3}}, {}},
        {R"({"status":1,"records":[)" + ann + "]}", -1, {}, {}},
        {R"({"status":1})", -1, {}, {L"error records data!"}},
        {R"({"records":{"name":"x"}})", -1, {}, {L"error records type!"}},
        {R"({"records":"none"})", -1, {}, {L"error records type!"}},
        {"", -1, {}, {L"error records data!"}},
        {"<html>500</html>\r", -1, {}, {L"error records data!"}},
        {R"({"records":[)", -1, {}, {L"error records data!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        notifier_.messages.clear();
        std::vector<ContactRecord> records(2);  // something to keep or replace
        records[0].memo = 99;
        const int n = ParsePhoneBookJson(&records, c.text.c_str());
        if (c.count < 0) {
            EXPECT_EQ(n, 0);
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].memo, 99);
        } else {
            EXPECT_EQ(n, c.count);
            EXPECT_EQ(Contacts(records), c.contacts);
        }
        EXPECT_EQ(notifier_.messages, c.messages);
    }
}

// An empty phone book is a phone book; quiet reading shows nothing for any reply.
TEST_F(PhoneBook, ReadPhoneBookTellsAnEmptyPhoneBookFromNone) {
    struct Case {
        std::string text;
        int count;  // -1: no phone book
    };
    const Case cases[] = {
        {R"({"records":[]})" "\r", 0},
        {R"({"records":[{"name":"\u5F20\u4E09"}]})", 1},
        {R"({"status":1,"records":[]})", -1},
        {R"({"records":{}})", -1},
        {R"({"status":1})", -1},
        {R"({"records":[)", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        notifier_.messages.clear();
        const auto book = ReadPhoneBook(c.text.c_str(), PhoneBookMessages::Quiet);
        EXPECT_EQ(book.has_value(), c.count >= 0);
        if (book) {
            EXPECT_EQ(static_cast<int>(book->size()), c.count);
        }
        EXPECT_TRUE(notifier_.messages.empty());
    }
    const auto zhang = ReadPhoneBook(R"({"records":[{"name":"\u5F20\u4E09"}]})", PhoneBookMessages::Shown);
    ASSERT_TRUE(zhang.has_value());
    EXPECT_EQ(std::wstring((*zhang)[0].name), L"\u5F20\u4E09");
}

// A phone book is taken only when the reply is that one JSON value (white space may follow) and
// every id is held exactly; otherwise none, and the earlier contacts stay with the caller.
TEST_F(PhoneBook, APhoneBookIsReadWholeOrNotAtAll) {
    const auto book_with = [](const std::string& nodeid) {
        return R"({"records":[)" + Item(R"("\u5F20\u4E09")", R"("8613900000001")", "501", R"("4")", "1", "3") + "," +
            Item(R"("\u5C71\u7530\u592A\u90CE")", R"("8613900000002")", nodeid, R"("1")", "2", "1") + "]}";
    };
    const std::string good = book_with("502");
    struct Case {
        const char* what;
        std::string text;
        const wchar_t* second_id;  // nullptr: no phone book
    };
    const Case cases[] = {
        {"the book and its carriage return", good + "\r", L"502"},
        {"white space after the book", good + " \r\n\t ", L"502"},
        {"garbage after the book", good + "\r<html>error</html>", nullptr},
        {"a second JSON value", good + R"({"records":[]})", nullptr},
        {"a second book after white space", good + "\r\n" + good, nullptr},
        {"a closing bracket too many", good + "]", nullptr},
        {"a zero byte and garbage", good + std::string("\0garbage", 8), nullptr},
        {"the largest exact id", book_with("9007199254740991"), L"9007199254740991"},
        {"the smallest exact id", book_with("-9007199254740991"), L"-9007199254740991"},
        {"an id in exponent form", book_with("1.5e3"), L"1500"},
        {"2^53", book_with("9007199254740992"), nullptr},
        {"2^53 + 1, read as 2^53", book_with("9007199254740993"), nullptr},
        {"beyond 64 bits", book_with("18446744073709551616"), nullptr},
        {"twenty digits", book_with("99999999999999999999"), nullptr},
        {"beyond a double", book_with("1e400"), nullptr},
        {"a fraction", book_with("501.5"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notifier_.messages.clear();
        const auto quiet = ReadPhoneBook(c.text, PhoneBookMessages::Quiet);
        EXPECT_EQ(quiet.has_value(), c.second_id != nullptr);
        EXPECT_TRUE(notifier_.messages.empty());
        const auto shown = ReadPhoneBook(c.text, PhoneBookMessages::Shown);
        if (c.second_id == nullptr) {
            EXPECT_FALSE(shown.has_value());
            EXPECT_EQ(notifier_.messages, std::vector<std::wstring>{L"error records data!"});
            continue;
        }
        ASSERT_TRUE(shown.has_value());
        ASSERT_EQ(shown->size(), 2u);
        EXPECT_EQ(std::wstring((*shown)[0].nodeid), L"501");
        EXPECT_EQ(std::wstring((*shown)[1].nodeid), c.second_id);
        EXPECT_EQ(std::wstring((*shown)[1].name), L"\u5C71\u7530\u592A\u90CE");
        EXPECT_TRUE(notifier_.messages.empty());
    }

    // Twelve ids beyond 2^53 that a double merges: no phone book rather than fewer contacts.
    std::string twelve = R"({"records":[)";
    for (int i = 0; i < 12; ++i)
        twelve += (i != 0 ? "," : "") +
            Item("\"Contact " + std::to_string(i) + "\"", R"("8613900000001")",
                 "1234567890123456" + std::to_string(70 + i), R"("1")", "1", "1");
    twelve += "]}\r";
    std::vector<ContactRecord> records(3);
    EXPECT_EQ(ParsePhoneBookJson(&records, twelve.c_str()), 0);
    EXPECT_EQ(records.size(), 3u) << "the caller's contacts stay";
}

TEST_F(PhoneBook, ReadsAPhoneBookOfAHundredContacts) {
    std::string text = R"({"records":[)";
    for (int i = 0; i < 100; ++i) {
        text += (i != 0 ? "," : "") + Item("\"Contact " + std::to_string(i) + "\"", "\"86138" + std::to_string(10000000 + i) + "\"",
                                           std::to_string(5000 + i), "\"" + std::to_string(i % 7 + 1) + "\"", "1", "1");
    }
    text += "]}\r";
    ASSERT_GT(text.size(), 4999u);  // more than a short reply can carry
    std::vector<ContactRecord> records;
    ASSERT_EQ(ParsePhoneBookJson(&records, text.c_str()), 100);
    EXPECT_EQ(std::wstring(records[99].name), L"Contact 99");
    EXPECT_EQ(std::wstring(records[99].nodeid), L"5099");
    EXPECT_EQ(records[99].memo, 99 % 7 + 1);
}

}  // namespace
