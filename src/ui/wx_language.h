// wxWidgets' own texts (the buttons of message boxes) in the program's language, from the wx
// catalogues (Debian wx3.2-i18n), whatever the process locale: the language follows `lang`, not
// LANG, and a locale that is not installed still gets its buttons. User-interface thread only.
#pragma once

class wxDialog;

// Loads wx's catalogue of the language `language` (0 English, 1 simplified Chinese,
// 2 traditional Chinese, 3 Japanese) unless it is the one loaded already.
void FollowProgramLanguage(int language);

// Gives the standard buttons of `dialog` their labels in the loaded language. GTK would draw a
// stock button with its own translation, which follows the process locale; these are drawn
// with the label given. Call once the buttons exist (from the dialog's init-dialog event).
void LabelStandardButtons(wxDialog& dialog);
