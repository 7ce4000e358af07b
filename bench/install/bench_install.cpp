// Installs one large update end to end with the real client program, run
// unattended as a child process against nginx on loopback, and does the same
// with the programs a person would use on the same files: curl and cp for a
// plain file, curl and 7z for a protected archive, curl, cat and unzip for an
// archive in pieces. Every run replaces the previous release of the file in a
// product folder of its own, so the client pays for its rollback copy and its
// flushes as it does on a user's machine. The disk is flushed before each run
// so that neither side waits for the other's writes.
//
//   bench_install [--mb N] [--runs R] [--only plain|protected|pieces] [--log LEVEL]
//
// Scratch folders lie below TMPDIR (default /tmp): set it to a memory file
// system to leave the disk out of the measurement. KL_BENCH_CLIENT_PREFIX
// (words split at blanks, for example "strace -f -tt -o /tmp/client.trace")
// is put before the client's command line to look inside a run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/child_run.h"
#include "bench/support/payload.h"
#include "bench/support/product_inf.h"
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
    std::vector<std::string> pieces; // update files as published
};

// Publishes `source` as the one file of product "Editor" the way the designer
// does: the update file or archive (in pieces with a chunk size), the
// product INF and the catalogue.
bool Publish(Case& c, const fs::path& source, const fs::path& folder, const std::string& url) {
    fs::create_directories(folder);
    c.pieces.clear();
    if (!c.compress && !c.encrypt && c.chunk == 0) {
        fs::copy_file(source, folder / "_0001.KL_", fs::copy_options::overwrite_existing);
        c.pieces.push_back("_0001.KL_");
    } else {
        plat::archive::PackOptions options;
        options.level = c.compress ? 9 : 0;
        if (c.encrypt) options.password = kl::EncodePassword("_0001");
        options.piece_size = c.chunk;
        std::vector<std::string> written;
        if (plat::archive::pack_file(source.string(), (folder / "_0001.ZIP").string(), options, &written) !=
            plat::archive::ArchiveError::Ok)
            return false;
        for (const std::string& w : written)
            c.pieces.push_back(fs::path(w).filename().string());
    }
    plat::IniDocument inf;
    kl_bench::PutProductCommon(inf, url);
    kl_bench::PutProductFile(inf, "File1", kFileName, fs::file_size(source));
    if (c.compress) inf.set("File1", "Compress", "1");
    if (c.encrypt) inf.set("File1", "Encrypt", "1");
    for (size_t k = 0; k < c.pieces.size(); ++k) {
        inf.set("File1", "SourceFile" + std::to_string(k + 1), c.pieces[k]);
        inf.set("File1", "SourceSize" + std::to_string(k + 1),
                std::to_string(fs::file_size(folder / c.pieces[k])));
    }
    return kl_bench::SaveProduct(inf, folder, url);
}

std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::string word;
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

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char ch : s)
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// What a person types for the same result, as one shell command run in the
// product folder; `dl` is a download folder of its own.
std::string PeerCommand(const Case& c, const std::string& url, const fs::path& dl) {
    const std::string d = Quote(dl.string());
    std::string fetch = "curl -sf";
    for (const std::string& p : c.pieces)
        fetch += " -o " + Quote((dl / p).string()) + " " + Quote(url + "/" + p);
    const std::string first = Quote((dl / c.pieces.front()).string());
    if (!c.compress && !c.encrypt) return fetch + " && cp " + first + " " + kFileName;
    if (c.encrypt)
        return fetch + " && 7z x -y -p" + kl::EncodePassword("_0001") + " -o. " + first + " >/dev/null";
    std::string joined = d + "/joined.zip";
    std::string cat = "cat";
    for (const std::string& p : c.pieces)
        cat += " " + Quote((dl / p).string());
    return fetch + " && " + cat + " > " + joined + " && unzip -o -qq " + joined + " -d .";
}

} // namespace

int main(int argc, char** argv) {
    uint64_t mb = 200;
    int runs = 3;
    std::string only;
    std::string log_level = "1";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mb") == 0) mb = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
        if (std::strcmp(argv[i], "--log") == 0) log_level = argv[i + 1];
    }
    for (const char* program : {"curl", "cp", "7z", "unzip"}) {
        if (!kltest::have_program(program)) {
            std::fprintf(stderr, "%s is missing (scripts/setup.sh installs it)\n", program);
            return 1;
        }
    }

    kltest::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path served = dir / "served";
    fs::create_directories(served);
    fs::permissions(served, fs::perms(0755));
    const fs::path release1 = dir / "release1.bin";
    // Archives name their entry after the file packed.
    const fs::path release2 = dir / "release2" / kFileName;
    fs::create_directories(release2.parent_path());
    kl_bench::write_payload(release1, mb << 20, kl_bench::Payload::Halves, 1);
    kl_bench::write_payload(release2, mb << 20, kl_bench::Payload::Halves, 2);

    kltest::NginxServer nginx(served.string());
    if (!nginx.start()) {
        std::fprintf(stderr, "nginx did not start:\n%s\n", nginx.log().c_str());
        return 1;
    }

    std::vector<Case> cases = {
        {"plain", "curl + cp", false, false, 0, {}},
        {"protected", "curl + 7z x", true, true, 0, {}},
        {"pieces", "curl + cat + unzip", true, false, (mb << 20) / 5, {}},
    };
    std::printf("installing a %llu MB update over its previous release, below %s\n",
                static_cast<unsigned long long>(mb), dir.path().parent_path().c_str());
    bool all_ok = true;
    for (Case& c : cases) {
        if (!only.empty() && only != c.name) continue;
        const std::string url = nginx.url("/" + c.name);
        const auto t0 = std::chrono::steady_clock::now();
        if (!Publish(c, release2, served / c.name, url)) {
            std::fprintf(stderr, "publishing %s failed\n", c.name.c_str());
            return 1;
        }
        for (const auto& e : fs::directory_iterator(served / c.name))
            fs::permissions(e.path(), fs::perms(0644));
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
                kl_bench::Child child;
                child.folder = product;
                if (side == 0) {
                    child.argv = Words(std::getenv("KL_BENCH_CLIENT_PREFIX"));
                    for (const char* arg : {KL_CLIENT_PROGRAM, "AUTO"})
                        child.argv.push_back(arg);
                    child.argv.push_back("LOG=" + log_level);
                    child.argv.push_back("INFFILE=" + url + "/Products.INF");
                    child.env = {{"KL_MACHINE_ROOT", (run / "machine").string()},
                                 {"TEMP", (run / "temp").string()}};
                    child.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
                } else {
                    child.argv = {"/bin/sh", "-c", PeerCommand(c, url, run / "download")};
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
        fflush(stdout);
    }
    std::printf("ratios below 1 favour the client; each side is the best of %d runs taken in turn\n", runs);
    return all_ok ? 0 : 1;
}
