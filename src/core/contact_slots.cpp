#include "core/contact_slots.h"

#include <cwchar>

namespace core {

bool is_local(const ContactRecord& contact) { return contact.nodeid[0] == L'L'; }

bool slot_used(int slot) { return slot >= 0 && slot < CONTACT_COUNT && contact_table[slot].name[0] != L'\0'; }

int first_free_slot() {
    for (int slot = 0; slot < CONTACT_COUNT; ++slot)
        if (!slot_used(slot)) return slot;
    return -1;
}

void fill_contact_table(const std::vector<ContactRecord>& contacts) {
    for (ContactRecord& c : contact_table) c = ContactRecord{};
    for (size_t i = 0; i < contacts.size() && i < static_cast<size_t>(CONTACT_COUNT); ++i) contact_table[i] = contacts[i];
}

bool same_contact(const ContactRecord& a, const ContactRecord& b) {
    return std::wcscmp(a.name, b.name) == 0 && std::wcscmp(a.e164, b.e164) == 0 && a.memo == b.memo &&
           a.addresstype == b.addresstype && a.devicetype == b.devicetype;
}

std::vector<std::wstring> local_twins(const std::vector<ContactRecord>& locals, const std::vector<ContactRecord>& book) {
    std::vector<bool> taken(book.size(), false);
    std::vector<std::wstring> twins;
    for (const ContactRecord& local : locals) {
        for (size_t i = 0; i < book.size(); ++i) {
            if (taken[i] || !same_contact(local, book[i])) continue;
            taken[i] = true;
            twins.emplace_back(local.nodeid);
            break;
        }
    }
    return twins;
}

std::wstring new_local_id(const std::tm& now, const std::function<bool(const std::wstring&)>& taken) {
    wchar_t base[16];
    std::wcsftime(base, sizeof base / sizeof base[0], L"L%H%M%S", &now);
    std::wstring id = base;
    for (int n = 2; taken && taken(id); ++n) id = std::wstring(base) + L"-" + std::to_wstring(n);
    return id;
}

}  // namespace core
