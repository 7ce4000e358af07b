// Installs an update of many small files from vsftpd on loopback with the
// real client program, run unattended as a child process, and fetches the
// same files into a product folder with one curl invocation (which keeps its
// one FTP connection for all of them), both in active mode, the client's
// default. Each side starts from a fresh product
// folder; the better of a few runs of each, taken in turn, is printed with
// the ratio. vsftpd's log tells how often each side logged in.
//
//   bench_install_ftp [--files N] [--kb K] [--runs R] [--login-delay S]
//
// --login-delay S makes the server wait S seconds before it answers each
// login (a slow directory service behind it), so that a second login shows.
#include <unistd.h>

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
#include "bench/support/served.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string FileName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%04d.dat", i);
    return name;
}

std::string PieceName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "_%04d.KL_", i);
    return name;
}

// One product whose update holds `count` plain files, as the designer
// publishes them: _0001.KL_ ... , the product INF and the catalogue.
bool Publish(const fs::path& folder, const std::string& url, int count, uint64_t bytes) {
    fs::create_directories(folder);
    plat::IniDocument inf;
    kl_bench::PutProductCommon(inf, url);
    for (int i = 1; i <= count; ++i) {
        kl_bench::write_payload(folder / PieceName(i), bytes, kl_bench::Payload::Random,
                                static_cast<uint32_t>(i));
        const std::string section = "File" + std::to_string(i);
        kl_bench::PutProductFile(inf, section, FileName(i), bytes);
        kl_bench::PutProductPiece(inf, section, 1, folder / PieceName(i));
    }
    return kl_bench::SaveProduct(inf, folder, url);
}

bool Installed(const fs::path& product, const fs::path& served, int count) {
    for (int i = 1; i <= count; ++i) {
        std::error_code ec;
        if (fs::file_size(product / FileName(i), ec) != fs::file_size(served / PieceName(i)) || ec)
            return false;
    }
    return true;
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace

int main(int argc, char** argv) {
    int count = 500;
    uint64_t kb = 4;
    int runs = 3;
    double login_delay = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0) count = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--kb") == 0) kb = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--login-delay") == 0) login_delay = std::atof(argv[i + 1]);
    }
    if (!kl_bench::have_programs({"curl", "vsftpd"})) return 1;

    kltest::TempDir dir;
    const fs::path served = kl_bench::served_folder(dir, fs::path("served") / "updates");
    // vsftpd's delay_successful_login takes whole seconds.
    const std::string extra =
        login_delay > 0
            ? "delay_successful_login=" + std::to_string(static_cast<int>(login_delay + 0.5)) + "\n"
            : std::string();
    kltest::FtpServer ftp((dir / "served").string(), extra);
    if (!ftp.start()) {
        std::fprintf(stderr, "vsftpd did not start:\n%s\n", ftp.log().c_str());
        return 1;
    }
    const std::string url = ftp.url("/updates");
    if (!Publish(served, url, count, kb << 10)) {
        std::fprintf(stderr, "publishing failed\n");
        return 1;
    }
    for (const auto& e : fs::directory_iterator(served))
        fs::permissions(e.path(), fs::perms(0644));

    const char* const names[] = {"client AUTO", "curl -R -P - -K"};
    kl_bench::ChildRun best[2];
    size_t logins[2] = {0, 0};
    for (int i = 0; i < runs; ++i) {
        for (int side = 0; side < 2; ++side) {
            const fs::path run = dir / ("run" + std::to_string(i) + std::to_string(side));
            const fs::path product = run / "product";
            fs::create_directories(product);
            fs::create_directories(run / "temp");
            fs::create_directories(run / "machine");
            sync();
            kl_bench::Child child;
            child.folder = product.string();
            if (side == 0) {
                child.argv = kl_bench::client_prefix();
                for (const std::string& arg : {std::string(KL_CLIENT_PROGRAM), std::string("AUTO"),
                                              std::string("LOG=1"), "INFFILE=" + url + "/Products.INF"})
                    child.argv.push_back(arg);
                child.env = {{"KL_MACHINE_ROOT", (run / "machine").string()},
                             {"TEMP", (run / "temp").string()}};
                child.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ftp_proxy", "all_proxy"};
            } else {
                // One invocation: curl keeps its connection (and its login)
                // for every file.
                const fs::path config = run / "curl.cfg";
                std::ofstream out(config);
                for (int f = 1; f <= count; ++f)
                    out << "url = \"" << url << "/" << PieceName(f) << "\"\noutput = \""
                        << (product / FileName(f)).string() << "\"\n";
                out.close();
                // Active mode, as the client's default setting ("FTP
                // Passive" 0) has it; each file takes the server's time
                // (MDTM), as the client's downloads do.
                child.argv = {"curl", "-sf", "-R", "-P", "-", "-K", config.string()};
            }
            const std::string log_before = ftp.log();
            const kl_bench::ChildRun r = kl_bench::run_child(child);
            logins[side] = CountOf(ftp.log().substr(log_before.size()), "OK LOGIN");
            if (!r.ok || !Installed(product, served, count)) {
                std::printf("FAILED: %s\n", names[side]);
                if (side == 0) {
                    std::ifstream log(product / "KLClient.LOG");
                    std::printf("%s\n", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
                }
                return 1;
            }
            if (!best[side].ok || r.seconds < best[side].seconds) best[side] = r;
            fs::remove_all(run);
        }
    }
    std::printf(
        "%d files of %llu KB from vsftpd over FTP%s\n", count, static_cast<unsigned long long>(kb),
        login_delay > 0
            ? (", each login held " + std::to_string(static_cast<int>(login_delay + 0.5)) + " s").c_str()
            : "");
    for (int side = 0; side < 2; ++side)
        std::printf("  %-24s %8.2f s  cpu %6.2f s  peak %7ld KB  logins %zu\n", names[side],
                    best[side].seconds, best[side].cpu_seconds, best[side].max_rss_kb, logins[side]);
    std::printf("  time ratio client/curl %.2f\n", best[0].seconds / best[1].seconds);
    std::printf("ratios below 1 favour the client; each side is the best of %d runs taken in turn\n", runs);
    return 0;
}
