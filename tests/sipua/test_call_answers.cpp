// The status a call keeps from the answers the program gives it (call_answer, call_hangup): the
// code and the phrase that went on the wire, one endpoint against a raw UDP far side.
#include <gtest/gtest.h>

#include <string>

#include "endpoint_fixture.h"
#include "message_text.h"
#include "sipua/sipua.h"

using namespace std::chrono_literals;
using bxp_test::status_of;

namespace {

using namespace endpoint_test;

// Every state change as "state <call> <state> <code> <text>".
void on_state_with_text(sipua::call_id call, sipua::event*) {
    sipua::call_info info;
    sipua::call_get_info(call, &info);
    ev.add("state " + std::to_string(call) + " " + std::to_string(info.state) + " " +
           std::to_string(info.last_status) + " " + info.last_status_text);
}

class CallAnswers : public Endpoint {
protected:
    void configure(sipua::config& cfg) override { cfg.cb.on_call_state = on_state_with_text; }

    // An incoming call with an offer, reported as call 0; the 100 Trying is read.
    void ring() {
        invite = request("INVITE", "Contact: <sip:far@127.0.0.1:" + std::to_string(far.port()) +
                                       ">\r\nContent-Type: application/sdp\r\n",
                         sdp_body(far_rtp_port(), "sendrecv"));
        far.send(invite, port);
        ASSERT_EQ(status_of(far.receive(1s)), 100);
        ASSERT_TRUE(ev.wait("incoming 0"));
    }
    // The ACK of a final refusal of the INVITE, so that it is not sent again.
    void acknowledge(const std::string& refusal) {
        far.send("ACK sip:u@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\nVia: " + header(invite, "Via") +
                     "\r\nFrom: " + header(invite, "From") + "\r\nTo: " + header(refusal, "To") +
                     "\r\nCall-ID: " + header(invite, "Call-ID") + "\r\nCSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n",
                 port);
    }
    std::string invite;
};

std::string status_line(const std::string& msg) { return msg.substr(0, msg.find("\r\n")); }

TEST_F(CallAnswers, TheCallKeepsTheCodeAndThePhraseSent) {
    enum class how { answer, hangup };
    struct row {
        const char* what;
        how by;
        unsigned code;
        const char* reason;  // given by the program, null: the stack's phrase
        sipua::inv_state state;
        const char* phrase;  // on the wire and in call_info
    };
    const row rows[] = {
        {"ringing with a code oSIP2 has no phrase for", how::answer, 188, nullptr, sipua::INV_STATE_EARLY, "Unknown"},
        {"refused with a code oSIP2 has no phrase for", how::answer, 499, nullptr, sipua::INV_STATE_DISCONNECTED,
         "Unknown"},
        {"hung up with a code oSIP2 has no phrase for", how::hangup, 699, nullptr, sipua::INV_STATE_DISCONNECTED,
         "Unknown"},
        {"refused with a standard code", how::answer, 480, nullptr, sipua::INV_STATE_DISCONNECTED,
         "Temporarily Unavailable"},
        {"refused with the program's own Japanese phrase", how::answer, 486, "ただいま通話中です",
         sipua::INV_STATE_DISCONNECTED, "ただいま通話中です"},
        {"hung up with the program's own Chinese phrase", how::hangup, 603, "对方拒绝接听",
         sipua::INV_STATE_DISCONNECTED, "对方拒绝接听"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ev.clear();
        ring();
        const sipua::status_t st =
            r.by == how::answer ? sipua::call_answer(0, r.code, r.reason) : sipua::call_hangup(0, r.code, r.reason);
        ASSERT_EQ(st, sipua::SUCCESS);
        const std::string sent = far.receive(1s);
        EXPECT_EQ(status_line(sent), "SIP/2.0 " + std::to_string(r.code) + " " + r.phrase);
        EXPECT_TRUE(ev.wait("state 0 " + std::to_string(r.state) + " " + std::to_string(r.code) + " " + r.phrase, 0ms));
        std::string refusal = sent;
        if (r.state != sipua::INV_STATE_DISCONNECTED) {
            ASSERT_EQ(sipua::call_hangup(0, 0), sipua::SUCCESS);
            refusal = far.receive(1s);
            EXPECT_EQ(status_of(refusal), 603);
        }
        acknowledge(refusal);
        EXPECT_FALSE(sipua::call_is_active(0));
    }
}

}  // namespace
