#include <cstdlib>
#include <cstring>

#include "agent.h"
#include "stack_protect/stack_protect.h"

namespace agent {

namespace {

using namespace sipua;

unsigned to_unsigned(const std::string& s) { return static_cast<unsigned>(strtoul(s.c_str(), nullptr, 10)); }

call_id call_arg(const args& a, size_t pos) {
    return a.size() > pos ? static_cast<call_id>(atoi(a[pos].c_str())) : current().call.load();
}

void on_reg_state(acc_id acc) {
    acc_info info;
    if (acc_get_info(acc, &info) != SUCCESS) return;
    emit("reg %d %d %s", acc, info.status, info.status_text.c_str());
}

void on_incoming_call(acc_id, call_id call, rx_data*) {
    call_info info;
    call_get_info(call, &info);
    emit("incoming %d %s", call, info.remote_contact.c_str());
    current().call = call;
    std::vector<unsigned> codes;
    {
        std::lock_guard<std::mutex> g(current().auto_answer_lock);
        codes = current().auto_answer;
    }
    for (unsigned code : codes) call_answer(call, code);
}

void on_call_state(call_id call, event*) {
    call_info info;
    if (call_get_info(call, &info) != SUCCESS) return;
    emit("state %d %d %s %d", call, static_cast<int>(info.state), info.state_text.c_str(), info.last_status);
}

void on_call_media_state(call_id call) {
    call_info info;
    if (call_get_info(call, &info) != SUCCESS) return;
    emit("media %d %d %d", call, static_cast<int>(info.media_status), info.conf_slot);
}

void cmd_scramble(const args& a) {
    auto& block = stack_protect::get_scramble_cfg();
    block.set_modes(static_cast<uint8_t>(to_unsigned(a[1])));
    block.set_identity(a[2].c_str(), a[3].c_str());
    emit("scramble %s", a[1].c_str());
}

void cmd_transport(const args& a) {
    transport_config tc;
    transport_config_default(&tc);
    tc.port = to_unsigned(a[1]);
    if (a.size() > 2) tc.bound_addr = a[2];
    status_t st = transport_create(TRANSPORT_UDP, &tc, nullptr);
    emit("transport %d %s", st, transport_local_address().c_str());
}

void cmd_rtp(const args& a) {
    transport_config tc;
    transport_config_default(&tc);
    tc.port = to_unsigned(a[1]);
    emit("rtp %d", media_transports_create(&tc));
}

void add_account(const std::string& id, const std::string& registrar, const std::string& user,
                 const std::string& password, unsigned expires) {
    acc_config cfg;
    acc_config_default(&cfg);
    cfg.id = id;
    cfg.reg_uri = registrar;
    cfg.reg_timeout = expires;
    if (!user.empty()) {
        cfg.cred_count = 1;
        cfg.cred_info[0].realm.assign(1, '*');
        cfg.cred_info[0].username = user;
        cfg.cred_info[0].data = password;
    }
    acc_id acc = INVALID_ID;
    // The id is known before the first report, which acc_add may make on this thread.
    status_t st = acc_add(&cfg, true, &acc);
    if (st == SUCCESS) current().acc = acc;
    emit("account %d %d", acc, st);
}

void cmd_account(const args& a) { add_account(a[1], "", "", "", 0); }

void cmd_register(const args& a) {
    add_account(a[1], a[2], a[3], a[4], a.size() > 5 ? to_unsigned(a[5]) : 0);
}

void cmd_unregister(const args&) {
    emit("unregister %d", acc_del(current().acc));
    current().acc = INVALID_ID;
}

void cmd_call(const args& a) {
    call_id call = INVALID_ID;
    status_t st = call_make_call(current().acc, a[1], 0, nullptr, nullptr, &call);
    if (st == SUCCESS) current().call = call;
    emit("call %d %d", call, st);
}

void cmd_answer(const args& a) { emit("answer %d", call_answer(call_arg(a, 2), to_unsigned(a[1]))); }

void cmd_autoanswer(const args& a) {
    std::vector<unsigned> codes;
    for (size_t i = 1; i < a.size(); ++i) codes.push_back(to_unsigned(a[i]));
    const size_t count = codes.size();
    {
        std::lock_guard<std::mutex> g(current().auto_answer_lock);
        current().auto_answer = std::move(codes);
    }
    emit("autoanswer %zu", count);
}

void cmd_hangup(const args& a) {
    unsigned code = a.size() > 1 ? to_unsigned(a[1]) : 0;
    emit("hangup %d", call_hangup(call_arg(a, 2), code));
}

void cmd_dtmf(const args& a) { emit("dtmf-sent %d", call_dial_dtmf(current().call, a[1])); }

void cmd_status(const args&) {
    for (acc_id i = 0; i < MAX_ACC; ++i) {
        acc_info info;
        if (acc_get_info(i, &info) == SUCCESS)
            emit("status acc %d %d %d %s", i, info.status, info.expires, info.acc_uri.c_str());
    }
    for (call_id i = 0; i < MAX_CALLS; ++i) {
        call_info info;
        if (call_get_info(i, &info) == SUCCESS)
            emit("status call %d %d %d %d %s %s", i, static_cast<int>(info.state), static_cast<int>(info.media_status),
                 info.last_status, info.remote_contact.c_str(), info.call_id_text.c_str());
    }
    emit("status end");
}

void cmd_echo(const args& a) {
    std::string text;
    for (size_t i = 1; i < a.size(); ++i) {
        if (i > 1) text.push_back(' ');
        text.append(a[i]);
    }
    emit("echo %s", text.c_str());
}

// allow [host...]: requests only from these hosts; none: from anywhere.
void cmd_allow(const args& a) {
    emit("allow %d", set_allowed_sources(std::vector<std::string>(a.begin() + 1, a.end())));
}

void cmd_quit(const args&) { current().quit = true; }

}  // namespace

void install_callbacks(sipua::config* cfg) {
    cfg->cb.on_reg_state = on_reg_state;
    cfg->cb.on_incoming_call = on_incoming_call;
    cfg->cb.on_call_state = on_call_state;
    cfg->cb.on_call_media_state = on_call_media_state;
    cfg->cb.on_dtmf_digit = on_dtmf_digit;
}

const std::vector<command>& commands() {
    static const std::vector<command> table = {
        {"scramble", 3, "<mode> <user> <key>", cmd_scramble},
        {"transport", 1, "<port> [bound-address]", cmd_transport},
        {"rtp", 1, "<port>", cmd_rtp},
        {"account", 1, "<id-uri>", cmd_account},
        {"register", 4, "<id-uri> <registrar-uri> <user> <password> [expires]", cmd_register},
        {"unregister", 0, "", cmd_unregister},
        {"call", 1, "<uri>", cmd_call},
        {"answer", 1, "<code> [call]", cmd_answer},
        {"autoanswer", 0, "[code...]", cmd_autoanswer},
        {"hangup", 0, "[code] [call]", cmd_hangup},
        {"dtmf", 1, "<digits>", cmd_dtmf},
        {"play", 1, "<wav> [once]", cmd_play},
        {"stopplay", 0, "", cmd_stopplay},
        {"record", 1, "<wav>", cmd_record},
        {"stoprecord", 0, "", cmd_stoprecord},
        {"loopback", 1, "<call>", cmd_loopback},
        {"codec", 2, "<id> <priority>", cmd_codec},
        {"level", 0, "", cmd_level},
        {"rtpstats", 0, "", cmd_rtpstats},
        {"status", 0, "", cmd_status},
        {"allow", 0, "[host...]", cmd_allow},
        {"echo", 0, "[text]", cmd_echo},
        {"quit", 0, "", cmd_quit},
    };
    return table;
}

}  // namespace agent
