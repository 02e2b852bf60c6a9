// The contact popup of the pages' "+" buttons (text-message and call-back pages): one entry per
// occupied slot of contact_table, whose command the main window (the popup's owner) hands back
// to the page. The popup's entries are kept until the next one opens, so a picked command names
// the contact the user saw, whatever the address book has done since.
//
// Runs on the user-interface thread (contact_table is written there only).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/commands.h"

namespace core {

// One entry of the contact popup.
struct ContactItem {
    int command;          // commands.first + the contact's slot
    std::wstring number;  // the contact's e164
    std::wstring label;   // "<number> <name>"
};

// Every occupied slot of contact_table in slot order (free slots anywhere are skipped), with the
// command commands.first + slot; nothing for a slot beyond the range.
std::vector<ContactItem> contact_items(CommandRange commands);

class ContactPicker {
public:
    // Pops up `items` (in this order) at the pointer and returns once it has closed: the chosen
    // command, or nothing.
    using Chooser = std::function<std::optional<int>(const std::vector<ContactItem>& items)>;

    explicit ContactPicker(CommandRange commands) : commands_(commands) {}

    // Where a chosen command goes (the main window, which hands it back to the page's taker);
    // without one, straight to the taker given to open().
    void set_forward(std::function<void(int command)> forward) { forward_ = std::move(forward); }

    // The popup over the contacts as they are now; the choice goes to the forward, or to `take`.
    void open(const Chooser& choose, const std::function<void(int command)>& take);

    // The entry of the last popup with `command`; null for a command it did not hold.
    const ContactItem* find(int command) const;

private:
    CommandRange commands_;
    std::function<void(int)> forward_;
    std::vector<ContactItem> items_;  // of the last popup
};

}  // namespace core
