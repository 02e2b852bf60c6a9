// One upload of the local contacts in a process of its own, for the tests that kill a program
// while its upload waits for the service: the program folder's database and deployment, the
// default account from the command line.
//
//   phonebook_upload_child <program folder> <number> <password>
//
// Prints "uploading" when it starts to send, then "uploaded" or "not uploaded". Exit status 0
// uploaded, 1 not uploaded, 2 bad arguments or a folder it cannot use.
#include <clocale>
#include <cstdio>
#include <string>

#include "app/config_db.h"
#include "app/deployment.h"
#include "app/records.h"
#include "app/text.h"
#include "core/phonebook_sync.h"
#include "core/portal_login.h"
#include "webclient/http_get.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <program folder> <number> <password>\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string folder = argv[1];
    std::string error;
    cfg_db = OpenConfigDb(folder + "BXPcfgV2.dat");
    if (cfg_db == nullptr || !LoadDeployment(folder, &error)) {
        std::fprintf(stderr, "cannot use %s: %s\n", folder.c_str(), error.c_str());
        return 2;
    }
    CopyText(acc_table[0].reg_user, argv[2]);
    CopyText(acc_table[0].reg_pwd, argv[3]);
    default_acc = 0;
    EnsureInetSession();
    std::printf("uploading\n");
    std::fflush(stdout);
    const bool uploaded = core::upload_local_contacts(core::default_portal_login());
    std::printf(uploaded ? "uploaded\n" : "not uploaded\n");
    return uploaded ? 0 : 1;
}
