// A second loopback server that answers with downloads (`Content-Disposition: attachment`), each
// connection on its own thread, so one download can be held half-sent while others go on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class DownloadServer {
public:
    struct Answer {
        std::string disposition;  // the whole Content-Disposition value
        std::string body;
        // Sends the headers and the first half of the body, then waits for release(); with
        // `break_off`, the connection closes there instead, short of the announced length.
        bool hold = false;
        bool break_off = false;
    };

    DownloadServer();
    ~DownloadServer();
    DownloadServer(const DownloadServer&) = delete;
    DownloadServer& operator=(const DownloadServer&) = delete;

    [[nodiscard]] std::string origin() const;  // "http://127.0.0.1:<port>"
    void add(const std::string& path, Answer answer);
    // Lets a held answer send the rest of its body.
    void release(const std::string& path);
    // Waits until the first half of `path`'s held answer has been sent.
    bool wait_held(const std::string& path, std::chrono::milliseconds timeout);
    [[nodiscard]] int requests(const std::string& path);
    // Held answers whose client closed the connection before release (a refused or cancelled
    // download), waiting until there are at least `count`.
    bool wait_abandoned(int count, std::chrono::milliseconds timeout);

private:
    void serve();
    void handle(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> clients_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, bool> released_;
    std::map<std::string, bool> held_;
    std::map<std::string, int> requests_;
    int abandoned_ = 0;
};

}  // namespace e2e
