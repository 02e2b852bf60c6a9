// The address book's synchronisation with the service's phone book: the upload of the contacts
// added here, the download of the service's phone book into table `address`, and the contacts
// that table gives contact_table. The service's phone book is the master; table `address` is
// its local copy plus the contacts that wait for their upload.
//
// No step empties the book or sends a contact twice, wherever a run is cut off (a lost reply, a
// killed program): the service's rows are replaced only by a phone book read whole, in one
// transaction, and before contacts go up the freshly downloaded phone book tells which of them
// the service already holds.
//
// The upload and the download block on web requests: run them on a request thread
// (request_thread.h) or through run_blocking, never straight on the user-interface thread. None
// touches contact_table. One upload or download runs at a time; a second waits for the first.
#pragma once

#include <chrono>

#include "core/address_table.h"
#include "webclient/phonebook_requests.h"

namespace core {

using UploadDeadline = std::chrono::steady_clock::time_point;

// Sends the local rows of table `address` with the add request, in the order they were added.
// When a local row waits, the phone book is downloaded first and, read whole, taken as
// download_contacts takes it: the local rows it already holds go (their add reached the service
// before), and only the others are sent. Without such a phone book nothing is sent. A contact
// the service took is stored under the id its reply names, in place of its local row (the row
// just goes when the reply names none); its slot keeps its local id until the next load. Stops
// at the first contact the service refuses or whose reply does not come.
// True when every local contact is on the service (also when none waited: then nothing is
// asked); false when the phone book could not be read or a contact was not taken. The reader's
// messages are not shown. Without inet_session nothing is sent and the result is true.
// When `wait_until` passes before an earlier upload or download has ended, nothing is sent and
// the result is false.
bool upload_local_contacts(const PortalLogin& login, UploadDeadline wait_until = UploadDeadline::max());

// Downloads the phone book. Read whole, it takes the place of the service's rows in one
// transaction, and so do the local rows it already holds (address_replace_service_rows; a
// refused transaction is reported, save_notice.h), and the result is true. A failed request, a
// cut body or a reply without a phone book changes nothing (false); the reader's messages
// show (webclient/phonebook.h). Without inet_session nothing is asked (false).
bool download_contacts(const PortalLogin& login);

// The contacts for contact_table: the first CONTACT_COUNT rows of table `address` in name
// order. Rows beyond them are logged (sender "bx_addr_book") and left out.
LoadedContacts load_contacts();

}  // namespace core
