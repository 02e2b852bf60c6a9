// Building and reading SIP messages on oSIP2's message type.
#pragma once

#include <sys/time.h>

#include <osipparser2/osip_parser.h>

#include <string>
#include <utility>
#include <vector>

namespace sipua::detail {

std::string random_token(size_t len);  // letters and digits
std::string new_branch();              // "z9hG4bK" + token
std::string new_tag();
std::string new_call_id();

struct request_spec {
    std::string method;
    std::string uri;      // Request-URI
    std::string from;     // From header value, with tag
    std::string to;       // To header value (tag when in a dialog)
    std::string call_id;
    unsigned cseq = 1;
    std::string via_host;
    int via_port = 0;
    std::string branch;   // empty: a new one (format_request)
    std::string contact;  // Contact header value, empty: none
    std::vector<std::string> routes;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers
    std::string content_type;
    std::string body;
};

// The text of the request `spec` describes, as it goes on the wire (a new branch when
// spec.branch is empty). Empty when a required part is missing or a value holds a line break or
// a NUL, so that no value can add a header of its own.
std::string format_request(const request_spec& spec);
// A message parsed from text, or null when it does not parse.
osip_message_t* parse_message(const std::string& text);
// True when oSIP2 reads `text` as a From/To value: a SIP URI, or a name-addr with one.
bool name_addr_parses(const std::string& text);
// The reason phrase of a response: `reason` when given, else oSIP2's phrase for the code, else
// "Unknown" (a code oSIP2 has no phrase for, e.g. 499).
const char* reason_phrase(int code, const char* reason);
// A response to `request`: Vias, From, To, Call-ID and CSeq copied; `to_tag` added to To when
// it has none (and code > 100). Record-Route is copied for dialog-forming responses.
osip_message_t* build_response(const osip_message_t* request, int code, const std::string& to_tag,
                               const char* reason = nullptr);
void set_body(osip_message_t* msg, const std::string& content_type, const std::string& body);
void add_header(osip_message_t* msg, const char* name, const std::string& value);

// Readers; empty text when absent.
std::string header_value(const osip_message_t* msg, const char* name);
std::string top_via_branch(const osip_message_t* msg);
// Where a received request came from, by its top Via as the receiver fixed it (received and
// rport, else the sent-by host and port). False without a Via.
bool top_via_source(const osip_message_t* msg, std::string* ip, int* port);
std::string from_tag(const osip_message_t* msg);
std::string to_tag(const osip_message_t* msg);
std::string call_id_of(const osip_message_t* msg);
unsigned cseq_number(const osip_message_t* msg);
std::string cseq_method(const osip_message_t* msg);
std::string from_text(const osip_message_t* msg);  // the whole From header value
std::string to_text(const osip_message_t* msg);
std::string uri_text(const osip_uri_t* uri);
std::string contact_uri(const osip_message_t* msg, int pos = 0);  // URI of a Contact, no brackets
std::string body_of(const osip_message_t* msg);
std::string content_type_of(const osip_message_t* msg);  // "application/sdp"
std::vector<std::string> record_routes(const osip_message_t* msg);  // in message order
// True when the request has what every request needs: Via, From, To, Call-ID, CSeq whose
// method matches the request line.
bool request_is_well_formed(const osip_message_t* msg);
bool response_is_well_formed(const osip_message_t* msg);

// Parts of a SIP URI text ("sip:user@host:port;params").
struct sip_uri_parts {
    std::string user, host;
    int port = 0;  // 0 when absent
};
bool split_sip_uri(const std::string& uri, sip_uri_parts* out);
// Strip a name-addr to its URI: "\"A\" <sip:a@b>;tag=1" gives "sip:a@b".
std::string addr_spec(const std::string& name_addr);

}  // namespace sipua::detail
