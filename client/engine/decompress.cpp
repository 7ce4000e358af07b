#include "client/engine/decompress.h"

#include <cerrno>

#include "client/engine/errors.h"
#include "common/password.h"
#include "platform/archive/zip_archive.h"
#include "platform/base/resources.h"
#include "platform/sys/files.h"
#include "platform/sys/paths.h"

namespace klc {

namespace {

int32_t ClientCode(plat::archive::ArchiveError e) {
    using plat::archive::ArchiveError;
    switch (e) {
    case ArchiveError::Ok:
        return ERR_SUCCESS;
    case ArchiveError::NotFound:
        return ERR_NOT_FOUND;
    case ArchiveError::Cancelled:
        return ERR_CANCELLED;
    case ArchiveError::WriteFailed:
    case ArchiveError::NoDiskSpace:
        return ERR_WRITE;
    case ArchiveError::ReadFailed:
    case ArchiveError::NoFileHandles:
        return ERR_READ;
    case ArchiveError::NoMemory:
        return ERR_NO_MEMORY;
    default:
        return ERR_NO_ZIP_LIBRARY;
    }
}

} // namespace

std::string CDecompressor::LastErrorText() const {
    using plat::archive::ArchiveError;
    const auto e = static_cast<ArchiveError>(m_last_error);
    // The limit of open files, which the user or the administrator can
    // raise, as it was when the run met it.
    if (e == ArchiveError::NoFileHandles && !m_resource_text.empty()) return m_resource_text;
    return plat::archive::archive_error_text(e);
}

bool CDecompressor::ArchiveAtFault() const {
    using plat::archive::ArchiveError;
    switch (static_cast<ArchiveError>(m_last_error)) {
    case ArchiveError::NotAnArchive:
    case ArchiveError::WrongPassword:
    case ArchiveError::UnsafeEntry:
    case ArchiveError::Unsupported:
    case ArchiveError::TooLarge:
    case ArchiveError::ForeignProtection:
        return true;
    default:
        return false;
    }
}

int32_t CDecompressor::Decompress(const std::string& archive, const std::string& folder) {
    return Decompress(plat::archive::find_pieces(archive), folder);
}

int32_t CDecompressor::Decompress(const std::vector<std::string>& pieces, const std::string& folder) {
    // A missing piece is found by the archive layer, which looks at each.
    if (pieces.empty()) {
        m_last_error = static_cast<int32_t>(plat::archive::ArchiveError::NotFound);
        return ERR_NOT_FOUND;
    }
    // A protected archive opens with the password the designer derived from
    // its base name ("_0001" of "_0001.ZIP"); unprotected entries ignore it.
    plat::archive::UnpackOptions options;
    options.password = kl::EncodePassword(plat::file_stem(pieces.front()));
    options.progress = m_progress;
    options.entry = m_entry;
    options.max_size = m_max_size;
    const plat::archive::ArchiveError e = plat::archive::unpack_pieces(pieces, folder, options);
    m_last_error = static_cast<int32_t>(e);
    m_resource_text =
        e == plat::archive::ArchiveError::NoFileHandles ? plat::resource_failure_text(EMFILE) : std::string();
    return ClientCode(e);
}

} // namespace klc
