#pragma once
// A scratch file system other than the one a run's machine lies on, for
// products installed on another disk than the client's store: an ext4 image
// mounted through a loop device when we are root, else a folder on the tmpfs
// /dev/shm when that is writable and is another file system. The image is
// unmounted and removed when the object goes, and also when a signal ends
// the program (Ctrl-C, kill, an abort, a closed pipe), so that no run leaves
// a mount behind.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "bench/support/child_run.h"

namespace kl_bench {

class SecondFileSystem {
  public:
    // `beside`: a folder on the first file system, where the image and its
    // mount point are made; `bytes`: the room the runs need.
    SecondFileSystem(const std::filesystem::path& beside, uint64_t bytes) {
        namespace fs = std::filesystem;
        if (geteuid() == 0) {
            const fs::path image = beside / "second-disk.img";
            const fs::path mount = beside / "second-disk";
            fs::create_directories(mount);
            // Inode tables and journal written now: a lazy init would go on
            // writing in the background while the runs are timed.
            const std::string size = std::to_string(bytes);
            if (run_child({"truncate", "-s", size, image.string()}, false).ok &&
                run_child({"mkfs.ext4", "-q", "-E", "lazy_itable_init=0,lazy_journal_init=0", image.string()},
                          false)
                    .ok) {
                Arm(mount, image, false);
                if (run_child({"mount", "-o", "loop", image.string(), mount.string()}, false).ok) {
                    fs::permissions(mount, fs::perms(0755));
                    m_root = mount / "products";
                    fs::create_directories(m_root);
                    m_what = "ext4 on a loop device";
                    return;
                }
                s_top[0] = 0;
                Disarm();
            }
            std::error_code ec;
            fs::remove(image, ec);
            fs::remove(mount, ec);
            std::fprintf(stderr, "no loop-mounted ext4 image (see above); trying /dev/shm\n");
        }
        std::string folder = "/dev/shm/kl-bench-XXXXXX";
        struct stat shm {
        }, first{};
        if (::stat(beside.c_str(), &first) == 0 && access("/dev/shm", W_OK) == 0 &&
            ::stat("/dev/shm", &shm) == 0 && shm.st_dev != first.st_dev && mkdtemp(folder.data())) {
            fs::permissions(folder, fs::perms(0755));
            Arm(folder, {}, true);
            m_root = folder;
            m_what = "tmpfs /dev/shm, whose flushes cost nothing";
            return;
        }
        m_what = "neither a loop-mounted image (needs root) nor a writable /dev/shm on another file system";
    }

    ~SecondFileSystem() {
        if (!m_root.empty()) Tidy(false);
        Disarm();
    }

    SecondFileSystem(const SecondFileSystem&) = delete;
    SecondFileSystem& operator=(const SecondFileSystem&) = delete;

    bool ok() const { return !m_root.empty(); }
    // An empty folder on the second file system.
    const std::filesystem::path& root() const { return m_root; }
    // What it is, or why there is none.
    const std::string& what() const { return m_what; }

  private:
    // What a signal handler may reach: paths copied where no allocation is
    // needed to read them.
    static inline char s_top[4096];   // the mount point, or the tmpfs folder
    static inline char s_image[4096]; // the image, or empty
    static inline bool s_folder = false;
    // SIGPIPE too: output piped into `head` ends us when head is done.
    static inline struct sigaction s_before[6];
    static constexpr int kSignals[6] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGPIPE};

    // Only calls a signal handler may make: umount2, unlink, rmdir, fork
    // and exec.
    static void Tidy(bool from_signal) {
        if (s_top[0] == 0) return;
        if (s_folder) {
            const pid_t pid = fork();
            if (pid == 0) {
                execl("/bin/rm", "rm", "-rf", s_top, static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pid > 0) waitpid(pid, nullptr, 0);
        } else {
            // A run killed with us may still be inside: detached then, and
            // the loop device goes with the last user.
            if (from_signal || (umount2(s_top, 0) != 0 && errno == EBUSY)) umount2(s_top, MNT_DETACH);
            unlink(s_image);
            rmdir(s_top);
        }
        s_top[0] = 0;
    }

    static void OnSignal(int signal) {
        Tidy(true);
        ::signal(signal, SIG_DFL);
        raise(signal);
    }

    void Arm(const std::filesystem::path& top, const std::filesystem::path& image, bool folder) {
        std::snprintf(s_top, sizeof s_top, "%s", top.c_str());
        std::snprintf(s_image, sizeof s_image, "%s", image.c_str());
        s_folder = folder;
        struct sigaction on {};
        on.sa_handler = OnSignal;
        sigemptyset(&on.sa_mask);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &on, &s_before[i]);
        m_armed = true;
    }

    void Disarm() {
        if (!m_armed) return;
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &s_before[i], nullptr);
        m_armed = false;
    }

    std::filesystem::path m_root;
    std::string m_what;
    bool m_armed = false;
};

} // namespace kl_bench
