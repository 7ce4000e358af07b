// The folders of a run: its own private folder below the shared temporary
// folder, the machine's folder for what outlives a run, and the journal that
// lets the next run finish what one killed half-way left.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <zlib.h>

#include "client/engine/context.h"
#include "platform/base/strings.h"
#include "platform/config/machine.h"
#include "platform/sys/files.h"
#include "platform/sys/owned.h"
#include "platform/sys/paths.h"

namespace klc {
namespace {

// Whether a file the client keeps for itself is there but not its own: a
// link, another user's file or no plain file. Nothing is read from it.
bool IsForeign(const std::string& path) {
    plat::detail::UniqueFd fd;
    return plat::open_own_file(path, O_RDONLY, 0, fd) == plat::SysError::AccessDenied;
}

// Fields are joined by tabs; a tab, a line break or a backslash inside a
// path is written as an escape so every entry stays one line.
std::string Escape(std::string_view field) {
    std::string out;
    for (char c : field) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Unescape(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Every line of the journal ends in a check of its own text, so that a line
// a disk fault or a bug damaged is told from a complete one, and both from
// a last line a kill cut short.
constexpr std::string_view kCheckMark = "\t#";

std::string CheckOf(std::string_view text) {
    const uLong crc =
        ::crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    return plat::strprintf("%08lx", static_cast<unsigned long>(crc));
}

std::string CheckedLine(std::string_view op, const std::vector<std::string>& fields) {
    // The op is escaped as its fields are, since the reader unescapes every
    // field of a line: a journal kept aside is written anew from what was read.
    std::string line = Escape(op);
    for (const std::string& f : fields)
        line += "\t" + Escape(f);
    return line + std::string(kCheckMark) + CheckOf(line) + "\n";
}

} // namespace

bool IsOwnFolder(const std::string& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool MakeOwnFolder(const std::string& folder) {
    plat::make_folders(folder, 0700);
    // Looked at and closed through one handle, not following a link: a
    // folder put in its place meanwhile is not the one changed.
    plat::detail::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    return fd.valid() && ::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() &&
           ((st.st_mode & 07777) == 0700 || ::fchmod(fd.get(), 0700) == 0);
}

std::optional<std::string> CClientContext::OpenRunFolder() {
    if (!m_run_folder.empty()) return m_run_folder;
    const std::string base = plat::native_path(ExpandPath());
    if (base.empty()) return std::nullopt;
    plat::create_folder(base, true);
    std::string templ = plat::join_path(base, std::string(kRunPrefix) + "XXXXXX");
    if (!::mkdtemp(templ.data())) return std::nullopt;
    // Held locked while the run lives, so a later start tells a killed
    // run's folder from a running one's. The mark file is made only once
    // the lock is held: a client starting at this moment finds a folder
    // without it and leaves it alone.
    m_run_mark = ::open(templ.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Another start may hold it for a moment while it looks.
    if (m_run_mark >= 0 && ::flock(m_run_mark, LOCK_EX) == 0) {
        const int mark = ::open(plat::join_path(templ, std::string(kRunMarkName)).c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (mark >= 0) ::close(mark);
    }
    m_run_folder = templ;
    JournalAppend("+run", {m_run_folder});
    return m_run_folder;
}

std::string CClientContext::RunFolder() const {
    return m_run_folder.empty() ? plat::native_path(ExpandPath()) : m_run_folder;
}

RunFolderState CClientContext::RunFolderStateOf(const std::string& folder) {
    // The client's run folders: its name with six letters or digits, this
    // user's, private as mkdtemp makes them, not a link.
    const std::string name = plat::file_name(folder);
    struct stat st {};
    if (!name.starts_with(kRunPrefix) || name.size() != kRunPrefix.size() + 6 ||
        ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 07777) != 0700)
        return RunFolderState::NotOurs;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return RunFolderState::NotOurs;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    // Without its mark the folder is still being made by a client that has
    // not taken its lock yet.
    struct stat mark {};
    const bool marked = ::lstat(plat::join_path(folder, std::string(kRunMarkName)).c_str(), &mark) == 0;
    return free && marked ? RunFolderState::Left : RunFolderState::Running;
}

void CClientContext::RemoveRunFolder(const std::string& folder) {
    // Everything but the mark first, then the mark, then the folder: a
    // removal cut short leaves a marked folder, which a later start takes
    // for a killed run's and removes, or an empty one that the journal still
    // names.
    const std::string mark = plat::join_path(folder, std::string(kRunMarkName));
    if (auto entries = plat::list_folder(folder))
        for (const auto& entry : *entries) {
            const std::string path = plat::join_path(folder, entry.name);
            if (path == mark) continue;
            // A folder goes with its contents; a file or a link by itself.
            if (plat::remove_folder_tree(path) != plat::SysError::Success) plat::delete_file(path);
        }
    plat::delete_file(mark);
    plat::remove_folder(folder);
}

void CClientContext::CloseRunFolder() {
    if (m_run_folder.empty()) return;
    RemoveRunFolder(m_run_folder);
    if (m_run_mark >= 0) ::close(m_run_mark);
    m_run_mark = -1;
    JournalAppend("-run", {m_run_folder});
    m_run_folder.clear();
}

std::string CClientContext::StoreFolder() const {
    // Made and made private when first asked for; a folder that goes away
    // later is made again where a file is put into it (OpenJournal).
    const bool own = store_folder.empty();
    std::string where =
        own ? plat::machine_root_location().string() : plat::native_path(ExpandPath(store_folder));
    std::lock_guard guard(m_store_mutex);
    if (own != m_store_own || where != m_store_where || m_store_value.empty()) {
        m_store_value = own ? (plat::windows_temp_folder() / "KLClient").string() : where;
        // A store another account made, or a link to one, is never used:
        // what lies there would be followed as the client's own work.
        // Nor is one below a machine root another account could change.
        m_store_refused = (own && plat::untrusted_machine_folder()) || !MakeOwnFolder(m_store_value);
        m_store_own = own;
        m_store_where = std::move(where);
    }
    return m_store_value;
}

std::string CClientContext::RefusedMachine() {
    const auto untrusted = plat::untrusted_machine_folder();
    if (!untrusted) return {};
    if (untrusted->open_to_others)
        return plat::strprintf("%s may be changed by other accounts: the client keeps nothing there, and the "
                               "run ends.",
                               untrusted->path.c_str());
    return plat::strprintf(
        "%s is not a folder of this user's own: the client keeps nothing there, and the run "
        "ends.",
        untrusted->path.c_str());
}

std::string CClientContext::RefusedState() const {
    if (std::string refused = RefusedMachine(); !refused.empty()) return refused;
    const std::string store = StoreFolder();
    if (std::lock_guard guard(m_store_mutex); m_store_refused)
        return plat::strprintf("%s is not a folder of this user's own: the client keeps nothing there, and "
                               "the run ends.",
                               store.c_str());
    std::vector<std::string> files = {plat::join_path(store, std::string(kJournalName)),
                                      plat::join_path(store, std::string(kBatchName))};
    for (const char* side : {"", "-wal", "-shm", "-journal"})
        files.push_back(plat::registry_file().string() + side);
    for (const std::string& file : files)
        if (IsForeign(file))
            return plat::strprintf("%s is not a file of this user's own: the client uses nothing of it, and "
                                   "the run ends.",
                                   file.c_str());
    return {};
}

std::string CClientContext::DownloadRoot() const {
    // The machine's temporary folder, the default, is shared with others:
    // there the client's own store keeps the files. A folder the person
    // chose is theirs, and usually chosen for room.
    if (std::string_view chosen = plat::trim_view(temporary_folder);
        !chosen.empty() && !plat::iequals(chosen, "%TEMP%"))
        // Only a full path: a reference that did not expand names no folder.
        if (std::string folder = plat::native_path(ExpandPath()); folder.starts_with('/') && folder != "/") {
            plat::create_folder(folder, true);
            return folder;
        }
    return StoreFolder();
}

bool CClientContext::StoreUsable() const {
    StoreFolder();
    std::lock_guard guard(m_store_mutex);
    return !m_store_refused;
}

std::string CClientContext::JournalPath() const {
    return plat::join_path(StoreFolder(), kJournalName);
}

int CClientContext::OpenJournal(const std::string& path) {
    if (!StoreUsable()) return -1;
    struct stat st {};
    if (m_journal_fd >= 0 && path == m_journal_open_path && ::fstat(m_journal_fd, &st) == 0 &&
        st.st_nlink > 0) {
        // Still the journal, and nobody else wrote to it since this run's
        // last line: the end is sound.
        if (st.st_size == m_journal_end) return m_journal_fd;
        m_journal_open.reset();
    } else {
        CloseJournal();
        for (int attempt = 0; attempt < 2; ++attempt) {
            // A second time when its folder went away since it was made.
            if (attempt > 0 && !MakeOwnFolder(plat::parent_path(path))) break;
            // Only a journal of this user's own is written to.
            plat::detail::UniqueFd fd;
            const plat::SysError e = plat::open_own_file(path, O_RDWR | O_CREAT | O_APPEND, 0600, fd);
            m_journal_fd = fd.release();
            if (e != plat::SysError::FileNotFound) break;
        }
        if (m_journal_fd < 0) return -1;
        m_journal_open_path = path;
    }
    if (const off_t end = ::lseek(m_journal_fd, 0, SEEK_END); end > 0) {
        // A torn line of a killed run is cut away first: completed by this
        // entry's line break it would read as a damaged line.
        char last = '\n';
        if (::pread(m_journal_fd, &last, 1, end - 1) == 1 && last != '\n') {
            std::string text;
            plat::read_whole_file(path, text);
            const size_t keep = text.rfind('\n');
            m_journal_open.reset();
            if (::ftruncate(m_journal_fd, keep == std::string::npos ? 0 : static_cast<off_t>(keep + 1)) !=
                0) {
                CloseJournal();
                return -1;
            }
        }
    }
    m_journal_end = ::lseek(m_journal_fd, 0, SEEK_END);
    return m_journal_fd;
}

void CClientContext::CloseJournal() {
    if (m_journal_fd >= 0) ::close(m_journal_fd);
    m_journal_fd = -1;
    m_journal_open_path.clear();
    m_journal_end = -1;
    m_journal_open.reset();
}

namespace {

// The key by which the journal's lines open ("+kind") and close ("-kind")
// an entry.
std::optional<std::string> EntryKey(const std::string& op, const std::string& id) {
    if (op.size() < 2 || (op.front() != '+' && op.front() != '-')) return std::nullopt;
    return op.substr(1) + "\t" + id;
}

void Track(std::set<std::string>& open, const std::string& op, const std::string& id) {
    if (const auto key = EntryKey(op, id)) {
        if (op.front() == '+')
            open.insert(*key);
        else
            open.erase(*key);
    }
}

} // namespace

void CClientContext::JournalAppend(std::string_view op, const std::vector<std::string>& fields, bool flush) {
    JournalAppend({JournalEntry(std::string(op), fields)}, flush);
}

void CClientContext::JournalAppend(const std::vector<JournalEntry>& entries, bool flush) {
    if (entries.empty()) return;
    std::lock_guard guard(m_journal_mutex);
    std::string lines;
    bool closes = false;
    for (const auto& [op, fields] : entries) {
        lines += CheckedLine(op, fields);
        closes = closes || (!op.empty() && op.front() == '-');
    }
    // Appended and flushed: a kill leaves at most a torn last line, which
    // is no complete entry and is passed over when the journal is read.
    const int fd = OpenJournal(JournalPath());
    if (fd < 0) return;
    if (plat::write_all(fd, lines) == plat::SysError::Success) {
        m_journal_end += static_cast<off_t>(lines.size());
        if (m_journal_open)
            for (const auto& [op, fields] : entries)
                if (!fields.empty()) Track(*m_journal_open, op, fields.front());
    } else {
        CloseJournal(); // the next line looks at the end again
    }
    if (flush) ::fdatasync(fd);
    if (closes) JournalCompact();
}

void CClientContext::JournalFlush() {
    std::lock_guard guard(m_journal_mutex);
    const std::string path = JournalPath();
    if (m_journal_fd >= 0 && path == m_journal_open_path) {
        ::fdatasync(m_journal_fd);
        return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::close(fd);
}

std::vector<std::vector<std::string>> CClientContext::JournalLines(bool* damaged) const {
    return ReadJournalLines(JournalPath(), damaged);
}

void CClientContext::JournalRemoveIfClosed() {
    std::lock_guard guard(m_journal_mutex);
    if (plat::path_exists(JournalPath())) JournalCompact();
}

std::vector<std::vector<std::string>> CClientContext::ReadJournalLines(const std::string& path,
                                                                       bool* damaged) {
    std::string text;
    // A journal that is not this user's own is as good as damaged: nothing
    // it says is followed.
    const bool foreign = plat::read_own_file(path, text) == plat::SysError::AccessDenied;
    if (damaged) *damaged = foreign;
    std::vector<std::vector<std::string>> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string_view raw = std::string_view(text).substr(at, end - at);
        const size_t mark = raw.rfind(kCheckMark);
        if (mark == std::string_view::npos ||
            raw.substr(mark + kCheckMark.size()) != CheckOf(raw.substr(0, mark))) {
            if (damaged) *damaged = true;
            continue;
        }
        std::vector<std::string> fields;
        for (const std::string& f : plat::split(raw.substr(0, mark), '\t'))
            fields.push_back(Unescape(f));
        lines.push_back(std::move(fields));
    }
    return lines;
}

std::string CClientContext::JournalSetAside() {
    std::lock_guard guard(m_journal_mutex);
    const std::string journal = JournalPath();
    const std::string aside = journal + ".damaged." + RandomName(6);
    // The damaged journal is kept whole under a name of its own; the live
    // one goes on with the lines that are sound.
    if (::link(journal.c_str(), aside.c_str()) != 0 &&
        plat::copy_file(journal, aside, false) != plat::SysError::Success)
        return {};
    std::string sound;
    for (const auto& l : JournalLines())
        sound += CheckedLine(l.empty() ? std::string() : l[0],
                             l.empty() ? std::vector<std::string>()
                                       : std::vector<std::string>(l.begin() + 1, l.end()));
    // The live journal is a new file from here on.
    CloseJournal();
    if (plat::write_file_atomic(journal, sound) != plat::SysError::Success) return {};
    return aside;
}

void CClientContext::JournalCompact() {
    // Read once while the journal is the one this run appends to; its own
    // lines keep what is open up to date from then on (JournalAppend).
    const bool held = m_journal_fd >= 0 && m_journal_open_path == JournalPath();
    std::set<std::string> read;
    const std::set<std::string>* open = held && m_journal_open ? &*m_journal_open : nullptr;
    if (!open) {
        for (const auto& l : JournalLines(&m_journal_damaged))
            if (l.size() >= 2) Track(read, l[0], l[1]);
        if (held) m_journal_open = std::move(read);
        open = held ? &*m_journal_open : &read;
    }
    // A damaged journal waits for the next start, which keeps it aside.
    if (open->empty() && !m_journal_damaged) {
        CloseJournal();
        plat::delete_file(JournalPath());
    }
}

std::string CClientContext::TemporaryBeside(const std::string& target) {
    std::string name = plat::file_name(target);
    if (name.size() > 200) name.resize(200);
    return plat::join_path(plat::parent_path(target), "." + name + "." + RandomName(8));
}

std::string CClientContext::RandomName(size_t length) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string name;
    for (size_t i = 0; i < length; ++i)
        name += kChars[pick(generator)];
    return name;
}

namespace {

// Runs `step` through a fresh hidden name beside `target`, noted in the
// journal before the file exists and dropped when the step is over. The
// step flushes the file; its folder's names (the target renamed into place,
// or a failed temporary removed) are flushed here, before the line that
// says the temporary is gone: the target's folder may lie on another disk
// than the journal, where the journal's flush carries nothing with it. So
// every noted copy (an install, a backup, a put-back, the batch) is on the
// disk, file and name, before any line of the journal relies on it.
template <typename Step> plat::SysError Noted(CClientContext& ctx, const std::string& target, Step step) {
    const std::string folder = plat::parent_path(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp = CClientContext::TemporaryBeside(target);
        if (plat::path_exists(temp)) continue;
        ctx.JournalAppend("+copy", {temp, target});
        const plat::SysError e = step(temp);
        plat::sync_folder(folder);
        ctx.JournalAppend("-copy", {temp});
        if (e != plat::SysError::FileExists) return e; // else the name was taken meanwhile
    }
    return plat::SysError::FileExists;
}

} // namespace

plat::SysError CClientContext::CopyFileNoted(const std::string& source, const std::string& target,
                                             bool read_held, plat::CopyBits bits,
                                             const plat::Replacing* replacing) {
    return Noted(*this, target, [&](const std::string& temp) {
        return plat::copy_file_through(source, target, temp, read_held, bits, replacing);
    });
}

plat::SysError CClientContext::WriteFileNoted(const std::string& path, std::string_view bytes) {
    return Noted(*this, path,
                 [&](const std::string& temp) { return plat::write_file_through(path, temp, bytes); });
}

void TestStopPoint(std::string_view name) {
    struct Point {
        std::string name;
        int nth = 1;
        std::atomic<int> passed{0};
    };
    // Read once: the points a test names are fixed for the whole run.
    static std::vector<std::unique_ptr<Point>> wanted = [] {
        std::vector<std::unique_ptr<Point>> points;
        const char* v = std::getenv("KL_TEST_STOP_AT");
        for (const std::string& item : plat::split(v ? v : "", ',')) {
            if (item.empty()) continue;
            auto point = std::make_unique<Point>();
            const size_t colon = item.find(':');
            point->name = item.substr(0, colon);
            if (colon != std::string::npos) point->nth = std::atoi(item.c_str() + colon + 1);
            points.push_back(std::move(point));
        }
        return points;
    }();
    for (const auto& point : wanted)
        if (point->name == name && ++point->passed == point->nth) ::raise(SIGSTOP);
}

} // namespace klc
