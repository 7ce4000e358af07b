// A run of the real client program with nothing to do, as a timer starts it
// every hour: unattended, against nginx on loopback, it reads the catalogue
// and the product INF, finds the one file in place and ends. Beside it, the
// least any program could do: two curl invocations fetching the same two
// INF files. What is left over is the client's own start-up and end. The
// better of a few runs of each, taken in turn, is printed with the ratio,
// and the libraries each side loaded.
//
//   bench_nothing_to_do [--runs R]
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

constexpr uint64_t kFileBytes = 4096;

// One product whose update holds one plain file, installed while its size
// differs from the one in place.
bool Publish(const fs::path& folder, const std::string& url) {
    fs::create_directories(folder);
    plat::IniDocument inf;
    kl_bench::PutProductCommon(inf, url);
    kl_bench::write_payload(folder / "_0001.KL_", kFileBytes, kl_bench::Payload::Random, 1);
    kl_bench::PutProductFile(inf, "File1", "file.dat", kFileBytes);
    inf.set("File1", "Compare", "3");
    kl_bench::PutProductPiece(inf, "File1", 1, folder / "_0001.KL_");
    return kl_bench::SaveProduct(inf, folder, url);
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// How many libraries the loader's reports below `folder` name (each
// process's own file), and the reports removed.
int LibrariesLoaded(const fs::path& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string text = ReadAll(e.path());
        const std::string mapped = "generating link map";
        for (size_t at = text.find(mapped); at != std::string::npos; at = text.find(mapped, at + 1))
            ++n;
        fs::remove(e.path());
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (!kl_bench::have_programs({"curl", "nginx"})) return 1;

    kltest::TempDir dir;
    const fs::path served = kl_bench::served_folder(dir, "served");
    kltest::NginxServer nginx(served.string());
    if (!kl_bench::start_nginx(nginx)) return 1;
    const std::string url = nginx.url("/updates");
    if (!Publish(served / "updates", url)) {
        std::fprintf(stderr, "publishing failed\n");
        return 1;
    }
    fs::permissions(served / "updates", fs::perms(0755));
    for (const auto& e : fs::directory_iterator(served / "updates"))
        fs::permissions(e.path(), fs::perms(0644));

    const fs::path product = dir / "product", machine = dir / "machine", temp = dir / "temp";
    const fs::path loads = dir / "loads", fetched = dir / "fetched";
    for (const fs::path& f : {product, machine, temp, loads, fetched})
        fs::create_directories(f);
    auto client = [&](bool count_loads) {
        kl_bench::Child child;
        child.folder = product.string();
        child.argv = kl_bench::client_prefix();
        for (const std::string& arg : {std::string(KL_CLIENT_PROGRAM), std::string("AUTO"), std::string("LOG=1"),
                                       "INFFILE=" + url + "/Products.INF"})
            child.argv.push_back(arg);
        child.env = {{"KL_MACHINE_ROOT", machine.string()}, {"TEMP", temp.string()}};
        if (count_loads) {
            child.env.push_back({"LD_DEBUG", "files"});
            child.env.push_back({"LD_DEBUG_OUTPUT", (loads / "ld").string()});
        }
        child.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY", "all_proxy",
                       "ALL_PROXY"};
        return kl_bench::run_child(child);
    };
    auto curl = [&](const std::string& name, bool count_loads) {
        kl_bench::Child child;
        child.argv = {"curl", "-sf", "-o", (fetched / name).string(), url + "/" + name};
        if (count_loads)
            child.env = {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", (loads / "ld").string()}};
        child.unset = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
        return kl_bench::run_child(child);
    };

    // The first run installs the file; every later one has nothing to do.
    std::error_code ec;
    if (!client(false).ok || fs::file_size(product / "file.dat", ec) != kFileBytes) {
        std::printf("FAILED: the first install\n%s\n", ReadAll(product / "KLClient.LOG").c_str());
        return 1;
    }
    const int client_libraries = (client(true), LibrariesLoaded(loads));
    const int curl_libraries = (curl("Products.INF", true), LibrariesLoaded(loads));

    kl_bench::ChildRun best[2];
    for (int i = 0; i < runs; ++i) {
        fs::remove(product / "KLClient.LOG");
        const kl_bench::ChildRun c = client(false);
        const std::string log = ReadAll(product / "KLClient.LOG");
        if (!c.ok || log.find("No one update was processed.") == std::string::npos) {
            std::printf("FAILED: the run with nothing to do\n%s\n", log.c_str());
            return 1;
        }
        const kl_bench::ChildRun a = curl("Products.INF", false), b = curl("editor.inf", false);
        if (!a.ok || !b.ok) {
            std::printf("FAILED: curl\n");
            return 1;
        }
        kl_bench::ChildRun both = a;
        both.seconds += b.seconds;
        both.cpu_seconds += b.cpu_seconds;
        both.max_rss_kb = std::max(a.max_rss_kb, b.max_rss_kb);
        if (!best[0].ok || c.seconds < best[0].seconds) best[0] = c;
        if (!best[1].ok || both.seconds < best[1].seconds) best[1] = both;
    }
    std::printf("a run with nothing to do (catalogue and product INF from nginx, one file in place)\n");
    const char* const names[] = {"client AUTO", "curl x2 (the INF files)"};
    const int libraries[] = {client_libraries, 2 * curl_libraries};
    for (int side = 0; side < 2; ++side)
        std::printf("  %-26s %8.4f s  cpu %7.4f s  peak %7ld KB  libraries loaded %d\n", names[side],
                    best[side].seconds, best[side].cpu_seconds, best[side].max_rss_kb, libraries[side]);
    std::printf("  time ratio client/curl x2 %.2f (aim: at most 1.3)\n", best[0].seconds / best[1].seconds);
    std::printf("ratios below 1 favour the client; each side is the best of %d runs taken in turn\n", runs);
    return 0;
}
