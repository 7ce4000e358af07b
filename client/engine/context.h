#pragma once
// The client's shared state and the small services every part of the client
// uses: folders and file names, the log, registry paths, version and date
// texts. One context lives for the whole run (ClientContext()); tests make
// their own instances.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "platform/sys/file_time.h"
#include "platform/sys/files.h"
#include "platform/sys/sync.h"

namespace klc {

// Names the client gives its own files: a run's folder below TEMP is
// kRunPrefix and six letters or digits; the journal lies in the store.
inline constexpr std::string_view kRunPrefix = "KLClient.";
// The file a run makes in its folder once it holds the folder's lock.
inline constexpr std::string_view kRunMarkName = ".klrun";
inline constexpr std::string_view kJournalName = "KLClient.journal";
// The copy-on-restart batch, in the store beside the journal.
inline constexpr std::string_view kBatchName = "KlClient.bat";

// A folder, not a link, that belongs to the user the client runs as.
bool IsOwnFolder(const std::string& folder);
// A folder for this user alone: made with mode 0700 (the folders above it
// 0755) whatever the umask, or, when it is there, closed to others if it is
// this user's own folder. False when what is there is not: nothing of it is
// changed then.
bool MakeOwnFolder(const std::string& folder);

// What a folder named like a run's folder is to a later start.
enum class RunFolderState {
    NotOurs, // not a run folder of this user's client: left alone
    Running, // the folder of a client that runs now
    Left,    // a killed run's folder: it may go
};

// One entry of the server list: where the catalogue of a server lies.
struct CServerEntry {
    std::string name;
    std::string url; // full address of the server's catalogue file
    std::string user_name;
    std::string password;
};

// A registry path taken apart: "HKLM/SOFTWARE/Vendor/Value".
struct RegistryPath {
    int32_t hive = 0;       // plat::Hive value
    std::string key;        // "SOFTWARE\Vendor"
    std::string value_name; // empty for the key's default value
};

// Splits a registry path (either separator). Refused (nullopt) when it has
// fewer than two separators or names an unknown hive. "@" and "(Default)"
// name the key's default value.
std::optional<RegistryPath> ParseRegistryPath(std::string_view path);

// Version and build texts are read alike by the designer and the client.
using kl::ParseBuild;
using kl::ParseVersion;
// "MM/DD/YYYY hh:nn:ss" with any non-digit separators; two-digit years are
// 19xx from 50 on, else 20xx. nullopt for no date: an empty text, the zero
// date 12/30/1899 00:00:00 and fields that form no real date. With
// `to_utc` the fields are local time and the result is UTC.
std::optional<plat::FileTime> ParseDate(std::string_view text, bool to_utc);
// The version as "a.b.c.d".
std::string VersionText(uint64_t version);

struct HeldLine;

class CClientContext {
  public:
    CClientContext();
    ~CClientContext();
    CClientContext(const CClientContext&) = delete;
    CClientContext& operator=(const CClientContext&) = delete;

    // --- paths ---------------------------------------------------------
    // Environment references ("%NAME%") expanded; none: the temporary folder.
    std::string ExpandPath(std::optional<std::string_view> text = std::nullopt) const;
    // The log (or given) file name made absolute against the product folder.
    std::string LogFilePath(std::optional<std::string_view> name = std::nullopt) const;
    // The download folder of a product and an update below `base` (none:
    // this run's own folder, RunFolder()). Names are single safe path elements; an
    // unsafe one is refused (nullopt) so nothing lands outside the folder.
    std::optional<std::string> UpdateFolder(std::optional<std::string_view> base, const std::string* product,
                                            const std::string* update, bool create) const;
    // --- the run's folders -------------------------------------------------
    // This run's own folder: made on the first call, with a unique name and
    // for this user alone (mode 0700), below the expanded temporary folder,
    // which other users and other clients may share. The catalogue, the
    // product INF files, icons and news lie here. Before it is opened:
    // the expanded temporary folder. nullopt when it cannot be made.
    std::optional<std::string> OpenRunFolder();
    std::string RunFolder() const;
    // Removes this run's folder with everything in it.
    void CloseRunFolder();
    // Removes a run's folder with its mark last (see RunFolderStateOf).
    static void RemoveRunFolder(const std::string& folder);
    static RunFolderState RunFolderStateOf(const std::string& folder);
    // Where the update files are downloaded and unpacked, one folder per
    // product and update below it (see UpdateFolder), and where their pieces
    // wait for a resume: the working folder the person chose, or the store
    // while the working folder is the machine's temporary folder.
    std::string DownloadRoot() const;
    // The machine's own folder for what outlives a run: the pieces kept for
    // a resume (one folder per product and update, see UpdateFolder) and the
    // journal of work in progress. For this user alone; made when missing.
    std::string StoreFolder() const;
    // Why the client must not go on with this user's private state: the
    // store, its journal or batch, or the registry store is another user's
    // or a link (the log line that says so). Empty when all are its own.
    std::string RefusedState() const;
    // Why the client must not use the machine at all: its root, or a folder
    // on the way from it to the store, is another account's or others may
    // write to it (the log line that says so). Empty when it is sound.
    static std::string RefusedMachine();
    // --- the journal of work in progress ------------------------------------
    // One line per step that a kill must not leave half-done, appended and
    // flushed before the step: "+kind" opens an entry keyed by its first
    // field, "-kind" closes it, other lines add to an open entry. When no
    // entry is open the journal is removed. What the next start finds open
    // is finished by RecoverInterruptedRun (recovery.h).
    // `flush` false leaves the line to a later JournalFlush, for a group of
    // notes whose steps all wait for that one flush.
    void JournalAppend(std::string_view op, const std::vector<std::string>& fields, bool flush = true);
    // Several entries in one write, in their order.
    using JournalEntry = std::pair<std::string, std::vector<std::string>>;
    void JournalAppend(const std::vector<JournalEntry>& entries, bool flush = true);
    void JournalFlush();
    // Every sound line of the journal, as its op and its fields. A complete
    // line whose check fails is passed over and sets `damaged`; a torn last
    // line is passed over alone.
    std::vector<std::vector<std::string>> JournalLines(bool* damaged = nullptr) const;
    // The same of the journal at `path` (the machine's start reads the
    // journal of the store its batch lies in).
    static std::vector<std::vector<std::string>> ReadJournalLines(const std::string& path,
                                                                  bool* damaged = nullptr);
    // Removes the journal when none of its entries is open any more: a run
    // killed after its last closing line left it behind.
    void JournalRemoveIfClosed();
    // Keeps a damaged journal whole beside the live one, which goes on with
    // its sound lines; the kept file's path, empty when it could not be kept
    // (the journal is then left as it is).
    std::string JournalSetAside();
    // A copy (or an atomic write) onto `target` through a hidden temporary
    // file beside it, whose name the journal holds before it exists, so a
    // killed run's leftover is found by name and nothing else is touched.
    // `bits` says whose permission bits and owner the copy takes;
    // `replacing`, which file the target must still be (see files.h).
    plat::SysError CopyFileNoted(const std::string& source, const std::string& target, bool read_held = false,
                                 plat::CopyBits bits = plat::CopyBits::Source,
                                 const plat::Replacing* replacing = nullptr);
    plat::SysError WriteFileNoted(const std::string& path, std::string_view bytes);
    // Files an interrupted install changed that the last recovery could not
    // put back because another program held them open: by path, the journal
    // entry that still puts each back at a later start and its saved copy.
    // An install that changes such a file takes the entry over (see
    // CUpdateInstaller::Remember), so the two never put different bytes back.
    struct HeldFile {
        std::string record;
        bool existed = false;
        std::string saved;
        bool own_copy = false; // the saved copy is the client's, removed once it is not needed
    };
    std::map<std::string, HeldFile> held_files;
    // Folders of saved copies that recovery keeps and has named in the log
    // in this run.
    std::set<std::string> reported_kept;
    // A fresh random name of `length` letters and digits.
    static std::string RandomName(size_t length);
    // A fresh hidden name beside `target` for a copy on its way there
    // (".<name>.<8 characters>"), the shape the next start's recovery knows
    // the client's temporary files by.
    static std::string TemporaryBeside(const std::string& target);

    // Every folder of the path, created in turn, each with mode 0755.
    static void CreateFolderPath(std::string_view path);
    static bool FileExists(std::string_view path);
    // The server list file resolved like a profile file: an absolute name as
    // it stands, else found beside the program, in the product folder or in
    // the system folder; else the name as it is.
    std::string ServerListPath() const;
    // A value of the server list file named by "section,key".
    std::string ReadServerListValue(std::string_view section_and_key) const;
    static std::string GetModulePath();

    // --- registry paths ------------------------------------------------
    static std::string ReadRegistryText(std::string_view path);
    static uint64_t ReadRegistryVersion(std::string_view path);
    static bool RegistryKeyExists(std::string_view path);
    // Creates the key when needed and stores the text; false on failure with
    // the platform error in `sys_error` when given.
    static bool WriteRegistryText(std::string_view path, std::string_view text, int32_t* sys_error = nullptr);

    // --- log -------------------------------------------------------------
    void WriteLog(std::string_view text, int32_t level);
    void WriteLogString(int32_t id, int32_t level);
    // Lines a LogHold kept back, written now in their order.
    void WriteHeld(const std::vector<HeldLine>& lines);
    bool LogAvailable() const { return log_level > 0 && log_started.load(); }
    std::optional<std::string> ReadLog(std::optional<std::string_view> path = std::nullopt) const;
    std::string ResultLine();

    // --- fields ------------------------------------------------------------
    std::string product_folder;
    std::string temporary_folder{"%TEMP%"};
    // Empty: the machine's own folder (StoreFolder()).
    std::string store_folder;
    std::string server_list_file{"KLClient.INI"};
    std::string log_file{"KLClient.LOG"};
    std::string final_program;
    std::string script_text;
    std::string product_filter;
    std::string update_filter;
    CServerEntry current_server;
    int32_t backup_mode = 0;
    std::string backup_folder{"%PRODUCT%"};
    int32_t log_level = 2;
    std::atomic<int32_t> last_result{0};
    std::atomic<int32_t> last_system_error{0};
    int32_t automatic_mode = 0;
    int32_t settings_button = 1;
    plat::Event cancel_event{true, false};
    std::atomic<bool> log_started{false};
    std::atomic<bool> reboot_pending{false};
    std::atomic<bool> processed{false};

  private:
    std::string JournalPath() const;
    // The store is this user's own folder (see RefusedState).
    bool StoreUsable() const;
    // Removes the journal when none of its entries is open any more.
    void JournalCompact();

    // The journal stays open between lines while it is the one at
    // JournalPath(); `m_journal_end` is where this run's last line ended, so
    // that a line another writer left torn is still found.
    int OpenJournal(const std::string& path);
    void CloseJournal();

    std::mutex m_log_mutex;
    // The log path last refused, said on standard error once.
    std::string m_log_refused;
    std::mutex m_journal_mutex;
    int m_journal_fd = -1;
    std::string m_journal_open_path;
    off_t m_journal_end = -1;
    // The entries the open journal holds open, and whether it has a damaged
    // line: read from the file once, then kept in step with this run's own
    // lines, so that a line closing an entry never reads the journal again.
    // Forgotten whenever the journal is opened anew or another writer added
    // to it.
    std::optional<std::set<std::string>> m_journal_open;
    bool m_journal_damaged = false;
    // The store folder of the last call, made and made private once: the
    // machine's own (at the machine root `m_store_where`) or a chosen one.
    mutable std::mutex m_store_mutex;
    mutable bool m_store_own = true;
    mutable bool m_store_refused = false;
    mutable std::string m_store_where;
    mutable std::string m_store_value;
    std::mutex m_result_mutex;
    std::string m_result_written; // the result line this run last wrote
    std::string m_run_folder;
    int m_run_mark = -1;
};

struct HeldLine {
    std::string text;
    int32_t level = 0;
};

// While a hold lives, the log lines its thread writes wait in it, in their
// order, instead of going to the log: work done beside other work keeps the
// log in the order one step after the other would have written it. Holds
// nest; the one made last takes the lines.
class LogHold {
  public:
    LogHold();
    ~LogHold();
    LogHold(const LogHold&) = delete;
    LogHold& operator=(const LogHold&) = delete;
    // Stops holding (on the thread that made the hold) and gives the lines.
    std::vector<HeldLine> Release();

  private:
    std::vector<HeldLine> m_lines;
    std::vector<HeldLine>* m_outer = nullptr;
    bool m_holding = true;
};

// For tests that kill the real program at an exact step: when the
// environment variable KL_TEST_STOP_AT names this point ("copied", or
// "copied:2" for its second passing; several points separated by commas),
// the program stops itself there (SIGSTOP) and waits for the test's kill or
// continue. Without the variable it does nothing.
void TestStopPoint(std::string_view name);

// Appends one dated line to the log at `path`, as WriteLog does, opened the
// same way (never through a link, only a file of this user's alone); a log
// that is refused takes nothing, silently.
void AppendLogLine(const std::string& path, std::string_view text);

// Writes what a file system lacks (see file_system_notes.h) in the log of
// `ctx`, one line for each lack of each file system in the process's life;
// nullptr: in no log any more.
void LogFileSystemNotes(CClientContext* ctx);

// The one context of the running client.
CClientContext& ClientContext();

// Prepares the variables every path is expanded against: SYSTEM and SYS,
// WINDIR and WIN, TEMP, PROGRAMFILES (also as "PROGRAM FILES", the macro the
// designer writes) and PRODUCT (the context's product folder).
void InitClientEnvironment(const CClientContext& ctx);

} // namespace klc
