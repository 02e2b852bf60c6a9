#include "core_fixture.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "app/config_db.h"
#include "app/text.h"
#include "core/call_events.h"
#include "deployment_reset.h"
#include "sipua/sipua.h"
#include "sockets.h"
#include "stack_protect/stack_protect.h"
#include "webclient/http_get.h"

namespace coretest {

// How long the test's own connections wait for a program that is writing the file: a read
// while the program commits would otherwise fail at once (SQLITE_BUSY).
constexpr int kLockWaitMs = 10000;

static void exec_sql(const std::string& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + db_path);
    sqlite3_busy_timeout(db, kLockWaitMs);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("sql failed: " + message);
}

void ProgramDir::create_database(const std::string& extra_sql) {
    const std::string schema = bxp_test::read_file(std::string(BXP_SOURCE_DIR) + "/resources/BXPcfgV2.sql");
    if (schema.empty()) throw std::runtime_error("resources/BXPcfgV2.sql missing");
    exec_sql(file("BXPcfgV2.dat"), schema);
    if (!extra_sql.empty()) exec_sql(file("BXPcfgV2.dat"), extra_sql);
}

void ProgramDir::create_database_on_free_ports(const std::string& extra_sql, uint16_t* sip_port, uint16_t* rtp_port) {
    const uint16_t sip = free_program_sip_ports();
    const uint16_t rtp = free_rtp_port();
    create_database("update system set local_sip_port=" + std::to_string(sip) +
                    ", local_rtp_port_start=" + std::to_string(rtp) + ";" + extra_sql);
    if (sip_port) *sip_port = sip;
    if (rtp_port) *rtp_port = rtp;
}

bool ProgramDir::open_database(const std::string& extra_sql) {
    create_database(extra_sql);
    cfg_db = OpenConfigDb(file("BXPcfgV2.dat"));
    return cfg_db != nullptr;
}

void ProgramDir::create_database_from(const std::string& schema_sql) { exec_sql(file("BXPcfgV2.dat"), schema_sql); }

std::string ProgramDir::query(const std::string& sql) const {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file("BXPcfgV2.dat").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, kLockWaitMs);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            out = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

void ProgramDir::write_deployment(const std::map<std::string, std::string>& values) {
    std::ofstream out(file("deployment.conf"));
    out << "# written by the test\n";
    for (const auto& [key, value] : values) out << key << " = " << value << "\n";
}

void ProgramDir::write_deployment_for(const bxp_test::local_service& service) {
    write_deployment({{"portal_url", service.portal_url()},
                      {"web_port", std::to_string(service.web_port())},
                      {"sip_host_1", "127.0.0.1"},
                      {"sip_host_2", "127.0.0.1"}});
}

sqlite3* OpenReadOnlyDatabase(const std::string& path) {
    if (::chmod(path.c_str(), 0444) != 0) return nullptr;
    if (::geteuid() != 0) return OpenConfigDb(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

void SetUserLocale(const char* lc_all) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    setenv("LC_ALL", lc_all, 1);
}

void ResetProgramState() {
    if (cfg_db) sqlite3_close(cfg_db);
    cfg_db = nullptr;
    for (AccountRecord& a : acc_table) a = AccountRecord{};
    default_acc = -1;
    system_settings = SystemSettings{};
    for (CodecEntry& c : codec_list) c = CodecEntry{};
    for (ServerEntry& e : server_list) e = ServerEntry{};
    cur_server_host[0] = '\0';
    app_dir[0] = '\0';
    lang = 0;
    remember_pwd = 0;
    for (ContactRecord& c : contact_table) c = ContactRecord{};
    bxp_test::restore_compiled_deployment();
    stack_protect::get_scramble_cfg().set_modes(0);
    stack_protect::get_scramble_cfg().set_identity("", "");
    stack_protect::get_scramble_cfg().set_last_call_id("");
    // The web session has no end (the program keeps it for its whole run): one a case made is set
    // aside, still reachable, and the next case starts without one, as the program before its login.
    static std::vector<InetSession*> set_aside;
    if (InetSession* session = inet_session.exchange(nullptr)) set_aside.push_back(session);
}

uint16_t free_rtp_port() { return bxp_test::free_udp_ports(8); }

uint16_t free_program_sip_ports() { return bxp_test::free_udp_ports(kProgramSipPorts); }

::testing::AssertionResult StartStack(uint16_t rtp_port) {
    auto failed = [](const char* step, sipua::status_t status) {
        return ::testing::AssertionFailure() << step << " returned " << status;
    };
    sipua::status_t status = sipua::create(0);
    if (status != sipua::SUCCESS) return failed("create", status);
    sipua::config cfg;
    sipua::logging_config log;
    sipua::media_config media;
    sipua::config_default(&cfg);
    sipua::logging_config_default(&log);
    log.console_level = 0;
    sipua::media_config_default(&media);
    core::install_stack_callbacks(&cfg.cb);
    if ((status = sipua::init(&cfg, &log, &media)) != sipua::SUCCESS) return failed("init", status);
    sipua::transport_config tp;
    sipua::transport_config_default(&tp);
    tp.port = 0;
    tp.bound_addr = "127.0.0.1";
    if ((status = sipua::transport_create(sipua::TRANSPORT_UDP, &tp, nullptr)) != sipua::SUCCESS)
        return failed("transport_create", status);
    if (rtp_port != 0) {
        tp.port = rtp_port;
        if ((status = sipua::media_transports_create(&tp)) != sipua::SUCCESS)
            return failed("media_transports_create", status);
    }
    if ((status = sipua::start()) != sipua::SUCCESS) return failed("start", status);
    return ::testing::AssertionSuccess();
}

bool slot0_looped_back() {
    if (sipua::conf_disconnect(0, 0) != sipua::SUCCESS) return false;
    sipua::conf_connect(0, 0);
    return true;
}

AccountRecord TestAccount(const std::string& server, const std::string& number, const std::string& password) {
    AccountRecord a{};
    CopyText(a.reg_srv, server);
    CopyText(a.reg_user, number);
    CopyText(a.auth_user, number);
    CopyText(a.reg_pwd, password);
    CopyText(a.reg_timeout, "60");
    return a;
}

}  // namespace coretest
