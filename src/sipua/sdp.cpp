#include "sdp.h"

#include <osipparser2/osip_port.h>
#include <osipparser2/sdp_message.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace sipua::detail {

namespace {

bool parse_uint(const char* s, unsigned long max, unsigned long* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    unsigned long v = strtoul(s, &end, 10);
    if (*end != '\0' || v > max) return false;
    *out = v;
    return true;
}

// Names and rates of the static payload types that may come without rtpmap.
bool static_format(int pt, media::sdp_format* f) {
    struct entry { int pt; const char* name; unsigned rate; };
    static const entry table[] = {{0, "PCMU", 8000}, {3, "GSM", 8000},  {4, "G723", 8000},
                                  {8, "PCMA", 8000}, {9, "G722", 8000}, {15, "G728", 8000},
                                  {18, "G729", 8000}};
    for (const auto& e : table) {
        if (e.pt == pt) {
            f->pt = pt;
            f->encoding = e.name;
            f->clock_rate = e.rate;
            f->channels = 1;
            return true;
        }
    }
    return false;
}

// An a=rtpmap value "96 speex/16000[/1]" or a=fmtp value "96 mode=..." onto the format it names.
void apply_format_attribute(bool rtpmap, const std::string& value, std::vector<media::sdp_format>* formats) {
    size_t sp = value.find(' ');
    if (sp == std::string::npos) return;
    unsigned long pt = 0;
    if (!parse_uint(value.substr(0, sp).c_str(), 127, &pt)) return;
    std::string rest = value.substr(sp + 1);
    for (auto& f : *formats) {
        if (f.pt != static_cast<int>(pt)) continue;
        if (!rtpmap) {
            f.fmtp = rest;
            continue;
        }
        size_t s1 = rest.find('/');
        f.encoding = rest.substr(0, s1);
        f.clock_rate = 0;
        f.channels = 1;
        if (s1 == std::string::npos) continue;
        std::string rate = rest.substr(s1 + 1);
        size_t s2 = rate.find('/');
        unsigned long v1 = 0, v2 = 0;
        if (parse_uint(rate.substr(0, s2).c_str(), 1000000, &v1)) f.clock_rate = static_cast<unsigned>(v1);
        if (s2 != std::string::npos && parse_uint(rate.substr(s2 + 1).c_str(), 16, &v2) && v2)
            f.channels = static_cast<unsigned>(v2);
    }
}

// A direction attribute (sendrecv, sendonly, recvonly, inactive) onto the remote's directions;
// other attributes leave them.
void apply_direction(const char* field, remote_sdp* r) {
    if (strcasecmp(field, "sendonly") == 0) {
        r->remote_sends = true;
        r->remote_receives = false;
    } else if (strcasecmp(field, "recvonly") == 0) {
        r->remote_sends = false;
        r->remote_receives = true;
    } else if (strcasecmp(field, "inactive") == 0) {
        r->remote_sends = false;
        r->remote_receives = false;
    } else if (strcasecmp(field, "sendrecv") == 0) {
        r->remote_sends = true;
        r->remote_receives = true;
    }
}

// The session's then the media's attributes of media line `m`: directions (media level over
// session), rtcp port, rtpmap and fmtp.
void apply_attributes(sdp_message_t* sdp, int m, remote_sdp* r) {
    for (int a = 0; sdp_message_a_att_field_get(sdp, -1, a); ++a)
        apply_direction(sdp_message_a_att_field_get(sdp, -1, a), r);
    for (int a = 0; sdp_message_a_att_field_get(sdp, m, a); ++a) {
        const char* field = sdp_message_a_att_field_get(sdp, m, a);
        const char* value = sdp_message_a_att_value_get(sdp, m, a);
        apply_direction(field, r);
        if (!value) continue;
        if (strcasecmp(field, "rtcp") == 0) {
            unsigned long rp = 0;
            std::string v = value;
            v = v.substr(0, v.find(' '));
            if (parse_uint(v.c_str(), 65535, &rp) && rp) r->rtcp_port = static_cast<uint16_t>(rp);
            continue;
        }
        const bool rtpmap = strcasecmp(field, "rtpmap") == 0;
        if (rtpmap || strcasecmp(field, "fmtp") == 0) apply_format_attribute(rtpmap, value, &r->formats);
    }
}

// Media line `m` (audio on RTP/AVP) into *r. False when its port, or its address while the
// port is not 0, is missing or bad.
bool read_audio_media(sdp_message_t* sdp, int m, remote_sdp* r) {
    unsigned long port = 0;
    if (!parse_uint(sdp_message_m_port_get(sdp, m), 65535, &port)) return false;
    r->port = static_cast<uint16_t>(port);
    const char* addr = sdp_message_c_addr_get(sdp, m, 0);
    if (!addr) addr = sdp_message_c_addr_get(sdp, -1, 0);
    if (!addr && r->port != 0) return false;
    r->addr = addr ? addr : "";
    r->rtcp_port = r->port ? static_cast<uint16_t>(r->port + 1) : 0;
    for (int p = 0; sdp_message_m_payload_get(sdp, m, p); ++p) {
        unsigned long pt = 0;
        if (!parse_uint(sdp_message_m_payload_get(sdp, m, p), 127, &pt)) continue;
        media::sdp_format f;
        f.pt = static_cast<int>(pt);
        static_format(f.pt, &f);
        r->formats.push_back(f);
    }
    apply_attributes(sdp, m, r);
    // Formats without a name (dynamic type with no rtpmap) cannot be used.
    std::erase_if(r->formats, [](const media::sdp_format& f) { return f.encoding.empty(); });
    if (r->addr == "0.0.0.0") r->remote_receives = false;  // old-style hold
    return true;
}

}  // namespace

bool parse_sdp(const std::string& body, remote_sdp* out) {
    if (body.empty()) return false;
    sdp_message_t* sdp = nullptr;
    if (sdp_message_init(&sdp) != 0) return false;
    bool ok = false;
    if (sdp_message_parse(sdp, body.c_str()) == 0) {
        // The first audio stream on RTP/AVP counts; a bad one ends the search.
        for (int m = 0; sdp_message_m_media_get(sdp, m); ++m) {
            const char* media = sdp_message_m_media_get(sdp, m);
            const char* proto = sdp_message_m_proto_get(sdp, m);
            if (strcasecmp(media, "audio") != 0 || !proto || strcasecmp(proto, "RTP/AVP") != 0) continue;
            remote_sdp r;
            ok = read_audio_media(sdp, m, &r);
            if (ok) *out = r;
            break;
        }
    }
    sdp_message_free(sdp);
    return ok;
}

std::string build_sdp(const local_sdp& s) {
    std::string pts;
    for (const auto& f : s.formats) pts += " " + std::to_string(f.pt);
    std::string out = "v=0\r\n";
    out += "o=- " + std::to_string(s.session_id) + " " + std::to_string(s.version) + " IN IP4 " + s.addr + "\r\n";
    out += "s=sipua\r\n";
    out += "c=IN IP4 " + s.addr + "\r\n";
    out += "t=0 0\r\n";
    out += "m=audio " + std::to_string(s.port) + " RTP/AVP" + pts + "\r\n";
    for (const auto& f : s.formats) {
        out += "a=rtpmap:" + std::to_string(f.pt) + " " + f.encoding + "/" + std::to_string(f.clock_rate);
        if (f.channels > 1) out += "/" + std::to_string(f.channels);
        out += "\r\n";
        if (!f.fmtp.empty()) out += "a=fmtp:" + std::to_string(f.pt) + " " + f.fmtp + "\r\n";
    }
    out += "a=ptime:20\r\n";
    out += std::string("a=") + s.direction + "\r\n";
    return out;
}

int telephone_event_pt(const std::vector<media::sdp_format>& formats) {
    for (const auto& f : formats)
        if (strcasecmp(f.encoding.c_str(), "telephone-event") == 0) return f.pt;
    return -1;
}

std::vector<media::sdp_format> answer_formats(const media::sdp_format& chosen, const remote_sdp& offer) {
    std::vector<media::sdp_format> out{chosen};
    for (const auto& f : offer.formats) {
        if (strcasecmp(f.encoding.c_str(), "telephone-event") == 0) {
            media::sdp_format te = f;
            if (te.fmtp.empty()) te.fmtp = "0-15";
            out.push_back(te);
            break;
        }
    }
    return out;
}

}  // namespace sipua::detail
