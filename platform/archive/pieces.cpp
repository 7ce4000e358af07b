// Pieces of a split archive: a plain byte split, joined again in order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/archive/file_io.h"
#include "platform/archive/piece_reader.h"
#include "platform/archive/zip_archive.h"
#include "platform/base/strings.h"
#include "platform/sys/files.h"
#include "platform/sys/held_folder.h"
#include "platform/sys/paths.h"

namespace plat::archive {

namespace {

// The copy buffer join_pieces hands to CopyRange.
constexpr size_t kBlock = 1024 * 1024;

// Copies `length` bytes from `in` at `offset` to `out`'s current position.
ArchiveError CopyRange(int in, uint64_t offset, uint64_t length, int out, std::vector<char>& buffer) {
    // pread takes an explicit offset and leaves the file position of `in` unchanged; an early end
    // of file counts as a read failure, not a short copy.
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
        const ssize_t n = pread(in, buffer.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ArchiveError::ReadFailed;
        if (!detail::write_all(out, buffer.data(), static_cast<size_t>(n))) return ArchiveError::WriteFailed;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return ArchiveError::Ok;
}

// Case-insensitive match on the stem, then ".Z", then only digits; the length check demands at
// least two digits, so "pkg.z01" passes, while "pkg.Z1" and "pkg.Z0a" fail.
bool IsPieceName(std::string_view name, std::string_view stem) {
    if (name.size() < stem.size() + 4 || !istarts_with(name, stem)) return false;
    name.remove_prefix(stem.size());
    if (!istarts_with(name, ".Z")) return false;
    name.remove_prefix(2);
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Pieces of an earlier archive of the same name would be taken for pieces of
// the new one (readers pass over gaps in the numbering): they all go first.
void detail::remove_old_pieces(const std::string& archive) {
    // The listing pattern only narrows the candidates; IsPieceName decides. Folders are skipped,
    // and an unreadable folder removes nothing.
    const std::string stem = file_stem(archive);
    const auto entries = list_folder(parent_path(archive), stem + ".Z*");
    if (!entries) return;
    for (const DirEntry& e : *entries)
        if (!e.is_folder() && IsPieceName(e.name, stem)) delete_file(join_path(parent_path(archive), e.name));
}

ArchiveError detail::resource_error(int sys) {
    switch (sys) {
    case EMFILE:
    case ENFILE:
        return ArchiveError::NoFileHandles;
    case ENOMEM:
        return ArchiveError::NoMemory;
    case ENOSPC:
    case EDQUOT:
        return ArchiveError::NoDiskSpace;
    default:
        return ArchiveError::Ok;
    }
}

// Closing any open piece first keeps a descriptor from one table from being read against another.
// For example, pieces of 100, 0 and 50 bytes give starts 0, 100, 100 and a total of 150.
ArchiveError detail::PieceReader::Init(std::vector<std::string> pieces) {
    m_fd.reset();
    m_starts.clear();
    m_starts.reserve(pieces.size());
    m_total = 0;
    for (const std::string& piece : pieces) {
        struct stat st {};
        std::string leaf;
        const int dir = FolderOf(piece, leaf);
        // AT_SYMLINK_NOFOLLOW looks at a link itself, and a link is no regular file, so it counts
        // as NotFound.
        if (dir < 0 || ::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            // errno matters only when the folder failed to open; a failed fstatat or a non-regular
            // file reports NotFound.
            const ArchiveError resource = dir < 0 ? resource_error(errno) : ArchiveError::Ok;
            m_paths.clear();
            return resource != ArchiveError::Ok ? resource : ArchiveError::NotFound;
        }
        m_starts.push_back(m_total);
        m_total += static_cast<uint64_t>(st.st_size);
    }
    m_paths = std::move(pieces);
    return ArchiveError::Ok;
}

// Consecutive pieces in one folder share one folder descriptor, matched by the parent path string.
int detail::PieceReader::FolderOf(const std::string& path, std::string& leaf) {
    const std::string folder = parent_path(path);
    if (m_dir.valid() && folder == m_dir_path) {
        leaf = file_name(path);
        return m_dir.get();
    }
    m_dir.reset();
    m_dir_path.clear();
    m_dir = plat::detail::open_parent(path, leaf);
    if (!m_dir.valid()) return -1;
    m_dir_path = folder;
    return m_dir.get();
}

int64_t detail::PieceReader::Fail(ArchiveError e, int sys) {
    m_error = e;
    m_errno = sys;
    return -1;
}

// The last piece that starts at or before `offset` (empty pieces before it
// hold none of its bytes).
size_t detail::PieceReader::PieceAt(uint64_t offset) const {
    // Fast path: the open piece already covers the offset, so sequential reads skip the search.
    if (m_fd.ok() && offset >= m_starts[m_open] &&
        (m_open + 1 == m_starts.size() || offset < m_starts[m_open + 1]))
        return m_open;
    // upper_bound finds the first start beyond the offset, and the piece before it is the answer.
    // With starts 0, 100, 100, offset 100 gives piece 2, passing over the empty piece 1.
    const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    return static_cast<size_t>(next - m_starts.begin()) - 1;
}

bool detail::PieceReader::Open(size_t piece) {
    if (m_fd.ok() && m_open == piece) return true;
    m_fd.reset(); // one piece at a time
    std::string leaf;
    const int dir = FolderOf(m_paths[piece], leaf);
    // O_NOFOLLOW refuses a link at the piece's name.
    const int fd = dir < 0 ? -1 : ::openat(dir, leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        // errno is saved before resource_error and Fail run.
        const int sys = errno;
        const ArchiveError resource = resource_error(sys);
        Fail(resource != ArchiveError::Ok ? resource
             : sys == ENOENT              ? ArchiveError::NotFound
                                          : ArchiveError::ReadFailed,
             sys);
        return false;
    }
    m_fd.reset(fd);
    m_open = piece;
    return true;
}

int64_t detail::PieceReader::ReadAt(uint64_t offset, char* out, uint64_t size) {
    uint64_t done = 0;
    while (done < size && offset < m_total) {
        const size_t i = PieceAt(offset);
        const uint64_t end = i + 1 < m_starts.size() ? m_starts[i + 1] : m_total;
        if (!Open(i)) return -1;
        // Bounded by the piece's end, so one pread never spans two pieces.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, end - offset));
        const ssize_t n = pread(m_fd.get(), out + done, want, static_cast<off_t>(offset - m_starts[i]));
        // Retried at the same offset, since nothing was read.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int sys = errno;
            const ArchiveError resource = resource_error(sys);
            return Fail(resource != ArchiveError::Ok ? resource : ArchiveError::ReadFailed, sys);
        }
        // The piece shrank since its length was taken.
        if (n == 0) return Fail(ArchiveError::NotAnArchive, 0);
        done += static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

// The extension is replaced: "pkg.zip" with 3 gives "pkg.Z03", and 100 gives "pkg.Z100".
std::string piece_name(const std::string& archive, int number) {
    std::string base, extension;
    split_file_extension(archive, base, extension);
    return base + strprintf(".Z%02d", number);
}

std::vector<std::string> find_pieces(const std::string& first) {
    std::vector<std::string> pieces{first};
    for (int n = 2;; ++n) {
        const std::string piece = piece_name(first, n);
        if (!is_file(piece)) break;
        pieces.push_back(piece);
    }
    return pieces;
}

ArchiveError join_pieces(const std::vector<std::string>& pieces, const std::string& joined,
                         const Progress& progress) {
    // Every piece is measured before anything is written, so a missing piece or a folder fails
    // with no temporary file made; the sum is the progress total.
    if (pieces.empty()) return ArchiveError::NotFound;
    uint64_t total = 0;
    for (const std::string& piece : pieces) {
        const auto length = file_length(piece);
        if (!length || is_folder(piece)) return ArchiveError::NotFound;
        total += *length;
    }
    SysError err = SysError::Success;
    // The temporary file lies in the destination's folder, so the rename stays on one file system
    // and the joined name never shows a partial file.
    const auto temp = make_temp_file(parent_path(joined), ".kljoin-", &err);
    if (!temp) return ArchiveError::WriteFailed;
    ArchiveError result = ArchiveError::Ok;
    {
        detail::Fd out(open(temp->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
        std::vector<char> buffer(kBlock);
        uint64_t done = 0;
        if (!out.ok()) result = ArchiveError::WriteFailed;
        for (size_t i = 0; result == ArchiveError::Ok && i < pieces.size(); ++i) {
            detail::Fd in(open(pieces[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
            // Each piece's length is taken again here, and that many bytes are copied.
            const uint64_t length = file_length(pieces[i]).value_or(0);
            result = in.ok() ? CopyRange(in.get(), 0, length, out.get(), buffer) : ArchiveError::ReadFailed;
            done += length;
            // Progress receives the cumulative bytes after each whole piece; a false return
            // cancels.
            if (result == ArchiveError::Ok && progress && !progress(done, total))
                result = ArchiveError::Cancelled;
        }
        // The descriptor is released and closed by hand, so a write error reported only at close
        // still fails the join.
        if (result == ArchiveError::Ok && close(out.release()) != 0) result = ArchiveError::WriteFailed;
    }
    if (result == ArchiveError::Ok && rename(temp->c_str(), joined.c_str()) != 0)
        result = ArchiveError::WriteFailed;
    // On any failure the temporary file goes, and `joined` keeps whatever it held before.
    if (result != ArchiveError::Ok) unlink(temp->c_str());
    return result;
}

} // namespace plat::archive
