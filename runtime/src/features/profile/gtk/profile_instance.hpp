// One running instance per profile. WebKitGTK gives every process its own network/storage
// process, and two of them on one profile overwrite each other's localStorage. So the first start
// holds the profile (an exclusive lock on a file in it) and listens on a Unix-domain socket in
// the user's runtime folder; a later start asks it for a window there and ends.
//
// The runtime folder is shared by every session of the user (a desktop, a remote desktop, ssh -X),
// so the request names the display the start runs on. The holder opens the window only on its own
// display: GTK ends the whole process when any display it has open goes away, so a window on
// another session's display would take every window of this one down with it when that session
// ends. A start on another display is refused, and says so on its own display.
//
// The socket's address always fits: a file in the runtime folder when its path is short enough
// and the folder is the user's own, otherwise a name in the abstract namespace (no file, gone with
// the process). Either way only the same user is answered, and only the same user's answer is
// believed (SO_PEERCRED on both ends).
//
// What a local peer can cost: a request is read up to a few hundred bytes within one second; a
// handful of peers are served at once, the rest are closed. A crashed instance leaves no lock (the
// kernel drops it with the process) and its socket file is replaced by the next holder.
//
// Seen with WebKitGTK 2.50.6 (Debian 12: libwebkit2gtk-4.1-0 2.50.6-1~deb12u2). The lock can go
// once two processes' engines share one profile without losing each other's localStorage; the
// Orders/TwoStarts cases show whether that holds.
#pragma once

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/handles.hpp"
#include "runtime/result.hpp"

namespace runtime::gtk {

class ProfileInstance {
public:
    enum class Role {
        Holder,         // this process holds the profile
        HandedOver,     // the holder opened the window
        OtherDisplay,   // the holder runs on another display and refused
        NotResponding,  // the holder did not answer in time (stopped, hung, or still ending)
    };

    // `profile` is the profile folder, `socket_folder` a folder only the user can reach in which
    // the socket is made; `activate` runs on the loop's thread when a later start asks for a
    // window.
    ProfileInstance(std::string profile, std::string socket_folder, std::function<void()> activate);
    ~ProfileInstance();
    ProfileInstance(const ProfileInstance&) = delete;
    ProfileInstance& operator=(const ProfileInstance&) = delete;

    // Holds the profile, or has the instance that holds it open a window. Keeps trying (the holder
    // may be starting or ending) until `limit`, then reports that it does not answer; may be
    // called again to keep waiting.
    Result<Role> claim(std::chrono::milliseconds limit);

    // The instance is ending: later starts wait for the lock instead of being answered.
    void stop_listening();

private:
    struct Peer;
    enum class Answer { Opened, Elsewhere, None };
    // Where the socket is, for the holder (which makes the folder) or a later start (which only
    // looks); returns the address's length.
    socklen_t socket_address(sockaddr_un& address, bool holder) const;
    Status listen();
    [[nodiscard]] Answer ask(std::chrono::steady_clock::time_point deadline) const;
    static gboolean on_incoming(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_peer_readable(gint fd, GIOCondition condition, gpointer peer);
    static gboolean on_peer_timeout(gpointer peer);
    void drop(Peer* peer);

    std::string profile_;
    std::string socket_folder_;
    std::string socket_path_;
    bool socket_file_ = false;  // listening on a file (else on an abstract name)
    std::string display_;       // the display this process runs on
    std::string session_;       // its login session, where known
    std::function<void()> activate_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    SourceId listen_source_;
    std::vector<std::unique_ptr<Peer>> peers_;
};

}  // namespace runtime::gtk
