// SPDX-License-Identifier: MIT
#include "io/file_io.h"

#include <cerrno>

#include "io/error.h"
#include "io/os.h"

namespace tagforge::io {

// Turns single os calls on a descriptor into whole operations that report failure as a Status or
// Result. Reads and writes loop over short transfers, advancing an explicit offset. Reserving
// space falls back to growing the file by truncation, and file identity comes from stat fields.
Status PReadExact(int fd, std::span<uint8_t> out, uint64_t offset) {
  size_t done = 0;
  while (done < out.size()) {
    if (offset + done > os::MaxFileOffset()) return Error::FromErrno(EFBIG);
    const int64_t n = os::PRead(fd, out.subspan(done), offset + done);
    if (n < 0) return Error::FromErrno(errno);
    // The remaining span is never empty here, so zero means end of file; looping on would never
    // finish.
    if (n == 0) return Error::Io(kFailedToFillWholeBuffer);
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Status PWriteAll(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (offset + done > os::MaxFileOffset()) return Error::FromErrno(EFBIG);
    const int64_t n = os::PWrite(fd, bytes.subspan(done), offset + done);
    if (n < 0) return Error::FromErrno(errno);
    if (n == 0) return Error::Io(kFailedToWriteWholeBuffer);
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Status ReserveSpace(int fd, uint64_t offset, uint64_t end) {
  if (end <= offset) return Ok();
  if (end > os::MaxFileOffset()) return Error::FromErrno(EFBIG);
  // The error arrives as the return value, not in errno, so rc itself is tested and converted.
  const int rc = os::Allocate(fd, offset, end - offset);
  if (rc == 0) return Ok();
  if (rc != EOPNOTSUPP) return Error::FromErrno(rc);
  os::FileStat st;
  if (os::StatOf(fd, st) != 0) return Error::FromErrno(errno);
  // With size 100 and end 60, truncating to end would cut off 40 bytes.
  if (st.size >= end) return Ok();
  return TruncateFile(fd, end);
}

Status TruncateFile(int fd, uint64_t length) {
  if (os::Truncate(fd, length) != 0) return Error::FromErrno(errno);
  return Ok();
}

Status SyncData(int fd) {
  if (os::SyncData(fd) != 0) return Error::FromErrno(errno);
  return Ok();
}

Result<bool> PathNamesFile(const std::string& path, int fd) {
  os::FileStat by_path;
  os::FileStat by_fd;
  if (os::StatOf(fd, by_fd) != 0) return Error::FromErrno(errno);
  if (os::StatOfPath(path, by_path) != 0) {
    // A path that leads nowhere is an answer, not a failure.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return Error::FromErrno(errno);
  }
  // Inode numbers are unique only within one device, so both must match.
  return by_path.device == by_fd.device && by_path.inode == by_fd.inode;
}

Result<FileIdentity> IdentityOf(int fd) {
  os::FileStat st;
  if (os::StatOf(fd, st) != 0) return Error::FromErrno(errno);
  FileIdentity id;
  id.device = st.device;
  id.inode = st.inode;
  id.size = st.size;
  id.modified_ns = st.modified_ns;
  id.changed_ns = st.changed_ns;
  return id;
}

}  // namespace tagforge::io
