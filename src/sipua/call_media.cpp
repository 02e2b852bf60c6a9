// SDP offer and answer of a call and its media stream: our description, the answer to a
// remote offer, and the stream started or updated from the remote description.
#include "call_obj.h"
#include "log.h"

namespace sipua::detail {

namespace {

// Mirrors the peer: a peer that only sends (a=sendonly) is answered recvonly, one that only
// receives sendonly, one that does neither inactive.
const char* answer_direction(const remote_sdp& r) {
    if (r.remote_sends && r.remote_receives) return "sendrecv";
    if (r.remote_sends) return "recvonly";
    if (r.remote_receives) return "sendonly";
    return "inactive";
}

media::stream_params stream_params_for(const call_obj* c, const remote_sdp& r, const media::sdp_format& codec) {
    media::stream_params p;
    p.call_index = c->id;
    p.remote_addr = r.addr;
    p.remote_rtp_port = r.port;
    p.remote_rtcp_port = r.rtcp_port;
    p.codec = codec;
    p.remote_te_pt = telephone_event_pt(r.formats);
    // The peer's receive flag decides whether we send, its send flag whether we receive.
    p.send = r.remote_receives;
    p.recv = r.remote_sends;
    p.call_id = c->sip_call_id;
    return p;
}

// Start or update the stream from a remote description whose address is a literal.
void start_stream(call_obj* c, const remote_sdp& r) {
    endpoint_state& e = ep();
    media::sdp_format chosen;
    // No media endpoint or no format in common fails the media rather than the call.
    if (!e.media || !e.media->choose_format(r.formats, &chosen)) {
        media_fail(c);
        return;
    }
    conf_port_id slot = INVALID_ID;
    status_t st = e.media->stream_start(stream_params_for(c, r, chosen), &slot);
    if (st != SUCCESS) {
        perror(CALL_LOG_SENDER, "Error starting the media stream", st);
        media_fail(c);
        return;
    }
    c->stream_running = true;
    c->conf_slot = slot;
    // ACTIVE only for a two-way peer on a non-zero port; a one-way or disabled stream counts as
    // REMOTE_HOLD.
    c->media_status = (r.remote_sends && r.remote_receives && r.port != 0) ? CALL_MEDIA_ACTIVE : CALL_MEDIA_REMOTE_HOLD;
    call_report_media(c);
}

}  // namespace

std::string media_local_sdp(call_obj* c, const std::vector<media::sdp_format>& formats, const char* direction) {
    endpoint_state& e = ep();
    local_sdp s;
    // Without a known peer address, the local address toward the loopback is used.
    s.addr = e.transport.address_toward(c->toward_ip.empty() ? "127.0.0.1" : c->toward_ip);
    s.port = e.media ? e.media->local_rtp_port(c->id) : 0;
    // The session id is drawn once per call and the version starts equal to it.
    if (c->sdp_session == 0) {
        c->sdp_session = call_random_u32();
        c->sdp_version = c->sdp_session;
    }
    s.session_id = c->sdp_session;
    s.version = c->sdp_version;
    s.formats = formats;
    s.direction = direction;
    std::string body = build_sdp(s);
    // Example: session and version 7; a re-offer with a changed direction differs from local_sdp,
    // so it is rebuilt with version 8, while an identical one keeps 7.
    if (!c->local_sdp.empty() && body != c->local_sdp) {
        s.version = ++c->sdp_version;
        body = build_sdp(s);
    }
    c->local_sdp = body;
    return body;
}

std::string media_answer_for(call_obj* c, const remote_sdp& offer) {
    media::sdp_format chosen;
    // The empty string is the no-match signal that makes answer_reinvite reply 488.
    if (!ep().media || !ep().media->choose_format(offer.formats, &chosen)) return "";
    return media_local_sdp(c, answer_formats(chosen, offer), answer_direction(offer));
}

bool media_read_sdp(const osip_message_t* msg, remote_sdp* out, bool* present) {
    std::string body = body_of(msg);
    *present = !body.empty();
    if (!*present) return false;
    std::string type = content_type_of(msg);
    // A missing Content-Type is read as SDP; another type returns false with *present still true.
    if (!type.empty() && type != "application/sdp") return false;
    return parse_sdp(body, out);
}

void media_apply_remote_sdp(const std::shared_ptr<call_obj>& c, const remote_sdp& r) {
    // Each call moves the counter on, so an answer for an older description is dropped.
    const unsigned lookup = ++c->media_lookup;
    std::string ip;
    // A port 0 stream skips the lookup; ip stays empty and the address becomes 0.0.0.0.
    if (r.port == 0 || resolve_now(r.addr, &ip)) {
        remote_sdp literal = r;
        literal.addr = ip.empty() ? "0.0.0.0" : ip;
        start_stream(c.get(), literal);
        return;
    }
    resolve_async(r.addr, [c, r, lookup](bool ok, const std::string& resolved) {
        // Nothing happens for a call that ended or received a newer description meanwhile.
        if (c->ended || lookup != c->media_lookup) return;
        if (!ok) {
            log(2, CALL_LOG_SENDER, "Call %d: media address %s does not resolve", c->id, r.addr.c_str());
            media_fail(c.get());
            return;
        }
        remote_sdp literal = r;
        literal.addr = resolved;
        start_stream(c.get(), literal);
    });
}

void media_take_remote_sdp(const std::shared_ptr<call_obj>& c, const remote_sdp& r) {
    c->offer = r;
    c->have_remote_sdp = true;
    media_apply_remote_sdp(c, r);
}

void media_stop(call_obj* c) {
    if (c->stream_running && ep().media) ep().media->stream_stop(c->id);
    c->stream_running = false;
    c->conf_slot = INVALID_ID;
    c->media_status = CALL_MEDIA_NONE;
}

void media_fail(call_obj* c) {
    media_stop(c);
    // Set after media_stop, which had marked the media NONE.
    c->media_status = CALL_MEDIA_ERROR;
    call_report_media(c);
}

}  // namespace sipua::detail
