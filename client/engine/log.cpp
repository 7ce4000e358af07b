// The dated log file. Each line is opened, locked, appended and closed on its
// own, so several writers (page workers, a second client) never interleave
// inside a line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "client/engine/context.h"
#include "client/engine/errors.h"
#include "platform/base/strings.h"
#include "platform/sys/file_system_notes.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"

namespace klc {
namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Every entry is one line, also when its text holds line breaks (some
// message texts do): a break and the blanks around it become one blank.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\r' && text[i] != '\n') {
            out += text[i++];
            continue;
        }
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
            out.pop_back();
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n' || text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (!out.empty() && i < text.size()) out += ' ';
    }
    return out;
}

thread_local std::vector<HeldLine>* t_held = nullptr;

// Opens the log for one line. The log may lie in a folder others write to:
// a link there, or a file another account made or linked, is never written
// through, and neither is what the kernel refuses; that is said once on
// standard error (`refused` keeps the path last told of) and the run goes
// on without a log. The first line of a run (`afresh`) starts the log anew;
// a new log is the account's own (0600, whatever the umask): it names the
// servers and files of the run.
int OpenLogFile(const std::string& path, bool afresh, std::string* refused) {
    auto refuse = [&](const std::string& why) {
        if (refused && *refused != path)
            std::fprintf(stderr, "The log file %s %s: no log is written there.\n", path.c_str(), why.c_str());
        if (refused) *refused = path;
        return -1;
    };
    constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Fd f;
    bool made = false;
    for (int attempt = 0; attempt < 2 && f.fd < 0; ++attempt) {
        f.fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
        made = f.fd >= 0;
        // Gone again in between: made anew on the next attempt.
        if (!made && errno == EEXIST) f.fd = ::open(path.c_str(), kFlags);
        if (f.fd < 0 && errno != ENOENT) break;
    }
    if (f.fd < 0) {
        if (errno == ELOOP) return refuse("is a link or another account's file");
        return refuse(std::string("cannot be opened (") + std::strerror(errno) + ")");
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
        return refuse("is a link or another account's file");
    if ((made && ::fchmod(f.fd, 0600) != 0) || (afresh && !made && ::ftruncate(f.fd, 0) != 0))
        return refuse(std::string("cannot be written (") + std::strerror(errno) + ")");
    if (refused) refused->clear();
    return std::exchange(f.fd, -1);
}

// Appends one dated line to an open log, under a lock on its end, so that
// several writers never interleave inside a line.
void AppendDated(int fd, std::string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::string line = plat::strprintf("%d/%02d/%02d %02d:%02d:%02d  ", tm.tm_year + 1900, tm.tm_mon + 1,
                                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    line.append(one_line(text));
    line += "\r\n";

    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return;
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = end;
    lk.l_len = 0;
    // A file system that takes no locks (NFS without its lock service) still
    // takes the line, in one write.
    while (::fcntl(fd, F_SETLKW, &lk) != 0)
        if (errno != EINTR) {
            if (errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return;
            break;
        }
    // Another writer may have appended while we waited for the lock.
    ::lseek(fd, 0, SEEK_END);
    plat::write_all(fd, line);
    lk.l_type = F_UNLCK;
    ::fcntl(fd, F_SETLK, &lk);
}

} // namespace

void AppendLogLine(const std::string& path, std::string_view text) {
    if (path.empty()) return;
    Fd f;
    f.fd = OpenLogFile(path, false, nullptr);
    if (f.fd >= 0) AppendDated(f.fd, text);
}

LogHold::LogHold() : m_outer(t_held) {
    t_held = &m_lines;
}

LogHold::~LogHold() {
    Release();
}

std::vector<HeldLine> LogHold::Release() {
    if (m_holding) t_held = m_outer;
    m_holding = false;
    return std::move(m_lines);
}

void CClientContext::WriteHeld(const std::vector<HeldLine>& lines) {
    for (const HeldLine& line : lines)
        WriteLog(line.text, line.level);
}

void CClientContext::WriteLog(std::string_view text, int32_t level) {
    if (log_level <= 0 || text.empty() || level > log_level) return;
    if (t_held) {
        t_held->push_back({std::string(text), level});
        return;
    }
    std::string path = LogFilePath();
    if (path.empty()) return;

    std::lock_guard guard(m_log_mutex);
    Fd f;
    f.fd = OpenLogFile(path, !log_started.load(), &m_log_refused);
    if (f.fd < 0) return;
    AppendDated(f.fd, text);
    log_started = true;
}

void LogFileSystemNotes(CClientContext* ctx) {
    if (!ctx) {
        plat::set_file_system_note_handler({});
        return;
    }
    plat::set_file_system_note_handler([ctx](const plat::FileSystemNote& note) {
        using enum plat::FileSystemLack;
        const char* what = "";
        switch (note.lack) {
        case RenameNoReplace:
            what = "cannot rename without replacing: a file takes its new name as a second name, which never "
                   "replaces another file, and then loses its old one.";
            break;
        case RenameNoReplaceNorLink:
            what = "cannot rename without replacing, nor give a file a second name: a name is looked for "
                   "right before each rename that must not replace it.";
            break;
        case RenameNoReplaceShared:
            what = "cannot rename without replacing, nor give a file a second name, and other accounts may "
                   "write in the folder: nothing is moved there that must not replace a file.";
            break;
        case Locks:
            what = "cannot lock files: a file another program holds open there is not seen to be in use.";
            break;
        }
        ctx->WriteLog(plat::strprintf("... %s lies on a file system that %s", note.folder.c_str(), what), 1);
    });
}

void CClientContext::WriteLogString(int32_t id, int32_t level) {
    auto text = LoadClientString(id);
    WriteLog(text ? *text : plat::strprintf("Message #%d", id), level);
}

std::optional<std::string> CClientContext::ReadLog(std::optional<std::string_view> path) const {
    std::string p = path ? plat::native_path(*path) : LogFilePath();
    if (p.empty()) return std::nullopt;
    std::string bytes;
    if (plat::read_whole_file(p, bytes) != plat::SysError::Success || bytes.empty()) return std::nullopt;
    return bytes;
}

std::string CClientContext::ResultLine() {
    int32_t r = last_result.load();
    if (r >= 0) r = 0;
    if (reboot_pending && r == 0) r = 2;
    // A failure stays a failure even when it left nothing to process.
    if (!processed && r == 0) r = 1;
    std::string line;
    if (r == 0 || r == 1 || r == 2)
        line = *LoadClientString(IDS_RESULT_SUCCESS + r);
    else
        line = plat::strprintf("Error %d was occured during update.", r);
    // Asked when the log page opens and again at exit: the log closes with
    // the result once, and again only when it changed in between.
    std::lock_guard guard(m_result_mutex);
    if (line != m_result_written) WriteLog(line, 1);
    m_result_written = line;
    return line;
}

} // namespace klc
