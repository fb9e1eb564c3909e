// A small HTTP server on 127.0.0.1 standing in for the hosted application: it serves the files
// of one folder and collects the reports that test pages POST to /report.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class LoopbackServer {
public:
    explicit LoopbackServer(std::string root);
    // Listens on a port chosen beforehand (see `unused_port`), so a program can be pointed at the
    // server before it runs.
    LoopbackServer(std::string root, int port);
    // A port on 127.0.0.1 that nothing listens on now.
    static int unused_port();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] std::string origin() const;  // "http://127.0.0.1:<port>"
    // The next report whose "key" member equals `key`, waiting up to `timeout`. Reports are taken
    // in the order they arrived.
    std::optional<nlohmann::json> wait_report(const std::string& key,
                                              std::chrono::milliseconds timeout);
    // Paths requested so far (without the query).
    std::vector<std::string> requested();
    // From now on, requests for `path` are answered with a 302 to `location`.
    void redirect(const std::string& path, const std::string& location);
    // From now on, requests for `path` are taken and never answered while the server runs: a
    // navigation there stays under way.
    void hold(const std::string& path);

private:
    void serve();
    // False when the client is held open.
    bool handle(int client);
    void listen_on(int port);

    std::string root_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<nlohmann::json> reports_;
    std::vector<std::string> requested_;
    std::vector<std::pair<std::string, std::string>> redirects_;
    std::vector<std::string> held_paths_;
    std::vector<int> held_clients_;  // touched by the serving thread only
};

}  // namespace e2e
