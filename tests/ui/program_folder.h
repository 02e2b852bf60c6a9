// The program as a user runs it: a program folder with the build's program, skin and pages,
// started as a process of its own on the test's X display.
#pragma once

#include <sys/types.h>

#include <string>

#include "core_fixture.h"

// Copies the build's program, skin and local pages into the program folder `dir` (its database
// and deployment values are the test's).
void FillProgramFolder(const coretest::ProgramDir& dir);

// The main window's title as xdotool matches it. The login window's Chinese title cannot be
// matched (xdotool reads it in the X server's compound text); it is the program's only window
// until the login ends.
inline constexpr const char* kMainTitle = "^BRELLIX Zozodevi$";

// Types `number` and `password` into the login window of `program` once it shows, and presses
// Enter. False when no window showed within 60 s.
bool TypeLogin(pid_t program, const std::string& number, const std::string& password);
