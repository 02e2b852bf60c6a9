// Opens URLs in the user's default browser, the one way every window does it.
#pragma once

#include <wx/string.h>

#include <functional>

using BrowserOpener = std::function<bool(const wxString& url)>;

// Opens `url`; returns whether the browser could be started. A failure shows nothing. The
// browser gets the environment the user started this program with (ui/user_environment.h).
bool OpenInBrowser(const wxString& url);

// Replaces how URLs are opened for the whole program (an empty function restores the default
// browser). Tests use it so that no browser starts.
void SetBrowserOpener(BrowserOpener opener);
