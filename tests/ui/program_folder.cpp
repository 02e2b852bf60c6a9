/*
 * Copies the build's program, its skin folder and two local pages into a test's program folder,
 * and fills in the login window by keys. The copies overwrite earlier ones, so the same folder can
 * be filled again.
 */
#include "program_folder.h"

#include <chrono>
#include <filesystem>

#include "desktop.h"

namespace fs = std::filesystem;

void FillProgramFolder(const coretest::ProgramDir& dir) {
    const std::string bin = std::string(BXP_PROGRAM_DIR) + "/";
    fs::copy_file(bin + "bxphone", dir.file("bxphone"), fs::copy_options::overwrite_existing);
    fs::copy(bin + "skin", dir.file("skin"), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const char* page : {"ads.html", "message.html"})
        fs::copy_file(bin + page, dir.file(page), fs::copy_options::overwrite_existing);
}

bool TypeLogin(pid_t program, const std::string& number, const std::string& password) {
    using namespace std::chrono_literals;
    const bxp_test::window_id login = bxp_test::wait_for_window(program, "", 60s);
    if (login == 0) return false;
    bxp_test::activate(login);
    // Ctrl+A selects whatever the field already holds, so the typed number replaces it; Tab moves
    // to the password field, where Ctrl+A does the same.
    bxp_test::press_keys("ctrl+a");
    bxp_test::type_text(number);
    bxp_test::press_keys("Tab ctrl+a");
    bxp_test::type_text(password);
    bxp_test::press_keys("Return");
    return true;
}
