// Program-wide records: single instances that live for the whole run.
// Narrow text fields hold text in the locale's character set ("ANSI"), wide ones UTF-32
// (wchar_t); a field of n bytes / characters holds at most n - 1 and a terminator.
#pragma once

#include <atomic>
#include <cstdint>
#include <cwchar>

struct sqlite3;

struct AccountRecord {
    int32_t acc_id = -1;
    char reg_srv[128] = {};
    char reg_user[64] = {};
    char auth_user[64] = {};
    char reg_pwd[128] = {};
    char reg_timeout[8] = {};
    uint8_t is_enable = 0;
    uint8_t is_default = 0;
    uint8_t is_online = 0;
    wchar_t status_text[48] = {};  // wide enough for every status text in every language
};

// The ports a `local_sip_port` or `local_rtp_port_start` of 0 stands for.
inline constexpr uint16_t kDefaultSipPort = 8060;
inline constexpr uint16_t kDefaultRtpPort = 20000;

struct SystemSettings {
    uint16_t local_sip_port = 0;  // 0: kDefaultSipPort
    uint16_t local_rtp_port_start = 0;  // 0: kDefaultRtpPort
    uint8_t snd_tx_level = 0;
    uint8_t snd_rx_level = 0;
    uint8_t log_level = 0;
    int32_t microphone_dev = 0;
    int32_t speaker_dev = 0;
    uint8_t rtp_red = 0;
    uint8_t encrypt = 0;
    uint8_t first_run = 0;
    char rcd_path[260] = {};
};

struct CodecEntry {
    char name[16] = {};
    char value[16] = {};
};

// One contact of the address book; a slot with an empty `name` is free.
struct ContactRecord {
    wchar_t name[32] = {};
    wchar_t e164[32] = {};
    wchar_t nodeid[32] = {};  // the service's id, or "L" + HHMMSS for a contact not yet uploaded
    int32_t devicetype = 0;   // 1 mobile, 2 fixed line, 3 VoIP phone, 4 other
    int32_t addresstype = 0;  // 1 work, 2 home, 3 other
    int32_t memo = 0;         // group: 1 family ... 7 other
};

struct ServerEntry {
    wchar_t name[32] = {};
    char host[32] = {};
    int64_t probe_start = 0;
    int64_t probe_reply = 0;
};

constexpr int ACC_COUNT = 3;
constexpr int CODEC_COUNT = 5;
constexpr int SERVER_COUNT = 5;
constexpr int CONTACT_COUNT = 100;

extern AccountRecord acc_table[ACC_COUNT];
extern int32_t default_acc;
extern SystemSettings system_settings;  // the record `SystemSettings`
extern CodecEntry codec_list[CODEC_COUNT];
extern ServerEntry server_list[SERVER_COUNT];
extern char cur_server_host[64];
extern sqlite3* cfg_db;
extern char app_dir[260];  // ends with '/'
// 0 en, 1 zh-CN, 2 zh-TW, 3 ja. Chosen on the user-interface thread; read also on the stack's
// thread (call state texts) and the request threads (the balance line, messages).
extern std::atomic<int32_t> lang;
extern uint8_t remember_pwd;
extern ContactRecord contact_table[CONTACT_COUNT];  // written only by the address book
