// The local service as the address book's tests and benchmark need it: a state whose subscriber
// has a phone book of any size (names in Chinese and Japanese, with quotes, "%", "&" and blanks),
// and the phone book as the service holds it, read over HTTP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "local_service.h"

namespace coretest {

// One contact as the service stores it (UTF-8).
struct ServiceContact {
    int64_t nodeid = 0;
    std::string name, e164;
    int memo = 7, addresstype = 3, devicetype = 1;
};

// `count` contacts with ids from 500, every group and type, names of every kind.
std::vector<ServiceContact> sample_contacts(int count);

// A state file with one subscriber `number` / `password` holding `book`, who may keep at most
// `limit` contacts, and a second subscriber 8613800000002 / "far-pw2".
std::string phone_book_state(const std::string& number, const std::string& password,
                             const std::vector<ServiceContact>& book, int limit = 1000);

// Changes the limit of subscriber `number` in the state file of a stopped service.
bool set_phone_book_limit(const std::string& state_path, const std::string& number, int limit);
// Switches the phone-book faults of subscriber `number` in the state file of a stopped service:
// `faults` is the JSON object of tools/bxp-service/README.md, "{}" for none.
bool set_phone_book_faults(const std::string& state_path, const std::string& number, const std::string& faults);
// The phone book reply the service sends for `book` ({"records":[...]}, UTF-8).
std::string phone_book_reply(const std::vector<ServiceContact>& book);
// The phone-book faults that answer the download with `status` and exactly the bytes of `body`.
std::string download_faults(int status, const std::string& body);

// The subscriber's phone book as the state file holds it (the service writes it after every
// change), for a service whose replies are held back.
std::vector<ServiceContact> state_phone_book(const std::string& state_path, const std::string& number);

// The subscriber's phone book as the service gives it now (empty when it cannot be read).
std::vector<ServiceContact> service_phone_book(const bxp_test::local_service& service, const std::string& number,
                                               const std::string& password);

// Changes the service's phone book behind the program's back, as another device of the
// subscriber would: deletes the contact of id `nodeid`. True when the service took it.
bool delete_on_service(const bxp_test::local_service& service, const std::string& number,
                       const std::string& password, int64_t nodeid);

}  // namespace coretest
