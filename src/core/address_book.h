// The address book's logic: the contacts of contact_table in a tree of their groups, kept in
// step with the service's phone book. Every start synchronises (the contacts added here go up,
// the service's phone book comes down into table `address`, contact_table is loaded from it);
// Add stores a contact at once with a local id, for the next upload; Edit and Delete of a
// contact the service knows go to the service first; Dial and Dial back hand the number to the
// dial page and the call-back page.
//
// Runs on the user-interface thread. The web requests run on the request thread given to the
// page; their answers come back to the user-interface thread, and only there do contact_table
// and the tree change. One synchronisation or change runs at a time; meanwhile the page shows
// a busy line and offers no Edit and no Delete (Add, Dial and Dial back still work).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/address_book_texts.h"
#include "core/address_book_view.h"
#include "core/address_table.h"
#include "core/request_thread.h"
#include "core/ui_post.h"

namespace core {

// The final upload at the end of the run waits at most this long for the service.
inline constexpr std::chrono::milliseconds kFinalUploadLimit{10000};

// The grey second line of a contact: "<number> (<number type>)", or the number alone for a
// number type outside 1 to 3.
std::wstring contact_remark(const ContactRecord& contact, const NumberTypeNames& number_types);

// The tree of contact_table: the seven groups in group order, each with the used slots whose
// group it is, in slot order; a contact whose group is not 1 to 7 has no item. `avatar` gives
// each item its avatar (called once per item, in that order).
std::vector<GroupNode> contact_tree(const ContactNames& names, const std::function<int()>& avatar);

// The context menu's labels in language `lang`.
AddressMenu address_menu(int lang, bool changes_enabled);

class AddressBook {
public:
    // The name lists follow `lang` as it is now. `requests` runs the web requests; it outlives
    // the page.
    AddressBook(AddressBookView& view, RequestThread& requests);
    ~AddressBook();  // an answer still under way is dropped
    AddressBook(const AddressBook&) = delete;
    AddressBook& operator=(const AddressBook&) = delete;

    // What Dial does with a number (the main window's dial from a page: dials it while no call
    // exists, shows the dial page in every case), what Dial back does with one (the call-back
    // page's callee, that page shown), and where a chosen menu command goes (the main window,
    // which hands it back to on_command); without a forward it comes straight back.
    void set_dial(std::function<void(const std::wstring& number)> dial);
    void set_dial_back(std::function<void(const std::wstring& number)> dial_back);
    void set_command_forward(std::function<void(int command)> forward);
    // Where the avatars come from (tests); by default a generator seeded with the time at init.
    void set_avatar_source(std::function<int()> avatar);

    // The page's initialisation: a synchronisation starts. The rows of the last run stay until
    // a phone book read whole takes their place, so a service that cannot be reached leaves the
    // book as it was.
    void init();

    // The synchronisation: upload, then (when every local contact went up) download and load;
    // the new contact_table and tree come when it has ended. An upload that fails (the service
    // refused a contact, or no reply or no phone book came) shows "Network Error, Try again
    // later.." and leaves contact_table and the tree as they are. Nothing when one is under way.
    void sync();

    // The tree's right click, after the window selected the item under the pointer: the
    // context menu.
    void on_context_menu();
    // A double click on the tree: Dial.
    void on_double_click();
    // The menu's commands (main_window.h): Dial, Dial back (also the template's id), Edit,
    // Delete, Add.
    void on_command(int command);

    // Opens the editor for a new contact with `number` filled in (none when empty) and stores
    // it in the first free slot with a new local id; "only support 100 contacts, add error!"
    // when all 100 slots are used. The dial page's offer calls it.
    void add_contact(const std::wstring& number);

    // The upload at the end of the run, while the database and the web session still exist:
    // waits (the windows painting) until the local contacts are up or kFinalUploadLimit has
    // passed; cut there, it sends no contact twice (upload_local_contacts). Not reported.
    // Nothing to wait for when no contact is local. From here on the page ends: a sync that the
    // end cuts off reports no network error.
    void final_upload();

    bool busy() const { return busy_; }
    bool syncing() const { return syncing_; }
    const ContactNames& names() const { return names_; }

private:
    struct SyncOutcome {
        bool uploaded = false;
        LoadedContacts loaded;
    };
    enum class Change { Edit, Delete };

    std::optional<int> selected_slot() const;
    bool ask_to_sync_first(int slot);
    void on_dial();
    void on_dial_back();
    void on_edit();
    void on_delete();
    void finish_sync(const SyncOutcome& outcome);
    void send_change(Change change, int slot, const ContactRecord& edited, const std::string& path);
    void finish_change(Change change, int slot, const ContactRecord& edited, bool accepted);
    void insert_contact_node(int slot);
    void set_busy(bool busy, AddressText line);

    AddressBookView& view_;
    RequestThread& requests_;
    UiPost<AddressBook> ui_;  // the requests' answers for the page
    const ContactNames names_;
    std::function<void(const std::wstring&)> dial_;
    std::function<void(const std::wstring&)> dial_back_;
    std::function<void(int)> forward_;
    std::function<int()> avatar_;
    std::minstd_rand random_;
    bool busy_ = false;
    bool syncing_ = false;
    bool ending_ = false;  // the final upload has begun
    std::vector<std::wstring> added_while_syncing_;  // local ids of contacts added meanwhile
};

}  // namespace core
