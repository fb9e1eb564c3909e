#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace e2e {
namespace {

std::string content_type(const std::string& path) {
    if (path.ends_with(".html"))
        return "text/html; charset=utf-8";
    if (path.ends_with(".js"))
        return "text/javascript";
    return "application/octet-stream";
}

// Loops because send() may take only part of the data. An error ends it silently; MSG_NOSIGNAL
// makes a closed connection such an error instead of a SIGPIPE that would end the test binary.
void send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

LoopbackServer::LoopbackServer(std::string root) : root_(std::move(root)) {
    listen_on(0);
}

LoopbackServer::LoopbackServer(std::string root, int port) : root_(std::move(root)) {
    listen_on(port);
}

// Binding port 0 makes the kernel pick a free port, which getsockname reads back. Nothing reserves
// the port once the probe is closed.
int LoopbackServer::unused_port() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(probe);
        throw std::runtime_error("cannot find a free port on 127.0.0.1");
    }
    close(probe);
    return ntohs(address.sin_port);
}

void LoopbackServer::redirect(const std::string& path, const std::string& location) {
    std::lock_guard guard(lock_);
    redirects_.emplace_back(path, location);
}

void LoopbackServer::hold(const std::string& path) {
    std::lock_guard guard(lock_);
    held_paths_.push_back(path);
}

void LoopbackServer::listen_on(int port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    // Lets a chosen port be bound again while old connections on it are still in TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses listener_ as soon as it runs.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    // Joined before any socket is closed, since the thread polls listener_ and appends to
    // held_clients_ until it ends.
    thread_.join();
    for (const int client : held_clients_)
        close(client);
    close(listener_);
}

std::string LoopbackServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::serve() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        // The 100 ms limit brings the loop back to stopping_ when nobody connects, so the
        // destructor's join can finish.
        if (poll(&ready, 1, 100) <= 0)
            continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (handle(client))
            close(client);
        else
            held_clients_.push_back(client);
    }
}

bool LoopbackServer::handle(int client) {
    std::string request;
    char buffer[8192];
    std::size_t header_end = std::string::npos;
    std::size_t body_length = 0;
    while (true) {
        pollfd ready{client, POLLIN, 0};
        // A client silent for 2 s is dropped, as it keeps the only serving thread busy.
        if (poll(&ready, 1, 2000) <= 0)
            return true;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
        request.append(buffer, static_cast<std::size_t>(n));
        if (header_end == std::string::npos &&
            (header_end = request.find("\r\n\r\n")) != std::string::npos) {
            const auto at = request.find("Content-Length:");
            const auto lower = request.find("content-length:");
            const auto field = at != std::string::npos ? at : lower;
            // A match past header_end would be body text. The 15 skips the name and its colon, and
            // stoul skips the space: "Content-Length: 12" gives 12.
            if (field != std::string::npos && field < header_end)
                body_length = std::stoul(request.substr(field + 15));
        }
        // With the blank line found at offset 100 and a body of 12, reading goes on until 116
        // bytes are in.
        if (header_end != std::string::npos && request.size() >= header_end + 4 + body_length)
            break;
    }

    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    const std::string method = request.substr(0, first_space);
    std::string target = request.substr(first_space + 1, second_space - first_space - 1);
    const std::string path = target.substr(0, target.find('?'));
    std::string location;
    {
        std::lock_guard guard(lock_);
        // Recorded before the hold is looked up, so held paths appear in requested() too. A hold
        // wins over a redirect of the same path.
        requested_.push_back(path);
        if (std::find(held_paths_.begin(), held_paths_.end(), path) != held_paths_.end())
            return false;
        // There is no break, so the latest redirect set for a path wins.
        for (const auto& [from, to] : redirects_) {
            if (from == path)
                location = to;
        }
    }
    if (!location.empty()) {
        send_all(
            client,
            "HTTP/1.1 302 Found\r\nLocation: " + location +
                "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
        return true;
    }

    if (method == "POST" && path == "/report") {
        // With exceptions off, malformed JSON becomes a discarded value; it is stored, but
        // wait_report passes over it as it is not an object.
        auto report =
            nlohmann::json::parse(request.substr(header_end + 4, body_length), nullptr, false);
        {
            std::lock_guard guard(lock_);
            reports_.push_back(std::move(report));
        }
        arrived_.notify_all();
        send_all(client,
                 "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\nConnection: "
                 "close\r\n\r\n");
        return true;
    }

    std::ifstream file(root_ + path, std::ios::binary);
    if (path.find("..") != std::string::npos || !file) {
        send_all(client,
                 "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return true;
    }
    const std::string body{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    send_all(client, "HTTP/1.1 200 OK\r\nContent-Type: " + content_type(path) +
                         "\r\nCache-Control: no-store\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    return true;
}

// The predicate itself takes the report. It runs once before any waiting, so a report that came
// earlier is returned at once. Reports with other keys stay: with "ready", "click", "ready"
// stored, asking for "click" leaves both "ready" ones in order. A timeout gives an empty result.
std::optional<nlohmann::json> LoopbackServer::wait_report(const std::string& key,
                                                          std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    std::optional<nlohmann::json> found;
    arrived_.wait_for(guard, timeout, [&] {
        for (auto it = reports_.begin(); it != reports_.end(); ++it) {
            if (it->is_object() && it->value("key", "") == key) {
                found = std::move(*it);
                reports_.erase(it);
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<std::string> LoopbackServer::requested() {
    std::lock_guard guard(lock_);
    return requested_;
}

}  // namespace e2e
