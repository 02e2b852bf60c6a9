// The slots of contact_table (app/records.h): 100 contacts, a slot with an empty name is free,
// and free slots may lie anywhere, so every walk visits all 100 slots. Only the address book
// writes the table, on the user-interface thread.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/records.h"

namespace core {

// A contact added here and not yet taken by the service: its node id begins with "L".
bool is_local(const ContactRecord& contact);
bool slot_used(int slot);
// The first free slot from slot 0 on, or -1 when all 100 are used.
int first_free_slot();
// Every slot emptied, then `contacts` put into slots 0, 1, 2 ... (at most 100).
void fill_contact_table(const std::vector<ContactRecord>& contacts);

// The same contact as far as an add tells the service: the same name, number, group, number
// type and device type (the ids are not compared).
bool same_contact(const ContactRecord& a, const ContactRecord& b);
// The ids of the local contacts that the service's phone book `book` already holds (an add whose
// reply was lost, or whose local row outlived it): each contact of the book stands for one local
// contact at most, the local ones taken in their order.
std::vector<std::wstring> local_twins(const std::vector<ContactRecord>& locals, const std::vector<ContactRecord>& book);

// A local id for a contact added at local time `now`: "L" and the time as HHMMSS, unique among
// the ids `taken` reports: when that id is taken, "-2", "-3" ... is appended to it.
std::wstring new_local_id(const std::tm& now, const std::function<bool(const std::wstring&)>& taken);

}  // namespace core
