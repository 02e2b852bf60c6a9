// GTK's input method for the program's windows.
//
// GTK takes the method that GTK_IM_MODULE names, else the one the desktop names (its gtk-im-module
// setting: XSETTINGS, settings.ini), else one after the locale: its X input method (xim) for
// Chinese, Japanese, Korean and Thai, its simple method for the others. Where no X input method
// server runs, xim has nothing to type with and makes every control that gets the focus a native
// X window, in which the skinned controls are not drawn whole (a focused button shows the window
// behind it).
#pragma once

// Where the desktop names no method and no X input method server runs (the one XMODIFIERS names
// with "@im=", any when it names none), this program's GTK settings name the simple method, so
// that the locale cannot lead to xim; GTK_IM_MODULE, naming a method that is installed, still
// comes first. The environment is left alone: programs this one starts choose for themselves.
// Call on the UI thread once the toolkit has opened the display, before the first window. Does
// nothing on a display other than X11.
void ChooseInputMethod();
