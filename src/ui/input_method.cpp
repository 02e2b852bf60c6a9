#include "ui/input_method.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The server that XMODIFIERS names ("@im=NAME", up to the next modifier); empty when none.
std::string NamedXimServer() {
    const char* modifiers = std::getenv("XMODIFIERS");
    const char* at = modifiers ? std::strstr(modifiers, "@im=") : nullptr;
    if (!at) return {};
    at += 4;
    return std::string(at, std::strcspn(at, "@"));
}

// Whether an X input method server that Xlib would connect to runs: one that the root window's
// XIM_SERVERS lists as "@server=NAME" and whose selection has an owner, with the name that
// XMODIFIERS gives when it gives one.
bool XimServerRuns(Display* display) {
    const Atom servers = XInternAtom(display, "XIM_SERVERS", True);
    if (servers == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, RootWindow(display, 0), servers, 0, 1024, False, XA_ATOM, &type, &format, &count,
                           &after, &data) != Success)
        return false;
    const std::string wanted = NamedXimServer();
    bool runs = false;
    if (type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !runs; ++i) {
            char* name = XGetAtomName(display, atoms[i]);
            const char* server = name && std::strncmp(name, "@server=", 8) == 0 ? name + 8 : nullptr;
            runs = server && (wanted.empty() || wanted == server) && XGetSelectionOwner(display, atoms[i]) != None;
            if (name) XFree(name);
        }
    }
    if (data) XFree(data);
    return runs;
}

}  // namespace

void ChooseInputMethod() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    GtkSettings* settings = gtk_settings_get_for_screen(gdk_display_get_default_screen(display));
    gchar* named = nullptr;
    g_object_get(settings, "gtk-im-module", &named, nullptr);
    const bool desktop_names = named && *named;
    g_free(named);
    if (desktop_names || XimServerRuns(GDK_DISPLAY_XDISPLAY(display))) return;
    g_object_set(settings, "gtk-im-module", "gtk-im-context-simple", nullptr);
}
