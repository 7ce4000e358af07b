#pragma once
// A file descriptor closed when the object goes away, or one lent by an
// owner that keeps it open for longer (a held folder, see held_folder.h),
// which is never closed here.
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace plat::detail {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    // `fd` stays its owner's: this object only uses it.
    static UniqueFd borrowed(int fd) {
        UniqueFd lent(fd);
        lent.m_owned = false;
        return lent;
    }
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept
        : m_fd(std::exchange(o.m_fd, -1)), m_owned(std::exchange(o.m_owned, true)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            m_fd = std::exchange(o.m_fd, -1);
            m_owned = std::exchange(o.m_owned, true);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // The descriptor, now the caller's to close: a lent one is duplicated,
    // as its owner still closes the original.
    int release() {
        const int fd = std::exchange(m_fd, -1);
        const bool owned = std::exchange(m_owned, true);
        return owned || fd < 0 ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    void reset(int fd = -1) {
        if (m_fd >= 0 && m_owned) ::close(m_fd);
        m_fd = fd;
        m_owned = true;
    }

  private:
    int m_fd{-1};
    bool m_owned{true};
};

} // namespace plat::detail
