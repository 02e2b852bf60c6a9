#include "core/sms_compose.h"

#include <algorithm>
#include <cstdint>

#include "app/text.h"

namespace core {

size_t sms_limit(std::wstring_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](wchar_t c) { return static_cast<uint32_t>(c) < 128; });
    return ascii ? 160 : 70;
}

SmsCount sms_count(std::wstring_view text) {
    const std::wstring_view counted = CutToUtf16Units(text, kSmsCountedMax);
    const size_t length = Utf16Units(counted);
    const size_t limit = sms_limit(counted);
    return {std::to_wstring(length) + L"/" + std::to_wstring(limit), length > limit};
}

size_t recipient_pieces(std::wstring_view field) {
    return static_cast<size_t>(std::count(field.begin(), field.end(), L',')) + 1;
}

std::wstring picked_number(std::wstring_view label) {
    std::wstring_view number = label.substr(0, label.find(L' '));
    if (number.substr(0, 2) == L"01" && number.substr(0, 3) != L"010") number.remove_prefix(1);
    return std::wstring(number);
}

std::wstring append_recipient(std::wstring_view field, std::wstring_view label) {
    std::wstring out(field);
    if (!out.empty()) out += L',';
    return out + picked_number(label);
}

}  // namespace core
