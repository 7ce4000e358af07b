// A second, unprivileged account on the machine, made for one test and
// removed after it: what such an account may do beside a client run as root.
// Without root (or without useradd) the account is not made, and Ready()
// says why, for the test to skip with.
#pragma once

#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/child_program.h"

namespace kltest {

class OtherAccount {
  public:
    OtherAccount() {
        if (::geteuid() != 0) {
            m_why = "needs root to make a second account";
            return;
        }
        static int made = 0;
        m_name = "kltest" + std::to_string(::getpid()) + "x" + std::to_string(++made);
        const std::string add = "useradd --system --no-create-home --shell /bin/sh --user-group " + m_name +
                                " >/dev/null 2>&1";
        if (std::system(add.c_str()) != 0) {
            m_why = "useradd could not make a second account";
            m_name.clear();
            return;
        }
        const passwd* pw = ::getpwnam(m_name.c_str());
        if (!pw) {
            m_why = "the second account made is not found";
            return;
        }
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
    }
    ~OtherAccount() {
        if (m_name.empty()) return;
        // Whatever it still runs goes with it. userdel refuses an account
        // that still runs something, and a killed process takes a moment to
        // go: it is asked again until it is gone.
        const std::string remove = "pkill -KILL -u " + m_name + " >/dev/null 2>&1; userdel " + m_name +
                                   " >/dev/null 2>&1";
        for (int attempt = 0; attempt < 50 && std::system(remove.c_str()) != 0 && ::getpwnam(m_name.c_str());
             ++attempt)
            ::usleep(100 * 1000);
    }
    OtherAccount(const OtherAccount&) = delete;
    OtherAccount& operator=(const OtherAccount&) = delete;

    bool Ready() const { return m_why.empty(); }
    const std::string& Why() const { return m_why; }
    const std::string& Name() const { return m_name; }
    uid_t Uid() const { return m_uid; }
    gid_t Gid() const { return m_gid; }

    // The command line that runs a shell command as the account, with no
    // group of root's and no capability.
    std::string Wrap(const std::string& command) const {
        return "setpriv --reuid=" + std::to_string(m_uid) + " --regid=" + std::to_string(m_gid) +
               " --clear-groups --inh-caps=-all -- /bin/sh -c " + shell_quote(command);
    }
    // Runs a shell command as the account to its end: its exit status (-1
    // when it did not exit).
    int Run(const std::string& command) const {
        const int status = std::system(Wrap(command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Starts a shell command as the account and returns at once.
    pid_t Start(const std::string& command) const { return start_shell(Wrap(command)); }

  private:
    std::string m_name;
    std::string m_why;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

} // namespace kltest
