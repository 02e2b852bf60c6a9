// sipua: the SIP user-agent layer (signalling, media, devices).
//
// A flat API of integer ids, integer status codes and one callback table, in the shape of
// pjsua: `pjsua_X(...)` is `sipua::X(...)`. One endpoint per process. Every function is
// thread-safe (one recursive stack lock); callbacks run on the SIP worker thread with the lock
// held, or on the calling thread when a call into the stack causes the event itself (CALLING
// inside call_make_call, DISCONNECTED inside call_hangup/call_answer/destroy). A callback may
// call the API on its own thread; another thread calling the API meanwhile waits until the
// callback returns, so a callback must not wait for such a thread. destroy() is not for
// callbacks.
// No function waits for a host-name lookup: a registrar, call target, Contact or SDP address
// that needs one is looked up in the background, and what needs it goes on once it resolves
// (a name that does not resolve is reported from the worker: 502).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sipua {

// ---- status codes ---------------------------------------------------------------------
// The PJ_ prefix keeps them clear of the <cerrno> macros of the same names.
using status_t = int;
constexpr status_t SUCCESS = 0;
constexpr status_t ERRNO_START_SYS = 120000;     // system error n is ERRNO_START_SYS + n
constexpr status_t STATUS_ADDR_IN_USE = 130048;  // bind: address already in use
constexpr status_t PJ_EUNKNOWN = 70001;
constexpr status_t PJ_EPENDING = 70002;
constexpr status_t PJ_ETOOMANY = 70010;
constexpr status_t PJ_EBUSY = 70011;
constexpr status_t PJ_EINVAL = 70004;
constexpr status_t PJ_ENOTFOUND = 70006;
constexpr status_t PJ_ENOMEM = 70007;
constexpr status_t PJ_EINVALIDOP = 70013;
constexpr status_t PJ_ETOOBIG = 70017;
constexpr status_t PJ_ENOTSUP = 70012;
constexpr status_t PJ_EEXISTS = 70015;
constexpr status_t PJ_EIGNORED = 70014;
constexpr status_t PJ_ETIMEDOUT = 70009;
constexpr status_t PJ_ERESOLVE = 70018;             // host name does not resolve
constexpr status_t PJ_ESESSIONTERMINATED = 171047;
constexpr status_t PJ_EINVALIDVERSION = 220005;     // RTP: wrong version / refused packet
constexpr status_t PJ_ERTPTOOBIG = 220006;          // RTP: packet too long for the frame

// Text of a status code, e.g. "Address already in use".
std::string strerror(status_t status);

// ---- ids and constants -------------------------------------------------------------------
using acc_id = int;
using call_id = int;
using player_id = int;
using recorder_id = int;
using conf_port_id = int;
using transport_id = int;
constexpr int INVALID_ID = -1;
constexpr int MAX_ACC = 8;
constexpr int MAX_CALLS = 4;
constexpr bool PJ_TRUE = true;
constexpr bool PJ_FALSE = false;

enum inv_state {
    INV_STATE_NULL = 0,
    INV_STATE_CALLING = 1,
    INV_STATE_INCOMING = 2,
    INV_STATE_EARLY = 3,
    INV_STATE_CONNECTING = 4,
    INV_STATE_CONFIRMED = 5,
    INV_STATE_DISCONNECTED = 6,
};

enum call_media_status {
    CALL_MEDIA_NONE = 0,
    CALL_MEDIA_ACTIVE = 1,
    CALL_MEDIA_LOCAL_HOLD = 2,
    CALL_MEDIA_REMOTE_HOLD = 3,
    CALL_MEDIA_ERROR = 4,
};

enum transport_type { TRANSPORT_UDP = 1 };
enum cred_data_type { CRED_DATA_PLAIN_PASSWD = 0 };

// ---- configuration ---------------------------------------------------------------------------
struct rx_data;  // the received INVITE of on_incoming_call (opaque)
struct event;    // the event behind on_call_state (opaque, may be null)

struct callback {
    void (*on_incoming_call)(acc_id acc, call_id call, rx_data* rdata) = nullptr;
    void (*on_call_state)(call_id call, event* e) = nullptr;
    void (*on_call_media_state)(call_id call) = nullptr;
    void (*on_reg_state)(acc_id acc) = nullptr;
    // A telephone event (RFC 4733) arrived on a call: '0'-'9', '*', '#', 'A'-'D', once per
    // event. Runs on the media receive thread without the stack lock; it must not wait for the
    // stack (hand the digit on). Optional.
    void (*on_dtmf_digit)(call_id call, int digit) = nullptr;
};

struct config {
    unsigned max_calls = MAX_CALLS;
    unsigned thread_cnt = 1;
    std::string user_agent;  // User-Agent header text
    // Name servers for host-name lookups, "ip" or "ip:port"; empty: the system's resolver
    // configuration. Lookups never block a thread: a request that needs a name waits for it.
    std::vector<std::string> nameserver;
    callback cb;
};

struct logging_config {
    unsigned level = 5;          // messages up to this level are written
    unsigned console_level = 4;  // ... and up to this level also to standard output
    std::string log_filename;    // empty: no log file
    bool msg_logging = true;     // print SIP messages at level 4+
    void (*cb)(int level, const char* data, int len) = nullptr;  // extra log writer
};

struct media_config {
    unsigned clock_rate = 16000;  // conference bridge rate
    unsigned channel_count = 1;
    unsigned audio_frame_ptime = 20;
    unsigned quality = 8;
    bool no_vad = false;         // accepted for callers; silence is never suppressed
    unsigned ec_tail_len = 200;  // echo canceller tail in ms (at most 1000), 0 = off
    unsigned jb_max_ms = 500;
};

// Ports the media transports may take from their first port when some are in use: 50 RTP/RTCP
// pairs, room for every call slot's pair and 46 taken ones to step over.
constexpr unsigned DEFAULT_MEDIA_PORT_RANGE = 100;

struct transport_config {
    unsigned port = 5060;
    // Media transports only (the SIP transport binds `port` alone): the pairs come from the
    // ports [port, port + port_range), cut at 65535; at least 2 * MAX_CALLS of them from the
    // first even port. Not used when port is 0.
    unsigned port_range = DEFAULT_MEDIA_PORT_RANGE;
    std::string bound_addr;   // empty: all interfaces
    std::string public_addr;  // empty: the interface address
};

struct cred_info {
    std::string realm;  // "*" answers any realm
    std::string scheme = "digest";
    std::string username;
    int data_type = CRED_DATA_PLAIN_PASSWD;
    std::string data;
};

struct acc_config {
    std::string id;       // "sip:user@host[:port]"
    std::string reg_uri;  // registrar URI; may carry the user part
    unsigned reg_timeout = 300;  // 0 gives the default of 300
    unsigned ka_interval = 15;   // seconds between CR LF keep-alives to the registrar, 0 = none
    unsigned cred_count = 0;
    ::sipua::cred_info cred_info[4];
};

void config_default(config* cfg);
void logging_config_default(logging_config* cfg);
void media_config_default(media_config* cfg);
void transport_config_default(transport_config* cfg);
void acc_config_default(acc_config* cfg);

// ---- lifecycle -------------------------------------------------------------------------------
// create: pool, lock, then the cipher-table module (logged at the initial level 5 to stdout),
// then the SIP endpoint. `cipher_slot0` is the built-in number of cipher slot 0.
status_t create(uint32_t cipher_slot0 = 0);
status_t init(const config* ua_cfg, const logging_config* log_cfg, const media_config* media_cfg);
status_t start();
status_t destroy();  // ends calls and accounts, stops every thread; safe to call twice
bool is_created();

// Log through the stack's logging: "sender: title: status text [status=N]" at level 1.
void perror(const char* sender, const char* title, status_t status);
// One log line at a level, through the stack's logging (sender is printed first).
void log(int level, const char* sender, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int get_log_level();

// ---- transports --------------------------------------------------------------------------
status_t transport_create(transport_type type, const transport_config* cfg, transport_id* p_id);
// Local address:port of the SIP transport, "" when none.
std::string transport_local_address();
// One RTP/RTCP port pair per call slot (RTP even, RTCP the next odd port), from cfg->port within
// cfg->port_range: each slot in turn takes the next pair after the previous slot's that is free,
// so a port another program holds is stepped over (with none taken, slot i gets cfg->port + 2i;
// an odd cfg->port starts at the next even one). cfg->port 0: free pairs anywhere.
// STATUS_ADDR_IN_USE when the range has too few free pairs left, PJ_EINVAL for a bound address
// that is no IPv4 literal or a range too small, PJ_EINVALIDOP before init or once created.
// Nothing stays bound on failure.
status_t media_transports_create(const transport_config* cfg);

// Take requests only from these hosts (the service's servers: IPv4 literals or names, looked up
// without blocking; a name counts once it has resolved). Requests from anywhere else are
// answered 403 and logged. An empty list (the default) takes requests from any address.
// Responses to the stack's own requests are not affected. PJ_EINVALIDOP before init.
status_t set_allowed_sources(const std::vector<std::string>& hosts);

// ---- accounts -----------------------------------------------------------------------------
struct acc_info {
    acc_id id = INVALID_ID;
    bool is_default = false;
    std::string acc_uri;
    bool has_registration = false;
    int expires = 0;          // seconds left, -1 when not registered
    int status = 0;           // last registration status code (0 before any answer)
    std::string status_text;  // reason text of that status
    bool online_status = false;
};

// PJ_EINVAL for an id or registrar URI that is no SIP URI. The first REGISTER leaves from the
// SIP worker, and every report of the registration comes from there. Once a challenge has been
// answered, the refreshes, a new Contact and the un-REGISTER of acc_del carry the same
// credentials at once (the realm's last nonce, the nonce count moving on); a challenge to them
// with a new or stale nonce is answered again, the same nonce refused ends the registration.
status_t acc_add(const acc_config* cfg, bool is_default, acc_id* p_acc_id);
status_t acc_del(acc_id acc);
status_t acc_get_info(acc_id acc, acc_info* info);
bool acc_is_valid(acc_id acc);
unsigned acc_get_count();

// ---- calls ---------------------------------------------------------------------------------
struct msg_data;  // extra headers/body: always null in this program

struct call_info {
    call_id id = INVALID_ID;
    int role = 0;  // 0 caller, 1 callee
    acc_id acc = INVALID_ID;
    std::string local_info, local_contact;
    std::string remote_info, remote_contact;  // remote_contact: "<sip:user@host:port>"
    std::string call_id_text;                 // SIP Call-ID
    inv_state state = INV_STATE_NULL;
    std::string state_text;
    int last_status = 0;
    std::string last_status_text;
    call_media_status media_status = CALL_MEDIA_NONE;
    conf_port_id conf_slot = INVALID_ID;
    long connect_duration_sec = 0;  // whole seconds since CONFIRMED (0 before)
    long total_duration_sec = 0;
};

status_t call_make_call(acc_id acc, const std::string& dst_uri, unsigned options, void* user_data,
                        const msg_data* msg, call_id* p_call_id);
status_t call_answer(call_id call, unsigned code, const char* reason = nullptr,
                     const msg_data* msg = nullptr);
// code 0: 200 for a confirmed call, 603 for an incoming call not yet answered, 487 otherwise.
status_t call_hangup(call_id call, unsigned code = 0, const char* reason = nullptr,
                     const msg_data* msg = nullptr);
void call_hangup_all();
status_t call_get_info(call_id call, call_info* info);
status_t call_set_user_data(call_id call, void* user_data);
void* call_get_user_data(call_id call);
bool call_is_active(call_id call);
bool call_has_media(call_id call);
conf_port_id call_get_conf_port(call_id call);
unsigned call_get_count();
// RFC 4733 telephone events (payload type 96), digits 0-9 * # A-D.
status_t call_dial_dtmf(call_id call, const std::string& digits);

// ---- codecs ---------------------------------------------------------------------------------
struct codec_info {
    std::string codec_id;  // "PCMU/8000/1", "speex/16000/1", "G722/16000/1" ...
    uint8_t priority = 0;
};
// Id prefix match, case-insensitive ("speex" hits both speex rates); priority 0 disables.
// An id matching no codec returns PJ_ENOTFOUND.
status_t codec_set_priority(const std::string& codec_id, uint8_t priority);
status_t enum_codecs(std::vector<codec_info>* codecs);

// ---- conference bridge ------------------------------------------------------------------
// Slot 0 is the sound device. A port gives and/or takes 20 ms frames at its own clock rate.
struct media_port {
    virtual ~media_port() = default;
    virtual unsigned clock_rate() const = 0;
    virtual unsigned samples_per_frame() const = 0;
    // Fill one frame; return false for silence/no frame.
    virtual bool get_frame(int16_t* samples) = 0;
    // Take one frame.
    virtual void put_frame(const int16_t* samples) = 0;
};

status_t conf_add_port(media_port* port, conf_port_id* p_slot);  // the caller keeps ownership
status_t conf_remove_port(conf_port_id slot);
status_t conf_connect(conf_port_id source, conf_port_id sink);
status_t conf_disconnect(conf_port_id source, conf_port_id sink);
// rx: gain on what the slot gives to the bridge (the microphone for slot 0);
// tx: gain on what the bridge gives to the slot (the speaker for slot 0). 1.0 = unchanged.
status_t conf_adjust_rx_level(conf_port_id slot, float level);
status_t conf_adjust_tx_level(conf_port_id slot, float level);
// Last frame levels, 0-255: tx = toward the slot (speaker), rx = from the slot (microphone).
status_t conf_get_signal_level(conf_port_id slot, unsigned* tx_level, unsigned* rx_level);
unsigned conf_get_active_ports();

// ---- tone generator (pjmedia_tonegen_*) ------------------------------------------------------
struct tone_digit {
    char digit;
    short on_msec;
    short off_msec;
    short volume;  // 0 = the generator's default
};
media_port* tonegen_create(unsigned clock_rate, unsigned channel_count, unsigned samples_per_frame,
                           unsigned bits_per_sample, unsigned options);
status_t tonegen_play_digits(media_port* port, unsigned count, const tone_digit digits[],
                             unsigned options);
status_t tonegen_stop(media_port* port);
bool tonegen_is_busy(media_port* port);
status_t port_destroy(media_port* port);

// ---- WAV player and recorder -----------------------------------------------------------------
constexpr unsigned FILE_NO_LOOP = 1;
status_t player_create(const std::string& filename, unsigned options, player_id* p_id);
conf_port_id player_get_conf_port(player_id id);
status_t player_destroy(player_id id);
status_t recorder_create(const std::string& filename, unsigned enc_type, void* enc_param,
                         long max_size, unsigned options, recorder_id* p_id);
conf_port_id recorder_get_conf_port(recorder_id id);
status_t recorder_destroy(recorder_id id);  // the file is complete when this returns

// ---- sound devices ---------------------------------------------------------------------------
struct snd_dev_info {
    std::string name;  // at most 63 characters
    unsigned input_count = 0;
    unsigned output_count = 0;
    unsigned default_samples_per_sec = 0;
};
status_t enum_snd_devs(std::vector<snd_dev_info>* info);  // index in the vector = device index
status_t get_snd_dev(int* capture_dev, int* playback_dev);
status_t set_snd_dev(int capture_dev, int playback_dev);  // -1 = default device
status_t set_null_snd_dev();                               // the built-in null device

}  // namespace sipua
