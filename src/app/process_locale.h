// The process locale, set once at start before the windows' toolkit starts: the environment's
// (LC_ALL, LC_<category>, LANG) for every category it names, with a UTF-8 character set in every
// case, so that text conversions of the toolkit and of the C library hold every character.
// When the environment names a locale that is not installed, the process has "C" with a UTF-8
// character set ("C.UTF-8").
#pragma once

#include <string>

struct ProcessLocale {
    bool installed = false;  // the environment's locale was set as it stands
    std::string ctype;       // the character-type locale the process now has
};

// Sets the process locale from the environment. Call on the main thread before other threads
// start (setlocale is process-wide).
ProcessLocale SetProcessLocale();
