// Installs one large update end to end with the real client program, run
// unattended as a child process against nginx on loopback, and does the same
// with the programs a person would use on the same files: curl and cp for a
// plain file, curl and 7z for a protected archive, curl, cat and unzip for an
// archive in pieces. Two more cases cut a file of random bytes into 1 KB
// pieces, as a vendor who picks a small piece size gets them: 3 MB in about
// 3,000 pieces and 30 MB in about 30,000; the peer fetches them with one
// `curl -K` list. The time of the large one over the small one shows whether
// the cost per piece stays flat. Every run replaces the previous release of the file in a
// product folder of its own, so the client pays for its rollback copy and its
// flushes as it does on a user's machine. The disk is flushed before each run
// so that neither side waits for the other's writes.
//
// Then updates of many small files (200 B to 8 KB, every other one a
// compressed archive), as a first install into an empty product folder and
// as an upgrade over the previous release, beside curl fetching them all over
// one connection (-K), cp and unzip putting them in place and sync -f
// flushing the product's file system. The same rows twice more: with the
// product folder on another file system than the machine, where the client
// keeps its store and journal (an ext4 image on a loop device when run as
// root, else /dev/shm, else the rows are skipped), the peer putting its files
// on that file system too; and with backups on (BACKUP=2, every file marked
// Backup=1), the peer copying the release in place to a backup folder before
// it overwrites it. Each row also shows the time per file, and how it grows
// from the fewest files to the most, and, from one more untimed run of each
// side under `strace -f -c`, its system calls per file installed and how
// many of them are of the stat family (without strace, none).
//
// Last, an upgrade of many small files whose last file cannot be written,
// so that the client rolls it back: its roll-back timed beside the install
// of the same update.
//
//   bench_install [--mb N] [--runs R] [--only CASE[,CASE...]] [--log LEVEL]
//                 [--small 500,5000] [--rollback 5000] [--against KLCLIENT]
//   CASE: plain, protected, pieces, pieces-3000, pieces-30000, small,
//         small-second-disk, small-backups, rollback
//
// Scratch folders lie below TMPDIR (default /tmp): set it to a memory file
// system to leave the disk out of the measurement. KL_BENCH_CLIENT_PREFIX
// (words split at blanks, for example "strace -f -tt -o /tmp/client.trace")
// is put before the client's command line to look inside a run.
//
// --against names another build of the client program (an older commit's,
// say), which installs the many-file updates of every kind as a third side
// of the same runs, taken in turn with the other two: a change in the
// client's speed is measured beside the build before it, on the same machine
// at the same time.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/child_run.h"
#include "bench/support/payload.h"
#include "bench/support/product_inf.h"
#include "bench/support/second_file_system.h"
#include "bench/support/served.h"
#include "common/password.h"
#include "platform/archive/zip_archive.h"
#include "platform/config/ini.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char* const kFileName = "app.bin";

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())))
            return false;
    }
    return true;
}

struct Case {
    std::string name;      // also the served folder
    std::string peer_name; // as printed
    bool compress = false;
    bool encrypt = false;
    uint64_t chunk = 0;
    uint64_t bytes = 0;              // of the file; 0: the size given with --mb
    std::vector<std::string> pieces; // update files as published
    std::string list;                // the peer's curl -K list, when written
};

// One file of an update as published: its source, how it is packed, and
// the update files the packing made.
struct Published {
    std::string name; // FileName, the name it is installed under
    fs::path source;
    bool compress = false;
    bool encrypt = false;
    uint64_t chunk = 0;
    std::vector<std::string> pieces;
};

// Publishes `files` as product "Editor" the way the designer does: the update
// files or archives (in pieces with a chunk size) numbered in turn, the
// product INF and the catalogue. With `backup` every file is marked to be
// backed up (Backup=1) before it is replaced.
bool PublishFiles(std::vector<Published>& files, const fs::path& folder, const std::string& url,
                  bool backup = false) {
    fs::create_directories(folder);
    plat::IniDocument inf;
    kl_bench::PutProductCommon(inf, url);
    for (size_t i = 0; i < files.size(); ++i) {
        Published& f = files[i];
        char base[32];
        std::snprintf(base, sizeof base, "_%04zu", i + 1);
        f.pieces.clear();
        if (!f.compress && !f.encrypt && f.chunk == 0) {
            fs::copy_file(f.source, folder / (std::string(base) + ".KL_"),
                          fs::copy_options::overwrite_existing);
            f.pieces.push_back(std::string(base) + ".KL_");
        } else {
            plat::archive::PackOptions options;
            options.level = f.compress ? 9 : 0;
            if (f.encrypt) options.password = kl::EncodePassword(base);
            options.piece_size = f.chunk;
            std::vector<std::string> written;
            if (plat::archive::pack_file(f.source.string(), (folder / (std::string(base) + ".ZIP")).string(),
                                         options, &written) != plat::archive::ArchiveError::Ok)
                return false;
            for (const std::string& w : written)
                f.pieces.push_back(fs::path(w).filename().string());
        }
        const std::string section = "File" + std::to_string(i + 1);
        kl_bench::PutProductFile(inf, section, f.name, fs::file_size(f.source));
        if (f.compress) inf.set(section, "Compress", "1");
        if (f.encrypt) inf.set(section, "Encrypt", "1");
        if (backup) inf.set(section, "Backup", "1");
        for (size_t k = 0; k < f.pieces.size(); ++k)
            kl_bench::PutProductPiece(inf, section, k + 1, folder / f.pieces[k]);
    }
    if (!kl_bench::SaveProduct(inf, folder, url)) return false;
    // nginx runs as another user.
    for (const auto& e : fs::directory_iterator(folder))
        fs::permissions(e.path(), fs::perms(0644));
    return true;
}

// Publishes `source` as the one file of the update.
bool Publish(Case& c, const fs::path& source, const fs::path& folder, const std::string& url) {
    std::vector<Published> files = {{kFileName, source, c.compress, c.encrypt, c.chunk, {}}};
    if (!PublishFiles(files, folder, url)) return false;
    c.pieces = files.front().pieces;
    return true;
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char ch : s)
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// What a person types for the same result, as one shell command run in the
// product folder; `dl` is a download folder of its own. Thousands of pieces
// go to curl as a list file and to cat as names relative to `dl`, so that no
// command line grows beyond what the system takes.
std::string PeerCommand(Case& c, const std::string& url, const fs::path& dl) {
    const std::string d = Quote(dl.string());
    const bool many = c.pieces.size() > 100;
    std::string fetch = "curl -sf";
    if (many) {
        c.list = (dl.parent_path() / "curl.list").string();
        std::ofstream list(c.list);
        for (const std::string& p : c.pieces)
            list << "url = \"" << url << "/" << p << "\"\noutput = \"" << (dl / p).string() << "\"\n";
        fetch += " -K " + Quote(c.list);
    } else {
        for (const std::string& p : c.pieces)
            fetch += " -o " + Quote((dl / p).string()) + " " + Quote(url + "/" + p);
    }
    const std::string first = Quote((dl / c.pieces.front()).string());
    if (!c.compress && !c.encrypt) return fetch + " && cp " + first + " " + kFileName;
    if (c.encrypt)
        return fetch + " && 7z x -y -p" + kl::EncodePassword("_0001") + " -o. " + first + " >/dev/null";
    std::string joined = d + "/joined.zip";
    std::string cat = many ? "(cd " + d + " && cat" : "cat";
    for (const std::string& p : c.pieces)
        cat += " " + (many ? Quote(p) : Quote((dl / p).string()));
    cat += many ? " > joined.zip)" : " > " + joined;
    return fetch + " && " + cat + " && unzip -o -qq " + joined + " -d .";
}

// True when `name` is one of the comma-separated names of `list`.
bool Listed(const std::string& list, const std::string& name) {
    size_t from = 0;
    for (;;) {
        const size_t comma = list.find(',', from);
        const size_t end = comma == std::string::npos ? list.size() : comma;
        if (list.compare(from, end - from, name) == 0) return true;
        if (comma == std::string::npos) return false;
        from = comma + 1;
    }
}

// The real client installing the update the catalogue at `url` names into
// `product`, unattended, on the machine and TEMP of the run folder `run`;
// `prefix` goes before its command line.
kl_bench::Child ClientChild(const fs::path& run, const fs::path& product, const std::string& url,
                            const std::string& log_level, const std::string& program = KL_CLIENT_PROGRAM,
                            const std::vector<std::string>& prefix = kl_bench::client_prefix()) {
    kl_bench::Child child;
    child.folder = product;
    child.argv = prefix;
    child.argv.push_back(program);
    child.argv.push_back("AUTO");
    child.argv.push_back("LOG=" + log_level);
    child.argv.push_back("INFFILE=" + url + "/Products.INF");
    child.env = {{"KL_MACHINE_ROOT", (run / "machine").string()}, {"TEMP", (run / "temp").string()}};
    child.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    return child;
}

// The files of one release of a many-file update: sizes from 200 B to 8 KB,
// the same on every run; every other file compresses well and is published
// as an archive of its own, the rest are random bytes published plain.
std::vector<Published> SmallRelease(const fs::path& folder, size_t count, uint64_t release) {
    fs::create_directories(folder);
    std::vector<Published> files;
    uint64_t x = 0x2545F4914F6CDD1Dull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05zu.dat", i + 1);
        const size_t size = 200 + next() % (8192 - 200 + 1);
        const bool text = i % 2 == 1;
        std::string bytes;
        uint64_t y = x ^ (release * 0x9E3779B97F4A7C15ull);
        while (bytes.size() < size) {
            y ^= y << 13;
            y ^= y >> 7;
            y ^= y << 17;
            if (text)
                bytes += "setting " + std::to_string(bytes.size()) + " = " + std::to_string(y % 1000) + "\n";
            else
                bytes.append(reinterpret_cast<const char*>(&y), sizeof y);
        }
        bytes.resize(size);
        std::ofstream(folder / name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(size));
        files.push_back({name, folder / name, text, false, 0, {}});
    }
    return files;
}

// The peer's command for a many-file update, run in the product folder, and
// the curl configuration it reads (one url and output per file, all fetched
// over one connection): plain files are fetched under their names and copied,
// archives are unpacked by one unzip. With `backup`, the files of the release
// in place are first copied into a folder of that name beside them.
std::string SmallPeerCommand(const std::vector<Published>& files, const std::string& url, const fs::path& dl,
                             const std::string& backup = {}) {
    fs::create_directories(dl / "plain");
    fs::create_directories(dl / "zip");
    std::ofstream config(dl / "curl.conf");
    for (const Published& f : files) {
        const fs::path out = f.compress ? dl / "zip" / f.pieces.front() : dl / "plain" / f.name;
        config << "url = \"" << url << "/" << f.pieces.front() << "\"\noutput = \"" << out.string() << "\"\n";
    }
    const std::string d = Quote(dl.string());
    // Every file of a release is named f*.dat (SmallRelease).
    const std::string save =
        backup.empty() ? "" : "mkdir -p " + Quote(backup) + " && cp -p -t " + Quote(backup) + " -- *.dat && ";
    return save + "curl -sf -K " + d + "/curl.conf && cp -t . " + d + "/plain/* && unzip -o -qq " +
           Quote((dl / "zip" / "*.ZIP").string()) + " -d . && sync -f .";
}

// One kind of many-file row: where the product folder lies and whether the
// files it replaces are backed up.
struct SmallRows {
    std::string name;  // as --only takes it
    std::string title; // printed after the count and the kind of install
    std::string peer;  // the peer's name as printed, less its backup
    // The folder the runs' product folders are made in, on another file
    // system than the machine; empty: in the run folder, beside the machine.
    fs::path products;
    bool backups = false; // BACKUP=2, every file Backup=1; the peer copies the old files first
};

// The peer as printed: it backs up only where there is something to back up.
std::string PeerLabel(const SmallRows& rows, bool upgrade) {
    return rows.backups && upgrade ? "cp -p (backup) + " + rows.peer : rows.peer;
}

// The folder below `product` that holds a file named `name`, other than
// `product` itself: where the client put its backups. Empty when none does.
fs::path BackupFolderOf(const fs::path& product, const std::string& name) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(product, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it.depth() > 0 && it->path().filename() == name) return it->path().parent_path();
    return {};
}

// The system calls of one run, itself and every process it started.
struct Syscalls {
    uint64_t all = 0;
    uint64_t stat = 0; // of them, newfstatat, statx, fstat and the like (statfs is not one)
};

// Runs `child` under `strace -f -c`, which writes its summary of the calls
// to `summary`, and adds them up.
kl_bench::ChildRun RunCounted(kl_bench::Child child, const fs::path& summary, Syscalls& calls) {
    child.argv.insert(child.argv.begin(), {"strace", "-f", "-c", "-o", summary.string()});
    const kl_bench::ChildRun r = kl_bench::run_child(child);
    calls = {};
    std::ifstream in(summary);
    for (std::string line; std::getline(in, line);) {
        // % time, seconds, usecs/call, calls, errors (when any), syscall;
        // between the header and the total.
        std::istringstream words(line);
        const std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (w.size() < 5 || !std::isdigit(static_cast<unsigned char>(w[0][0])) || w.back() == "total")
            continue;
        const uint64_t n = std::strtoull(w[3].c_str(), nullptr, 10);
        calls.all += n;
        if (w.back().find("stat") != std::string::npos && w.back().find("statfs") == std::string::npos)
            calls.stat += n;
    }
    return r;
}

// The client, the peer and (with --against) the other client build.
struct Cell {
    kl_bench::ChildRun best[3];
    Syscalls calls[3]; // of the run under strace, when g_count_calls
    std::string failure;
};

std::string g_against;     // --against: another client program, or empty
bool g_count_calls = true; // strace is there: each side runs once more under it

// Installs `r2` (published at `url`) `runs` times on each side, into an empty
// product folder or over `r1`; the best run of each side. With
// g_count_calls, each side installs it once more, from the same start,
// under strace, untimed; the client then without KL_BENCH_CLIENT_PREFIX.
Cell SmallCell(const fs::path& dir, const SmallRows& rows, const std::string& tag,
               const std::vector<Published>& r1, const std::vector<Published>& r2, bool upgrade,
               const std::string& url, const std::string& log_level, int runs) {
    Cell cell;
    const int sides = g_against.empty() ? 2 : 3;
    const char* const kPeerBackup = "Backup";
    for (int i = 0; i < runs + (g_count_calls ? 1 : 0) && cell.failure.empty(); ++i) {
        const bool counted = i == runs;
        for (int side = 0; side < sides && cell.failure.empty(); ++side) {
            // The machine (and with it the client's store and journal) always
            // lies in the run folder; the product there too, or on the
            // second file system.
            const fs::path run = dir / ("run-" + tag + std::to_string(i) + std::to_string(side));
            const fs::path product =
                (rows.products.empty() ? run : rows.products / run.filename()) / "product";
            fs::create_directories(product);
            fs::create_directories(run / "temp");
            fs::create_directories(run / "machine");
            if (upgrade)
                for (const Published& f : r1)
                    fs::copy_file(f.source, product / f.name);
            kl_bench::Child child = ClientChild(
                run, product, url, log_level, side == 2 ? g_against : std::string(KL_CLIENT_PROGRAM),
                counted ? std::vector<std::string>{} : kl_bench::client_prefix());
            if (rows.backups) child.argv.push_back("BACKUP=2");
            if (side == 1) {
                const std::string backup = rows.backups && upgrade ? kPeerBackup : "";
                child.argv = {"/bin/sh", "-c", SmallPeerCommand(r2, url, run / "download", backup)};
            }
            sync();
            const kl_bench::ChildRun r = counted ? RunCounted(child, run / "strace.txt", cell.calls[side])
                                                 : kl_bench::run_child(child);
            bool same = r.ok;
            for (size_t k = 0; same && k < r2.size(); ++k)
                same = SameBytes(product / r2[k].name, r2[k].source);
            // A row with backups measures them only if they were made.
            bool backed_up = true;
            if (same && rows.backups && upgrade) {
                const fs::path kept =
                    side == 1 ? product / kPeerBackup : BackupFolderOf(product, r1.front().name);
                backed_up = !kept.empty();
                for (size_t k = 0; backed_up && k < r1.size(); ++k)
                    backed_up = SameBytes(kept / r1[k].name, r1[k].source);
            }
            const std::string who = side == 0   ? "the client"
                                    : side == 2 ? "the client of --against"
                                                : PeerLabel(rows, upgrade);
            if (!same || !backed_up) {
                cell.failure = who + (same ? " kept no backup of every file it replaced" : " failed") +
                               (counted ? " under strace" : "");
                if (side != 1) {
                    std::ifstream log(product / "KLClient.LOG");
                    cell.failure += ":\n" + std::string(std::istreambuf_iterator<char>(log), {});
                }
            } else if (!counted && (!cell.best[side].ok || r.seconds < cell.best[side].seconds)) {
                cell.best[side] = r;
            }
            fs::remove_all(run);
            if (!rows.products.empty()) fs::remove_all(product.parent_path());
        }
    }
    return cell;
}

// One side's line of a many-file row: its best run, and that time per file.
void PrintSide(const char* label, const kl_bench::ChildRun& r, size_t count) {
    std::printf("  %-47s %7.2f s  cpu %6.2f s  peak %7ld KB  %6.3f ms/file\n", label, r.seconds,
                r.cpu_seconds, r.max_rss_kb, r.seconds * 1000.0 / static_cast<double>(count));
}

// Many-file updates of each count in `counts`, first install and upgrade,
// laid out as `rows` says.
bool RunSmall(const fs::path& dir, kltest::NginxServer& nginx, const SmallRows& rows,
              const std::vector<size_t>& counts, const std::string& log_level, int runs) {
    bool all_ok = true;
    const char* const names[3] = {"client", "peer", "client of --against"};
    std::map<std::pair<size_t, bool>, Cell> cells;
    for (size_t count : counts) {
        const std::string tag = rows.name + std::to_string(count);
        const auto r1 = SmallRelease(dir / (tag + "-r1"), count, 1);
        auto r2 = SmallRelease(dir / (tag + "-r2"), count, 2);
        const std::string url = nginx.url("/" + tag);
        if (!PublishFiles(r2, dir / "served" / tag, url, rows.backups)) {
            std::fprintf(stderr, "publishing %s failed\n", tag.c_str());
            return false;
        }
        uintmax_t bytes = 0;
        for (const Published& f : r2)
            bytes += fs::file_size(f.source);
        for (const bool upgrade : {false, true}) {
            Cell& cell = cells[{count, upgrade}] =
                SmallCell(dir, rows, tag + (upgrade ? "u" : "f"), r1, r2, upgrade, url, log_level, runs);
            std::printf("%zu small files (%.1f MB, half of them compressed archives), %s%s\n", count,
                        static_cast<double>(bytes) / 1048576.0,
                        upgrade ? "upgrade over the previous release" : "first install", rows.title.c_str());
            if (!cell.failure.empty()) {
                std::printf("  FAILED: %s\n", cell.failure.c_str());
                all_ok = false;
                continue;
            }
            PrintSide("client", cell.best[0], count);
            PrintSide(PeerLabel(rows, upgrade).c_str(), cell.best[1], count);
            if (!g_against.empty()) {
                PrintSide("client of --against", cell.best[2], count);
                std::printf("  time ratio client/--against %.2f (cpu %.2f), --against/peer %.2f\n",
                            cell.best[0].seconds / cell.best[2].seconds,
                            cell.best[0].cpu_seconds / cell.best[2].cpu_seconds,
                            cell.best[2].seconds / cell.best[1].seconds);
            }
            std::printf("  time ratio client/peer %.2f\n", cell.best[0].seconds / cell.best[1].seconds);
            if (g_count_calls) {
                std::printf("  system calls per file:");
                for (int side = 0; side < (g_against.empty() ? 2 : 3); ++side)
                    std::printf("%s %s %.1f (stat %.1f)", side ? "," : "", names[side],
                                static_cast<double>(cell.calls[side].all) / static_cast<double>(count),
                                static_cast<double>(cell.calls[side].stat) / static_cast<double>(count));
                std::printf("\n");
            }
            fflush(stdout);
        }
    }
    // How the time grows with the count of files: in all, and per file.
    for (size_t k = 1; k < counts.size(); ++k)
        for (const bool upgrade : {false, true}) {
            const Cell& a = cells[{counts[0], upgrade}];
            const Cell& b = cells[{counts[k], upgrade}];
            if (!a.failure.empty() || !b.failure.empty()) continue;
            std::printf("%zu files against %zu, %s%s:\n", counts[k], counts[0],
                        upgrade ? "upgrade" : "first install", rows.title.c_str());
            for (int side = 0; side < (g_against.empty() ? 2 : 3); ++side)
                std::printf("  %-20s %5.1fx the time, per file %6.3f ms -> %6.3f ms\n", names[side],
                            b.best[side].seconds / a.best[side].seconds,
                            a.best[side].seconds * 1000.0 / static_cast<double>(counts[0]),
                            b.best[side].seconds * 1000.0 / static_cast<double>(counts[k]));
        }
    return all_ok;
}

// The upgrade of `r1` to `r2` (published at `url`) as it installs, and as
// it fails on its last file, which the client may not write, and is rolled
// back; `runs` times each, the best of each. The install is timed from its
// first step (the client's stop point "installing") to the run's end, the
// roll-back from its first file put back ("restoring") to the run's end.
bool RunRollback(const fs::path& dir, const std::vector<Published>& r1, const std::vector<Published>& r2,
                 const std::string& url, const std::string& log_level, int runs) {
    double best[2] = {0, 0};
    for (int i = 0; i < runs; ++i) {
        for (int side = 0; side < 2; ++side) {
            const fs::path run = dir / ("run-rollback" + std::to_string(i) + std::to_string(side));
            const fs::path product = run / "product";
            fs::create_directories(product);
            fs::create_directories(run / "temp");
            fs::create_directories(run / "machine");
            for (const Published& f : r1)
                fs::copy_file(f.source, product / f.name);
            if (side == 1) fs::permissions(product / r1.back().name, fs::perms(0444));
            kl_bench::Child child = ClientChild(run, product, url, log_level);
            child.env.emplace_back("KL_TEST_STOP_AT", side == 0 ? "installing" : "installing,restoring");
            child.marks = true;
            sync();
            const kl_bench::ChildRun r = kl_bench::run_child(child);
            const auto& want = side == 0 ? r2 : r1;
            bool same = r.ok == (side == 0) && r.marks.size() == static_cast<size_t>(side + 1);
            for (size_t k = 0; same && k < want.size(); ++k)
                same = SameBytes(product / want[k].name, want[k].source);
            if (!same) {
                std::ifstream log(product / "KLClient.LOG");
                std::printf("  FAILED: the %s:\n%s\n", side == 0 ? "install" : "roll-back",
                            std::string(std::istreambuf_iterator<char>(log), {}).c_str());
                return false;
            }
            const double seconds = r.seconds - r.marks.back();
            if (i == 0 || seconds < best[side]) best[side] = seconds;
            fs::remove_all(run);
        }
    }
    std::printf("  install of the upgrade       %7.2f s\n", best[0]);
    std::printf("  roll-back of the same        %7.2f s   (its last file could not be written)\n", best[1]);
    std::printf("  time ratio roll-back/install %.2f\n", best[1] / best[0]);
    fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Before the releases of thousands of files are made: the peers' peaks
    // would otherwise start at ours.
    kl_bench::start_small_spawner();
    uint64_t mb = 200;
    int runs = 3;
    std::string only;
    std::string log_level = "1";
    std::vector<size_t> small_counts = {500, 5000};
    size_t rollback_count = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mb") == 0) mb = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
        if (std::strcmp(argv[i], "--log") == 0) log_level = argv[i + 1];
        if (std::strcmp(argv[i], "--against") == 0) g_against = argv[i + 1];
        if (std::strcmp(argv[i], "--rollback") == 0) rollback_count = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--small") == 0) {
            small_counts.clear();
            for (const char* at = argv[i + 1]; *at;) {
                char* end = nullptr;
                small_counts.push_back(std::strtoull(at, &end, 10));
                at = *end == ',' ? end + 1 : end;
                if (end == at && *at) break;
            }
        }
    }
    if (!kl_bench::have_programs({"curl", "cp", "7z", "unzip", "sync"})) return 1;

    kltest::TempDir dir;
    const fs::path served = kl_bench::served_folder(dir, "served");
    kltest::NginxServer nginx(served.string());
    if (!kl_bench::start_nginx(nginx)) return 1;

    std::vector<Case> cases = {
        {"plain", "curl + cp", false, false, 0, 0, {}, {}},
        {"protected", "curl + 7z x", true, true, 0, 0, {}, {}},
        {"pieces", "curl + cat + unzip", true, false, (mb << 20) / 5, 0, {}, {}},
        {"pieces-3000", "curl -K + cat + unzip", true, false, 1024, 3ull << 20, {}, {}},
        {"pieces-30000", "curl -K + cat + unzip", true, false, 1024, 30ull << 20, {}, {}},
    };
    double seconds_3000 = 0, seconds_30000 = 0;
    if (only.empty() ||
        std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return Listed(only, c.name); }))
        std::printf("installing a %llu MB update over its previous release, below %s\n",
                    static_cast<unsigned long long>(mb), dir.path().parent_path().c_str());
    bool all_ok = true;
    for (Case& c : cases) {
        if (!only.empty() && !Listed(only, c.name)) continue;
        const std::string url = nginx.url("/" + c.name);
        // Release 1 lies in the product folder; release 2 is published.
        // Archives name their entry after the file packed.
        const fs::path release1 = dir / c.name / "release1.bin";
        const fs::path release2 = dir / c.name / "release2" / kFileName;
        fs::create_directories(release2.parent_path());
        const uint64_t bytes = c.bytes ? c.bytes : mb << 20;
        const auto kind = c.bytes ? kl_bench::Payload::Random : kl_bench::Payload::Halves;
        kl_bench::write_payload(release1, bytes, kind, 1);
        kl_bench::write_payload(release2, bytes, kind, 2);
        const auto t0 = std::chrono::steady_clock::now();
        if (!Publish(c, release2, served / c.name, url)) {
            std::fprintf(stderr, "publishing %s failed\n", c.name.c_str());
            return 1;
        }
        const double publish_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        uint64_t published = 0;
        for (const std::string& p : c.pieces)
            published += fs::file_size(served / c.name / p);

        kl_bench::ChildRun best[2];
        std::string failure;
        for (int i = 0; i < runs && failure.empty(); ++i) {
            for (int side = 0; side < 2 && failure.empty(); ++side) {
                // A fresh machine and product folder holding release 1.
                const fs::path run = dir / ("run-" + c.name + std::to_string(i) + std::to_string(side));
                const fs::path product = run / "product";
                fs::create_directories(product);
                fs::create_directories(run / "temp");
                fs::create_directories(run / "machine");
                fs::create_directories(run / "download");
                fs::copy_file(release1, product / kFileName);
                // Served files stay in the page cache; what the last run wrote
                // reaches the disk before this one starts.
                kl_bench::run_child({{"cat", (served / c.name / c.pieces.front()).string()}, run, {}, {}});
                sync();
                kl_bench::Child child = ClientChild(run, product, url, log_level);
                if (side != 0) {
                    // As a script file: a list of thousands of pieces is
                    // longer than one argument may be.
                    const fs::path script = run / "peer.sh";
                    std::ofstream(script) << PeerCommand(c, url, run / "download") << "\n";
                    child.argv = {"/bin/sh", script.string()};
                }
                const kl_bench::ChildRun r = kl_bench::run_child(child);
                if (!r.ok || !SameBytes(product / kFileName, release2)) {
                    failure = (side == 0 ? std::string("the client") : c.peer_name) + " failed";
                    if (side == 0) {
                        std::ifstream log(product / "KLClient.LOG");
                        failure += ":\n" + std::string(std::istreambuf_iterator<char>(log), {});
                    }
                } else if (!best[side].ok || r.seconds < best[side].seconds) {
                    best[side] = r;
                }
                fs::remove_all(run);
            }
        }
        fs::remove_all(dir / c.name);
        std::printf("%s (%zu update file%s, %.0f MB served; publishing took %.1f s)\n", c.name.c_str(),
                    c.pieces.size(), c.pieces.size() == 1 ? "" : "s",
                    static_cast<double>(published) / 1048576.0, publish_s);
        if (!failure.empty()) {
            std::printf("  FAILED: %s\n", failure.c_str());
            all_ok = false;
            continue;
        }
        std::printf("  client %-19s %7.2f s  cpu %6.2f s  peak %7ld KB\n", "", best[0].seconds,
                    best[0].cpu_seconds, best[0].max_rss_kb);
        std::printf("  %-26s %7.2f s  cpu %6.2f s  peak %7ld KB\n", c.peer_name.c_str(), best[1].seconds,
                    best[1].cpu_seconds, best[1].max_rss_kb);
        std::printf("  time ratio client/peer %.2f\n", best[0].seconds / best[1].seconds);
        if (c.name == "pieces-3000") seconds_3000 = best[0].seconds;
        if (c.name == "pieces-30000") seconds_30000 = best[0].seconds;
        if (seconds_3000 > 0 && seconds_30000 > 0)
            std::printf("  client 30,000 pieces / 3,000 pieces %.2f (ten times the pieces)\n",
                        seconds_30000 / seconds_3000);
        fflush(stdout);
    }
    const std::string peer = "curl -K + cp + unzip + sync -f";
    if (only.empty() || Listed(only, "small") || Listed(only, "small-second-disk") ||
        Listed(only, "small-backups")) {
        // Found on PATH, as the runs will look for it, and allowed to trace.
        g_count_calls = kl_bench::run_child({"strace", "-f", "-c", "-o", "/dev/null", "/bin/true"}, false).ok;
        if (!g_count_calls)
            std::printf("no system calls per file are counted: strace is not installed or may not trace\n");
    }
    if (only.empty() || Listed(only, "small"))
        all_ok =
            RunSmall(dir.path(), nginx, {"small", "", peer, {}}, small_counts, log_level, runs) && all_ok;
    if (only.empty() || Listed(only, "small-second-disk")) {
        // Room for one run's product and the next run's leftovers, in
        // blocks of at most 8 KB each.
        const size_t most =
            small_counts.empty() ? 0 : *std::max_element(small_counts.begin(), small_counts.end());
        kl_bench::SecondFileSystem second(dir.path(), (256ull << 20) + most * (64ull << 10));
        if (!second.ok()) {
            std::printf("small-second-disk: skipped, there is %s\n", second.what().c_str());
        } else {
            const SmallRows rows = {"small-second-disk", ", product on another file system: " + second.what(),
                                    peer, second.root()};
            all_ok = RunSmall(dir.path(), nginx, rows, small_counts, log_level, runs) && all_ok;
        }
    }
    if (only.empty() || Listed(only, "small-backups"))
        all_ok = RunSmall(dir.path(), nginx, {"small-backups", ", backups on", peer, {}, true}, small_counts,
                          log_level, runs) &&
                 all_ok;
    if (only.empty() || Listed(only, "rollback")) {
        const size_t count = rollback_count;
        const auto r1 = SmallRelease(dir / "rollback-r1", count, 1);
        auto r2 = SmallRelease(dir / "rollback-r2", count, 2);
        const std::string url = nginx.url("/rollback");
        if (!PublishFiles(r2, served / "rollback", url)) {
            std::fprintf(stderr, "publishing the roll-back case failed\n");
            return 1;
        }
        std::printf("%zu small files, upgrade over the previous release, installed and rolled back\n", count);
        all_ok = RunRollback(dir.path(), r1, r2, url, log_level, runs) && all_ok;
    }
    std::printf("ratios below 1 favour the client; each side is the best of %d runs taken in turn\n", runs);
    return all_ok ? 0 : 1;
}
