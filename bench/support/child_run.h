#pragma once
// Runs a peer or our own program as a child and measures it: wall time, the
// processor time of the child and what it waited for, and its peak memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

inline ChildRun run_child(const Child& c) {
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

// A command line alone, run in our folder with standard error kept.
inline ChildRun run_child(const std::vector<std::string>& argv, bool quiet_errors) {
    return run_child(Child{argv, {}, {}, {}, quiet_errors, false});
}

} // namespace kl_bench
