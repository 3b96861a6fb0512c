#include "oserror.h"

#include <cerrno>

int SystemErrorCode(int err) {
  switch (err) {
    case ENOENT: return oserr::FileNotFound;
    case ENOTDIR: return oserr::PathNotFound;
    case EMFILE:
    case ENFILE: return oserr::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return oserr::AccessDenied;
    case EBADF: return 6;          // invalid handle
    case ENOMEM: return 8;         // not enough memory
    case EROFS: return 19;         // write protected
    case EBUSY:
    case EAGAIN: return oserr::SharingViolation;  // held by another opener
    case EINVAL: return 87;        // invalid parameter
    case ENOSPC:
    case EDQUOT: return oserr::DiskFull;
    case ENAMETOOLONG: return 206;  // file name too long
    case EIO: return 1117;         // I/O device error
    case ENXIO:
    case ENODEV: return 1167;      // device not connected
    case ENOTTY: return 1;         // invalid function for this device
    default: return err;
  }
}

std::string InOutErrorMessage(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}
