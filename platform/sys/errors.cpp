/*
 * Translates POSIX errno values into the platform's SysError codes and gives each code its message
 * text.
 */
#include "platform/sys/errors.h"

#include <cerrno>

namespace plat {

SysError sys_error_from_errno(int err) {
    // Several errno values fold into one code, and any value not listed becomes AccessDenied;
    // InvalidData, ReadFault, HandleEof, MoreData and the other codes not named below are never
    // produced here.
    switch (err) {
    case 0:
        return SysError::Success;
    case ENOENT:
        return SysError::FileNotFound;
    case ENOTDIR:
        // ENOTDIR means a component of the path is not a folder, so it is reported as a missing
        // path rather than a missing file.
        return SysError::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
        return SysError::AccessDenied;
    case EROFS:
        return SysError::WriteProtect;
    case EBADF:
        return SysError::InvalidHandle;
    case ENOMEM:
        return SysError::NotEnoughMemory;
    case EEXIST:
        return SysError::AlreadyExists;
    case ENOTEMPTY:
        return SysError::DirNotEmpty;
    case ENOSPC:
    case EDQUOT:
        return SysError::DiskFull;
    // A non-blocking flock refused because another holds the lock fails with EWOULDBLOCK, which is
    // taken as another process using the file.
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
        return SysError::SharingViolation;
    // ERANGE, a result out of range, is reported as a bad parameter as well.
    case EINVAL:
    case ERANGE:
        return SysError::InvalidParameter;
    case ENAMETOOLONG:
    case ELOOP:
        return SysError::BadPathname;
    case ETIMEDOUT:
        return SysError::Timeout;
    case ECANCELED:
        return SysError::Cancelled;
    case EIO:
        // EIO maps to WriteFault whether the failed call was a read or a write.
        return SysError::WriteFault;
    default:
        return SysError::AccessDenied;
    }
}

SysError last_sys_error() {
    // errno is read at the call, so this must come before anything else that may set it.
    return sys_error_from_errno(errno);
}

const char* sys_error_text(SysError e) {
    // There is no default branch: a value outside the enumerators falls through to the text after
    // the switch.
    switch (e) {
    case SysError::Success:
        return "The operation completed successfully.";
    case SysError::FileNotFound:
        return "The system cannot find the file specified.";
    case SysError::PathNotFound:
        return "The system cannot find the path specified.";
    case SysError::AccessDenied:
        return "Access is denied.";
    case SysError::InvalidHandle:
        return "The handle is invalid.";
    case SysError::NotEnoughMemory:
        return "Not enough storage is available to process this command.";
    case SysError::InvalidData:
        return "The data is invalid.";
    case SysError::WriteProtect:
        return "Read-only file system.";
    case SysError::WriteFault:
        return "The system cannot write to the specified device.";
    case SysError::ReadFault:
        return "The system cannot read from the specified device.";
    case SysError::SharingViolation:
        return "The process cannot access the file because it is being used by another "
               "process.";
    case SysError::HandleEof:
        return "Reached the end of the file.";
    case SysError::FileExists:
        return "The file exists.";
    case SysError::InvalidParameter:
        return "The parameter is incorrect.";
    case SysError::DiskFull:
        return "There is not enough space on the disk.";
    case SysError::InsufficientBuffer:
        return "The data area passed to a system call is too small.";
    case SysError::AlreadyExists:
        return "Cannot create a file when that file already exists.";
    case SysError::MoreData:
        return "More data is available.";
    case SysError::NoMoreItems:
        return "No more data is available.";
    case SysError::BadPathname:
        return "The specified path is invalid.";
    case SysError::DirNotEmpty:
        return "The directory is not empty.";
    case SysError::KeyDeleted:
        return "Illegal operation attempted on a registry key that has been marked for "
               "deletion.";
    case SysError::FileInvalid:
        return "The volume for a file has been externally altered so that the opened file is no longer "
               "valid.";
    case SysError::BadDatabase:
        return "The configuration registry database is corrupt.";
    case SysError::Timeout:
        return "This operation returned because the timeout period expired.";
    case SysError::Cancelled:
        return "The operation was canceled by the user.";
    }
    return "Unknown error.";
}

} // namespace plat
