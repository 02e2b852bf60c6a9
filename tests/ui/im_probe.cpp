// Prints the input method GTK gives a focused window of a program that starts as the program
// does: its process locale, the toolkit (which keeps that locale, as wxWidgets has it), then the
// program's choice of input method (ui/input_method.h).
#include <gtk/gtk.h>

#include <cstdio>

#include "app/process_locale.h"
#include "ui/input_method.h"

int main(int argc, char** argv) {
    SetProcessLocale();
    gtk_disable_setlocale();
    if (!gtk_init_check(&argc, &argv)) return 2;
    ChooseInputMethod();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(window);
    GtkIMContext* context = gtk_im_multicontext_new();
    gtk_im_context_set_client_window(context, gtk_widget_get_window(window));
    gtk_im_context_focus_in(context);
    const char* id = gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(context));
    std::printf("%s\n", id ? id : "(none)");
    gtk_im_context_set_client_window(context, nullptr);
    g_object_unref(context);
    gtk_widget_destroy(window);
    return 0;
}
