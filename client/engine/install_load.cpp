// The update page's work: connect, download the pieces of every file to be
// installed, unpack archives, install, and record the update's success.
#include <algorithm>
#include <unordered_set>

#include "client/engine/catalogue_load.h"
#include "client/engine/decompress.h"
#include "client/engine/download_ahead.h"
#include "client/engine/errors.h"
#include "client/engine/install.h"
#include "client/engine/page_transfer.h"
#include "client/engine/transfer.h"
#include "common/sha256.h"
#include "platform/base/strings.h"
#include "platform/sys/environment.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"

namespace klc {
CPageConnection& CUpdateInstaller::Connection() {
    if (!m_connection) m_connection = std::make_unique<CPageConnection>(m_ctx, m_host, m_transfer);
    return *m_connection;
}

namespace {

// The file's whole list of pieces, with their sizes, as one short text.
// Every piece's origin names the list, which spelled out would make the
// records of a file in thousands of pieces grow with the square of them.
std::string PieceListDigest(const CFileEntry& e) {
    std::string list;
    for (size_t i = 0; i < e.pieces.size(); ++i)
        list +=
            plat::strprintf("%s:%d\n", e.pieces[i].c_str(), i < e.piece_sizes.size() ? e.piece_sizes[i] : 0);
    kl::Sha256 sum;
    sum.Update(list.data(), list.size());
    const std::string hex = sum.HexDigest();
    return hex.empty() ? list : "sha256:" + hex;
}

// The checksum the INF gives for piece k; empty when it gives none.
const std::string& PieceSha256(const CFileEntry& e, size_t k) {
    static const std::string none;
    return k < e.piece_sha256.size() ? e.piece_sha256[k] : none;
}

// What a piece is meant to be: its file's section of the product INF. A
// piece left by an earlier run is continued only for the same section, so a
// new release never continues the bytes of an old one, even where the server
// shows both with one size and one time. A piece without a checksum keeps
// the origin it always had, so that its records stay good.
std::string PieceOrigin(const CFileEntry& e, size_t k, const std::string& piece_list) {
    std::string origin = plat::strprintf(
        "file=%s;size=%d;version=%llu;date=%s;compress=%d;piece=%zu;pieces=%s", e.file_name.c_str(), e.size,
        static_cast<unsigned long long>(e.version), e.date_text.c_str(), e.compress, k, piece_list.c_str());
    if (const std::string& sha256 = PieceSha256(e, k); !sha256.empty()) origin += ";sha256=" + sha256;
    return origin;
}

} // namespace

// How piece k of an entry is downloaded. A plain file is installed as it
// arrives: it must also be the size its entry gives.
struct CUpdateInstaller::Piece {
    CUrl url;
    std::string local;
    int32_t expected = 0;
    // A plain file its entry calls empty arrives as no bytes at all; any
    // other download of no bytes is one that never came.
    bool empty = false;
    // A piece stops at its size: a server that sends or announces more
    // fails it before the disk fills.
    int64_t limit = -1;
    int32_t flags = 0;
    std::string origin;
};

CUpdateInstaller::Piece CUpdateInstaller::PieceOf(const CFileEntry& e, size_t k,
                                                  const std::string& piece_list) const {
    Piece p;
    const bool plain = !e.NeedsUnpack();
    p.url = e.location;
    p.url.ApplyPart(e.pieces[k], APPLY_FILE);
    p.local = plat::join_path(m_download_folder, e.pieces[k]);
    p.expected = k < e.piece_sizes.size() ? e.piece_sizes[k] : 0;
    if (plain && p.expected <= 0) p.expected = e.size;
    p.empty = plain && p.expected == 0 && e.size_given;
    p.limit = p.expected > 0 ? p.expected : p.empty ? 0 : -1;
    p.flags = DOWNLOAD_REMOTE_TIME | (PieceSha256(e, k).empty() ? 0 : DOWNLOAD_DIGEST);
    p.origin = PieceOrigin(e, k, piece_list);
    return p;
}

void CUpdateInstaller::StartAhead(CUpdate& update) {
    std::vector<CDownloadAhead::Job> jobs;
    std::unordered_set<std::string> seen;
    for (CFileEntry& e : update.files) {
        if (e.action == ACTION_REMOVE || e.action == ACTION_RENAME || !e.ShouldInstall(m_ctx)) continue;
        const std::string piece_list = PieceListDigest(e);
        for (size_t k = 0; k < e.pieces.size(); ++k) {
            Piece p = PieceOf(e, k, piece_list);
            // A name loaded twice is loaded in line after its first time.
            if (!seen.insert(p.local).second) continue;
            if (IsHttpScheme(p.url.SchemeCode()) && p.expected > 0 && p.expected <= kAheadLargest)
                jobs.push_back({std::move(p.url), std::move(p.local), p.flags, p.limit, std::move(p.origin)});
        }
    }
    if (jobs.size() < kAheadFewest) return;
    CTransferEngine& engine = Connection().Engine();
    m_ahead = std::make_unique<CDownloadAhead>(engine, engine.Settings(), Connection().RequestTemplate(),
                                               std::move(jobs), kAheadLanes, kAheadWindow);
}

void CUpdateInstaller::Discard(const std::string& local) {
    if (m_ahead) m_ahead->Drop(local, [this] { return Connection().Cancelled(); });
    Connection().Engine().Discard(local);
}

int32_t CUpdateInstaller::FetchPieces(CFileEntry& e, std::vector<std::string>& locals, Reload& reload) {
    const bool plain = !e.NeedsUnpack();
    const std::string piece_list = PieceListDigest(e);
    for (size_t k = 0; k < e.pieces.size(); ++k) {
        const Piece p = PieceOf(e, k, piece_list);
        const std::string& local = p.local;
        const int32_t expected = p.expected;
        m_ctx.WriteLog(plat::strprintf("Loading block file %s ...", local.c_str()), 3);
        LogSourceUrl(m_ctx, p.url);
        const std::string& sha256 = PieceSha256(e, k);
        std::optional<DownloadOutcome> ahead;
        if (m_ahead) ahead = m_ahead->Take(local, [this] { return Connection().Cancelled(); });
        int32_t r = ahead ? Connection().Arrived(p.url, std::move(*ahead))
                          : Connection().Download(p.url, local, p.flags, p.limit, p.origin);
        const DownloadOutcome& got = Connection().Last();
        const bool arrived = r >= 1 || (r == 0 && p.empty);
        // A piece that is missing, or shorter or longer than the INF says,
        // would install a damaged file.
        const int32_t want = r >= 1 && expected > 0 && r != expected        ? expected
                             : r >= 1 && plain && e.size > 0 && r != e.size ? e.size
                                                                            : 0;
        if (want > 0) {
            m_ctx.WriteLog(plat::strprintf("... %s has %d bytes, expected %d.", local.c_str(), r, want), 1);
            reload = Reload::Wrong;
            r = ERR_LOAD;
        } else if (r < 1 && p.limit >= 0 && got.too_large) {
            m_ctx.WriteLog(plat::strprintf("... %s is larger than expected %d.", local.c_str(), expected), 1);
            reload = Reload::Wrong;
        } else if (arrived && !sha256.empty() && !plat::iequals(got.digest, sha256)) {
            if (got.kept) {
                // Bytes an earlier run kept (a kill or a power cut in the
                // middle of writing them) are this machine's, not the
                // server's: the file is loaded once more from its start.
                m_ctx.WriteLog(
                    plat::strprintf("... %s: the copy kept from an earlier run is damaged: %s does "
                                    "not match its checksum; it is loaded again.",
                                    e.file_name.c_str(), local.c_str()),
                    1);
                reload = Reload::KeptDamaged;
            } else {
                // Another release's bytes under the same name: installed
                // beside the files of this one, they would make a mixture of
                // the two. What came whole in this run is what the server
                // holds.
                m_ctx.WriteLog(plat::strprintf("... %s changed on the server during the download: %s does "
                                               "not match its checksum.",
                                               e.file_name.c_str(), local.c_str()),
                               1);
            }
            r = ERR_LOAD;
        }
        if (r < 0 || !arrived) {
            Discard(local);
            return r < 0 ? r : ERR_LOAD;
        }
        m_done += r;
        m_host.OnBytes(m_done, m_total);
        locals.push_back(local);
    }
    return 0;
}

CUpdateInstaller::Unpacked CUpdateInstaller::Unpack(const CFileEntry& e,
                                                    const std::vector<std::string>& locals) const {
    Unpacked out;
    // A missing archive is found when it is opened (-22).
    m_ctx.WriteLog(plat::strprintf("Decompress file %s ...", locals.front().c_str()), 3);
    CDecompressor unzip;
    unzip.SetProgress([this](uint64_t, uint64_t) {
        TestStopPoint("unpacking");
        return !m_ctx.cancel_event.is_set();
    });
    // Only the file the entry names is taken out, and no larger than the INF
    // and the archive say it is.
    unzip.SetEntry(e.file_name, e.size > 0 ? static_cast<uint64_t>(e.size) : 0);
    const std::string folder = UnpackFolderOf(e);
    if (folder != m_download_folder) plat::create_folder(folder);
    out.result = unzip.Decompress(locals, folder);
    TestStopPoint("unpacked");
    out.sys_error = unzip.LastError();
    if (out.result < 0 && out.result != ERR_CANCELLED && out.result != ERR_NOT_FOUND)
        out.reason = unzip.LastErrorText();
    // Only pieces that are not the archive the INF describes are worth
    // loading again; a machine short of files, memory or disk is told so.
    if (out.result < 0 && unzip.ArchiveAtFault()) out.wrong = true;
    if (out.result >= 0) m_ctx.WriteLog("... Decompressed.", 2);
    return out;
}

struct CUpdateInstaller::PendingUnpack {
    CFileEntry* entry = nullptr;
    std::vector<std::string> locals;
    int64_t bytes = 0; // what its pieces added to the progress
    Unpacked unpacked;
    std::vector<HeldLine> lines; // what the unpacking logged
    LogHold later;               // what the page logs meanwhile
};

void CUpdateInstaller::DiscardLoaded(const CFileEntry& e, int64_t bytes, bool say) {
    // The pieces not reached yet go too: a piece an earlier run kept further
    // on may be as damaged as the one that failed, and the second load of
    // the file keeps nothing, so that what fails it then is the server's.
    for (const std::string& piece : e.pieces) Discard(plat::join_path(m_download_folder, piece));
    m_done -= bytes;
    m_host.OnBytes(m_done, m_total);
    if (say)
        m_ctx.WriteLog(plat::strprintf("... %s does not match its description: it is discarded and "
                                       "loaded once more.",
                                       e.file_name.c_str()),
                       1);
}

bool CUpdateInstaller::LoadEntry(CFileEntry& e, std::unique_ptr<PendingUnpack>* pending, int first_attempt) {
    // A file whose pieces do not match the INF (a size, a damaged archive, a
    // damaged kept copy) is discarded and downloaded once more before the
    // update fails: its pieces may have come from an earlier release or run.
    for (int attempt = first_attempt;; ++attempt) {
        const int64_t done_before = m_done;
        std::vector<std::string> locals;
        Reload reload = Reload::No;
        std::string reason;
        int32_t r = FetchPieces(e, locals, reload);
        if (r >= 0) {
            m_ctx.WriteLog("... Loaded.", 2);
            TestStopPoint("loaded");
        }
        if (r >= 0 && e.NeedsUnpack() && !locals.empty()) {
            // The archive before this one is judged first, as it came first.
            if (pending && !Settle(*pending)) return false;
            if (pending && attempt == 0 && m_helper) {
                auto job = std::make_unique<PendingUnpack>();
                job->entry = &e;
                job->locals = std::move(locals);
                job->bytes = m_done - done_before;
                PendingUnpack* p = job.get();
                *pending = std::move(job);
                m_helper->Post([this, p] {
                    LogHold hold;
                    p->unpacked = Unpack(*p->entry, p->locals);
                    p->lines = hold.Release();
                });
                return true;
            }
            const Unpacked u = Unpack(e, locals);
            m_ctx.last_system_error = u.sys_error;
            r = u.result;
            reload = u.wrong ? Reload::Wrong : Reload::No;
            reason = u.reason;
        }
        if (r >= 0) return true;
        if (pending && !Settle(*pending)) return false;
        if (reload != Reload::No && attempt == 0) {
            DiscardLoaded(e, m_done - done_before, reload == Reload::Wrong);
            continue;
        }
        AskContinue(r, reason, e.file_name);
        return false;
    }
}

bool CUpdateInstaller::Settle(std::unique_ptr<PendingUnpack>& pending) {
    if (!pending) return true;
    m_helper->Wait();
    const std::unique_ptr<PendingUnpack> p = std::move(pending);
    const std::vector<HeldLine> later = p->later.Release();
    m_ctx.WriteHeld(p->lines);
    const Unpacked& u = p->unpacked;
    m_ctx.last_system_error = u.sys_error;
    if (u.result < 0) {
        // What came after the archive is not logged: a run that unpacked in
        // line would not have got there.
        if (!u.wrong) {
            AskContinue(u.result, u.reason, p->entry->file_name);
            return false;
        }
        DiscardLoaded(*p->entry, p->bytes, true);
        if (!LoadEntry(*p->entry, nullptr, 1)) return false;
    }
    m_ctx.WriteHeld(later);
    return true;
}

bool CUpdateInstaller::DownloadUpdate(CProduct& product, CUpdate& update) {
    if (!Prepare(product, update)) {
        AskContinue(ERR_TARGET_INVALID);
        return false;
    }
    // An archive is unpacked on the helper while the next file downloads.
    std::unique_ptr<PendingUnpack> pending;
    if (!m_helper && std::any_of(update.files.begin(), update.files.end(),
                                 [](const CFileEntry& e) { return e.NeedsUnpack(); }))
        m_helper = std::make_unique<plat::Helper>();
    // Small files are loaded ahead, a few at once, while the page takes them
    // in turn; the lanes end with the downloads.
    StartAhead(update);
    const struct EndAhead {
        std::unique_ptr<CDownloadAhead>& ahead;
        ~EndAhead() { ahead.reset(); }
    } end_ahead{m_ahead};
    for (CFileEntry& e : update.files) {
        m_ctx.WriteLog(plat::strprintf("Loading update file %s ...", e.file_name.c_str()), 2);
        if (e.action == ACTION_REMOVE || e.action == ACTION_RENAME) {
            m_ctx.WriteLog("... Loading is skipped with action needs.", 2);
            continue;
        }
        if (!e.ShouldInstall(m_ctx)) {
            m_ctx.WriteLog("... Loading is skipped with comparison conditions.", 2);
            continue;
        }
        if (!LoadEntry(e, &pending, 0)) {
            Settle(pending);
            return false;
        }
    }
    return Settle(pending);
}

int32_t CUpdateInstaller::LoadUpdates(CCatalogue& catalogue, const CTransferSettings& settings,
                                      const CRequestInfo& request_template) {
    m_result = 0;
    m_stage = STAGE_FILE;
    if (!Connection().Open(settings, request_template)) {
        m_result = ERR_NO_SESSION;
        m_ctx.last_result = m_result;
        RemoveCatalogueFiles(catalogue);
        return 1;
    }

    m_total = 0;
    m_done = 0;
    for (CProduct& product : catalogue.products) {
        for (CUpdate& update : product.updates) {
            if (!update.selected) continue;
            plat::set_environment("PRODUCT", update.product_path);
            for (CFileEntry& e : update.files) {
                if (e.action == ACTION_REMOVE || e.action == ACTION_RENAME || !e.ShouldInstall(m_ctx))
                    continue;
                for (size_t k = 0; k < e.pieces.size(); ++k) {
                    m_ctx.WriteLog(plat::strprintf("Prepare to load file %s ...", e.pieces[k].c_str()), 3);
                    m_total += k < e.piece_sizes.size() ? e.piece_sizes[k] : 0;
                }
            }
        }
    }
    m_host.Notify(NOTIFY_TOTAL, std::to_string(m_total));

    bool stop = false;
    for (CProduct& product : catalogue.products) {
        for (CUpdate& update : product.updates) {
            bool installed = false;
            if (update.selected) {
                if (!Prepare(product, update)) {
                    AskContinue(ERR_TARGET_INVALID);
                    continue;
                }
                m_ctx.WriteLog(plat::strprintf("-> Loading UPDATE %s ...", update.name.c_str()), 2);
                // An update that would plant a start-up command or steer the
                // client, or whose INF holds a value that cannot be read, is
                // refused whole, before any of it is downloaded or installed
                // (ApplyOnSuccess refuses such a path without writing it).
                const size_t comma = update.on_success.find(',');
                if (!update.unreadable.empty() ||
                    (comma != std::string::npos &&
                     IsProtectedRegistryPath(update.on_success.substr(0, comma)))) {
                    m_ctx.processed = true;
                    if (!update.unreadable.empty())
                        AskContinue(ERR_SOURCE_INVALID,
                                    plat::strprintf("... update %s is refused: %s cannot be read",
                                                    update.name.c_str(), update.unreadable.c_str()));
                    else
                        AskContinue(ApplyOnSuccess(update.on_success));
                    plat::remove_folder(m_download_folder);
                    if (m_stopped) {
                        stop = true;
                        break;
                    }
                    continue;
                }

                CUrl advert = update.location;
                advert.ApplyPart(update.advertisement, APPLY_FILE);
                // An update without an advertisement has nothing to load.
                if (!update.advertisement.empty()) {
                    m_ctx.WriteLog(
                        plat::strprintf("Loading ADVERT file %s ...", update.advertisement.c_str()), 2);
                    LogSourceUrl(m_ctx, advert);
                }
                if (int32_t r = Connection().Connect(advert); r < 0) {
                    AskContinue(r);
                    stop = true;
                    break;
                }
                if (auto name = plat::safe_file_name(advert.file_name);
                    name && !update.advertisement.empty()) {
                    std::string local = plat::join_path(m_download_folder, *name);
                    std::string text;
                    if (Connection().Download(advert, local, DOWNLOAD_CREATE, kInfFileMax) > 0)
                        plat::read_whole_file(local, text);
                    m_host.ShowAdvertisement(
                        text.empty() ? LoadClientString(IDS_NO_ADVERTISEMENT).value_or("") : text);
                    plat::delete_file(local);
                }
                for (const auto& line : update.advertisements) {
                    m_host.AddAdvertisementLine(line);
                    m_host.AddAdvertisementLine(" ");
                }
                if (Connection().Cancelled()) {
                    m_result = ERR_CANCELLED;
                    stop = true;
                    break;
                }

                // The update's folders are walked to once each, from its
                // first download to its download folder's removal; the next
                // update walks to them again.
                plat::FolderHold folders;
                if (DownloadUpdate(product, update)) {
                    m_yes_for_all = false;
                    bool go_on = InstallUpdate(product, update);
                    installed = go_on && !m_update_failed;
                    RestoreUpdate(product, update, !installed);
                }
                DeleteFolderFiles(m_download_folder, m_result < 0);
                plat::remove_folder(m_download_folder);
                if (m_touched.empty() && m_reboot_sources.empty()) CloseRecord();
                if (m_stopped) {
                    stop = true;
                    break;
                }
            }
            // Only an update that was chosen and installed without error
            // says so in the registry, written with its commit.
            if (installed && m_on_success_result < 0) {
                AskContinue(m_on_success_result);
                break;
            }
        }
        for (const std::string& root : {m_ctx.DownloadRoot(), m_ctx.StoreFolder()})
            if (auto folder = m_ctx.UpdateFolder(root, &product.name, nullptr, false);
                folder && IsOwnFolder(*folder))
                plat::remove_folder(*folder);
        if (!m_backup_folder.empty() && m_scope.Refusal(plat::parent_path(m_backup_folder)).empty())
            plat::remove_folder(plat::parent_path(m_backup_folder));
        if (stop) break;
    }
    Connection().Close();
    // The run is over: what the catalogue page left for the product tree goes.
    RemoveCatalogueFiles(catalogue);
    if (m_result < 0) m_ctx.last_result = m_result;
    return stop ? 1 : 0;
}

} // namespace klc
