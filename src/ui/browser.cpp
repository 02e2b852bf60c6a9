#include "ui/browser.h"

#include <gtk/gtk.h>

#include "ui/user_environment.h"

namespace {

BrowserOpener& Opener() {
    static BrowserOpener opener;
    return opener;
}

// The desktop's handler of the URL's scheme (as GTK opens links), else xdg-open, which also
// knows $BROWSER and each desktop's own opener; either with the user's environment.
bool LaunchDefaultBrowser(const wxString& url) {
    const wxScopedCharBuffer uri = url.utf8_str();
    GdkDisplay* display = gdk_display_get_default();
    GAppLaunchContext* context =
        display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : g_app_launch_context_new();
    UseUserEnvironment(context);
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(uri.data(), context, &error);
    g_clear_error(&error);
    g_object_unref(context);
    return opened || StartProgram({"xdg-open", uri.data()});
}

}  // namespace

bool OpenInBrowser(const wxString& url) {
    if (Opener()) return Opener()(url);
    return LaunchDefaultBrowser(url);
}

void SetBrowserOpener(BrowserOpener opener) { Opener() = std::move(opener); }
