// One HTTP request over a raw TCP connection on loopback, the target sent byte for byte.
#pragma once

#include <chrono>
#include <string>

namespace bxp_test {

struct http_reply {
    int status = 0;  // 0 when no reply came
    std::string content_type;
    std::string body;
};

// Sends `request` as it stands on a new connection to `host`:`port` and returns every byte that
// came back until the far side closed, or `wait` passed without a byte ("" when it could not
// connect).
std::string http_exchange(int port, const std::string& request, std::chrono::milliseconds wait,
                          const std::string& host = "127.0.0.1");

http_reply http_request(int port, const std::string& method, const std::string& target, const std::string& body = "",
                        const std::string& content_type = "", const std::string& host = "127.0.0.1");
inline http_reply http_get(int port, const std::string& target) { return http_request(port, "GET", target); }
http_reply http_post_form(int port, const std::string& path, const std::string& form_body);

}  // namespace bxp_test
