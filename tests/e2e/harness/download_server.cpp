/*
 * Serves registered answers over HTTP on a loopback port and can stop one halfway, so that a test
 * can act in the middle of a download. One thread accepts connections and gives each a thread of
 * its own, which reads the request head, looks up the path and sends the answer. The test and
 * these threads share maps and counters guarded by lock_, and changed_ wakes whoever waits on
 * them. An answer has to be added before its path is requested, since an unknown path gets a 404
 * at once.
 */
#include "download_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace e2e {
namespace {

bool send_all(int fd, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // A send may take only part of the data, so the loop goes on from the first unsent byte.
        // MSG_NOSIGNAL turns a closed peer into an error return; a SIGPIPE would by default end
        // the whole test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

DownloadServer::DownloadServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    // The port was left at zero for bind, so the kernel picked a free one, which is read back here
    // for origin().
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

DownloadServer::~DownloadServer() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The accepting thread goes first because it appends to clients_; once it has ended, the list
    // can no longer grow during the loop.
    thread_.join();
    for (auto& client : clients_)
        client.join();
    close(listener_);
}

std::string DownloadServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void DownloadServer::add(const std::string& path, Answer answer) {
    std::lock_guard guard(lock_);
    answers_[path] = std::move(answer);
}

void DownloadServer::release(const std::string& path) {
    {
        std::lock_guard guard(lock_);
        released_[path] = true;
    }
    changed_.notify_all();
}

bool DownloadServer::wait_held(const std::string& path, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return held_[path]; });
}

bool DownloadServer::wait_abandoned(int count, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // Counts over all paths since the server started, not since this call.
    return changed_.wait_for(guard, timeout, [&] { return abandoned_ >= count; });
}

int DownloadServer::requests(const std::string& path) {
    std::lock_guard guard(lock_);
    return requests_[path];
}

void DownloadServer::serve() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        // The 100 ms limit brings the loop back to stopping_ even when nobody connects.
        if (poll(&ready, 1, 100) <= 0)
            continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        clients_.emplace_back([this, client] {
            handle(client);
            close(client);
        });
    }
}

void DownloadServer::handle(int client) {
    std::string request;
    char buffer[4096];
    // The head may arrive in several pieces; the 5 second limit applies to each piece, not to the
    // whole head.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd ready{client, POLLIN, 0};
        if (poll(&ready, 1, 5000) <= 0)
            return;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    const std::string target = request.substr(first_space + 1, second_space - first_space - 1);
    // "/a.bin?x=1" is looked up as "/a.bin"; without a question mark, find returns npos and the
    // whole target is kept.
    const std::string path = target.substr(0, target.find('?'));

    Answer answer;
    {
        std::lock_guard guard(lock_);
        ++requests_[path];
        const auto found = answers_.find(path);
        if (found == answers_.end()) {
            send_all(client,
                     "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        // Copied so that the lock is free during the slow sending and holding below.
        answer = found->second;
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: " +
        answer.disposition +
        "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(answer.body.size()) +
        "\r\nConnection: close\r\n\r\n";
    const std::string_view body = answer.body;
    if (!answer.hold && !answer.break_off) {
        send_all(client, head + answer.body);
        return;
    }
    // A body of 5 bytes goes out as 2 now and 3 after release, while Content-Length already
    // promises 5. With break_off the client therefore sees the transfer end short.
    const std::size_t half = body.size() / 2;
    if (!send_all(client, head) || !send_all(client, body.substr(0, half)))
        return;
    {
        std::lock_guard guard(lock_);
        held_[path] = true;
    }
    changed_.notify_all();
    if (answer.break_off) {
        shutdown(client, SHUT_RDWR);
        return;
    }
    while (true) {
        {
            std::unique_lock guard(lock_);
            // Waits in 50 ms slices to alternate with the check on the client. A release is never
            // reset, so later requests for the path pass straight through.
            if (changed_.wait_for(guard, std::chrono::milliseconds(50),
                                  [&] { return stopping_ || released_[path]; })) {
                if (stopping_)
                    return;
                break;
            }
        }
        // A client that goes away while the answer is held has given the download up.
        pollfd gone{client, POLLIN, 0};
        char probe = 0;
        if (poll(&gone, 1, 0) > 0 && recv(client, &probe, 1, MSG_DONTWAIT) <= 0) {
            {
                std::lock_guard guard(lock_);
                ++abandoned_;
            }
            changed_.notify_all();
            return;
        }
    }
    send_all(client, body.substr(half));
}

}  // namespace e2e
