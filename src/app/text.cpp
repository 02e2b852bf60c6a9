#include "app/text.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

constexpr uint32_t REPLACEMENT = 0xFFFD;
constexpr uint32_t LAST_CODE_POINT = 0x10FFFF;

// The code point of the character at text[*i], moving *i past it. An ill-formed sequence gives
// U+FFFD for each of its maximal subparts (ICU's macro follows Unicode's practice): a lead byte
// with the continuation bytes that may follow it is one, every other byte one of its own.
uint32_t NextChar(std::string_view text, size_t* i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t length = text.size();
    size_t at = *i;
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, at, length, c);
    *i = at;
    return static_cast<uint32_t>(c);
}

// `c` as UTF-8; a value that is no Unicode scalar value (a surrogate, above U+10FFFF) as U+FFFD.
void AppendUtf8(std::string* out, uint32_t c) {
    if (c > LAST_CODE_POINT || U_IS_SURROGATE(c)) c = REPLACEMENT;
    uint8_t bytes[U8_MAX_LENGTH];
    size_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out->append(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) out.push_back(static_cast<wchar_t>(NextChar(utf8, &i)));
    return out;
}

std::string WideToUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t c : wide) AppendUtf8(&out, static_cast<uint32_t>(c));
    return out;
}

// Both sides are UTF-8: the round trip through wide text only replaces ill-formed sequences.
std::string Utf8ToAnsi(std::string_view utf8) { return WideToUtf8(Utf8ToWide(utf8)); }
std::string AnsiToUtf8(std::string_view ansi) { return WideToUtf8(Utf8ToWide(ansi)); }
std::wstring AnsiToWide(std::string_view ansi) { return Utf8ToWide(ansi); }
std::string WideToAnsi(std::wstring_view wide) { return WideToUtf8(wide); }

size_t FitUtf8(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return text.size();
    }
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i;
        NextChar(text, &next);
        if (next > max_bytes) {
            break;
        }
        i = next;
    }
    return i;
}

size_t AnsiCharLength(std::string_view text, size_t i) {
    if (i >= text.size()) {
        return 0;
    }
    size_t next = i;
    NextChar(text, &next);
    return next - i;
}

size_t FitAnsi(std::string_view text, size_t max_bytes) { return FitUtf8(text, max_bytes); }

size_t Utf16Units(std::wstring_view text) {
    size_t units = 0;
    for (wchar_t c : text) units += U16_LENGTH(static_cast<uint32_t>(c));
    return units;
}

std::wstring_view CutToUtf16Units(std::wstring_view text, size_t max_units) {
    size_t units = 0, i = 0;
    for (; i < text.size(); ++i) {
        const size_t next = U16_LENGTH(static_cast<uint32_t>(text[i]));
        if (units + next > max_units) break;
        units += next;
    }
    return text.substr(0, i);
}

namespace {

// Copies the first bytes of `text` that `fit` allows into a field of `size` bytes, terminated.
void CopyFitted(char* field, size_t size, std::string_view text, size_t (*fit)(std::string_view, size_t)) {
    if (size == 0) {
        return;
    }
    const size_t n = fit(text, size - 1);
    memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

void CopyText(char* field, size_t size, std::string_view text) { CopyFitted(field, size, text, FitAnsi); }

void CopyUtf8Text(char* field, size_t size, std::string_view text) { CopyFitted(field, size, text, FitUtf8); }

void CopyWide(wchar_t* field, size_t size, std::wstring_view text) {
    if (size == 0) {
        return;
    }
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    wmemcpy(field, text.data(), n);
    field[n] = L'\0';
}
