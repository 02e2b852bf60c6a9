#include "core/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/config_db.h"
#include "app/deployment.h"
#include "app/levels.h"
#include "app/private_files.h"
#include "app/records.h"
#include "app/text.h"
#include "core/call_events.h"
#include "core/error_exit.h"
#include "core/locale_lang.h"
#include "core/log_senders.h"
#include "core/registration.h"
#include "core/ringtone.h"
#include "core/service_sources.h"
#include "core/texts.h"
#include "core/ui_port.h"
#include "core/version_check.h"
#include "sipua/sipua.h"
#include "stack_protect/stack_protect.h"
#include "webclient/portal.h"

namespace core {
namespace {

constexpr int kPortTries = 10;

bool is_web_address(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

void apply_setting_defaults() {
    SystemSettings& s = system_settings;
    if (s.local_sip_port == 0) s.local_sip_port = kDefaultSipPort;
    if (s.local_rtp_port_start == 0) s.local_rtp_port_start = kDefaultRtpPort;
    if (s.snd_tx_level == 0) s.snd_tx_level = 30;
    if (s.snd_rx_level == 0) s.snd_rx_level = 12;
    if (s.rcd_path[0] == '\0') CopyText(s.rcd_path, app_dir);
}

// The SIP transport on the base port plus a random offset; a port in use is reported once and
// the next ten ports are tried. False after a fatal transport error (error_exit has run).
bool create_sip_transport(sipua::transport_config& cfg, const StartupOptions& options) {
    unsigned offset;
    if (options.random) {
        offset = options.random() % 100;
    } else {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        offset = static_cast<unsigned>(std::rand()) % 100;
    }
    sipua::transport_config_default(&cfg);
    cfg.port = system_settings.local_sip_port + offset;

    sipua::transport_id id = sipua::INVALID_ID;
    sipua::status_t status = sipua::transport_create(sipua::TRANSPORT_UDP, &cfg, &id);
    if (status == sipua::SUCCESS) return true;
    if (status != sipua::STATUS_ADDR_IN_USE) {
        show_info(kSipPortError);
        error_exit("Error creating sip transport", status);
        return false;
    }
    show_info(localized(Text::PortInUse, lang));
    for (int i = 0; i < kPortTries; ++i) {
        ++cfg.port;
        if (sipua::transport_create(sipua::TRANSPORT_UDP, &cfg, &id) == sipua::SUCCESS) return true;
    }
    sipua::log(2, kStartupSender, "no free SIP port from %u, going on without a SIP transport", cfg.port - kPortTries);
    return true;
}

// Steps 12 to 29: the stack from creation to its sound devices.
StartupResult start_stack(const StartupOptions& options) {
    sipua::status_t status = sipua::create(deployment().cipher_slot0);
    if (status != sipua::SUCCESS) {
        sipua::perror(kStartupSender, "Error initializing pjsua", status);
        return StartupResult::NoStack;
    }

    sipua::config ua_cfg;
    sipua::logging_config log_cfg;
    sipua::media_config media_cfg;
    sipua::config_default(&ua_cfg);
    sipua::logging_config_default(&log_cfg);
    log_cfg.level = system_settings.log_level;
    log_cfg.log_filename = std::string(app_dir) + "bxp_log.dat";
    MakeFilePrivate(log_cfg.log_filename);  // a log of an earlier run keeps its mode when rewritten
    sipua::media_config_default(&media_cfg);
    media_cfg.channel_count = 1;
    media_cfg.quality = 5;
    media_cfg.no_vad = true;
    install_stack_callbacks(&ua_cfg.cb);
    ua_cfg.user_agent = user_agent_text();

    status = sipua::init(&ua_cfg, &log_cfg, &media_cfg);
    if (status != sipua::SUCCESS) {
        sipua::perror(kStartupSender, "Error initializing pjsua", status);
        return StartupResult::NoStack;
    }

    sipua::transport_config tp_cfg;
    if (!create_sip_transport(tp_cfg, options)) return StartupResult::Fatal;

    tp_cfg.port = system_settings.local_rtp_port_start;
    status = sipua::media_transports_create(&tp_cfg);
    if (status != sipua::SUCCESS) {
        show_info(kRtpPortError);
        error_exit("Error creating rtp transport", status);
        return StartupResult::Fatal;
    }

    status = sipua::start();
    if (status != sipua::SUCCESS) {
        show_info(kInitError);
        error_exit("Error starting pjsua", status);
        return StartupResult::Fatal;
    }

    for (const char* codec : kCodecsOff) sipua::codec_set_priority(codec, 0);
    LoadCodecList([](const char* id, uint8_t priority) { return sipua::codec_set_priority(id, priority); });

    sipua::conf_adjust_rx_level(0, LevelToGain(system_settings.snd_rx_level));
    sipua::conf_adjust_tx_level(0, LevelToGain(system_settings.snd_tx_level));
    reset_account_config();
    if (system_settings.microphone_dev != 0 || system_settings.speaker_dev != 0)
        sipua::set_snd_dev(system_settings.microphone_dev, system_settings.speaker_dev);
    return StartupResult::Ready;
}

// Steps 34 to 36: the latest version with the update question, and the servers. Nothing after
// the request when the window closed while it ran.
void check_version_and_servers(LoginView& view) {
    char version[16] = {};
    char download[256] = {};
    // The window shows and keeps painting while the service is asked, Login disabled meanwhile.
    view.set_login_enabled(false);
    view.show_now();
    const bool waited = run_blocking([&] { CheckVersionAndServers(version, download); });
    view.set_login_enabled(true);
    if (!waited) return;
    for (int i = 1; i < SERVER_COUNT; ++i) {
        server_list[i].host[0] = '\0';
        server_list[i].name[0] = L'\0';
    }

    // Only a web address is offered to the browser: anything else in the reply is ignored.
    if (version[0] && download[0] && is_web_address(download) && is_newer_version(version, kBuiltInVersion)) {
        if (ask_question(fill_text(localized(Text::UpdateQuestion, lang), {AnsiToWide(version)})))
            view.open_url(download);
    }

    if (server_list[0].host[0] == '\0') {
        show_info(kWebServersFailed);
        CopyWide(server_list[0].name, localized(Text::DefaultServer1, lang));
        CopyText(server_list[0].host, deployment().sip_host_1);
        CopyWide(server_list[1].name, localized(Text::DefaultServer2, lang));
        CopyText(server_list[1].host, deployment().sip_host_2);
    }
    CopyText(cur_server_host, server_list[0].host);
}

}  // namespace

std::string executable_dir() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    const std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

std::string user_agent_text() { return deployment().ua_domain + "-pc 1.0.1.0"; }

StartupResult run_startup(LoginView& view, const StartupOptions& options) {
    CreateFilesPrivate();
    std::string dir = options.program_dir.empty() ? executable_dir() : options.program_dir;
    if (dir.back() != '/') dir += '/';
    CopyText(app_dir, dir);

    std::string deployment_error;
    if (!LoadDeployment(app_dir, &deployment_error))
        std::fprintf(stderr, "%sdeployment.conf: %s (built-in values used)\n", app_dir, deployment_error.c_str());

    write_ring_tone(std::string(app_dir) + "bxp.dat");
    view.show_local_page(std::string(app_dir) + "ads.html");

    const std::string db_path = std::string(app_dir) + "BXPcfgV2.dat";
    cfg_db = OpenConfigDb(db_path);
    if (!cfg_db) {
        show_info(localized(Text::MissingConfig, 0));
        return StartupResult::NoDatabase;
    }
    MakeFilePrivate(db_path);  // the installation may have left it readable by all
    LoadSystemSettings();

    lang = system_language();
    view.set_languages(language_names(), lang);
    apply_setting_defaults();
    if (system_settings.encrypt != 0) stack_protect::get_scramble_cfg().set_modes(system_settings.encrypt);

    const StartupResult stack = start_stack(options);
    if (stack != StartupResult::Ready) return stack;

    LoadAccounts([&view](const std::wstring& number, const std::wstring& password) {
        view.set_number(number);
        view.set_password(password);
    });
    view.apply_texts(login_texts(lang));
    view.focus_number();
    default_acc = 0;
    view.set_encrypt_checked(system_settings.encrypt != 0);
    view.set_remember_checked(true);
    remember_pwd = 1;

    check_version_and_servers(view);
    allow_service_sources();
    return StartupResult::Ready;
}

}  // namespace core
