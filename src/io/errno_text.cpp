// SPDX-License-Identifier: MIT
#include "io/errno_text.h"

#include <cerrno>
#include <iterator>

namespace tagforge::io {
namespace {

// Some C libraries lack a few of these symbols; their errors cannot occur there.
constexpr ErrnoText kTexts[] = {
    {EPERM, 1, "Operation not permitted"},
    {ENOENT, 2, "No such file or directory"},
    {ESRCH, 3, "No such process"},
    {EINTR, 4, "Interrupted system call"},
    {EIO, 5, "Input/output error"},
    {ENXIO, 6, "No such device or address"},
    {E2BIG, 7, "Argument list too long"},
    {EBADF, 9, "Bad file descriptor"},
    {EAGAIN, 11, "Resource temporarily unavailable"},
    {EWOULDBLOCK, 11, "Resource temporarily unavailable"},
    {ENOMEM, 12, "Cannot allocate memory"},
    {EACCES, 13, "Permission denied"},
    {EFAULT, 14, "Bad address"},
    {EBUSY, 16, "Device or resource busy"},
    {EEXIST, 17, "File exists"},
    {EXDEV, 18, "Invalid cross-device link"},
    {ENODEV, 19, "No such device"},
    {ENOTDIR, 20, "Not a directory"},
    {EISDIR, 21, "Is a directory"},
    {EINVAL, 22, "Invalid argument"},
    {ENFILE, 23, "Too many open files in system"},
    {EMFILE, 24, "Too many open files"},
    {ETXTBSY, 26, "Text file busy"},
    {EFBIG, 27, "File too large"},
    {ENOSPC, 28, "No space left on device"},
    {ESPIPE, 29, "Illegal seek"},
    {EROFS, 30, "Read-only file system"},
    {EMLINK, 31, "Too many links"},
    {EPIPE, 32, "Broken pipe"},
    {EDEADLK, 35, "Resource deadlock avoided"},
    {ENAMETOOLONG, 36, "File name too long"},
    {ENOLCK, 37, "No locks available"},
    {ENOSYS, 38, "Function not implemented"},
    {ENOTEMPTY, 39, "Directory not empty"},
    {ELOOP, 40, "Too many levels of symbolic links"},
    {EOVERFLOW, 75, "Value too large for defined data type"},
    {EOPNOTSUPP, 95, "Operation not supported"},
    {ENOTSUP, 95, "Operation not supported"},
    {ETIMEDOUT, 110, "Connection timed out"},
#ifdef ESTALE
    {ESTALE, 116, "Stale file handle"},
#endif
#ifdef EDQUOT
    {EDQUOT, 122, "Disk quota exceeded"},
#endif
    {ECANCELED, 125, "Operation canceled"},
};

}  // namespace

// The span covers a constexpr table with static storage, so it and the texts in it stay valid for
// the whole run. Its length varies by system, because the ESTALE and EDQUOT rows exist only where
// those symbols do.
std::span<const ErrnoText> ErrnoTexts() { return kTexts; }

// Matches on this system's errno value, not on the Linux number: on macOS, where EAGAIN is 35, a
// lookup of 35 gives the row numbered 11, while on Linux 35 is EDEADLK.
const ErrnoText* FindErrnoText(int errno_value) {
  // Iterating by reference matters, since the address of the matching row is returned and must
  // point into the table. Rows are tried in order, which is what lets the first of two equal
  // symbols win.
  for (const ErrnoText& entry : kTexts)
    if (entry.value == errno_value) return &entry;
  // Zero ends up here too, as no row stands for success.
  return nullptr;
}

}  // namespace tagforge::io
