// Whether the controls of a window show their whole text, measured the way the toolkit lays it
// out: GTK labels (static texts, check boxes, radio buttons) by their Pango layout against the
// space they have, password and other edits by their text against their text area, the skin's
// own buttons and links by their text's extent in their font, list column titles against their
// columns.
#pragma once

#include <string>
#include <vector>

class wxWindow;

// What of the control's text is cut ("" when all of it shows).
std::string CutText(wxWindow* control);
// The shown controls in `window` (itself and everything in it) whose text is cut, one line
// each naming the control and its text.
std::string CutTexts(wxWindow* window);
// The shown controls of `page` that leave it or lie over one another, one line each naming the
// control ("" when none).
std::string Misplaced(wxWindow* page);
// The labels GTK shows on the push buttons directly in `window`, in child order.
std::vector<std::string> ButtonLabels(wxWindow& window);
