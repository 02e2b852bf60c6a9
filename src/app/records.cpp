#include "app/records.h"

AccountRecord acc_table[ACC_COUNT];  // every acc_id starts at -1 (member initialiser)
int32_t default_acc = -1;
SystemSettings system_settings;
CodecEntry codec_list[CODEC_COUNT];
ServerEntry server_list[SERVER_COUNT];
char cur_server_host[64] = {};
sqlite3* cfg_db = nullptr;
char app_dir[260] = {};
std::atomic<int32_t> lang{0};
uint8_t remember_pwd = 0;
ContactRecord contact_table[CONTACT_COUNT];
