#pragma once
// The pieces of a split archive read as one run of bytes where they lie, with
// one piece open at a time: an archive of tens of thousands of pieces needs
// no more open files than one of two, and no joined copy on the disk. The
// pieces' lengths are taken once, when the reader is made; a read finds its
// piece in that table, and reading on through the archive opens each piece
// once. Pieces are looked at and opened relative to their folder (walked to
// once, or lent by a hold), never through a link at their own names.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/archive/file_io.h"
#include "platform/archive/zip_archive.h"
#include "platform/sys/unique_fd.h"

namespace plat::archive::detail {

class PieceReader {
  public:
    // Takes the pieces' lengths: NotFound when one of them is missing or is
    // no regular file, a resource error when the system would not open the
    // folder of one.
    ArchiveError Init(std::vector<std::string> pieces);

    uint64_t Size() const { return m_total; }
    // Up to `size` bytes from `offset` of the whole; fewer only at its end.
    // -1 on a failure, described by Error() and SystemError(): NotAnArchive
    // when a piece is shorter than it was (the bytes are not those the table
    // was made of), NotFound when it has gone, a resource error when the
    // system would not open another file, ReadFailed otherwise.
    int64_t ReadAt(uint64_t offset, char* out, uint64_t size);
    ArchiveError Error() const { return m_error; }
    int SystemError() const { return m_errno; }
    // Gives the open piece and its folder back (the reader opens them again
    // when read on).
    void Close() {
        m_fd.reset();
        m_dir.reset();
        m_dir_path.clear();
    }

  private:
    size_t PieceAt(uint64_t offset) const;
    bool Open(size_t piece);
    // The folder of `path` (the one held when it is the same), and the
    // name of `path` in it; -1 with errno set when it cannot be opened.
    int FolderOf(const std::string& path, std::string& leaf);
    int64_t Fail(ArchiveError e, int sys);

    std::vector<std::string> m_paths;
    plat::detail::UniqueFd m_dir; // the folder of the pieces last looked at
    std::string m_dir_path;
    std::vector<uint64_t> m_starts; // offset of each piece in the whole
    uint64_t m_total = 0;
    Fd m_fd;
    size_t m_open = 0; // the piece m_fd holds
    ArchiveError m_error = ArchiveError::Ok;
    int m_errno = 0;
};

// The archive error a system error stands for when it is the lack of a
// resource (open files, memory, disk space); Ok for any other.
ArchiveError resource_error(int sys);

} // namespace plat::archive::detail
