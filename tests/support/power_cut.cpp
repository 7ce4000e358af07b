#include "support/power_cut.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/child_program.h"

namespace kltest {

namespace {

namespace fs = std::filesystem;

const char* const kExpire = "/proc/sys/vm/dirty_expire_centisecs";
const char* const kWriteBack = "/proc/sys/vm/dirty_writeback_centisecs";
// Held by the one disk of the machine; the settings from before it, kept
// while they are changed.
const char* const kLock = "/run/kl-power-cut.lock";
const char* const kSaved = "/run/kl-power-cut.saved";
// The journal commits only when a program flushes (or the disk goes).
const char* const kMountOptions = "commit=3600";

// Runs a shell command: its exit status, and what it wrote to `out`.
int run(const std::string& command, std::string* out = nullptr) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        text.append(buf, n);
    const int status = ::pclose(p);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_setting(const char* path) {
    std::ifstream f(path);
    std::string value;
    f >> value;
    return value;
}

bool write_setting(const char* path, const std::string& value) {
    std::ofstream f(path);
    f << value << "\n";
    f.close();
    return static_cast<bool>(f);
}

// Copies the image as it stands, leaving its unwritten parts unwritten.
bool copy_image(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    std::vector<char> buf(1 << 20);
    off_t at = 0;
    while (ok) {
        const ssize_t n = ::pread(in, buf.data(), buf.size(), at);
        if (n <= 0) {
            ok = n == 0 && ::ftruncate(out, at) == 0;
            break;
        }
        const bool zeros = std::all_of(buf.begin(), buf.begin() + n, [](char c) { return c == 0; });
        ok = zeros || ::pwrite(out, buf.data(), static_cast<size_t>(n), at) == n;
        at += n;
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    return ok;
}

} // namespace

// The kernel's write-back held off: dirty data of the disks stays in memory
// until a program flushes it. One holding process at a time, machine-wide.
class PowerCutDisk::WriteBackHold {
  public:
    WriteBackHold() {
        m_lock = ::open(kLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock >= 0) ::flock(m_lock, LOCK_EX);
        // A holder that died left the settings from before it.
        std::ifstream saved(kSaved);
        if (!(saved >> m_expire >> m_write_back)) {
            m_expire = read_setting(kExpire);
            m_write_back = read_setting(kWriteBack);
            std::ofstream keep(kSaved);
            keep << m_expire << " " << m_write_back << "\n";
        }
        m_held = write_setting(kExpire, "360000") && write_setting(kWriteBack, "0");
    }
    ~WriteBackHold() {
        if (!m_expire.empty() && !m_write_back.empty() && write_setting(kExpire, m_expire) &&
            write_setting(kWriteBack, m_write_back))
            ::unlink(kSaved);
        if (m_lock >= 0) ::close(m_lock);
    }
    WriteBackHold(const WriteBackHold&) = delete;
    WriteBackHold& operator=(const WriteBackHold&) = delete;

    bool held() const { return m_held; }

  private:
    int m_lock = -1;
    std::string m_expire, m_write_back;
    bool m_held = false;
};

std::string PowerCutDisk::Unavailable() {
    if (::geteuid() != 0) return "a loop-mounted disk needs root";
    if (::access("/dev/loop-control", F_OK) != 0) return "there are no loop devices";
    for (const char* program : {"losetup", "mkfs.ext4", "mount", "umount"})
        if (run(std::string("command -v ") + program) != 0) return std::string(program) + " is not installed";
    if (::access(kExpire, W_OK) != 0 || ::access(kWriteBack, W_OK) != 0)
        return "the kernel's write-back settings cannot be changed here";
    std::string loop;
    if (run("losetup --find", &loop) != 0 || loop.empty()) return "no loop device is free: " + loop;
    return {};
}

PowerCutDisk::PowerCutDisk(int megabytes) {
    const int fd = ::open(m_image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, off_t(megabytes) << 20) == 0;
    if (fd >= 0) ::close(fd);
    std::string said;
    if (!sized) {
        m_error = "cannot make the image";
        return;
    }
    // Everything written at once, so that nothing of the file system's own
    // goes on in the background.
    if (run("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + shell_quote(m_image.string()),
            &said) != 0) {
        m_error = "mkfs.ext4: " + said;
        return;
    }
    fs::create_directories(m_mount);
    // One hold for all the disks of this process.
    static std::weak_ptr<WriteBackHold> shared;
    m_hold = shared.lock();
    if (!m_hold) {
        m_hold = std::make_shared<WriteBackHold>();
        shared = m_hold;
    }
    if (!m_hold->held()) {
        m_error = "the kernel's write-back cannot be held off";
        return;
    }
    Mount(m_image, kMountOptions);
}

PowerCutDisk::~PowerCutDisk() {
    Unmount();
}

bool PowerCutDisk::Mount(const fs::path& image, const std::string& options) {
    std::string said;
    if (run("losetup --find --show " + shell_quote(image.string()), &said) != 0 || said.empty()) {
        m_error = "losetup: " + said;
        return false;
    }
    m_loop = said;
    if (run("mount -t ext4 -o " + options + " " + shell_quote(m_loop) + " " + shell_quote(m_mount.string()),
            &said) != 0) {
        m_error = "mount: " + said;
        Unmount();
        return false;
    }
    m_mounted = true;
    return true;
}

void PowerCutDisk::Unmount() {
    const std::string mount = shell_quote(m_mount.string());
    // A process that still holds a file there keeps the disk busy: it is
    // let go of all the same, and goes once that process does.
    if (m_mounted && run("umount " + mount) != 0) run("umount -l " + mount);
    m_mounted = false;
    if (!m_loop.empty()) run("losetup -d " + shell_quote(m_loop));
    m_loop.clear();
}

bool PowerCutDisk::Settle() {
    const int fd = ::open(m_mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool done = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0) ::close(fd);
    return done;
}

bool PowerCutDisk::Cut() {
    if (!m_mounted) {
        if (m_error.empty()) m_error = "the disk is not mounted";
        return false;
    }
    static int cuts = 0;
    const fs::path image = m_dir / ("cut" + std::to_string(++cuts) + ".img");
    if (!copy_image(m_image, image)) {
        m_error = "cannot copy the image";
        return false;
    }
    // What the disk writes from here on is lost with the power.
    Unmount();
    fs::remove(m_image);
    m_image = image;
    return Mount(m_image, kMountOptions);
}

} // namespace kltest
