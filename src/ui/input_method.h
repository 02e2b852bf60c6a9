// GTK's input method for the program's windows, chosen before the toolkit starts.
#pragma once

// Where the environment names no input method (no GTK_IM_MODULE) and no X input method server
// (no XMODIFIERS), GTK takes the X input method for Chinese, Japanese and Korean locales. That
// one makes every control that gets the focus a native X window, in which the skinned controls
// are not drawn whole (a focused button shows the window behind it). Then the program takes
// GTK's simple input method, which every other locale gets anyway. An input method the user has
// set up (ibus, fcitx, an XIM server) is kept.
void ChooseInputMethod();
