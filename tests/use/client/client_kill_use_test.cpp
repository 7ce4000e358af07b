// KLClient killed from outside right after one exact step of an install
// (a rename, link or unlink, or a line of its journal), through a library
// preloaded into the real program (kill_shim.c), then started again: first
// with the server down, then with it up. A fresh throw-away machine for
// every kill, against nginx on loopback. After the offline start every
// product is wholly one release (the new one where the install noted itself
// done, else the old one) and the log says which; after the online start
// every product is wholly the new release, nothing of the client's is left
// behind and the user's own files are as they were.
//
// The sweeps kill after every step in turn. Each is counted first: one run
// with the library only noting the steps (and the journal lines between
// them) shows how many there are and where each update noted itself done.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "client_machine.h"
#include "engine_publish.h"
#include "platform/config/ini.h"
#include "platform/config/registry.h"
#include "platform/sys/files.h"
#include "support/child_program.h"
#include "support/servers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using engine_test::PublishedFile;

// Nothing listens there: the server is down.
const std::string kDeadServer = "http://127.0.0.1:9/updates/Products.INF";
const std::string kUpdate = "Main Update";

// Faults of the install order an older build had are reported as a skip
// naming them rather than as failures when this is true.
constexpr bool kSkipKnownFaults = false;

// Every name below a folder, relative to it.
std::set<std::string> Tree(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        names.insert(fs::relative(it->path(), folder).string());
    return names;
}

std::string Join(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : " ") + n;
    return out;
}

// --- what is published ---------------------------------------------------------------

struct Scenario {
    const char* name;
    int products = 1;              // Editor, and Viewer beside it in the same catalogue
    int many = 0;                  // files of a many-file update; 0: the four files
    bool first_install = false;    // nothing is installed before
    bool policy_backups = false;   // every file keeps a backup its policy removes afterwards
    bool kept_folder = false;      // an earlier run's saved copies wait in the store
    const char* fail_to = nullptr; // the rename onto this fails as on a full disk: it rolls back
    bool other_disk = false;       // the product lies on another file system than the machine
    bool run_backups = false;      // BACKUP=1 and Backup=1: every backup is kept only while the update runs
};

// Whether the scenario's backups go once the update is final, put back or
// installed.
bool BackupsDropped(const Scenario& s) {
    return s.policy_backups || s.run_backups;
}

const char* const kProducts[] = {"Editor", "Viewer"};

// The files of one release of product `p`: a plain file, a deflated archive,
// a protected archive and a file in pieces; or many small ones, every other
// one compressed.
std::vector<PublishedFile> Files(const Scenario& s, int p, uint32_t release) {
    std::vector<PublishedFile> files;
    const std::string prefix = p == 0 ? "" : "v";
    const uint32_t seed = release * 1000 + static_cast<uint32_t>(p) * 100;
    if (s.many > 0) {
        for (int i = 0; i < s.many; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%sm%03d.dat", prefix.c_str(), i);
            PublishedFile f(name, kltest::payload(200 + static_cast<size_t>(i) * 131 % 7800, seed + i));
            f.compress = i % 2 == 1;
            files.push_back(std::move(f));
        }
    } else {
        const struct {
            const char* name;
            size_t size;
            bool compress, encrypt;
        } four[] = {{"a.bin", 6000, false, false},
                    {"b.bin", 9000, true, false},
                    {"c.bin", 10000, true, true},
                    {"d.bin", 40000, false, false}}; // larger than a piece: in pieces
        for (const auto& f : four) {
            PublishedFile file(prefix + f.name,
                               kltest::payload(f.size, seed + static_cast<uint32_t>(files.size())));
            file.compress = f.compress;
            file.encrypt = f.encrypt;
            files.push_back(std::move(file));
        }
    }
    for (auto& f : files) {
        f.version = std::to_string(release) + ".0";
        if (s.policy_backups) f.extra.push_back({"Backup", "2"});
        if (s.run_backups) f.extra.push_back({"Backup", "1"});
    }
    return files;
}

// nginx serving a throw-away folder: a catalogue of the scenario's products,
// each in a folder of its own.
struct Site : client_use::Site {
    void Publish(const Scenario& s, uint32_t release) const {
        plat::IniDocument catalogue;
        catalogue.set("Common", "INFVersion", "3");
        catalogue.set("Common", "Server", url);
        catalogue.set("Common", "CompanyName", "Vendor");
        for (int p = 0; p < s.products; ++p) {
            const std::string name = kProducts[p];
            const fs::path folder = www / "updates" / name;
            fs::remove_all(folder);
            engine_test::Publication pub;
            pub.product = name;
            pub.web_location = url + "/" + name;
            pub.files = Files(s, p, release);
            pub.chunk_size = 16 * 1024;
            engine_test::Publish(folder.string(), pub);
            const std::string key = "Product" + std::to_string(p + 1);
            catalogue.set(key, "Name", name);
            catalogue.set(key, "File", url + "/" + name + "/editor.inf");
        }
        catalogue.save(www / "updates" / "Products.INF");
    }
};

// --- the trace of a run --------------------------------------------------------------

struct Step {
    std::string call, path, to;
};

struct Trace {
    std::vector<Step> steps;                         // steps[k - 1] is step k
    std::vector<std::pair<long, std::string>> lines; // journal lines, after how many steps
    std::map<std::string, std::string> product_of;   // a journal record's product

    static Trace Read(const fs::path& file) {
        Trace t;
        std::istringstream in(kltest::read_file(file));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            for (size_t at = 0;;) {
                const size_t tab = line.find('\t', at);
                f.push_back(line.substr(at, tab - at));
                if (tab == std::string::npos) break;
                at = tab + 1;
            }
            if (f.size() < 3) continue;
            if (f[1] == "flush") continue;
            if (f[1] == "line") {
                const std::string text = line.substr(f[0].size() + 6);
                t.lines.emplace_back(std::atol(f[0].c_str()), text);
                if (f.size() >= 5 && f[2] == "+update") t.product_of[f[3]] = f[4];
            } else {
                t.steps.push_back({f[1], f[2], f.size() > 3 ? f[3] : std::string()});
            }
        }
        return t;
    }
    // Whether the install of `product` wrote its done line before step `k`
    // (before the `nth_done` done line when `k` is 0, or after it with
    // `after_line`).
    bool DoneBefore(const std::string& product, long k, int nth_done = 0, bool after_line = false) const {
        int seen = 0;
        for (const auto& [after, text] : lines) {
            if (!text.starts_with("done\t")) continue;
            ++seen;
            if (k > 0 && after >= k) break;
            if (k == 0 && (seen > nth_done || (seen == nth_done && !after_line))) break;
            const std::string id = text.substr(5, text.find('\t', 5) - 5);
            const auto it = product_of.find(id);
            if (it != product_of.end() && it->second == product) return true;
        }
        return false;
    }
    // The product whose nth done line it is.
    std::string DoneProduct(int nth) const {
        int seen = 0;
        for (const auto& [after, text] : lines)
            if (text.starts_with("done\t") && ++seen == nth) {
                const auto it = product_of.find(text.substr(5, text.find('\t', 5) - 5));
                return it == product_of.end() ? std::string() : it->second;
            }
        return {};
    }
};

bool IsRemoval(const Step& s) {
    return s.call == "unlink" || s.call == "unlinkat" || s.call == "remove";
}

// --- the machine ---------------------------------------------------------------------

// Where a kill lands: after step `at`, or at the `line_nth` journal line of
// `line` (before it, or after it with `line_after`).
struct KillPoint {
    long at = 0;
    const char* line = nullptr;
    int line_nth = 1;
    bool line_after = false;
    bool group = false; // the whole process group, as a power cut
};

struct Machine : client_use::Machine {
    using client_use::Machine::Machine;
    std::string extra;
    std::string ExtraEnv() const override { return extra; }

    // The environment words that preload the library, watching this machine.
    std::string Shim(const std::string& words) const {
        return client_use::Preload(KL_KILL_SHIM) + " KL_KILL_MATCH=" + kltest::shell_quote(Watched()) + words;
    }
    // The folders whose steps count: the machine's, and the product's where
    // it lies elsewhere.
    std::string Watched() const {
        const std::string own = dir.str();
        return product.string().starts_with(own + "/") ? own : own + ":" + product.string();
    }
    // Runs KLClient with `words` for the library in a process group of its
    // own; whether it was killed.
    bool RunWith(const std::string& args, const std::string& words) {
        extra = Shim(words);
        const pid_t pid = kltest::start_shell_group(Command(args));
        extra.clear();
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

// Copies a folder's contents with everything kept (modes, times).
void CopyInto(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    const std::string command =
        "cp -a " + kltest::shell_quote((from / ".").string()) + " " + kltest::shell_quote(to.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void Empty(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        fs::remove_all(e.path(), ec);
}

// One scenario on one machine whose folders are set up once and put back
// for every kill: release 1 installed (or nothing), the user's files in
// place, release 2 offered.
class Bench {
  public:
    const Scenario& s;
    Site site;
    std::unique_ptr<client_use::SecondFileSystem> second =
        s.other_disk ? std::make_unique<client_use::SecondFileSystem>() : nullptr;
    Machine m{{}, second ? second->path / "product" : fs::path()};
    kltest::TempDir snapshot;
    kltest::TempDir product_snapshot; // of a product that lies elsewhere
    const std::map<std::string, std::string> users = {{".a.bin.backup", "kept by the user"},
                                                      {"notes.txt", "the user's notes"},
                                                      {".m000.dat.KL0001", "mine"}};

    explicit Bench(const Scenario& scenario) : s(scenario) {}

    ::testing::AssertionResult SetUp() {
        if (second && second->path.empty()) return ::testing::AssertionFailure() << "no second file system";
        if (second) std::cerr << "the product lies on " << second->what << "\n";
        if (!site.Start()) return ::testing::AssertionFailure() << site.nginx.log();
        if (!s.first_install) {
            site.Publish(s, 1);
            if (m.Run(Args()) != 0) return ::testing::AssertionFailure() << m.Log();
            if (Which(false) != "1") return ::testing::AssertionFailure() << "release 1 did not install";
        }
        for (const auto& [name, text] : users)
            kltest::write_file(m.product / name, text);
        if (s.kept_folder) {
            // Saved copies an earlier run had to keep: the next successful
            // install of the update removes them.
            const fs::path kept = m.Store() / "Editor" / (kUpdate + ".rollback.kept01");
            for (const char* name : {"0", "1", "2"})
                kltest::write_file(kept / name, std::string("an older copy ") + name);
        }
        fs::remove(m.product / "KLClient.LOG");
        site.Publish(s, 2);
        CopyInto(m.dir.path(), snapshot.path());
        if (second) CopyInto(m.product, product_snapshot.path());
        return ::testing::AssertionSuccess();
    }
    // Puts the machine back as it was set up.
    void Reset() {
        Empty(m.dir.path());
        CopyInto(snapshot.path(), m.dir.path());
        if (second) {
            Empty(m.product);
            CopyInto(product_snapshot.path(), m.product);
        }
    }
    // Counts the steps of the upgrade (after a reset).
    Trace Count() {
        Reset();
        const fs::path log = snapshot.path().parent_path() / (snapshot.path().filename().string() + ".steps");
        fs::remove(log);
        m.RunWith(Args(), " KL_KILL_LOG=" + kltest::shell_quote(log.string()) + FailWords());
        Trace t = Trace::Read(log);
        fs::remove(log);
        return t;
    }
    // The arguments of a run against the site, with the scenario's backup
    // policy.
    std::string Args() const { return site.args + (s.run_backups ? " BACKUP=1" : ""); }
    std::string FailWords() const {
        return s.fail_to ? " KL_KILL_FAIL_TO=" + kltest::shell_quote(s.fail_to) : std::string();
    }

    // Which release product `p` holds: "1", "2", "0" (none of its files),
    // or "mixed: ..." naming each file's.
    std::string WhichOf(int p) const {
        const auto r1 = Files(s, p, 1), r2 = Files(s, p, 2);
        std::string each;
        std::set<std::string> kinds;
        for (size_t i = 0; i < r2.size(); ++i) {
            const fs::path file = m.product / r2[i].name;
            std::string kind = "?";
            if (!fs::exists(file))
                kind = "0";
            else if (kltest::read_file(file) == r2[i].content)
                kind = "2";
            else if (kltest::read_file(file) == r1[i].content)
                kind = "1";
            kinds.insert(kind);
            each += " " + r2[i].name + "=" + kind;
        }
        return kinds.size() == 1 && !kinds.contains("?") ? *kinds.begin() : "mixed:" + each;
    }
    std::string Which(bool all) const {
        std::string out;
        for (int p = 0; p < (all ? s.products : 1); ++p)
            out += (p ? "," : "") + WhichOf(p);
        return out;
    }

    // Kills an upgrade at `point`, then starts the machine offline and
    // online; what went wrong, empty when nothing did. `done` tells for each
    // product whether its install had noted itself done at the kill.
    std::vector<std::string> Try(const KillPoint& point, const std::vector<bool>& done) {
        std::vector<std::string> problems;
        Reset();
        std::string words = FailWords();
        if (point.at > 0) words += " KL_KILL_AT=" + std::to_string(point.at);
        if (point.line)
            words += std::string(" KL_KILL_LINE=") + point.line +
                     " KL_KILL_LINE_NTH=" + std::to_string(point.line_nth) +
                     (point.line_after ? " KL_KILL_LINE_AFTER=1" : "");
        if (point.group) words += " KL_KILL_GROUP=1";
        if (!m.RunWith(Args(), words)) {
            problems.push_back("the run was not killed: it never reached the step");
            return problems;
        }
        const std::string old = s.first_install ? "0" : "1";

        // Offline: each product wholly one release, and the log says which.
        m.Run("AUTO LOG=3 INFFILE=" + kDeadServer);
        const std::string log = m.Log();
        for (int p = 0; p < s.products; ++p) {
            const std::string which = WhichOf(p);
            const std::string want = done[p] && !s.fail_to ? "2" : old;
            const std::string said =
                "An earlier run was interrupted in the update " + kUpdate + " of " + kProducts[p] + ": ";
            const size_t at = log.find(said);
            const std::string line = at == std::string::npos ? "" : log.substr(at, log.find('\r', at) - at);
            if (which != want) {
                problems.push_back(std::string("after the offline start ") + kProducts[p] + " is " + which +
                                   ", not " + want + (line.empty() ? "" : " (\"" + line + "\")"));
                continue;
            }
            const bool says_finished = line.find("it was being finished") != std::string::npos;
            const bool says_back = line.find("are put back as they were before it") != std::string::npos ||
                                   line.find("it had not changed any file") != std::string::npos;
            const bool says_same = done[p] ? says_finished || line.empty() : says_back || line.empty();
            if (!says_same || line.find("could not be") != std::string::npos ||
                line.find("wait for a later start") != std::string::npos)
                problems.push_back(std::string("the offline start left ") + kProducts[p] + " as release " +
                                   which + " but logged \"" + line + "\"");
        }
        std::set<std::string> want = {"KLClient.LOG"};
        for (const auto& [name, text] : users)
            want.insert(name);
        for (int p = 0; p < s.products; ++p)
            for (const auto& f : Files(s, p, 2))
                want.insert(f.name);
        // Nothing of the killed run's beside the files: no hidden name, and
        // no backup in a product's backup folder that its policy removes.
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(m.product)) {
            const std::string name = e.path().filename().string();
            if (want.contains(name)) continue;
            const bool backups =
                std::any_of(kProducts, kProducts + s.products, [&](const char* p) { return name == p; });
            if (!backups || !e.is_directory()) {
                left.insert(name);
                continue;
            }
            if (!BackupsDropped(s)) continue;
            for (const std::string& inner : Tree(e.path()))
                if (!fs::is_directory(e.path() / inner)) left.insert(name + "/" + inner);
        }
        if (!left.empty())
            problems.push_back("after the offline start the product folder holds " + Join(left));

        // Online: the new release in full, nothing of the client's left.
        if (m.Run(Args()) != 0) problems.push_back("the online start failed:\n" + m.Log());
        for (int p = 0; p < s.products; ++p)
            if (const std::string which = WhichOf(p); which != "2")
                problems.push_back(std::string("after the online start ") + kProducts[p] + " is " + which);
        for (const auto& [name, text] : users)
            if (kltest::read_file(m.product / name) != text)
                problems.push_back("the user's " + name + " changed");
        std::set<std::string> product;
        for (const auto& e : fs::directory_iterator(m.product))
            product.insert(e.path().filename().string());
        if (product != want) problems.push_back("the product folder holds " + Join(product));
        if (const auto store = Tree(m.Store()); !store.empty())
            problems.push_back("the store holds " + Join(store));
        std::set<std::string> system_temp;
        for (const auto& e : fs::directory_iterator(m.Store().parent_path()))
            if (e.path() != m.Store()) system_temp.insert(e.path().filename().string());
        if (!system_temp.empty())
            problems.push_back("the machine's temporary folder holds " + Join(system_temp));
        if (const auto temp = Tree(m.temp); !temp.empty()) problems.push_back("TEMP holds " + Join(temp));
        return problems;
    }
};

// The fault a kill after step `k` (or, with `mark` false, between step `k`
// and the next) is known to meet on this build, if any: the install removes
// its own saved copies before it notes itself done, and a run folder whose
// mark went first is left for good.
std::string KnownFault(const Scenario& s, const Trace& t, long k, bool mark = true) {
    if (k <= 0) return {};
    if (mark && t.steps[static_cast<size_t>(k - 1)].path.ends_with("/.klrun"))
        return "the run folder's mark is removed before its contents";
    for (long j = 1; j <= k && !s.fail_to; ++j) {
        const Step& step = t.steps[static_cast<size_t>(j - 1)];
        if (!IsRemoval(step) || step.path.find(".rollback.") == std::string::npos ||
            step.path.find(".rollback.kept01") != std::string::npos)
            continue;
        // The product whose saved copy it is.
        const size_t at = step.path.find("/KLClient/") + 10;
        const std::string product = step.path.substr(at, step.path.find('/', at) - at);
        if (!t.DoneBefore(product, k)) return "saved copies are removed before the install is noted done";
    }
    return {};
}

// Reports what `problems` holds for a kill; faults known on this build are
// gathered in `known` instead.
void Report(const std::string& where, const std::vector<std::string>& problems, const std::string& fault,
            std::set<std::string>& known) {
    if (problems.empty()) return;
    std::string text;
    for (const auto& p : problems)
        text += "\n  " + p;
    if (!fault.empty() && kSkipKnownFaults) {
        known.insert(fault);
        std::cerr << "known fault (" << fault << ") " << where << ":" << text << "\n";
        return;
    }
    ADD_FAILURE() << where << ":" << text;
}

std::string Describe(const Trace& t, long k) {
    const Step& step = t.steps[static_cast<size_t>(k - 1)];
    return "killed after step " + std::to_string(k) + " of " + std::to_string(t.steps.size()) + " (" +
           step.call + " " + step.path + (step.to.empty() ? "" : " -> " + step.to) + ")";
}

std::vector<bool> DoneAt(const Scenario& s, const Trace& t, const KillPoint& point) {
    std::vector<bool> done;
    for (int p = 0; p < s.products; ++p)
        done.push_back(point.at > 0 ? t.DoneBefore(kProducts[p], point.at)
                                    : t.DoneBefore(kProducts[p], 0, point.line_nth, point.line_after));
    return done;
}

void SkipIfKnown(const std::set<std::string>& known) {
    if (known.empty()) return;
    std::string text;
    for (const auto& k : known)
        text += (text.empty() ? "" : "; ") + k;
    GTEST_SKIP() << "faults known on this build: " << text;
}

// --- the sweeps ----------------------------------------------------------------------

struct Sweep {
    Scenario scenario;
    int slices; // tests it is cut into, each taking every slices-th step
};

const Sweep kSweeps[] = {
    {{"FourFileUpgrade"}, 4},
    {{"FourFileFirstInstall", 1, 0, true}, 3},
    {{"FourFileRollback", 1, 0, false, false, false, "/product/d.bin"}, 4},
    // Each file of a many-file update adds its own handful of steps, so the
    // sweep keeps the count small; the power cut below takes 60.
    {{"ManyFileUpgrade", 1, 8}, 4},
    // The files' new bytes, their saved copies and their backups made beside
    // them under temporary names, flushed as a group and then renamed.
    {{"ManyFileUpgradeOtherDisk", 1, 8, false, false, false, nullptr, true}, 4},
    {{"ManyFileBackupsOtherDisk", 1, 8, false, true, false, nullptr, true}, 4},
    // Backups kept only while the update runs: a killed run's go with the
    // next start that puts the product back.
    {{"ManyFileRunBackupsOtherDisk", 1, 8, false, false, false, nullptr, true, true}, 4},
    {{"ManyFileRollbackOtherDisk", 1, 8, false, false, false, "/product/m005.dat", true}, 3},
};

struct SweepSlice {
    int sweep, slice;
};

void PrintTo(const SweepSlice& s, std::ostream* os) {
    *os << kSweeps[s.sweep].scenario.name << " " << s.slice + 1 << "/" << kSweeps[s.sweep].slices;
}

class ClientKillSweep : public ::testing::TestWithParam<SweepSlice> {};

// Kills the scenario's install after each of its steps whose number is
// the slice's modulo the count of slices.
TEST_P(ClientKillSweep, EveryStepRecovers) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    const Sweep& sweep = kSweeps[GetParam().sweep];
    const Scenario& s = sweep.scenario;
    Bench bench(s);
    ASSERT_TRUE(bench.SetUp());
    const Trace trace = bench.Count();
    ASSERT_GT(trace.steps.size(), 10u) << "the preloaded library saw no steps: " << bench.m.Log();
    if (GetParam().slice == 0) {
        // The same steps again: the numbers must name the same steps in the
        // runs that are killed.
        const Trace again = bench.Count();
        ASSERT_EQ(again.steps.size(), trace.steps.size());
        for (size_t i = 0; i < trace.steps.size(); ++i)
            EXPECT_EQ(again.steps[i].call, trace.steps[i].call) << "step " << i + 1;
    }
    std::cerr << s.name << ": " << trace.steps.size() << " steps\n";
    std::set<std::string> known;
    for (long k = 1 + GetParam().slice; k <= static_cast<long>(trace.steps.size()); k += sweep.slices) {
        KillPoint point;
        point.at = k;
        const auto problems = bench.Try(point, DoneAt(s, trace, point));
        Report(Describe(trace, k), problems, KnownFault(s, trace, k), known);
    }
    SkipIfKnown(known);
}

std::vector<SweepSlice> AllSlices() {
    std::vector<SweepSlice> all;
    for (int i = 0; i < static_cast<int>(std::size(kSweeps)); ++i)
        for (int k = 0; k < kSweeps[i].slices; ++k)
            all.push_back({i, k});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Slices, ClientKillSweep, ::testing::ValuesIn(AllSlices()),
                         [](const ::testing::TestParamInfo<SweepSlice>& info) {
                             const Sweep& sweep = kSweeps[info.param.sweep];
                             return std::string(sweep.scenario.name) + "_" +
                                    std::to_string(info.param.slice + 1) + "of" +
                                    std::to_string(sweep.slices);
                         });

// --- the kill table ------------------------------------------------------------------

// A row: which steps of a scenario to kill at, picked from its trace.
struct TableRow {
    const char* name;
    Scenario scenario;
};

const TableRow kTable[] = {
    {"OneProduct", {"one product, its saved copies and downloads"}},
    {"TwoProducts", {"two products in one catalogue", 2}},
    {"PolicyBackups", {"every file with a backup its policy removes", 1, 0, false, true}},
    {"KeptFolder", {"saved copies an earlier run kept", 1, 0, false, false, true}},
};

void PrintTo(const TableRow& row, std::ostream* os) {
    *os << row.scenario.name;
}

class ClientKillTable : public ::testing::TestWithParam<TableRow> {};

// The first, a middle and the last removal of each kind of thing the
// install tidies away, and the moments just before and after each done line.
TEST_P(ClientKillTable, EachTidyingStepAndTheDoneLineRecover) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    const Scenario& s = GetParam().scenario;
    Bench bench(s);
    ASSERT_TRUE(bench.SetUp());
    const Trace trace = bench.Count();
    ASSERT_FALSE(trace.steps.empty()) << bench.m.Log();
    const std::string store = bench.m.Store().string() + "/";

    // The removals of each kind, in order.
    std::map<std::string, std::vector<long>> kinds;
    for (long k = 1; k <= static_cast<long>(trace.steps.size()); ++k) {
        const Step& step = trace.steps[static_cast<size_t>(k - 1)];
        if (!IsRemoval(step) && step.call != "unlinkat-dir" && step.call != "rmdir") continue;
        const std::string& path = step.path;
        if (path.find(".rollback.kept01") != std::string::npos)
            kinds["an earlier run's kept copy"].push_back(k);
        else if (path.find(".rollback.") != std::string::npos && IsRemoval(step))
            kinds["a saved copy"].push_back(k);
        else if (path.starts_with(store) && path.find("/" + kUpdate + "/") != std::string::npos &&
                 IsRemoval(step))
            kinds["a download"].push_back(k);
        else if (path.starts_with((bench.m.product / "Editor" / kUpdate).string() + "/"))
            kinds["a policy backup"].push_back(k);
    }
    const char* expected[] = {"a saved copy", "a download"};
    for (const char* kind : expected)
        EXPECT_TRUE(kinds.contains(kind) || s.policy_backups) << "no removal of " << kind << " was seen";
    if (s.policy_backups) {
        EXPECT_TRUE(kinds.contains("a policy backup"));
    }
    if (s.kept_folder) {
        EXPECT_TRUE(kinds.contains("an earlier run's kept copy"));
    }

    std::set<std::string> known;
    for (const auto& [kind, steps] : kinds) {
        std::set<long> picked = {steps.front(), steps[steps.size() / 2], steps.back()};
        for (long k : picked) {
            KillPoint point;
            point.at = k;
            Report(kind + ": " + Describe(trace, k), bench.Try(point, DoneAt(s, trace, point)),
                   KnownFault(s, trace, k), known);
        }
    }
    int dones = 0;
    for (const auto& [after, text] : trace.lines)
        dones += text.starts_with("done\t");
    EXPECT_GE(dones, s.products) << "no done line was seen";
    for (int nth = 1; nth <= dones; ++nth)
        for (const bool after : {false, true}) {
            KillPoint point;
            point.line = "done";
            point.line_nth = nth;
            point.line_after = after;
            const std::string where = std::string("killed just ") + (after ? "after" : "before") +
                                      " done line " + std::to_string(nth) + " (" + trace.DoneProduct(nth) +
                                      ")";
            // The steps taken before that line.
            long before = 0;
            for (int seen = 0; const auto& [after_steps, text] : trace.lines)
                if (text.starts_with("done\t") && ++seen == nth) before = after_steps;
            Report(where, bench.Try(point, DoneAt(s, trace, point)), KnownFault(s, trace, before, false),
                   known);
        }
    SkipIfKnown(known);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClientKillTable, ::testing::ValuesIn(kTable),
                         [](const ::testing::TestParamInfo<TableRow>& info) { return info.param.name; });

// A many-file update whose whole process group is killed in the middle of
// the renames of its files into the product, as a power cut would: after
// the next start every file is wholly one release.
TEST(ClientKillPowerCut, AManyFileUpdateCutInTheMiddleOfItsRenames) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    const Scenario s{"many files", 1, 60};
    Bench bench(s);
    ASSERT_TRUE(bench.SetUp());
    const Trace trace = bench.Count();
    std::vector<long> into_product;
    for (long k = 1; k <= static_cast<long>(trace.steps.size()); ++k) {
        const Step& step = trace.steps[static_cast<size_t>(k - 1)];
        if (step.call.starts_with("rename") && step.to.starts_with(bench.m.product.string() + "/") &&
            step.to.ends_with(".dat"))
            into_product.push_back(k);
    }
    ASSERT_GE(into_product.size(), 60u);
    std::set<std::string> known;
    for (long k : {into_product[into_product.size() / 3], into_product[into_product.size() / 2]}) {
        KillPoint point;
        point.at = k;
        point.group = true;
        Report("power cut: " + Describe(trace, k), bench.Try(point, DoneAt(s, trace, point)),
               KnownFault(s, trace, k), known);
    }
    SkipIfKnown(known);
}

// --- files left for the next start ---------------------------------------------------

const std::string kRunOnce = KL_TEST_BINARY_DIR "/tools/klrunonce";
const char* const kThree[] = {"a.bin", "b.bin", "c.bin"};

std::string ThreeContent(int i, uint32_t release) {
    return kltest::payload(300000 / static_cast<size_t>(i + 1), release * 10 + static_cast<uint32_t>(i));
}

// Where the three files' update records its release on success.
const char* const kThreeKey = "Software\\Vendor\\Three";

// a.bin, b.bin and c.bin of one release, published alone at `site`.
void PublishThree(const Site& site, uint32_t release) {
    engine_test::Publication pub;
    pub.web_location = site.url;
    pub.common_extra = {{"OnSuccess", "HKCU/Software/Vendor/Three/Release," + std::to_string(release)}};
    for (int i = 0; i < 3; ++i) {
        PublishedFile f(kThree[i], ThreeContent(i, release));
        f.version = std::to_string(release) + ".0";
        pub.files.push_back(std::move(f));
    }
    const fs::path updates = site.www / "updates";
    fs::remove_all(updates);
    engine_test::Publish(updates.string(), pub);
}

// Which release the three files hold: "1", "2", "3", or each file's.
std::string WhichThree(const Machine& m) {
    std::set<std::string> kinds;
    std::string each;
    for (int i = 0; i < 3; ++i) {
        const std::string bytes = kltest::read_file(m.product / kThree[i]);
        std::string kind = "?";
        for (uint32_t r = 1; r <= 3; ++r)
            if (bytes == ThreeContent(i, r)) kind = std::to_string(r);
        kinds.insert(kind);
        each += std::string(" ") + kThree[i] + "=" + kind;
    }
    return kinds.size() == 1 && !kinds.contains("?") ? *kinds.begin() : "mixed:" + each;
}

// The release the three files' update last recorded, "(none)" before any.
std::string RecordedThree(const Machine& m) {
    return plat::Registry::open(m.root / "registry.db")
        ->get_string(plat::Hive::CurrentUser, kThreeKey, "Release", "(none)");
}

// The RunOnce value that starts the batch at the next login, "" when none.
std::string RunOnceValue(const Machine& m) {
    return plat::Registry::open(m.root / "registry.db")
        ->get_string(plat::Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                     "KLClientReboot", "");
}

// What the machine does at a login: the batch left for its start runs.
std::string NextStart(const Machine& m) {
    return kltest::command_output(m.Env() + " " + kltest::shell_quote(kRunOnce) + " 2>&1");
}

// Another program holds a.bin and b.bin while an upgrade installs, so their
// new bytes wait for the next start of the machine; c.bin is replaced. The
// upgrade is killed at one step, the holder goes, and the machine starts: the
// batch runs as a login starts it, then KLClient with the server down. An
// update the kill left unfinished runs no copy and is wholly put back, with
// nothing of it waiting any more; a final one is wholly installed, also when
// it still had to drop an older release's copies onto files it holds now.
TEST(ClientKillWaiting, CopiesLeftForTheNextStartRunOnlyForAFinalUpdate) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    const struct {
        const char* what;
        KillPoint point;
        bool over_waiting; // release 2 waits whole for the start; release 3, held by nobody, is killed
        const char* batch; // what the batch run says
        const char* want;  // the release after the two starts
    } rows[] = {
        {"before a.bin's copy is noted waiting", {0, "wait", 1}, false, "0 command(s) run\n", "1"},
        {"after a.bin and b.bin were left, before c.bin is touched",
         {0, "save", 3},
         false,
         "0 command(s) run\n",
         "1"},
        {"once c.bin's saved copy exists, before the done line",
         {0, "done", 1},
         false,
         "0 command(s) run\n",
         "1"},
        {"just after the done line", {0, "done", 1, true}, false, "1 command(s) run\n", "2"},
        {"after the done line of an update that holds the waiting targets now",
         {0, "done", 1, true},
         true,
         "0 command(s) run\n",
         "3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        Machine m;
        PublishThree(site, 1);
        ASSERT_EQ(m.Run(site.args), 0) << m.Log();
        {
            plat::FileLock held_a, held_b;
            ASSERT_EQ(held_a.lock((m.product / "a.bin").string()), plat::SysError::Success);
            ASSERT_EQ(held_b.lock((m.product / "b.bin").string()), plat::SysError::Success);
            PublishThree(site, 2);
            if (row.over_waiting) {
                ASSERT_EQ(m.Run(site.args), 0) << m.Log();
                ASSERT_TRUE(fs::exists(m.Store() / "KlClient.bat")) << m.Log();
            } else {
                std::string words = std::string(" KL_KILL_LINE=") + row.point.line +
                                    " KL_KILL_LINE_NTH=" + std::to_string(row.point.line_nth) +
                                    (row.point.line_after ? " KL_KILL_LINE_AFTER=1" : "");
                ASSERT_TRUE(m.RunWith(site.args, words)) << "the run was not killed\n" << m.Log();
            }
        }
        if (row.over_waiting) {
            PublishThree(site, 3);
            ASSERT_TRUE(m.RunWith(site.args,
                                  std::string(" KL_KILL_LINE=") + row.point.line + " KL_KILL_LINE_AFTER=1"))
                << "the run was not killed\n"
                << m.Log();
        }

        EXPECT_EQ(NextStart(m), row.batch);
        EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
        EXPECT_EQ(WhichThree(m), row.want) << m.Log();
        EXPECT_EQ(m.Log().find("cannot be put back"), std::string::npos) << m.Log();
        // Nothing waits any more: a second login runs nothing, and no batch,
        // waiting bytes or journal are left.
        EXPECT_EQ(NextStart(m), "0 command(s) run\n");
        EXPECT_EQ(WhichThree(m), row.want);
        for (const std::string& name : Tree(m.Store()))
            EXPECT_TRUE(name != "KlClient.bat" && !name.starts_with("Restart") &&
                        name != "KLClient.journal" && name.find(".rollback") == std::string::npos)
                << Join(Tree(m.Store()));

        // The server back: the latest release in full.
        m.Run(site.args);
        EXPECT_EQ(WhichThree(m), row.over_waiting ? "3" : "2") << m.Log();
    }
}

// A start that recovers an upgrade killed with copies waiting is killed
// itself after its last closing line, before it removes the journal: the
// next start, which journals nothing of its own with the server down,
// removes it.
TEST(ClientKillWaiting, AStartThatFindsNoOpenEntryRemovesTheJournal) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    Site site;
    ASSERT_TRUE(site.Start()) << site.nginx.log();
    Machine m;
    PublishThree(site, 1);
    ASSERT_EQ(m.Run(site.args), 0) << m.Log();
    {
        plat::FileLock held_a;
        ASSERT_EQ(held_a.lock((m.product / "a.bin").string()), plat::SysError::Success);
        PublishThree(site, 2);
        ASSERT_TRUE(m.RunWith(site.args, " KL_KILL_LINE=save KL_KILL_LINE_NTH=2")) << m.Log();
    }
    const std::string offline = "AUTO LOG=3 INFFILE=" + kDeadServer;
    // The killed run's folder is the last entry the start closes.
    ASSERT_TRUE(m.RunWith(offline, " KL_KILL_LINE=-run KL_KILL_LINE_AFTER=1")) << m.Log();
    const fs::path journal = m.Store() / "KLClient.journal";
    ASSERT_TRUE(fs::exists(journal));
    EXPECT_EQ(WhichThree(m), "1");

    m.Run(offline);
    EXPECT_FALSE(fs::exists(journal)) << kltest::read_file(journal);
    EXPECT_EQ(NextStart(m), "0 command(s) run\n");
    EXPECT_EQ(WhichThree(m), "1");
}

// Installs `release` of the three files, with a.bin held open by another
// program when `a_held` (its copy then waits for the next start).
::testing::AssertionResult InstallThree(const Site& site, Machine& m, uint32_t release, bool a_held = false) {
    PublishThree(site, release);
    plat::FileLock held_a;
    if (a_held && held_a.lock((m.product / "a.bin").string()) != plat::SysError::Success)
        return ::testing::AssertionFailure() << "a.bin cannot be held";
    if (m.Run(site.args) != 0) return ::testing::AssertionFailure() << m.Log();
    return ::testing::AssertionSuccess();
}

// Release 2 installed while another program held a.bin, whose copy waits
// for the next start; KLClient, started again before that start, installs
// release 2 once more and is killed unfinished, with a.bin saved. Then the
// machine starts: the batch runs nothing while the journal holds the
// unfinished update, KLClient's next start puts back what that run changed,
// and the login after runs the waiting copy: every file is release 2.
TEST(ClientKillWaiting, TheBatchWaitsWhileALaterRunIsUnfinished) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    const struct {
        const char* what;
        const char* words;
    } rows[] = {
        {"once a.bin's saved copy is made", " KL_KILL_ON=/product/a.bin"},
        {"just before the done line", " KL_KILL_LINE=done"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        Machine m;
        ASSERT_TRUE(InstallThree(site, m, 1));
        ASSERT_TRUE(InstallThree(site, m, 2, true));
        ASSERT_TRUE(fs::exists(m.Store() / "KlClient.bat")) << m.Log();
        ASSERT_TRUE(m.RunWith(site.args, row.words)) << "the run was not killed\n" << m.Log();

        EXPECT_EQ(NextStart(m), "0 command(s) run\n");
        EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
        EXPECT_EQ(NextStart(m), "1 command(s) run\n") << m.Log();
        EXPECT_EQ(WhichThree(m), "2") << m.Log();
        EXPECT_EQ(NextStart(m), "0 command(s) run\n");
        EXPECT_EQ(RunOnceValue(m), "");
    }
}

// The success value is part of the update's commit: an install killed
// before its done line leaves release 1 and its value; one killed right
// after it, before the value is written, gets the value from the next start,
// with the server down.
TEST(ClientKillWaiting, TheSuccessValueIsWrittenWithTheCommit) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    const struct {
        const char* what;
        const char* words;
        const char* want;
    } rows[] = {
        {"just before the done line", " KL_KILL_LINE=done", "1"},
        {"just after the done line", " KL_KILL_LINE=done KL_KILL_LINE_AFTER=1", "2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        Machine m;
        ASSERT_TRUE(InstallThree(site, m, 1));
        ASSERT_EQ(RecordedThree(m), "1");
        PublishThree(site, 2);
        ASSERT_TRUE(m.RunWith(site.args, row.words)) << "the run was not killed\n" << m.Log();
        EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
        EXPECT_EQ(WhichThree(m), row.want) << m.Log();
        EXPECT_EQ(RecordedThree(m), row.want) << m.Log();
        EXPECT_FALSE(fs::exists(m.Store() / "KLClient.journal")) << m.Log();
    }
}

// Release 3 withdraws release 2's copy of a.bin, which waits for the next
// start, and is killed between removing the batch and removing the RunOnce
// value that starts it. The next start, with the server down, finishes the
// update and removes the value that names a missing batch.
TEST(ClientKillWaiting, ARunOnceValueLeftWithoutItsBatchIsRemovedByTheNextStart) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    Site site;
    ASSERT_TRUE(site.Start()) << site.nginx.log();
    Machine m;
    ASSERT_TRUE(InstallThree(site, m, 1));
    ASSERT_TRUE(InstallThree(site, m, 2, true));
    ASSERT_NE(RunOnceValue(m), "");
    PublishThree(site, 3);
    ASSERT_TRUE(m.RunWith(site.args, " KL_KILL_ON=/KlClient.bat")) << m.Log();
    ASSERT_FALSE(fs::exists(m.Store() / "KlClient.bat"));
    ASSERT_NE(RunOnceValue(m), "");

    EXPECT_NE(m.Run("AUTO LOG=3 INFFILE=" + kDeadServer), 0);
    EXPECT_EQ(RunOnceValue(m), "") << m.Log();
    EXPECT_EQ(WhichThree(m), "3");
    EXPECT_EQ(NextStart(m), "0 command(s) run\n");
}

} // namespace
