// Table `address`: the local copy of the service's phone book plus the contacts added here that
// wait for their upload (local contacts, node id beginning with "L"). Texts are stored in the
// locale's character set, the three numbers as quoted decimals; every value is bound, so a
// quote, "%" or any other character of a name reaches its column unchanged.
//
// Callable from any thread (the connection runs serialized); false when the database refused
// the statement (the caller reports it, save_notice.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/records.h"

namespace core {

// Stores one contact under its node id, replacing the row that has that id.
bool address_store(const ContactRecord& contact);
// Deletes the row of node id `nodeid`.
bool address_delete(const std::wstring& nodeid);

// The service's phone book `book`, read whole, in place of the rows the service owns, in one
// transaction: those rows go, the book's contacts come, and so do the local rows the book
// already holds (local_twins, contact_slots.h). All or nothing: false, with every row as it
// was, when any statement fails. `dropped` (may be null) gets the local ids that went.
bool address_replace_service_rows(const std::vector<ContactRecord>& book, std::vector<std::wstring>* dropped);

// A local contact the service took, in one transaction: its local row goes and, when the
// service named its id (`service_id` not empty), the contact is stored under that id.
bool address_take_upload(const ContactRecord& local, const std::wstring& service_id);

// The local rows, in the order they were stored.
std::vector<ContactRecord> address_local_rows();
// True when a row has node id `nodeid`.
bool address_has_nodeid(const std::wstring& nodeid);

// The rows in name order: at most `capacity` of them, and how many more there were.
struct LoadedContacts {
    std::vector<ContactRecord> contacts;
    size_t left_out = 0;
};
LoadedContacts address_load(size_t capacity);

}  // namespace core
