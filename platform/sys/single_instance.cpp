#include "platform/sys/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/base/strings.h"
#include "platform/sys/errors.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"
#include "platform/sys/unique_fd.h"

namespace plat {

using detail::UniqueFd;

namespace {

constexpr size_t kMaxMessage = 64 * 1024;
constexpr char kAck[] = "OK";

// The socket's address: its name in the instance folder, reached through the
// descriptor of the folder held open, so no name on the way is looked up
// again and a folder path of any length fits.
bool socket_address(int dir_fd, const std::string& name, sockaddr_un& addr, socklen_t& len) {
    const std::string path = strprintf("/proc/self/fd/%d/%s", dir_fd, name.c_str());
    if (path.size() >= sizeof addr.sun_path) return false;
    addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// A lock file nobody else can have open: this account's, a plain file with
// no second name, open to the owner alone. One an older build left open to
// all, or linked from elsewhere, may be held by whoever opened it then.
bool trusted_lock(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
           (st.st_mode & 07777) == 0600;
}

// Puts a fresh private file in the place of an untrusted lock file. Two
// starts doing so at once are sorted out by acquire(), which keeps only the
// lock on the file that still has the name.
bool replace_lock(int dir_fd, const std::string& name) {
    const std::string fresh = name + ".new";
    ::unlinkat(dir_fd, fresh.c_str(), 0);
    UniqueFd fd(::openat(dir_fd, fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || ::fchmod(fd.get(), 0600) != 0) return false;
    return ::renameat(dir_fd, fresh.c_str(), dir_fd, name.c_str()) == 0;
}

// Waits until `fd` is ready for `events`, for at most `timeout_ms`.
bool wait_ready(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

bool send_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

SingleInstance::SingleInstance(std::string folder, std::string name)
    : m_folder(std::move(folder)), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (m_listener.joinable()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_stop_fd, &one, sizeof one);
        m_listener.join();
    }
    // The socket goes while the lock is still held: a later first instance
    // never loses its own.
    if (m_listen_fd >= 0) ::unlinkat(m_dir_fd, (m_name + ".socket").c_str(), 0);
    for (int fd : {m_listen_fd, m_stop_fd, m_lock_fd, m_dir_fd})
        if (fd >= 0) ::close(fd);
}

bool SingleInstance::open_folder(bool create) {
    if (m_dir_fd >= 0) return true;
    std::string not_made; // why the folder could not be made
    if (create) {
        const std::string parent = parent_path(m_folder);
        if (const SysError e = create_folder(parent, true); e != SysError::Success)
            not_made = parent + " cannot be made: " + sys_error_text(e);
        else if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
            not_made = m_folder + " cannot be made: " + std::strerror(errno) + ".";
    }
    UniqueFd dir(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir.valid()) {
        if (errno == ELOOP || errno == ENOTDIR)
            m_refusal = m_folder + " is a link or no folder: no instance is started from it.";
        else if (errno == ENOENT && !not_made.empty())
            m_refusal = not_made;
        else
            m_refusal = m_folder + " cannot be opened: " + std::strerror(errno) + ".";
        return false;
    }
    if (::fstat(dir.get(), &st) != 0) {
        m_refusal = m_folder + " cannot be read: " + std::strerror(errno) + ".";
        return false;
    }
    // Whoever else owns it can hold the lock or listen in the socket's
    // place: such a folder is never used.
    if (st.st_uid != ::geteuid()) {
        m_refusal = m_folder + " belongs to another account: no instance is started from it.";
        return false;
    }
    // Made open to more by an older build or by hand: closed again.
    if (create && (st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) {
        m_refusal = m_folder + " cannot be made private: " + std::strerror(errno) + ".";
        return false;
    }
    m_dir_fd = dir.release();
    return true;
}

bool SingleInstance::acquire(MessageHandler handler, SysError* err) {
    auto fail = [&](SysError e) {
        if (err) *err = e;
        return false;
    };
    auto refuse = [&](const std::string& why, int error) {
        m_refusal = join_path(m_folder, why) + ": " + std::strerror(error) + ".";
        return fail(sys_error_from_errno(error));
    };
    if (is_first()) return true;
    m_refusal.clear();
    if (!open_folder(true)) return fail(SysError::AccessDenied);

    const std::string lock_name = m_name + ".lock";
    UniqueFd lock;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 8) return refuse(lock_name, EAGAIN);
        lock.reset(::openat(m_dir_fd, lock_name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
        if (lock.valid()) {
            if (::fchmod(lock.get(), 0600) != 0) return refuse(lock_name, errno);
        } else if (errno == EEXIST) {
            lock.reset(::openat(m_dir_fd, lock_name.c_str(),
                                O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        }
        if (!lock.valid() && errno == ENOENT) continue; // gone in between
        struct stat st {};
        if (!lock.valid() || ::fstat(lock.get(), &st) != 0 || !trusted_lock(st)) {
            // A link, another account's file or one open to others.
            if (!replace_lock(m_dir_fd, lock_name)) return refuse(lock_name, errno);
            continue;
        }
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK ? fail(SysError::SharingViolation) : refuse(lock_name, errno);
        // Another start may have replaced the file meanwhile: the lock
        // counts only on the file that has the name.
        struct stat now {};
        if (::fstatat(m_dir_fd, lock_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            break;
    }

    // A socket file there is one a killed first instance left.
    const std::string socket_name = m_name + ".socket";
    ::unlinkat(m_dir_fd, socket_name.c_str(), 0);
    UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock.valid()) return refuse(socket_name, errno);
    socklen_t len = 0;
    sockaddr_un addr{};
    if (!socket_address(m_dir_fd, socket_name, addr, len)) return refuse(socket_name, ENAMETOOLONG);
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(sock.get(), 8) != 0)
        return refuse(socket_name, errno);
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
    if (!stop.valid()) return refuse(socket_name, errno);

    m_handler = std::move(handler);
    m_lock_fd = lock.release();
    m_listen_fd = sock.release();
    m_stop_fd = stop.release();
    m_listener = std::thread([this] { listen_loop(); });
    if (err) *err = SysError::Success;
    return true;
}

void SingleInstance::listen_loop() {
    for (;;) {
        pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        UniqueFd client(::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid()) continue;
        // Read the message up to the sender's end of writing; a sender that
        // stalls or sends too much is dropped so the listener never hangs.
        std::string message;
        bool complete = false;
        char buf[4096];
        while (message.size() <= kMaxMessage && wait_ready(client.get(), POLLIN, 1000)) {
            ssize_t n = ::recv(client.get(), buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                complete = n == 0;
                break;
            }
            message.append(buf, static_cast<size_t>(n));
        }
        if (!complete || message.size() > kMaxMessage) continue;
        if (m_handler) m_handler(message);
        send_all(client.get(), kAck);
    }
}

bool SingleInstance::send_to_first(const std::string& message, int32_t timeout_ms) {
    if (message.size() > kMaxMessage) return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    auto left_ms = [&] {
        return static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    socklen_t len = 0;
    sockaddr_un addr{};
    if (!open_folder(false) || !socket_address(m_dir_fd, m_name + ".socket", addr, len)) return false;
    for (;;) {
        UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!sock.valid()) return false;
        if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
            if (!send_all(sock.get(), message) || ::shutdown(sock.get(), SHUT_WR) != 0) return false;
            // The first instance answers once it has handled the message.
            char ack[sizeof kAck] = {};
            size_t got = 0;
            while (got < sizeof kAck - 1 && wait_ready(sock.get(), POLLIN, left_ms())) {
                ssize_t n = ::recv(sock.get(), ack + got, sizeof kAck - 1 - got, 0);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            return got == sizeof kAck - 1 && std::memcmp(ack, kAck, got) == 0;
        }
        // The first instance may hold the lock but not listen yet.
        if (left_ms() <= 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, left_ms())));
    }
}

} // namespace plat
