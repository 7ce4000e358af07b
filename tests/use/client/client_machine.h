// A throw-away machine with a product folder, where KLClient runs as a child
// process without a display and without any proxy or trust setting of the
// environment the tests were started from: only what a test adds reaches it.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/child_program.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace client_use {

inline const std::string kProgram = KL_TEST_BINARY_DIR "/client/ui/KLClient";
// What the machine runs at the next login.
inline const std::string kRunOnceProgram = KL_TEST_BINARY_DIR "/tools/klrunonce";

// The sanitizer runtime the client program is linked with, which must come
// first among libraries preloaded into it ("" when it has none).
inline const std::string& SanitizerRuntime() {
    static const std::string runtime = [] {
        std::istringstream in(kltest::command_output("ldd " + kltest::shell_quote(kProgram)));
        for (std::string line; std::getline(in, line);)
            if (line.find("libasan.so") != std::string::npos) {
                const size_t at = line.find("=> "), end = line.find(" (", at);
                if (at != std::string::npos) return line.substr(at + 3, end - at - 3);
            }
        return std::string();
    }();
    return runtime;
}

struct Machine {
    kltest::TempDir dir;
    std::filesystem::path root;
    std::filesystem::path temp = dir / "temp";
    std::filesystem::path product = dir / "product";

    // `machine_root`: the machine's root (a folder of its own by default);
    // `product_at`: the product folder elsewhere, on another file system.
    explicit Machine(std::filesystem::path machine_root = {}, const std::filesystem::path& product_at = {})
        : root(machine_root.empty() ? dir / "machine" : std::move(machine_root)) {
        if (!product_at.empty()) product = product_at;
        std::filesystem::create_directories(product);
        std::filesystem::create_directories(temp);
    }
    virtual ~Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Further NAME=value words for the environment, shell-quoted, each after
    // a space ("" for none).
    virtual std::string ExtraEnv() const { return {}; }

    // The `env` command line that runs a program of the machine.
    std::string Env() const {
        std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u http_proxy -u HTTP_PROXY "
                          "-u https_proxy -u HTTPS_PROXY -u ftp_proxy -u all_proxy -u ALL_PROXY -u no_proxy "
                          "-u NO_PROXY -u SSL_CERT_FILE -u SSL_CERT_DIR";
        return env + ExtraEnv() + " KL_MACHINE_ROOT=" + kltest::shell_quote(root.string()) +
               " TEMP=" + kltest::shell_quote(temp.string());
    }
    // KLClient with `args` in the product folder; with `stop_at` it stops
    // itself at that step of its run.
    std::string Command(const std::string& args, const std::string& stop_at = {}) const {
        return "cd " + kltest::shell_quote(product.string()) + " && exec " + Env() +
               (stop_at.empty() ? "" : " KL_TEST_STOP_AT=" + kltest::shell_quote(stop_at)) + " " +
               kltest::shell_quote(kProgram) + " " + args + " 2>/dev/null";
    }
    // Runs KLClient to its end: its exit status (-1 when it did not exit).
    int Run(const std::string& args) const {
        const int status = std::system(Command(args).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The same, and what it said on standard error.
    int Run(const std::string& args, std::string& err) const {
        const std::filesystem::path err_file = dir / "stderr.txt";
        const int status =
            std::system((Command(args) + " 2>" + kltest::shell_quote(err_file.string())).c_str());
        err = kltest::read_file(err_file);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Starts KLClient and returns at once.
    pid_t Start(const std::string& args, const std::string& stop_at = {}) const {
        return kltest::start_shell(Command(args, stop_at));
    }
    // Runs KLClient until it stops itself at `stop_at`, then kills it
    // there. False when it ended without reaching that point.
    bool KillAt(const std::string& args, const std::string& stop_at) const {
        const pid_t pid = Start(args, stop_at);
        int status = 0;
        waitpid(pid, &status, WUNTRACED);
        if (!WIFSTOPPED(status)) return false;
        kltest::kill_child(pid);
        return true;
    }
    // What the machine does at its next start: the batch left for it runs.
    std::string NextStart() const {
        return kltest::command_output(Env() + " " + kltest::shell_quote(kRunOnceProgram) + " 2>&1");
    }
    std::string Log() const { return kltest::read_file(product / "KLClient.LOG"); }
    // Where the machine keeps what the client leaves between runs.
    std::filesystem::path Store() const { return root / "Windows" / "Temp" / "KLClient"; }
    // Where the pieces of the update are kept between runs.
    std::filesystem::path Pieces() const { return Store() / "Editor" / "Main Update"; }
};

// The environment word that preloads `library` into the client, after its
// sanitizer runtime: " LD_PRELOAD=...".
inline std::string Preload(const std::string& library) {
    const std::string& runtime = SanitizerRuntime();
    return " LD_PRELOAD=" + kltest::shell_quote(runtime.empty() ? library : runtime + " " + library);
}

// A folder on another file system than the test's temporary folder (a
// memory file system most machines mount), removed with everything in it.
struct OtherFileSystemFolder {
    std::filesystem::path path;
    OtherFileSystemFolder() {
        std::string pattern = "/dev/shm/kltest-XXXXXX";
        struct stat here {};
        struct stat there {};
        if (!mkdtemp(pattern.data())) return;
        if (stat(pattern.c_str(), &there) == 0 &&
            stat(std::filesystem::temp_directory_path().c_str(), &here) == 0 && here.st_dev != there.st_dev)
            path = pattern;
        else
            std::filesystem::remove(pattern);
    }
    ~OtherFileSystemFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// A folder on a file system of its own, as a product on a second disk (a
// separate /opt, a data disk) lies: an ext4 image on a loop device where the
// test runs as root and one can be mounted, else a memory file system
// (OtherFileSystemFolder). `path` is empty when neither can be had; `what`
// says which it is.
struct SecondFileSystem {
    kltest::TempDir dir;
    std::filesystem::path path;
    std::string what;
    bool mounted = false;
    OtherFileSystemFolder memory;

    SecondFileSystem() {
        const std::filesystem::path image = dir / "disk.img", mount = dir / "disk";
        std::filesystem::create_directories(mount);
        const std::string command = "truncate -s 96M " + kltest::shell_quote(image.string()) +
                                    " && mkfs.ext4 -q -F " + kltest::shell_quote(image.string()) +
                                    " && mount -o loop " + kltest::shell_quote(image.string()) + " " +
                                    kltest::shell_quote(mount.string());
        if (::geteuid() == 0 && std::system((command + " >/dev/null 2>&1").c_str()) == 0) {
            mounted = true;
            path = mount;
            what = "an ext4 disk on a loop device";
        } else if (!memory.path.empty()) {
            path = memory.path;
            what = "a memory file system";
        }
    }
    ~SecondFileSystem() {
        if (mounted)
            std::system(("umount " + kltest::shell_quote((dir / "disk").string()) + " >/dev/null 2>&1").c_str());
    }
    SecondFileSystem(const SecondFileSystem&) = delete;
    SecondFileSystem& operator=(const SecondFileSystem&) = delete;
};

// A memory file system of `size` ("64m") mounted for one test (as root),
// open to all to read and to nobody else to write; where none can be
// mounted, `path` is a plain folder and `why` says why.
struct MemoryFileSystem {
    kltest::TempDir dir;
    std::filesystem::path path = dir / "disk";
    bool mounted = false;
    std::string why;
    explicit MemoryFileSystem(const std::string& size) {
        std::filesystem::create_directories(path);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                          ("size=" + size + ",mode=0755").c_str()) == 0;
        if (!mounted) why = "no file system of " + size + " could be mounted: " + std::strerror(errno);
    }
    ~MemoryFileSystem() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;
    // Read-only from now on, as a disk is remounted after errors.
    bool MakeReadOnly() const {
        return ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       nullptr) == 0;
    }
};

// nginx serving a throw-away folder, and the arguments of an unattended run
// against the catalogue published in its "updates" folder, logging all.
struct Site {
    kltest::TempDir www;
    kltest::NginxServer nginx{www.str()};
    std::filesystem::path updates = www / "updates";
    std::string url; // of `updates`
    std::string args;

    // False when nginx did not start (its log says why).
    bool Start() {
        if (!nginx.start()) return false;
        url = nginx.url("/updates");
        args = "AUTO LOG=3 INFFILE=" + url + "/Products.INF";
        return true;
    }
};

} // namespace client_use
