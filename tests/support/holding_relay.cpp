/*
 * Runs the relay's threads. The constructor's listener thread accepts each client, connects to the
 * server on loopback and spawns one Pump thread per connection pair. Pump moves bytes both ways
 * through poll and, for held kinds, stops reading from the server for `m_silence_ms` once it has
 * passed `after` bytes, recording a Hold. On FTP control connections PassLines cuts the stream
 * into lines, and Rewrite swaps each data address for a new listener made by RelayData, which is
 * served by its own Accept thread. The threads share m_mutex and watch m_stop, which the
 * destructor sets before joining them.
 */
#include "support/holding_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/servers.h"

namespace kltest {

namespace {

// Every poll waits at most this long, so each loop sees m_stop within about 20 ms of the
// destructor setting it.
constexpr int kPollMs = 20;

// Sends all of `data` unless the peer goes away or the relay stops.
bool SendAll(int fd, const char* data, size_t size, const std::atomic<bool>& stop) {
    // Waiting for POLLOUT first keeps a full socket buffer from blocking send past a stop; a
    // timeout only loops back to check stop again.
    while (size > 0 && !stop) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
        // test process.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    // False both when the peer failed and when the stop cut the send short.
    return size == 0;
}

} // namespace

HoldingRelay::HoldingRelay(uint16_t server_port, size_t after, int silence_ms, bool ftp)
    : m_after(after), m_silence_ms(silence_ms), m_ftp(ftp) {
    // Without a listening descriptor no thread is started and nothing is relayed.
    m_listen_fd = listen_on_loopback(m_port);
    if (m_listen_fd >= 0)
        Spawn([this, server_port] { Accept(m_listen_fd, server_port, m_ftp ? Kind::Control : Kind::Plain); });
}

HoldingRelay::~HoldingRelay() {
    // Set before joining so that every Accept and Pump loop ends within one poll interval.
    m_stop = true;
    // Threads may still be spawning others: join until none is left.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            // Joining happens outside the lock, because exiting threads take m_mutex themselves in
            // Spawn, Rewrite and Pump.
            threads.swap(m_threads);
        }
        if (threads.empty()) break;
        for (std::thread& t : threads)
            t.join();
    }
    // Listeners are closed only after every thread is joined, so no Accept still polls a
    // descriptor that is closed.
    if (m_listen_fd >= 0) close(m_listen_fd);
    for (int fd : m_listeners)
        close(fd);
}

std::vector<HoldingRelay::Hold> HoldingRelay::holds() const {
    std::lock_guard lock(m_mutex);
    return m_holds;
}

// The thread is stored under the lock, so a destructor swap that happens at the same time cannot
// miss it.
void HoldingRelay::Spawn(std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    m_threads.emplace_back(std::move(work));
}

void HoldingRelay::Accept(int listen_fd, uint16_t target_port, Kind kind) {
    while (!m_stop) {
        pollfd p{listen_fd, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        const int accepted = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) continue;
        // A connection the server refuses is dropped at once, and the loop keeps accepting.
        const int target = connect_on_loopback(target_port);
        if (target < 0) {
            close(accepted);
            continue;
        }
        // In active mode the server is the one that connects.
        const bool from_server = kind == Kind::ActiveData;
        // For ActiveData the accepted peer is the server, and the outgoing connection goes to the
        // client's own listening port, so the roles swap.
        const int client = from_server ? target : accepted;
        const int server = from_server ? accepted : target;
        Spawn([this, client, server, kind] { Pump(client, server, kind == Kind::Control); });
        // A data listener serves one connection and its thread ends; the descriptor stays in
        // m_listeners until the destructor.
        if (kind == Kind::PassiveData || kind == Kind::ActiveData) return;
    }
}

uint16_t HoldingRelay::RelayData(uint16_t target_port, Kind kind) {
    uint16_t port = 0;
    const int fd = listen_on_loopback(port);
    if (fd < 0) return 0;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before its thread starts, so the destructor closes it whatever Accept does.
        m_listeners.push_back(fd);
    }
    Spawn([this, fd, target_port, kind] { Accept(fd, target_port, kind); });
    return port;
}

void HoldingRelay::ReplaceReply(std::string verb, std::string reply) {
    std::lock_guard lock(m_mutex);
    m_replaced_verb = std::move(verb);
    m_replacement = std::move(reply);
}

std::string HoldingRelay::Rewrite(const std::string& line, bool from_server) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_replacement.empty()) {
            // With verb SIZE, a client line "SIZE f\r\n" marks the next complete server reply as
            // the one to replace.
            if (!from_server && line.starts_with(m_replaced_verb + " ")) m_reply_due = true;
            // The reply's last line: its code and a blank.
            if (from_server && m_reply_due && line.size() > 3 && line[3] == ' ') {
                m_reply_due = false;
                return m_replacement + "\r\n";
            }
        }
    }
    // The host numbers are parsed only so the field count can be checked; the rewritten address
    // always names 127.0.0.1.
    unsigned h[4] = {}, p[2] = {};
    // Passive mode: the server names where the client connects to.
    if (from_server && line.starts_with("227 ")) {
        const size_t open = line.find('(');
        if (open == std::string::npos || std::sscanf(line.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h[0], &h[1],
                                                     &h[2], &h[3], &p[0], &p[1]) != 6)
            return line;
        // Example: "(127,0,0,1,195,80)" targets 195*256+80 = 50000; a relay listener on 40001 is
        // advertised as 156,65, since 156*256 + 65 = 40001.
        const uint16_t port = RelayData(static_cast<uint16_t>(p[0] * 256 + p[1]), Kind::PassiveData);
        return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
               std::to_string(port % 256) + ").\r\n";
    }
    if (from_server && line.starts_with("229 ")) {
        const size_t open = line.find("(|||");
        unsigned target = 0;
        // Example: "(|||50000|)" gives target 50000.
        if (open == std::string::npos || std::sscanf(line.c_str() + open, "(|||%u|)", &target) != 1)
            return line;
        const uint16_t port = RelayData(static_cast<uint16_t>(target), Kind::PassiveData);
        return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n";
    }
    // Active mode: the client names where the server connects to.
    if (!from_server && line.starts_with("PORT ")) {
        if (std::sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6)
            return line;
        const uint16_t port = RelayData(static_cast<uint16_t>(p[0] * 256 + p[1]), Kind::ActiveData);
        return "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256) + "\r\n";
    }
    if (!from_server && line.starts_with("EPRT ")) {
        // EPRT |1|127.0.0.1|port|
        const size_t last = line.find_last_of('|');
        const size_t before = last == std::string::npos ? last : line.find_last_of('|', last - 1);
        if (before == std::string::npos) return line;
        const unsigned target = static_cast<unsigned>(std::strtoul(line.c_str() + before + 1, nullptr, 10));
        const uint16_t port = RelayData(static_cast<uint16_t>(target), Kind::ActiveData);
        return "EPRT |1|127.0.0.1|" + std::to_string(port) + "|\r\n";
    }
    return line;
}

bool HoldingRelay::PassLines(std::string& partial, const char* data, size_t size, int to, bool from_server) {
    partial.append(data, size);
    for (size_t end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
        // Rewrite sees only whole lines with their '\n', so a 227 reply split across two recv
        // calls is still recognised.
        const std::string line = Rewrite(partial.substr(0, end + 1), from_server);
        partial.erase(0, end + 1);
        if (!SendAll(to, line.data(), line.size(), m_stop)) return false;
    }
    return true;
}

void HoldingRelay::Pump(int client, int server, bool control) {
    // Only data and plain connections are held; control lines always pass, so the FTP dialogue
    // keeps going.
    const bool holding_kind = !control;
    size_t from_server = 0;
    bool held = false;            // the one hold of this connection has begun
    Clock::time_point hold_until; // while held and before this, the server waits
    size_t hold_index = 0;
    std::string partial_up, partial_down; // control lines not yet whole
    std::vector<char> buf(64 * 1024);
    while (!m_stop) {
        const bool holding = held && Clock::now() < hold_until;
        // During a hold the server's descriptor asks for no events, so its bytes wait in the
        // kernel while the client's side still flows.
        pollfd p[2] = {{client, POLLIN, 0}, {server, static_cast<short>(holding ? 0 : POLLIN), 0}};
        if (poll(p, 2, kPollMs) <= 0) continue;
        if (p[0].revents) {
            const ssize_t n = recv(client, buf.data(), buf.size(), 0);
            if (n <= 0) {
                if (holding) {
                    std::lock_guard lock(m_mutex);
                    // Found by hold_index, because other threads may have appended holds in the
                    // meantime.
                    m_holds[hold_index].client_gone = Clock::now();
                }
                break;
            }
            const bool sent = control
                                  ? PassLines(partial_up, buf.data(), static_cast<size_t>(n), server, false)
                                  : SendAll(server, buf.data(), static_cast<size_t>(n), m_stop);
            if (!sent) break;
        }
        if (!holding && p[1].revents) {
            // Up to the hold's start exactly, so it begins after `after` bytes.
            size_t want = buf.size();
            // Example: after=100, from_server=60 gives want=40, so the 100th byte ends a recv and
            // the hold starts right after it.
            if (holding_kind && !held) want = std::min(want, m_after - from_server);
            const ssize_t n = recv(server, buf.data(), want, 0);
            if (n <= 0) break;
            from_server += static_cast<size_t>(n);
            const bool sent = control
                                  ? PassLines(partial_down, buf.data(), static_cast<size_t>(n), client, true)
                                  : SendAll(client, buf.data(), static_cast<size_t>(n), m_stop);
            if (!sent) break;
            // The hold starts only after the bytes up to `after` have been forwarded; once
            // hold_until passes, held stays true and the connection runs freely to its end.
            if (holding_kind && !held && from_server >= m_after) {
                held = true;
                const Clock::time_point now = Clock::now();
                hold_until = now + std::chrono::milliseconds(m_silence_ms);
                std::lock_guard lock(m_mutex);
                hold_index = m_holds.size();
                m_holds.push_back({now, std::nullopt});
            }
        }
    }
    // Each Pump owns both descriptors and closes them when either side ends or the relay stops.
    close(client);
    close(server);
}

} // namespace kltest
