#pragma once
// One running instance per name. The first instance holds an flock on a lock
// file and listens on a socket beside it; a later instance fails to take the
// lock, sends its message over the socket (so the first can raise its window)
// and is told to end.
//
// Both live in a folder of the account's own that nobody else may enter
// (0700, the lock file 0600): another account can neither hold the lock nor
// take the socket's place, so it can never make a run refuse.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/types.h"

namespace plat {

class SingleInstance {
  public:
    using MessageHandler = std::function<void(const std::string& message)>;

    // The lock file is "<folder>/<name>.lock", the socket "<folder>/<name>.socket";
    // the folder is created when missing. Nothing is taken until acquire().
    SingleInstance(std::string folder, std::string name);
    ~SingleInstance(); // stops listening and gives the lock up
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock. True: this is the first instance; from now on every
    // message from a later instance is handed to `handler` on a listener
    // thread of this object. False: another instance holds it (`err` is
    // SharingViolation), or the folder or the lock cannot be had (its error,
    // and refusal() says why: AccessDenied for a folder that is a link or
    // another account's, which is never used).
    bool acquire(MessageHandler handler, SysError* err = nullptr);
    // Why the last acquire() failed for another reason than a running
    // instance: a line naming the folder ("" when it did not).
    const std::string& refusal() const { return m_refusal; }
    bool is_first() const { return m_lock_fd >= 0; }

    // Sent by a later instance: delivers `message` to the first instance.
    // Retries for up to `timeout_ms` while the first is still starting.
    // False when no instance listens.
    bool send_to_first(const std::string& message, int32_t timeout_ms = 2000);

  private:
    bool open_folder(bool create);
    void listen_loop();

    std::string m_folder;
    std::string m_name;
    std::string m_refusal;
    int m_dir_fd{-1};
    int m_lock_fd{-1};
    int m_listen_fd{-1};
    int m_stop_fd{-1};
    std::thread m_listener;
    MessageHandler m_handler;
};

} // namespace plat
