// The media functions of the public API, on the endpoint that sipua::init made.
#include <mutex>
#include <set>
#include <shared_mutex>
#include <strings.h>

#include "media_core.h"
#include "media_log.h"
#include "tonegen.h"

namespace sipua {

using media::media_core;

namespace {

// Runs `fn` on the live media endpoint, or returns PJ_EINVALIDOP when there is none.
template <typename Fn>
status_t with_core(Fn fn) {
    std::shared_lock<std::shared_mutex> g(media_core::api_lock());
    media_core* c = media_core::current();
    if (!c || !c->initialised()) return PJ_EINVALIDOP;
    return fn(*c);
}

// Tone generators made by tonegen_create; port_destroy frees only these.
std::mutex& tonegens_lock() {
    static std::mutex m;
    return m;
}
std::set<media_port*>& tonegens() {
    static std::set<media_port*> s;
    return s;
}

media::tonegen_port* as_tonegen(media_port* port) {
    std::lock_guard<std::mutex> g(tonegens_lock());
    return tonegens().count(port) ? static_cast<media::tonegen_port*>(port) : nullptr;
}

}  // namespace

status_t media_transports_create(const transport_config* cfg) {
    if (!cfg) return PJ_EINVAL;
    return with_core([&](media_core& c) { return c.transports_create(*cfg); });
}

// ---- codecs ----

status_t codec_set_priority(const std::string& codec_id, uint8_t priority) {
    return with_core([&](media_core& c) { return c.codecs().set_priority(codec_id, priority); });
}

status_t enum_codecs(std::vector<codec_info>* codecs) {
    if (!codecs) return PJ_EINVAL;
    return with_core([&](media_core& c) {
        *codecs = c.codecs().list();
        return SUCCESS;
    });
}

// ---- conference bridge ----

status_t conf_add_port(media_port* port, conf_port_id* p_slot) {
    return with_core([&](media_core& c) { return c.conf().add_port(port, false, p_slot); });
}

status_t conf_remove_port(conf_port_id slot) {
    return with_core([&](media_core& c) { return c.conf().remove_port(slot); });
}

status_t conf_connect(conf_port_id source, conf_port_id sink) {
    const status_t st = with_core([&](media_core& c) { return c.conf().connect(source, sink); });
    if (st == SUCCESS) media::media_log(4, "conference", "Port %d transmitting to port %d", source, sink);
    return st;
}

status_t conf_disconnect(conf_port_id source, conf_port_id sink) {
    const status_t st = with_core([&](media_core& c) { return c.conf().disconnect(source, sink); });
    if (st == SUCCESS) media::media_log(4, "conference", "Port %d stop transmitting to port %d", source, sink);
    return st;
}

status_t conf_adjust_rx_level(conf_port_id slot, float level) {
    return with_core([&](media_core& c) { return c.conf().adjust_rx_level(slot, level); });
}

status_t conf_adjust_tx_level(conf_port_id slot, float level) {
    return with_core([&](media_core& c) { return c.conf().adjust_tx_level(slot, level); });
}

status_t conf_get_signal_level(conf_port_id slot, unsigned* tx_level, unsigned* rx_level) {
    return with_core([&](media_core& c) { return c.conf().signal_level(slot, tx_level, rx_level); });
}

unsigned conf_get_active_ports() {
    unsigned n = 0;
    with_core([&](media_core& c) {
        n = c.conf().active_ports();
        return SUCCESS;
    });
    return n;
}

// ---- tone generator ----

media_port* tonegen_create(unsigned clock_rate, unsigned channel_count, unsigned samples_per_frame,
                           unsigned bits_per_sample, unsigned /*options*/) {
    if (channel_count != 1 || bits_per_sample != 16 || clock_rate < 1000 || clock_rate > 192000 ||
        samples_per_frame == 0 || samples_per_frame > clock_rate)
        return nullptr;
    auto* p = new media::tonegen_port(clock_rate, samples_per_frame);
    std::lock_guard<std::mutex> g(tonegens_lock());
    tonegens().insert(p);
    return p;
}

status_t tonegen_play_digits(media_port* port, unsigned count, const tone_digit digits[], unsigned options) {
    media::tonegen_port* t = as_tonegen(port);
    if (!t) return PJ_EINVAL;
    return t->play(count, digits, options);
}

status_t tonegen_stop(media_port* port) {
    media::tonegen_port* t = as_tonegen(port);
    if (!t) return PJ_EINVAL;
    t->stop();
    return SUCCESS;
}

bool tonegen_is_busy(media_port* port) {
    media::tonegen_port* t = as_tonegen(port);
    return t && t->busy();
}

status_t port_destroy(media_port* port) {
    if (!as_tonegen(port)) return PJ_EINVAL;
    // A port still in the bridge leaves it first.
    with_core([&](media_core& c) {
        conf_port_id slot = c.conf().find(port);
        if (slot != INVALID_ID) c.conf().remove_port(slot);
        return SUCCESS;
    });
    {
        std::lock_guard<std::mutex> g(tonegens_lock());
        tonegens().erase(port);
    }
    delete port;
    return SUCCESS;
}

// ---- players and recorders ----

status_t player_create(const std::string& filename, unsigned options, player_id* p_id) {
    return with_core([&](media_core& c) { return c.player_create(filename, options, p_id); });
}

conf_port_id player_get_conf_port(player_id id) {
    conf_port_id slot = INVALID_ID;
    with_core([&](media_core& c) {
        slot = c.player_port(id);
        return SUCCESS;
    });
    return slot;
}

status_t player_destroy(player_id id) {
    return with_core([&](media_core& c) { return c.player_destroy(id); });
}

status_t recorder_create(const std::string& filename, unsigned enc_type, void* /*enc_param*/, long max_size,
                         unsigned /*options*/, recorder_id* p_id) {
    if (enc_type != 0) return PJ_ENOTSUP;  // 16-bit PCM only
    if (filename.size() < 4 || strcasecmp(filename.c_str() + filename.size() - 4, ".wav") != 0) return PJ_ENOTSUP;
    return with_core([&](media_core& c) { return c.recorder_create(filename, max_size, p_id); });
}

conf_port_id recorder_get_conf_port(recorder_id id) {
    conf_port_id slot = INVALID_ID;
    with_core([&](media_core& c) {
        slot = c.recorder_port(id);
        return SUCCESS;
    });
    return slot;
}

status_t recorder_destroy(recorder_id id) {
    return with_core([&](media_core& c) { return c.recorder_destroy(id); });
}

// ---- sound devices ----

status_t enum_snd_devs(std::vector<snd_dev_info>* info) {
    return with_core([&](media_core& c) { return c.sound().enumerate(info); });
}

status_t get_snd_dev(int* capture_dev, int* playback_dev) {
    return with_core([&](media_core& c) { return c.sound().get(capture_dev, playback_dev); });
}

status_t set_snd_dev(int capture_dev, int playback_dev) {
    return with_core([&](media_core& c) { return c.sound().set(capture_dev, playback_dev); });
}

status_t set_null_snd_dev() {
    return with_core([&](media_core& c) { return c.sound().set_null(); });
}

}  // namespace sipua
