#pragma once
// Runs a peer or our own program as a child and measures it: wall time, the
// processor time of the child and what it waited for, and its peak memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace kl_bench {

struct ChildRun {
    bool ok = false; // ended with status 0
    double seconds = 0;
    double cpu_seconds = 0; // user and system time
    long max_rss_kb = 0;
    // With Child::marks: when the child stopped itself at each of its stop
    // points, in seconds from its start.
    std::vector<double> marks;
};

struct Child {
    std::vector<std::string> argv;
    std::string folder;                                   // working folder; empty: ours
    std::vector<std::pair<std::string, std::string>> env; // set in the child
    std::vector<std::string> unset;                       // removed in the child
    bool quiet_errors = true;                             // standard error to /dev/null as well
    // The child stops itself at points of its run (SIGSTOP): each is timed
    // and the child goes on at once.
    bool marks = false;
};

// The words of KL_BENCH_CLIENT_PREFIX (split at blanks, for example
// "strace -f -tt -o /tmp/client.trace"), put before the client's command line
// to look inside a run.
inline std::vector<std::string> client_prefix() {
    std::vector<std::string> words;
    std::string word;
    const char* text = std::getenv("KL_BENCH_CLIENT_PREFIX");
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c != ' ') {
            word += *c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

namespace detail {

// Runs `c` from this process; with `environment`, the child gets exactly
// those variables (before its own changes) instead of ours.
inline ChildRun run_child_here(const Child& c, const std::vector<std::string>* environment = nullptr) {
    std::vector<std::string> copy = c.argv;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    // fork rather than posix_spawn: a child that shares our memory until it
    // runs its program would report our peak as its own.
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        if (c.quiet_errors) dup2(null_fd, 2);
        if (environment) {
            clearenv();
            for (const std::string& entry : *environment)
                putenv(const_cast<char*>(entry.c_str()));
        }
        for (const auto& name : c.unset)
            unsetenv(name.c_str());
        for (const auto& [name, value] : c.env)
            setenv(name.c_str(), value.c_str(), 1);
        if (!c.folder.empty() && chdir(c.folder.c_str()) != 0) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, c.marks ? WUNTRACED : 0, &usage) == pid && WIFSTOPPED(status)) {
        run.marks.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        kill(pid, SIGCONT);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.max_rss_kb = usage.ru_maxrss;
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

// The socket to the spawner (start_small_spawner), or -1.
inline int g_spawner = -1;

// Lists of strings over the spawner's socket: a count, then each string's
// length and bytes.
inline bool send_all(int fd, const void* data, size_t size) {
    for (const char* at = static_cast<const char*>(data); size > 0;) {
        const ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool receive_all(int fd, void* data, size_t size) {
    for (char* at = static_cast<char*>(data); size > 0;) {
        const ssize_t n = recv(fd, at, size, 0);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool send_list(int fd, const std::vector<std::string>& list) {
    uint64_t count = list.size();
    if (!send_all(fd, &count, sizeof count)) return false;
    for (const std::string& s : list) {
        const uint64_t size = s.size();
        if (!send_all(fd, &size, sizeof size) || !send_all(fd, s.data(), s.size())) return false;
    }
    return true;
}

inline bool receive_list(int fd, std::vector<std::string>& list) {
    uint64_t count = 0;
    if (!receive_all(fd, &count, sizeof count)) return false;
    list.assign(count, {});
    for (std::string& s : list) {
        uint64_t size = 0;
        if (!receive_all(fd, &size, sizeof size)) return false;
        s.resize(size);
        if (!receive_all(fd, s.data(), size)) return false;
    }
    return true;
}

// A child as lists: its command line, what it unsets, what it sets (name,
// value, ...), then its folder and switches.
inline bool send_child(int fd, const Child& c) {
    std::vector<std::string> env;
    for (const auto& [name, value] : c.env) {
        env.push_back(name);
        env.push_back(value);
    }
    return send_list(fd, c.argv) && send_list(fd, c.unset) && send_list(fd, env) &&
           send_list(fd, {c.folder, c.quiet_errors ? "1" : "0", c.marks ? "1" : "0"});
}

inline bool receive_child(int fd, Child& c) {
    std::vector<std::string> env, rest;
    if (!receive_list(fd, c.argv) || !receive_list(fd, c.unset) || !receive_list(fd, env) ||
        !receive_list(fd, rest) || rest.size() != 3)
        return false;
    c.env.clear();
    for (size_t i = 0; i + 1 < env.size(); i += 2)
        c.env.emplace_back(env[i], env[i + 1]);
    c.folder = rest[0];
    c.quiet_errors = rest[1] == "1";
    c.marks = rest[2] == "1";
    return true;
}

} // namespace detail

// A child forked from a large program counts the pages it shares with it
// as its own until it runs its program, and that high-water mark stays its
// peak: a peer of 10 MB forked from a bench of 100 MB reports 100 MB. A
// program that grows before it measures calls this first thing in main:
// from then on every child is forked by a process made while the program
// was small, and each peak is the child's own. Children still get the
// program's environment as it is when they start.
inline void start_small_spawner() {
    int pair[2];
    if (detail::g_spawner >= 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pair[0]);
        close(pair[1]);
        return;
    }
    if (pid == 0) {
        // Ends when the program does (its end of the socket closes).
        close(pair[0]);
        for (;;) {
            Child c;
            std::vector<std::string> environment;
            if (!detail::receive_child(pair[1], c) || !detail::receive_list(pair[1], environment)) _exit(0);
            const ChildRun r = detail::run_child_here(c, &environment);
            std::vector<std::string> result = {r.ok ? "1" : "0", std::to_string(r.seconds),
                                               std::to_string(r.cpu_seconds), std::to_string(r.max_rss_kb)};
            for (double mark : r.marks)
                result.push_back(std::to_string(mark));
            if (!detail::send_list(pair[1], result)) _exit(0);
        }
    }
    close(pair[1]);
    detail::g_spawner = pair[0];
}

inline ChildRun run_child(const Child& c) {
    if (detail::g_spawner < 0) return detail::run_child_here(c);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<std::string> result;
    if (!detail::send_child(detail::g_spawner, c) || !detail::send_list(detail::g_spawner, environment) ||
        !detail::receive_list(detail::g_spawner, result) || result.size() < 4)
        return {};
    ChildRun r;
    r.ok = result[0] == "1";
    r.seconds = std::strtod(result[1].c_str(), nullptr);
    r.cpu_seconds = std::strtod(result[2].c_str(), nullptr);
    r.max_rss_kb = std::strtol(result[3].c_str(), nullptr, 10);
    for (size_t i = 4; i < result.size(); ++i)
        r.marks.push_back(std::strtod(result[i].c_str(), nullptr));
    return r;
}

// A command line alone, run in our folder with standard error kept.
inline ChildRun run_child(const std::vector<std::string>& argv, bool quiet_errors) {
    return run_child(Child{argv, {}, {}, {}, quiet_errors, false});
}

} // namespace kl_bench
