// The command ids of the main window, its popup menu and the pages' popup menus, which the main
// window hands on to the pages.
#pragma once

namespace core {

// Command ids of the main window and its popup menu.
enum MainCommand : int {
    CMD_CONFIGURE = 32771,
    CMD_ABOUT = 32772,
    CMD_HELP = 32773,
    CMD_QUIT = 32774,
    CMD_RESTART = 32780,
    CMD_SHOW_DIAL = 1103,
    CMD_SHOW_CALLBACK = 1112,
    CMD_SHOW_ADDRESS_BOOK = 1104,
    CMD_SHOW_HISTORY_BUTTON = 1165,
    CMD_CONFIG_BUTTON = 1105,
    CMD_SHOW_MESSAGE = 1106,
    CMD_RADIO_DIAL = 1107,
    CMD_RADIO_HISTORY = 1108,
    CMD_RADIO_ADDRESS_BOOK = 1109,
    CMD_PORTAL = 1110,
    CMD_PORTAL_LOGIN = 1082,
    CMD_PAY_CENTER = 1083,
    CMD_MENU_LINK = 1154,
    // the address book's context menu
    CMD_DIAL_CONTACT = 32775,
    CMD_DIAL_BACK_CONTACT = 32776,
    CMD_EDIT_CONTACT = 32777,
    CMD_DELETE_CONTACT = 32778,
    CMD_ADD_CONTACT = 32779,
    CMD_DIAL_BACK_TEMPLATE = 32782,  // the menu template's id of Dial back, shown as 32776
};

// A range of command ids, both ends included.
struct CommandRange {
    int first, last;
    constexpr bool contains(int command) const { return command >= first && command <= last; }
};

// The commands of the pages' popup menus, whose owner is the main window: it hands each on to
// its page with the id.
inline constexpr CommandRange kRecipientCommands{2000, 2100};  // text-message page, recipients
inline constexpr CommandRange kNumberPickCommands{2500, 2600};  // call-back page, contacts
inline constexpr CommandRange kRecentNumberCommands{3000, 3010};  // dial page, recent numbers
inline constexpr CommandRange kAddressBookCommands{CMD_DIAL_CONTACT, CMD_ADD_CONTACT};  // address book
// The main window's own popup menu.
inline constexpr CommandRange kMenuCommands{CMD_CONFIGURE, CMD_RESTART};

}  // namespace core
