// Text codes and fixed-field copies, shared by the records, the database and the web client.
//
// "ANSI" text (what the database holds and most web requests carry) is UTF-8 in every locale:
// a locale's own set (ASCII under "C", or a legacy set) could not hold every name, and a file
// written under one locale would be misread under another. Wide text is wchar_t (UTF-32).
// Conversions never fail and never lose a character. Every ill-formed UTF-8 sequence (an
// overlong form, a surrogate, a code point above U+10FFFF, a 5- or 6-byte form, a cut sequence, a
// stray continuation byte) becomes U+FFFD, one for each maximal subpart as Unicode recommends; a
// wide value that is no Unicode scalar value becomes U+FFFD too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::string Utf8ToAnsi(std::string_view utf8);
std::wstring Utf8ToWide(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);
std::string WideToUtf8(std::wstring_view wide);
std::wstring AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::wstring_view wide);

// Length in bytes of the character that starts at text[i], at least 1 and at most the rest of
// the text (0 past its end). Each maximal subpart of an ill-formed sequence is one character.
size_t AnsiCharLength(std::string_view text, size_t i);

// Length in bytes of the longest start of `text` of at most `max_bytes` bytes that ends on a
// character boundary. Each maximal subpart of an ill-formed sequence counts as one character.
size_t FitAnsi(std::string_view text, size_t max_bytes);
size_t FitUtf8(std::string_view text, size_t max_bytes);

// The length of `text` in UTF-16 units: a character beyond the Basic Multilingual Plane counts two.
size_t Utf16Units(std::wstring_view text);
// The longest start of `text` of at most `max_units` UTF-16 units; never cuts a character in two.
std::wstring_view CutToUtf16Units(std::wstring_view text, size_t max_units);

// Copies `text` into a field of `size` bytes: at most size - 1 bytes, never cut inside a
// character, always terminated. A field of size 0 is left alone.
void CopyText(char* field, size_t size, std::string_view text);
void CopyUtf8Text(char* field, size_t size, std::string_view text);
void CopyWide(wchar_t* field, size_t size, std::wstring_view text);

template <size_t N>
void CopyText(char (&field)[N], std::string_view text) { CopyText(field, N, text); }
template <size_t N>
void CopyUtf8Text(char (&field)[N], std::string_view text) { CopyUtf8Text(field, N, text); }
template <size_t N>
void CopyWide(wchar_t (&field)[N], std::wstring_view text) { CopyWide(field, N, text); }
