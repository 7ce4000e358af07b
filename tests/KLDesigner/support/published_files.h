#pragma once
// What a client checks of a prepared update folder: every file the product
// INF names under "SourceFile" m is there with the size of "SourceSize" m and
// the SHA-256 of "SourceSHA256" m, as the system's own sha256sum computes it,
// and the sum stands right after the size.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/config/ini.h"

namespace kldtest {

// sha256sum's sum of a file; "" when it cannot run.
inline std::string SystemSha256(const std::filesystem::path& file) {
    const std::string command = "sha256sum '" + file.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    if (!got) return {};
    std::string sum(line);
    return sum.substr(0, sum.find(' '));
}

// Every problem found (empty when the folder is sound); `rows` counts the
// file rows checked.
inline std::vector<std::string> PublishedFileProblems(const std::filesystem::path& folder,
                                                      const std::string& inf_name, int* rows = nullptr) {
    std::vector<std::string> problems;
    plat::IniDocument inf;
    if (plat::IniDocument::load(folder / inf_name, inf) != plat::SysError::Success)
        return {"no INF file " + (folder / inf_name).string()};
    int count = 0;
    for (const std::string& section : inf.sections()) {
        if (section.rfind("File", 0) != 0) continue;
        const std::vector<std::string> keys = inf.keys(section);
        for (int m = 1;; ++m) {
            const std::string n = std::to_string(m);
            const auto name = inf.get(section, "SourceFile" + n);
            if (!name) break;
            ++count;
            const std::string where = section + "/" + *name;
            const std::filesystem::path file = folder / *name;
            std::error_code ec;
            const auto size = std::filesystem::file_size(file, ec);
            if (ec || std::to_string(size) != inf.get_string(section, "SourceSize" + n))
                problems.push_back(where + ": size " + (ec ? "missing" : std::to_string(size)) + ", listed " +
                                   inf.get_string(section, "SourceSize" + n));
            const std::string listed = inf.get_string(section, "SourceSHA256" + n);
            const std::string actual = SystemSha256(file);
            if (listed.size() != 64 || listed != actual)
                problems.push_back(where + ": SHA-256 listed '" + listed + "', sha256sum '" + actual + "'");
            std::size_t at = 0;
            while (at < keys.size() && keys[at] != "SourceSize" + n)
                ++at;
            if (at + 1 >= keys.size() || keys[at + 1] != "SourceSHA256" + n)
                problems.push_back(where + ": SourceSHA256" + n + " is not right after SourceSize" + n);
        }
    }
    if (rows) *rows = count;
    return problems;
}

} // namespace kldtest
