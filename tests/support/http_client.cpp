#include "http_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "message_text.h"
#include "sockets.h"

namespace bxp_test {

std::string http_exchange(int port, const std::string& request, std::chrono::milliseconds wait,
                          const std::string& host) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = socket_address(host, static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return {};
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return raw;
}

http_reply http_request(int port, const std::string& method, const std::string& target, const std::string& body,
                        const std::string& content_type, const std::string& host) {
    std::string req =
        method + " " + target + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\nConnection: close\r\n";
    if (!content_type.empty()) req += "Content-Type: " + content_type + "\r\n";
    if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    const std::string raw = http_exchange(port, req, std::chrono::milliseconds(5000), host);
    http_reply r;
    const size_t end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return r;
    r.status = std::atoi(raw.c_str() + 9);
    const std::string head = raw.substr(0, end);
    r.body = raw.substr(end + 4);
    r.content_type = header(head, "Content-Type");
    const std::string len = header(head, "Content-Length");
    if (!len.empty()) r.body = r.body.substr(0, std::stoul(len));
    return r;
}

http_reply http_post_form(int port, const std::string& path, const std::string& form_body) {
    return http_request(port, "POST", path, form_body, "application/x-www-form-urlencoded");
}

}  // namespace bxp_test
