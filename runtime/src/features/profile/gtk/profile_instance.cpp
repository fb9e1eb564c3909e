#include "features/profile/gtk/profile_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "runtime/base_folders.hpp"

namespace runtime::gtk {
namespace {

constexpr std::size_t kMostPeersAtOnce = 4;
constexpr guint kPeerTimeoutMs = 1000;
constexpr int kAskTimeoutMs = 2000;

// The socket folder must be the user's own and closed to everyone else; it is made if missing.
bool private_folder(const std::string& folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return false;
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

bool socket_address(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

}  // namespace

struct ProfileInstance::Peer {
    ProfileInstance* owner;
    int fd;
    SourceId read_source;
    SourceId timeout_source;
    std::string received;
};

ProfileInstance::ProfileInstance(std::string profile, std::string socket_folder,
                                 std::function<void()> activate)
    : profile_(std::move(profile)),
      socket_folder_(std::move(socket_folder)),
      activate_(std::move(activate)) {
    socket_path_ = socket_folder_ + "/" + instance_socket_name(profile_);
}

ProfileInstance::~ProfileInstance() {
    stop_listening();
    if (lock_fd_ >= 0)
        close(lock_fd_);  // the lock goes with the descriptor
}

Result<ProfileInstance::Role> ProfileInstance::claim(std::chrono::milliseconds limit) {
    if (g_mkdir_with_parents(profile_.c_str(), 0700) != 0) {
        return Error{"cannot create the profile folder " + profile_ + ": " + std::strerror(errno),
                     errno};
    }
    const std::string lock_path = profile_ + "/instance.lock";
    lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0)
        return Error{"cannot open " + lock_path + ": " + std::strerror(errno), errno};

    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
            // Without a socket later starts cannot reach this instance, but this one still runs.
            (void)listen();
            return Role::Holder;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // The filesystem takes no locks (NFS without a lock daemon, some network or FUSE
            // folders). The lock is this program's own guard: a holder that answers still gets
            // the window; otherwise this start runs on its own, and says so.
            const int error = errno;
            if (ask())
                return Role::HandedOver;
            g_printerr(
                "warning: cannot lock %s (%s): running without the one-instance guard, "
                "so a second start on this profile would not be noticed\n",
                lock_path.c_str(), std::strerror(error));
            (void)listen();
            return Role::Holder;
        }
        if (ask())
            return Role::HandedOver;
        // The holder is starting (no socket yet) or ending (socket gone, lock still held).
        if (std::chrono::steady_clock::now() >= deadline) {
            return Error{"another instance holds the profile " + profile_ + " and does not answer"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

Status ProfileInstance::listen() {
    sockaddr_un address{};
    if (!private_folder(socket_folder_) || !socket_address(socket_path_, address)) {
        return Error{"no private folder for the instance socket " + socket_path_};
    }
    // This process holds the lock, so a socket file here is a crashed holder's leftover.
    unlink(socket_path_.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0)
        return Error{"socket failed", errno};
    if (bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
        const int error = errno;
        close(listen_fd_);
        listen_fd_ = -1;
        return Error{"cannot listen on " + socket_path_ + ": " + std::strerror(error), error};
    }
    chmod(socket_path_.c_str(), 0600);
    listen_source_ = SourceId(g_unix_fd_add(listen_fd_, G_IO_IN, on_incoming, this));
    return ok_status();
}

bool ProfileInstance::ask() const {
    sockaddr_un address{};
    if (!socket_address(socket_path_, address))
        return false;
    struct stat folder {};
    if (lstat(socket_folder_.c_str(), &folder) != 0 || folder.st_uid != getuid() ||
        (folder.st_mode & 077) != 0) {
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const timeval timeout{kAskTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    bool answered = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        same_user(fd) &&
        send(fd, kActivateRequest.data(), kActivateRequest.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(kActivateRequest.size())) {
        char answer[8] = {};
        std::size_t got = 0;
        while (got < kActivatedAnswer.size()) {
            const ssize_t n = recv(fd, answer + got, kActivatedAnswer.size() - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        answered = std::string_view(answer, got) == kActivatedAnswer;
    }
    close(fd);
    return answered;
}

void ProfileInstance::stop_listening() {
    listen_source_.reset();
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(socket_path_.c_str());
    }
    listen_fd_ = -1;
    while (!peers_.empty())
        drop(peers_.back().get());
}

gboolean ProfileInstance::on_incoming(gint fd, GIOCondition /*condition*/, gpointer data) {
    auto* self = static_cast<ProfileInstance*>(data);
    for (;;) {
        const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0)
            break;
        if (!same_user(peer) || self->peers_.size() >= kMostPeersAtOnce) {
            close(peer);
            continue;
        }
        auto& added =
            self->peers_.emplace_back(std::make_unique<Peer>(Peer{self, peer, {}, {}, {}}));
        added->read_source =
            SourceId(g_unix_fd_add(peer, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                   on_peer_readable, added.get()));
        added->timeout_source =
            SourceId(g_timeout_add(kPeerTimeoutMs, on_peer_timeout, added.get()));
    }
    return G_SOURCE_CONTINUE;
}

gboolean ProfileInstance::on_peer_readable(gint fd, GIOCondition /*condition*/, gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    ProfileInstance* self = peer->owner;
    char buffer[kActivateRequestLimit];
    const std::size_t room = kActivateRequestLimit - peer->received.size();
    const ssize_t n = recv(fd, buffer, room, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return G_SOURCE_CONTINUE;
    if (n > 0)
        peer->received.append(buffer, static_cast<std::size_t>(n));
    const ActivateRequest judged = read_activate_request(peer->received);
    if (judged == ActivateRequest::Incomplete && n > 0)
        return G_SOURCE_CONTINUE;
    const bool activate = judged == ActivateRequest::Activate;
    if (activate)
        (void)send(fd, kActivatedAnswer.data(), kActivatedAnswer.size(),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
    peer->read_source.ended();  // removed by returning G_SOURCE_REMOVE
    self->drop(peer);
    if (activate)
        self->activate_();
    return G_SOURCE_REMOVE;
}

gboolean ProfileInstance::on_peer_timeout(gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    peer->timeout_source.ended();
    peer->owner->drop(peer);
    return G_SOURCE_REMOVE;
}

void ProfileInstance::drop(Peer* peer) {
    peer->read_source.reset();
    peer->timeout_source.reset();
    close(peer->fd);
    std::erase_if(peers_, [peer](const auto& held) { return held.get() == peer; });
}

}  // namespace runtime::gtk
