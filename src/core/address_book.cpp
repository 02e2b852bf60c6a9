#include "core/address_book.h"

#include <algorithm>
#include <ctime>

#include "app/text.h"
#include "core/call_state.h"
#include "core/clock.h"
#include "core/texts.h"
#include "core/contact_slots.h"
#include "core/commands.h"
#include "core/phonebook_sync.h"
#include "core/portal_login.h"
#include "core/save_notice.h"
#include "core/ui_port.h"
#include "webclient/http_get.h"

namespace core {
namespace {

bool valid_group(int32_t group) { return group >= 1 && group <= 7; }

ContactNode node_of(int slot, const NumberTypeNames& number_types, int avatar) {
    const ContactRecord& c = contact_table[slot];
    return {slot, c.name, contact_remark(c, number_types), avatar};
}

// True when a slot holds node id `id`.
bool id_in_table(const std::wstring& id) {
    for (const ContactRecord& c : contact_table)
        if (c.name[0] != L'\0' && id == c.nodeid) return true;
    return false;
}

}  // namespace

std::wstring contact_remark(const ContactRecord& contact, const NumberTypeNames& number_types) {
    const int32_t type = contact.addresstype;
    if (type < 1 || type > static_cast<int32_t>(number_types.size())) return contact.e164;
    return fill_text(L"%s (%s)", {contact.e164, number_types[static_cast<size_t>(type - 1)]});
}

std::vector<GroupNode> contact_tree(const ContactNames& names, const std::function<int()>& avatar) {
    std::vector<GroupNode> groups;
    for (int g = 1; g <= 7; ++g) groups.push_back({g, names.groups[static_cast<size_t>(g - 1)], {}});
    for (int slot = 0; slot < CONTACT_COUNT; ++slot) {
        if (!slot_used(slot) || !valid_group(contact_table[slot].memo)) continue;
        groups[static_cast<size_t>(contact_table[slot].memo - 1)].contacts.push_back(
            node_of(slot, names.number_types, avatar ? avatar() : 0));
    }
    return groups;
}

AddressMenu address_menu(int lang, bool changes_enabled) {
    return {address_text(AddressText::MenuDial, lang),   address_text(AddressText::MenuDialBack, lang),
            address_text(AddressText::MenuEdit, lang),   address_text(AddressText::MenuDelete, lang),
            address_text(AddressText::MenuAdd, lang),    changes_enabled};
}

AddressBook::AddressBook(AddressBookView& view, RequestThread& requests)
    : view_(view), requests_(requests), ui_(*this), names_(contact_names(lang)) {
    avatar_ = [this] { return static_cast<int>(random_() % kAvatarCount); };
}

AddressBook::~AddressBook() { ui_.revoke(); }

void AddressBook::set_dial(std::function<void(const std::wstring&)> dial) { dial_ = std::move(dial); }
void AddressBook::set_dial_back(std::function<void(const std::wstring&)> dial_back) { dial_back_ = std::move(dial_back); }
void AddressBook::set_command_forward(std::function<void(int)> forward) { forward_ = std::move(forward); }
void AddressBook::set_avatar_source(std::function<int()> avatar) { avatar_ = std::move(avatar); }

void AddressBook::init() {
    random_.seed(static_cast<uint32_t>(std::time(nullptr)));
    sync();
}

void AddressBook::set_busy(bool busy, AddressText line) {
    busy_ = busy;
    view_.set_busy_line(busy ? address_text(line, lang) : std::wstring());
}

void AddressBook::sync() {
    if (busy_) return;
    syncing_ = true;
    added_while_syncing_.clear();
    set_busy(true, AddressText::SyncRunning);
    requests_.run([login = default_portal_login(), page = ui_.handle()] {
        SyncOutcome outcome;
        outcome.uploaded = upload_local_contacts(login);
        if (outcome.uploaded) {
            download_contacts(login);
            outcome.loaded = load_contacts();
        }
        page.post([outcome = std::move(outcome)](AddressBook& b) { b.finish_sync(outcome); });
    });
}

void AddressBook::finish_sync(const SyncOutcome& outcome) {
    syncing_ = false;
    set_busy(false, AddressText::SyncRunning);
    std::vector<std::wstring> added;
    added.swap(added_while_syncing_);
    if (!outcome.uploaded) {
        // At the end the failure is the end's own cancel of the requests.
        if (!ending_) show_info(kNetworkError);
        return;
    }
    std::vector<ContactRecord> contacts = outcome.loaded.contacts;
    // A contact added while the load ran is kept while its local row waits for its upload.
    for (const std::wstring& id : added) {
        const bool loaded = std::any_of(contacts.begin(), contacts.end(),
                                        [&](const ContactRecord& c) { return id == c.nodeid; });
        if (loaded || !address_has_nodeid(id) || contacts.size() >= static_cast<size_t>(CONTACT_COUNT)) continue;
        for (const ContactRecord& c : contact_table)
            if (c.name[0] != L'\0' && id == c.nodeid) {
                contacts.push_back(c);
                break;
            }
    }
    fill_contact_table(contacts);
    view_.show_tree(contact_tree(names_, avatar_));
}

std::optional<int> AddressBook::selected_slot() const {
    const std::optional<TreePick> pick = view_.selection();
    if (!pick || pick->group != 0 || !slot_used(pick->slot)) return std::nullopt;
    return pick->slot;
}

void AddressBook::on_context_menu() {
    const std::optional<int> command = view_.choose_command(address_menu(lang, !busy_));
    if (!command) return;
    if (forward_)
        forward_(*command);
    else
        on_command(*command);
}

void AddressBook::on_double_click() { on_dial(); }

void AddressBook::on_command(int command) {
    switch (command) {
    case CMD_DIAL_CONTACT: on_dial(); break;
    case CMD_DIAL_BACK_CONTACT:
    case CMD_DIAL_BACK_TEMPLATE: on_dial_back(); break;
    case CMD_EDIT_CONTACT: on_edit(); break;
    case CMD_DELETE_CONTACT: on_delete(); break;
    case CMD_ADD_CONTACT: add_contact(L""); break;
    default: break;
    }
}

void AddressBook::on_dial() {
    const std::optional<int> slot = selected_slot();
    if (!slot) return;
    // The dial of the main window dials while no call exists and shows the dial page always.
    if (dial_) dial_(contact_table[*slot].e164);
}

void AddressBook::on_dial_back() {
    const std::optional<int> slot = selected_slot();
    if (!slot) return;
    const std::wstring number = contact_table[*slot].e164;
    if (number.empty() || cur_call_id.load() != -1) return;
    if (dial_back_) dial_back_(number);
}

bool AddressBook::ask_to_sync_first(int slot) {
    if (!is_local(contact_table[slot])) return false;
    if (ask_question(address_text(AddressText::SyncQuestion, lang))) sync();
    return true;
}

void AddressBook::on_edit() {
    const std::optional<int> slot = selected_slot();
    if (!slot || busy_ || ask_to_sync_first(*slot)) return;
    ContactRecord edited = contact_table[*slot];
    busy_ = true;  // no other change while the editor runs
    const bool applied = view_.run_editor(edited, L"", names_);
    busy_ = false;
    if (!applied || inet_session.load() == nullptr) return;
    send_change(Change::Edit, *slot, edited, PhoneBookChangePath(default_portal_login(), edited));
}

void AddressBook::on_delete() {
    const std::optional<int> slot = selected_slot();
    if (!slot || busy_ || ask_to_sync_first(*slot)) return;
    if (!ask_question(address_text(AddressText::DeleteQuestion, lang))) return;
    if (inet_session.load() == nullptr) return;
    const ContactRecord contact = contact_table[*slot];
    send_change(Change::Delete, *slot, contact, PhoneBookDeletePath(default_portal_login(), contact.nodeid));
}

void AddressBook::send_change(Change change, int slot, const ContactRecord& edited, const std::string& path) {
    set_busy(true, AddressText::ChangeRunning);
    requests_.run([change, slot, edited, path, page = ui_.handle()] {
        const bool accepted = SendPhoneBookChange(inet_session.load(), path);
        page.post([=](AddressBook& b) { b.finish_change(change, slot, edited, accepted); });
    });
}

void AddressBook::finish_change(Change change, int slot, const ContactRecord& edited, bool accepted) {
    set_busy(false, AddressText::ChangeRunning);
    if (!accepted && !ask_question(address_text(AddressText::UploadFailureQuestion, lang))) return;
    // The slot still holds the contact the change was made for (no other change ran meanwhile).
    if (!slot_used(slot) || std::wstring(contact_table[slot].nodeid) != edited.nodeid) return;
    view_.remove_contact_node(slot);
    if (change == Change::Delete) {
        report_save(address_delete(edited.nodeid));
        contact_table[slot] = ContactRecord{};
        return;
    }
    contact_table[slot] = edited;
    report_save(address_store(edited));
    insert_contact_node(slot);
}

void AddressBook::add_contact(const std::wstring& number) {
    ContactRecord record{};
    if (!view_.run_editor(record, number, names_)) return;
    const int slot = first_free_slot();
    if (slot < 0) {
        show_info(kAddressBookFull);
        return;
    }
    const std::time_t now = static_cast<std::time_t>(now_seconds());
    std::tm local{};
    localtime_r(&now, &local);
    CopyWide(record.nodeid, new_local_id(local, [](const std::wstring& id) {
                 return id_in_table(id) || address_has_nodeid(id);
             }));
    contact_table[slot] = record;
    report_save(address_store(record));
    if (syncing_) added_while_syncing_.push_back(record.nodeid);
    insert_contact_node(slot);
}

void AddressBook::insert_contact_node(int slot) {
    const int32_t group = contact_table[slot].memo;
    if (!valid_group(group)) return;
    view_.add_contact_node(group, node_of(slot, names_.number_types, avatar_ ? avatar_() : 0));
}

void AddressBook::final_upload() {
    ending_ = true;
    if (address_local_rows().empty()) return;
    const PortalLogin login = default_portal_login();
    const auto deadline = std::chrono::steady_clock::now() + kFinalUploadLimit;
    run_blocking([&] { upload_local_contacts(login, deadline); }, kFinalUploadLimit);
}

}  // namespace core
