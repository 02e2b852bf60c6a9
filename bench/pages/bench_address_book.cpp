// Time the address book takes for a phone book of 100 contacts from the local service on
// loopback: the download (request, reply read, stored in table `address`), the load into
// contact_table, the tree filled and drawn once; and the whole synchronisation as the page runs
// it (request thread and back). Prints the figures; the goal is under 200 ms for all of it.
#include <sqlite3.h>
#include <wx/frame.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/config_db.h"
#include "app/deployment.h"
#include "app/records.h"
#include "bench_gui.h"
#include "core/address_book.h"
#include "core/contact_slots.h"
#include "core/phonebook_sync.h"
#include "core/portal_login.h"
#include "core/request_thread.h"
#include "core_fixture.h"
#include "phonebook_service.h"
#include "ui/addr_book_window.h"
#include "ui/skin_tree.h"
#include "webclient/http_get.h"

namespace {

constexpr int kContacts = 100;
constexpr int kRounds = 15;

}  // namespace

int main(int argc, char** argv) {
    BenchGui gui;
    if (!gui.start(argc, argv, "bench_address_book")) return 1;
    auto pump = [&] { gui.pump(); };

    int result = 1;
    {
        bxp_test::temp_dir service_dir("bxp-bench-book");
        bxp_test::write_file(service_dir.file("state.json"),
                             coretest::phone_book_state("8613800000001", "bench-pw", coretest::sample_contacts(kContacts)));
        bxp_test::local_service service(service_dir.file("state.json"));
        service.start();
        coretest::ProgramDir dir;
        dir.write_deployment_for(service);
        std::string error;
        if (!dir.open_database() || !LoadDeployment(dir.path(), &error)) {
            std::fprintf(stderr, "no database or deployment: %s\n", error.c_str());
            return 1;
        }
        acc_table[0] = coretest::TestAccount("127.0.0.1:5070", "8613800000001", "bench-pw");
        default_acc = 0;
        lang = 0;
        EnsureInetSession();

        // The page at the size it has in the main window of its smallest size.
        core::RequestThread requests;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "address book");
        auto* page = new bx_addr_book(frame, requests);
        frame->SetClientSize(277, 406);
        page->SetSize(frame->GetClientSize());
        page->Show();
        frame->Show();
        page->OnInitDialog();  // the first synchronisation, not timed
        while (page->Logic().busy()) pump();

        const PortalLogin login = core::default_portal_login();
        const core::ContactNames names = core::contact_names(0);
        std::vector<double> download, load, tree, total, sync;
        for (int round = 0; round < kRounds; ++round) {
            sqlite3_exec(cfg_db, "delete from address", nullptr, nullptr, nullptr);
            const auto start = BenchClock::now();
            core::download_contacts(login);
            download.push_back(ms_since(start));
            auto step = BenchClock::now();
            const core::LoadedContacts loaded = core::load_contacts();
            core::fill_contact_table(loaded.contacts);
            load.push_back(ms_since(step));
            step = BenchClock::now();
            page->show_tree(core::contact_tree(names, [] { return 3; }));
            page->Tree()->Update();  // the visible rows drawn now
            tree.push_back(ms_since(step));
            total.push_back(ms_since(start));
            pump();

            sqlite3_exec(cfg_db, "delete from address", nullptr, nullptr, nullptr);
            step = BenchClock::now();
            page->Logic().sync();
            while (page->Logic().busy()) pump();
            page->Tree()->Update();
            sync.push_back(ms_since(step));
            pump();
        }
        const size_t shown = page->Tree()->GetItemCount();
        std::printf("address book, %d contacts from the local service on loopback, median of %d rounds:\n", kContacts,
                    kRounds);
        std::printf("  download, read and store:        %7.2f ms\n", median(download));
        std::printf("  load into contact_table:         %7.2f ms\n", median(load));
        std::printf("  tree filled and drawn once:      %7.2f ms\n", median(tree));
        std::printf("  all three:                       %7.2f ms  (goal < 200 ms)\n", median(total));
        std::printf("  the page's synchronisation:      %7.2f ms  (request thread and back, tree drawn)\n",
                    median(sync));
        result = shown == static_cast<size_t>(kContacts + 7) && dir.query("select count(*) from address") == "100" ? 0 : 1;
        if (result) std::fprintf(stderr, "the tree shows %zu rows\n", shown);
        frame->Destroy();
        pump();
        sqlite3_close(cfg_db);
        cfg_db = nullptr;
    }
    return result;
}
