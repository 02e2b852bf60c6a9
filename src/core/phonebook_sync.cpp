#include "core/phonebook_sync.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "app/records.h"
#include "app/text.h"
#include "core/log_senders.h"
#include "core/save_notice.h"
#include "sipua/sipua.h"
#include "webclient/http_get.h"
#include "webclient/phonebook.h"

namespace core {
namespace {

// Two exchanges at once would both send the rows neither has dealt with yet, or take an older
// phone book over a newer one. A turn is held while `g_exchange_busy`; a waiter may give up at a
// deadline. (Not std::timed_mutex: ThreadSanitizer does not see its timed lock, so it reported
// the unlock of a mutex it took for unlocked.)
std::mutex g_exchange_lock;
std::condition_variable g_exchange_free;
bool g_exchange_busy = false;

// The caller's turn at an exchange, from the constructor (when held()) to the destructor.
class ExchangeTurn {
public:
    explicit ExchangeTurn(UploadDeadline wait_until = UploadDeadline::max()) {
        std::unique_lock<std::mutex> lock(g_exchange_lock);
        const auto free = [] { return !g_exchange_busy; };
        if (wait_until == UploadDeadline::max())
            g_exchange_free.wait(lock, free);
        else if (!g_exchange_free.wait_until(lock, wait_until, free))
            return;
        g_exchange_busy = held_ = true;
    }
    ~ExchangeTurn() {
        if (!held_) return;
        {
            std::lock_guard<std::mutex> lock(g_exchange_lock);
            g_exchange_busy = false;
        }
        g_exchange_free.notify_all();
    }
    ExchangeTurn(const ExchangeTurn&) = delete;
    ExchangeTurn& operator=(const ExchangeTurn&) = delete;
    bool held() const { return held_; }

private:
    bool held_ = false;
};

// The phone book read whole, in place of the service's rows; false when none came.
bool take_phone_book(InetSession* session, const PortalLogin& login, PhoneBookMessages messages) {
    const std::string reply = FetchPhoneBook(session, login);
    const std::optional<std::vector<ContactRecord>> book = ReadPhoneBook(reply, messages);
    if (!book) return false;
    std::vector<std::wstring> dropped;
    const bool taken = address_replace_service_rows(*book, &dropped);
    report_save(taken);
    for (const std::wstring& id : dropped)
        sipua::log(3, kAddressBookSender, "local contact %s is on the service already: not sent again",
                   WideToAnsi(id).c_str());
    return taken;
}

}  // namespace

bool upload_local_contacts(const PortalLogin& login, UploadDeadline wait_until) {
    const ExchangeTurn turn(wait_until);
    if (!turn.held()) return false;
    InetSession* session = inet_session.load();
    if (session == nullptr || address_local_rows().empty()) return true;
    // An add whose reply was lost, or whose row a killed run left, is in this phone book.
    if (!take_phone_book(session, login, PhoneBookMessages::Quiet)) return false;
    for (const ContactRecord& contact : address_local_rows()) {
        const std::optional<std::string> id = SendPhoneBookAdd(session, PhoneBookAddPath(login, contact));
        if (!id) return false;
        report_save(address_take_upload(contact, AnsiToWide(*id)));
    }
    return true;
}

bool download_contacts(const PortalLogin& login) {
    const ExchangeTurn turn;
    InetSession* session = inet_session.load();
    if (session == nullptr) return false;
    return take_phone_book(session, login, PhoneBookMessages::Shown);
}

LoadedContacts load_contacts() {
    LoadedContacts loaded = address_load(CONTACT_COUNT);
    if (loaded.left_out > 0)
        sipua::log(2, kAddressBookSender, "%zu contacts beyond the first %d (in name order) were not loaded",
                   loaded.left_out, CONTACT_COUNT);
    return loaded;
}

}  // namespace core
