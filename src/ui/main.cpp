#include "ui/app_object.h"
#include "ui/user_environment.h"
#include "ui/web_view.h"

wxIMPLEMENT_APP_NO_MAIN(CBXPhone_SkinedApp);

int main(int argc, char** argv) {
    // The programs this one starts get the environment as the user gave it, before this program
    // sets its own switches.
    KeepUserEnvironment();
    // Before the toolkit opens the display: GTK reads its GL switch then.
    CBX_Web::PrepareProcess();
    wxDISABLE_DEBUG_SUPPORT();
    return wxEntry(argc, argv);
}
