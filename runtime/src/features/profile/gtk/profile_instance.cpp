/*
 * Settles which process holds a profile by trying a file lock and, while another process has it,
 * asking that process over a Unix socket to open a window. The asking side blocks with timeouts
 * inside claim(); the holding side answers from main loop callbacks, so it answers only while its
 * loop runs. Each accepted connection becomes a Peer in peers_, fed by a read source and a timeout
 * source until drop() ends it. The socket is to be given up before the lock, which is why the
 * destructor calls stop_listening() first.
 */
#include "features/profile/gtk/profile_instance.hpp"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>

#include "runtime/base_folders.hpp"

namespace runtime::gtk {
namespace {

constexpr std::size_t kMostPeersAtOnce = 4;
constexpr guint kPeerTimeoutMs = 1000;
// Lower bound for one ask. It also keeps the socket timeout above zero, since a zero SO_RCVTIMEO
// or SO_SNDTIMEO means waiting without limit.
constexpr auto kShortestAsk = std::chrono::milliseconds(200);

// The socket folder must be the user's own and closed to everyone else; it is made if missing.
bool private_folder(const std::string& folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return false;
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test even when it points to a suitable folder.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    // An existing folder keeps its old mode through g_mkdir_with_parents, so it is tightened here:
    // 0755 & 077 is 055, not zero, and the folder becomes 0700.
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

// The look-only counterpart of private_folder() for a later start: it creates and changes nothing,
// and a missing folder counts as not private.
bool folder_is_private(const std::string& folder) {
    struct stat info {};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

// Splits whole seconds from the rest, as timeval needs microseconds below one million: 1250 ms
// becomes 1 s and 250000 us.
timeval as_timeval(std::chrono::milliseconds span) {
    return timeval{static_cast<time_t>(span.count() / 1000),
                   static_cast<suseconds_t>((span.count() % 1000) * 1000)};
}

// The kernel supplies these credentials, so the other end cannot choose them in what it sends. A
// failed lookup counts as another user.
bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

}  // namespace

// One accepted connection. The GLib sources hold its raw address, so it lives in a unique_ptr: the
// vector may move its elements while the Peer stays put.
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
    // Built from the members because the parameters have already been moved from.
    socket_path_ = socket_folder_ + "/" + instance_socket_name(profile_);
    if (GdkDisplay* display = gdk_display_get_default())
        display_ = gdk_display_get_name(display);
    if (const char* session = g_getenv("XDG_SESSION_ID"))
        session_ = session;
}

ProfileInstance::~ProfileInstance() {
    // The socket file is removed while the lock is still held. The other way round, a new holder
    // could bind its own socket in between and have it unlinked here.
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
    // Opened once and kept for repeated calls. O_CLOEXEC matters because a flock belongs to the
    // open file description: a started program that inherited it would keep the profile locked
    // after this process ends.
    if (lock_fd_ < 0)
        lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0)
        return Error{"cannot open " + lock_path + ": " + std::strerror(errno), errno};

    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Tried afresh on each round, so this start takes over as soon as a holder that was ending
        // has gone. LOCK_NB leaves the waiting to this loop, which also has to ask the holder.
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
            // Asked once, not in the loop: without a working lock, no later round could show that
            // a holder has gone.
            const Answer answer = ask(deadline);
            if (answer == Answer::Opened)
                return Role::HandedOver;
            if (answer == Answer::Elsewhere)
                return Role::OtherDisplay;
            g_printerr(
                "warning: cannot lock %s (%s): running without the one-instance guard, "
                "so a second start on this profile would not be noticed\n",
                lock_path.c_str(), std::strerror(error));
            (void)listen();
            return Role::Holder;
        }
        switch (ask(deadline)) {
            case Answer::Opened:
                return Role::HandedOver;
            case Answer::Elsewhere:
                return Role::OtherDisplay;
            case Answer::None:
                break;
        }
        // The holder is starting (no socket yet), ending (socket gone, lock still held), or
        // does not answer.
        if (std::chrono::steady_clock::now() >= deadline)
            return Role::NotResponding;
        // A missing socket makes ask() return at once, so the pause keeps the loop from spinning.
        // The deadline is tested after the lock and the ask, so even a limit of zero gets one try
        // at both.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Holder and later start must arrive at the same address from the same folder and profile.
socklen_t ProfileInstance::socket_address(sockaddr_un& address, bool holder) const {
    address = {};
    address.sun_family = AF_UNIX;
    const bool usable_folder =
        holder ? private_folder(socket_folder_) : folder_is_private(socket_folder_);
    // Strictly less, to leave room for the closing NUL: with the 108 bytes Linux gives sun_path, a
    // path of 107 characters fits and one of 108 goes to the abstract name.
    if (usable_folder && socket_path_.size() < sizeof(address.sun_path)) {
        std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
        return sizeof(address);
    }
    // A leading NUL puts the name in the abstract namespace; the user id keeps users apart (a
    // name another user took first is refused by the peer check, not believed).
    const std::string name = std::to_string(getuid()) + "/" + instance_socket_name(profile_);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // Every byte within the length counts as part of an abstract name, so the length stops at the
    // last character. On Linux, where sun_path starts at offset 2, a 20-character name gives 2 + 1
    // + 20 = 23.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

Status ProfileInstance::listen() {
    sockaddr_un address{};
    const socklen_t length = socket_address(address, true);
    // A file path begins with a character, an abstract name with NUL, so the first byte tells
    // which kind was chosen. stop_listening() relies on this to know whether there is a file to
    // remove.
    socket_file_ = address.sun_path[0] != '\0';
    // This process holds the lock, so a socket file here is a crashed holder's leftover.
    if (socket_file_)
        unlink(socket_path_.c_str());
    // Must be non-blocking: on_incoming() accepts until the call fails, and would otherwise hang
    // the main loop once the queue is empty.
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0)
        return Error{"socket failed", errno};
    if (bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
        // Saved first, as close() may overwrite errno.
        const int error = errno;
        close(listen_fd_);
        listen_fd_ = -1;
        return Error{"cannot listen for later starts: " + std::string(std::strerror(error)), error};
    }
    if (socket_file_)
        chmod(socket_path_.c_str(), 0600);
    listen_source_ = SourceId(g_unix_fd_add(listen_fd_, G_IO_IN, on_incoming, this));
    return ok_status();
}

ProfileInstance::Answer ProfileInstance::ask(std::chrono::steady_clock::time_point deadline) const {
    sockaddr_un address{};
    const socklen_t length = socket_address(address, false);
    // Blocking, unlike the holder's sockets, because claim() waits in place; the two timeouts
    // below bound the waits, on Linux the one in connect() too.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Answer::None;
    const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now()),
                               kShortestAsk);
    const timeval timeout = as_timeval(left);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    const std::string request = write_activate_request({display_, session_});
    Answer answer = Answer::None;
    // The order matters: the peer's user is checked before the request goes out, so display and
    // session names reach only the same user's process.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && same_user(fd) &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char received[16] = {};
        std::size_t got = 0;
        // A stream may deliver the answer in pieces, so reading goes on until a newline, a full
        // buffer, the end of the stream or a timeout. The newline stays in the text compared
        // below.
        while (got < sizeof(received) && (got == 0 || received[got - 1] != '\n')) {
            const ssize_t n = recv(fd, received + got, sizeof(received) - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // Only an exact match counts. A cut-off or unknown answer stays None, which claim() treats
        // like silence.
        const std::string_view text(received, got);
        if (text == kActivatedAnswer)
            answer = Answer::Opened;
        else if (text == kOtherDisplayAnswer)
            answer = Answer::Elsewhere;
    }
    close(fd);
    return answer;
}

void ProfileInstance::stop_listening() {
    // The source goes before its descriptor is closed, or the loop could poll a number that is
    // closed or already reused. The lock is left alone, and a second call finds nothing to do.
    listen_source_.reset();
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        if (socket_file_)
            unlink(socket_path_.c_str());
    }
    listen_fd_ = -1;
    // drop() erases the peer from peers_, so the loop takes the last one until none is left.
    while (!peers_.empty())
        drop(peers_.back().get());
}

gboolean ProfileInstance::on_incoming(gint fd, GIOCondition /*condition*/, gpointer data) {
    auto* self = static_cast<ProfileInstance*>(data);
    for (;;) {
        const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0)
            break;
        // A fifth peer is closed without an answer. A later start reads that as None and asks
        // again until its limit.
        if (!same_user(peer) || self->peers_.size() >= kMostPeersAtOnce) {
            close(peer);
            continue;
        }
        auto& added =
            self->peers_.emplace_back(std::make_unique<Peer>(Peer{self, peer, {}, {}, {}}));
        // Hang-up and error also wake the callback, so a peer that leaves early is dropped without
        // waiting for its timeout.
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
    // Only what is left of the limit is read, so a peer cannot make received grow past
    // kActivateRequestLimit.
    const std::size_t room = kActivateRequestLimit - peer->received.size();
    const ssize_t n = recv(fd, buffer, room, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return G_SOURCE_CONTINUE;
    if (n > 0)
        peer->received.append(buffer, static_cast<std::size_t>(n));
    const ReadActivateRequest judged = read_activate_request(peer->received);
    // Waits for more only if this read brought bytes. At the end of the stream or on an error, an
    // incomplete request is dropped unanswered, as is one judged neither complete nor incomplete.
    if (judged.state == RequestState::Incomplete && n > 0)
        return G_SOURCE_CONTINUE;
    bool activate = false;
    if (judged.state == RequestState::Complete) {
        const bool here = same_display(judged.request.display, self->display_);
        const std::string_view answer = here ? kActivatedAnswer : kOtherDisplayAnswer;
        // A start that gave up waiting has closed its end: its request is still readable, but
        // nobody would learn of the window, and a start that keeps waiting asks again.
        const bool delivered =
            send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
            static_cast<ssize_t>(answer.size());
        activate = here && delivered;
    }
    peer->read_source.ended();  // removed by returning G_SOURCE_REMOVE
    // Frees the peer, so from here on only self and local values may be used. The callback runs
    // last, when the connection is already closed.
    self->drop(peer);
    if (activate)
        self->activate_();
    return G_SOURCE_REMOVE;
}

// Counts from the accept and is not restarted by arriving bytes, so sending slowly does not hold a
// place longer.
gboolean ProfileInstance::on_peer_timeout(gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    peer->timeout_source.ended();
    peer->owner->drop(peer);
    return G_SOURCE_REMOVE;
}

// Both sources carry the peer's address and must be gone before it is freed. The erase destroys
// the Peer, and the caller's pointer is invalid afterwards.
void ProfileInstance::drop(Peer* peer) {
    peer->read_source.reset();
    peer->timeout_source.reset();
    close(peer->fd);
    std::erase_if(peers_, [peer](const auto& held) { return held.get() == peer; });
}

}  // namespace runtime::gtk
