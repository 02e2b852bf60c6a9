// The seam between the signalling half of sipua (SIP, SDP offer/answer, calls) and the media
// half (RTP, codecs, bridge, devices). Signalling owns the SDP text; media owns the ports, the
// codecs and the streams. Internal to sipua: the application never includes this file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sipua.h"

namespace sipua::media {

// One payload format as it appears in SDP (m= line, a=rtpmap, a=fmtp).
struct sdp_format {
    int pt = -1;              // payload type
    std::string encoding;     // "PCMU", "G722", "speex", "telephone-event" ...
    unsigned clock_rate = 0;  // RTP clock rate as written in rtpmap
    unsigned channels = 1;
    std::string fmtp;         // empty when none
};

// What signalling negotiated for one call's audio.
struct stream_params {
    int call_index = -1;            // 0 .. MAX_CALLS-1, the call's media transport pair
    std::string remote_addr;        // c= address of the remote side, an IPv4 literal
    uint16_t remote_rtp_port = 0;   // 0: no audio (rejected or held by port 0)
    uint16_t remote_rtcp_port = 0;  // remote_rtp_port + 1 unless a=rtcp says otherwise
    sdp_format codec;               // the chosen codec, with the remote side's pt
    int remote_te_pt = -1;          // remote telephone-event pt, -1 when not offered
    bool send = true;               // direction as negotiated (sendrecv/sendonly/...)
    bool recv = true;
    std::string call_id;            // SIP Call-ID of the call: its first byte keys the RTP frame
};

class endpoint {
public:
    virtual ~endpoint() = default;

    // Lifecycle, called by sipua::init / start / destroy.
    virtual status_t init(const media_config& cfg) = 0;
    virtual status_t start() = 0;
    virtual void shutdown() = 0;

    // RTP/RTCP port pairs for every call slot, as sipua::media_transports_create describes:
    // from cfg.port within cfg.port_range, a taken pair stepped over, STATUS_ADDR_IN_USE when the
    // range runs out. cfg.port 0: any free even/odd pairs (the tests and the agent run many
    // endpoints side by side).
    virtual status_t transports_create(const transport_config& cfg) = 0;
    virtual bool has_transports() const = 0;
    virtual uint16_t local_rtp_port(int call_index) const = 0;

    // Formats to offer, enabled codecs in priority order, then telephone-event/8000 (pt 96).
    virtual std::vector<sdp_format> local_formats() const = 0;
    // From the remote offer or answer's formats, the first one we support, in the order
    // given (answerer: the offerer's order). Returns false when none matches.
    virtual bool choose_format(const std::vector<sdp_format>& remote,
                               sdp_format* chosen) const = 0;

    // Start (or update, for a re-INVITE) the stream of one call; its bridge slot into *slot.
    virtual status_t stream_start(const stream_params& params, conf_port_id* slot) = 0;
    virtual void stream_stop(int call_index) = 0;
    virtual status_t stream_send_dtmf(int call_index, const std::string& digits) = 0;
};

// The endpoint that sipua::init creates (implemented by the media half).
std::unique_ptr<endpoint> make_endpoint();

// The endpoint made by sipua::init while the stack is initialised, else null (implemented by the
// signalling half). The media API functions of sipua.h (media_transports_create ...) reach the
// endpoint through it; call it with the stack lock free or held, it only reads a pointer.
endpoint* active_endpoint();

// Threads and locks: signalling calls every endpoint method with the stack lock held (from the
// SIP worker or an API caller). Media threads must not take the stack lock. The stream of a call
// scrambles its RTP with the first byte of stream_params::call_id (its own dialog's Call-ID).

}  // namespace sipua::media
