// Reader of the phone-book reply: a JSON object whose "records" array holds one object per
// contact ("name", "e164", "nodeid", "memo", "addresstype", "devicetype").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/records.h"

// Whether the reader shows its message boxes for a reply it cannot read.
enum class PhoneBookMessages { Shown, Quiet };

// Reads `text` (the reply in the locale's character set): its contacts, in order, when it is one
// JSON object, followed by nothing but white space, that holds a "records" array and no numeric
// "status" (an empty array is an empty phone book); nullopt for every other text. A phone book
// is read whole or not at all: one "nodeid" that the program cannot hold exactly (not a whole
// number, or 2^53 or more in size, which would merge contacts) makes it none. With Shown, text
// that is not one JSON value, has no "records" or such an id shows "error records data!" and
// "records" that is not an array "error records type!"; a numeric "status" (the service
// refused) shows nothing.
std::optional<std::vector<ContactRecord>> ReadPhoneBook(const std::string& text, PhoneBookMessages messages);

// ReadPhoneBook with its messages shown: when it reads a phone book, `records` becomes exactly
// its contacts and the result is their number; otherwise `records` is left as it was and the
// result is 0.
int ParsePhoneBookJson(std::vector<ContactRecord>* records, const char* text);
