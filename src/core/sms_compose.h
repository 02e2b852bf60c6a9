// The rules of composing a text message: its length in UTF-16 units (the unit the service's
// message limits count), the limit of one message, and the recipients field that the contact
// picker extends. wchar_t here holds whole characters (UTF-32), so a character outside the Basic
// Multilingual Plane is counted as the two units it takes in UTF-16.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// What the page reads of its fields, in UTF-16 units.
inline constexpr size_t kSmsRecipientsMax = 255;
inline constexpr size_t kSmsTextMax = 160;       // what is sent and kept
inline constexpr size_t kSmsCountedMax = 255;    // what the counter counts
inline constexpr size_t kSmsSignatureMax = 31;
// The picker adds no recipient to a field that holds this many.
inline constexpr size_t kSmsRecipientsPicked = 10;

// The length of one message for `text`: 160 when every character is ASCII (below 128), else 70.
size_t sms_limit(std::wstring_view text);
// The counter "<length>/<limit>" for the text as the page reads it (its first 255 units), and
// whether it is longer than one message (the page then warns that it goes split).
struct SmsCount {
    std::wstring counter;
    bool too_long = false;
};
SmsCount sms_count(std::wstring_view text);

// The pieces of a recipients field: its commas plus one (an empty field is one piece).
size_t recipient_pieces(std::wstring_view field);
// The number of a picker entry "<number> <name>": the text up to its first blank; a number
// that begins with "01" but not "010" (a mobile number written with a leading 0) loses that 0.
std::wstring picked_number(std::wstring_view label);
// `field` with the number of entry `label` appended, after a "," when the field is not empty.
std::wstring append_recipient(std::wstring_view field, std::wstring_view label);

}  // namespace core
