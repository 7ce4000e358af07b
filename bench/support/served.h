#pragma once
// What every bench that serves an update over loopback does first: check the
// programs it runs beside the client, and make a folder the server's worker
// may read.
#include <cstdio>
#include <filesystem>
#include <initializer_list>

#include "support/servers.h"
#include "support/temp_dir.h"

namespace kl_bench {

// True when every program is on the path; otherwise says which is missing.
inline bool have_programs(std::initializer_list<const char*> programs) {
    for (const char* program : programs)
        if (!kltest::have_program(program)) {
            std::fprintf(stderr, "%s is missing (scripts/setup.sh installs it)\n", program);
            return false;
        }
    return true;
}

// `dir`/`name` made, it and the folders up to `dir` open to all to read, as
// a server that drops its privileges needs them.
inline std::filesystem::path served_folder(const kltest::TempDir& dir, const std::filesystem::path& name) {
    namespace fs = std::filesystem;
    const fs::path served = dir / name;
    fs::create_directories(served);
    for (fs::path at = served; at != dir.path() && at.has_parent_path(); at = at.parent_path())
        fs::permissions(at, fs::perms(0755));
    fs::permissions(dir.path(), fs::perms(0755));
    return served;
}

// Starts nginx; says why when it does not start.
inline bool start_nginx(kltest::NginxServer& nginx) {
    if (nginx.start()) return true;
    std::fprintf(stderr, "nginx did not start:\n%s\n", nginx.log().c_str());
    return false;
}

} // namespace kl_bench
