#include "core/contact_editor.h"

#include <string_view>
#include <utility>

#include "app/text.h"

namespace core {
namespace {

template <size_t N>
std::vector<std::wstring> entries(const std::array<std::wstring, N>& names) {
    return std::vector<std::wstring>(names.begin(), names.end());
}

// The list position of a stored value: value - 1, or -1 when that names no entry.
int position(int32_t value, size_t count) {
    return value >= 1 && static_cast<size_t>(value) <= count ? static_cast<int>(value - 1) : -1;
}

// The stored value of a list's selection, or `fallback` when there is none.
int32_t value_of(int selection, int32_t fallback) { return selection >= 0 ? selection + 1 : fallback; }

size_t slot(EditorField field) { return field == EditorField::Name ? 0 : 1; }

// `now` (too long) with what fits of the text put into `before`, which lies between the two
// texts' common start and common end; and the caret after it.
std::pair<std::wstring, size_t> fit_change(const std::wstring& before, const std::wstring& now) {
    size_t head = 0;
    while (head < before.size() && head < now.size() && before[head] == now[head]) ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < now.size() - head &&
           before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const std::wstring_view text(now);
    const std::wstring_view start = text.substr(0, head), end = text.substr(now.size() - tail);
    const size_t around = Utf16Units(start) + Utf16Units(end);
    if (around > kContactTextMax) {
        const std::wstring_view kept = CutToUtf16Units(text, kContactTextMax);
        return {std::wstring(kept), kept.size()};
    }
    const std::wstring_view put =
        CutToUtf16Units(text.substr(head, now.size() - head - tail), kContactTextMax - around);
    return {std::wstring(start) + std::wstring(put) + std::wstring(end), head + put.size()};
}

}  // namespace

EditorTexts editor_texts(int lang) {
    return {address_text(AddressText::EditorGroup, lang),  address_text(AddressText::EditorName, lang),
            address_text(AddressText::EditorNumber, lang), address_text(AddressText::EditorDevice, lang),
            address_text(AddressText::EditorApply, lang),  address_text(AddressText::EditorCancel, lang)};
}

ContactEditor::ContactEditor(ContactEditorView& view, ContactRecord& record, const ContactNames& names,
                             std::wstring number)
    : view_(view), record_(record), names_(names), number_(std::move(number)) {}

void ContactEditor::init(int lang) {
    view_.set_texts(editor_texts(lang));
    view_.set_choices(EditorList::Device, entries(names_.devices));
    view_.set_choices(EditorList::Group, entries(names_.groups));
    view_.set_choices(EditorList::NumberType, entries(names_.number_types));
    view_.select(EditorList::Device, position(record_.devicetype, names_.devices.size()));
    view_.select(EditorList::Group, position(record_.memo, names_.groups.size()));
    view_.select(EditorList::NumberType, position(record_.addresstype, names_.number_types.size()));
    view_.set_name(record_.name);
    view_.set_number(record_.e164);
    view_.focus_name();
    if (!number_.empty()) view_.set_number(number_);
    shown_[slot(EditorField::Name)] = record_.name;
    shown_[slot(EditorField::Number)] = number_.empty() ? std::wstring(record_.e164) : number_;
}

void ContactEditor::on_edited(EditorField field) {
    std::wstring& before = shown_[slot(field)];
    const std::wstring now = field == EditorField::Name ? view_.name() : view_.number();
    if (Utf16Units(now) <= kContactTextMax) {
        before = now;
        return;
    }
    auto [fitted, caret] = fit_change(before, now);
    view_.replace_field(field, fitted, caret);
    before = std::move(fitted);
}

void ContactEditor::on_apply() {
    const std::wstring name = view_.name();
    const std::wstring number = view_.number();
    if (name.empty() || number.empty()) return;
    CopyWide(record_.name, CutToUtf16Units(name, kContactTextMax));
    CopyWide(record_.e164, CutToUtf16Units(number, kContactTextMax));
    record_.devicetype = value_of(view_.selection(EditorList::Device), kDefaultDevice);
    record_.memo = value_of(view_.selection(EditorList::Group), kDefaultGroup);
    record_.addresstype = value_of(view_.selection(EditorList::NumberType), kDefaultNumberType);
    view_.end(true);
}

void ContactEditor::on_cancel() { view_.end(false); }

}  // namespace core
