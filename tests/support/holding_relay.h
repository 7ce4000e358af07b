#pragma once
// A relay on loopback in front of a server, for transfers that go silent. It
// forwards every connection to the server; once the server has sent `after`
// bytes on a connection, the relay holds the server's further bytes back for
// `silence_ms`, once, and then passes them on. It notes when each hold began
// and whether the client gave up during it.
//
// In FTP mode the control connection is not held, and the addresses of data
// connections in it (the server's passive-mode replies 227 and 229, the
// client's PORT and EPRT) are rewritten so that every data connection comes
// through a relay of its own: the data connections are the ones held. HTTPS
// passes as it is: the relay only sees bytes. An FTP relay can also lie in
// the server's place, replacing its reply to a command.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kltest {

class HoldingRelay {
  public:
    using Clock = std::chrono::steady_clock;
    struct Hold {
        Clock::time_point began;
        // When the client closed the connection while it was held; none when
        // the client waited out the silence.
        std::optional<Clock::time_point> client_gone;
    };

    HoldingRelay(uint16_t server_port, size_t after, int silence_ms, bool ftp = false);
    ~HoldingRelay();
    HoldingRelay(const HoldingRelay&) = delete;
    HoldingRelay& operator=(const HoldingRelay&) = delete;

    uint16_t port() const { return m_port; }
    // Every hold so far, in the order they began.
    std::vector<Hold> holds() const;
    // FTP mode: the server's reply to each following command of this verb
    // ("SIZE") is replaced by `reply` ("213 9223372036854775808"); an empty
    // reply passes the server's on again.
    void ReplaceReply(std::string verb, std::string reply);

  private:
    enum class Kind {
        Plain,       // every connection is held once
        Control,     // FTP control connections: never held, data addresses rewritten
        PassiveData, // one FTP data connection the client makes
        ActiveData,  // one FTP data connection the server makes
    };
    // Accepts connections on `listen_fd` (one only for data) and relays each
    // to `target_port`.
    void Accept(int listen_fd, uint16_t target_port, Kind kind);
    void Pump(int client, int server, bool control);
    // A listener of its own for one FTP data connection to `target_port`;
    // returns its port.
    uint16_t RelayData(uint16_t target_port, Kind kind);
    // One control line, with a data address in it replaced by the relay's.
    std::string Rewrite(const std::string& line, bool from_server);
    // Passes the whole lines of a control connection on to `to`; keeps the
    // rest in `partial`.
    bool PassLines(std::string& partial, const char* data, size_t size, int to, bool from_server);
    void Spawn(std::function<void()> work);

    size_t m_after;
    int m_silence_ms;
    bool m_ftp;
    int m_listen_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Hold> m_holds;
    std::string m_replaced_verb, m_replacement;
    bool m_reply_due = false; // the next reply is the replaced command's
    std::vector<int> m_listeners; // data listeners, closed at the end
    std::vector<std::thread> m_threads;
};

} // namespace kltest
