// Unpacks arbitrary bytes split into pieces, with the password the client
// derives from the first piece's name, as the client unpacks a file of an
// update. The first byte says into how many pieces the rest is cut (1 to 8)
// and whether only the entry "data.bin" is asked for. Nothing may crash,
// nothing may land outside the folder, and an unpack that fails leaves no
// file behind. A file unpacked alone is packed again, protected and in
// pieces, and unpacked once more: the same bytes come out.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/password.h"
#include "platform/archive/zip_archive.h"

namespace {

namespace fs = std::filesystem;
using plat::archive::ArchiveError;

void Write(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool HoldsAFile(const fs::path& folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory()) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "klfuzz-pieces-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    // The scratch folder goes when the run ends.
    static const bool cleanup = [] { return std::atexit([] { fs::remove_all(root); }) == 0; }();
    (void)cleanup;
    if (size == 0) return 0;
    const size_t count = 1 + (data[0] & 7);
    const std::string_view archive(reinterpret_cast<const char*>(data + 1), size - 1);
    const fs::path in = root / "in", out = root / "out", folder = out / "inner";
    fs::remove_all(root / "in");
    fs::remove_all(out);
    fs::create_directories(in);
    fs::create_directories(folder);
    std::vector<std::string> pieces;
    for (size_t k = 0; k < count; ++k) {
        const std::string name =
            k == 0 ? (in / "_0001.ZIP").string() : plat::archive::piece_name(pieces[0], int(k + 1));
        const size_t from = archive.size() * k / count, to = archive.size() * (k + 1) / count;
        Write(name, archive.substr(from, to - from));
        pieces.push_back(name);
    }

    plat::archive::UnpackOptions options;
    options.password = kl::EncodePassword("_0001");
    options.max_size = 1 << 20; // a small archive may not fill the disk
    if (data[0] & 8) options.entry = "data.bin";
    std::vector<std::string> written;
    const ArchiveError result = plat::archive::unpack_pieces(pieces, folder.string(), options, &written);
    // Anything beside "inner" means an entry escaped.
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().filename() != "inner") std::abort();
    if (result != ArchiveError::Ok) {
        if (HoldsAFile(folder)) std::abort();
        return 0;
    }
    if (written.size() != 1) return 0;

    // The designer's writer makes pieces that read back as the same file.
    const std::string bytes = Read(written[0]);
    const fs::path again = root / "again";
    fs::remove_all(again);
    fs::create_directories(again);
    plat::archive::PackOptions pack;
    pack.password = options.password;
    pack.level = data[0] & 16 ? 0 : 9;
    pack.piece_size = 1 + bytes.size() / 3 + (data[0] >> 5) * 97;
    std::vector<std::string> packed;
    if (plat::archive::pack_file(written[0], (again / "_0001.ZIP").string(), pack, &packed) !=
        ArchiveError::Ok)
        std::abort();
    options.entry.clear();
    std::vector<std::string> unpacked;
    if (plat::archive::unpack_pieces(packed, (again / "out").string(), options, &unpacked) !=
            ArchiveError::Ok ||
        unpacked.size() != 1 || Read(unpacked[0]) != bytes)
        std::abort();
    return 0;
}
