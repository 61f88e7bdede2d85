// SPDX-License-Identifier: MIT
#include "io/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "io/file_io.h"
#include "io/os.h"

namespace tagforge::io {
namespace {

bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Writes every byte at the file position. An interrupted call is repeated;
// one that stores nothing ends with "failed to write whole buffer".
Status WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int64_t n = os::Write(fd, bytes.subspan(done));
    if (n < 0) return Error::FromErrno(errno);
    if (n == 0) return Error::Io(kFailedToWriteWholeBuffer);
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Result<uint64_t> SizeOf(int fd) {
  os::FileStat st;
  if (os::StatOf(fd, st) != 0) return Error::FromErrno(errno);
  return st.size;
}

constexpr size_t kCompareChunk = 64 * 1024;

// The offset of the first byte of content[0, end) that differs from the
// file at the same offset; `end` when none does. Compares in chunks so that
// no second copy of the file is held.
Result<uint64_t> FirstDifference(int fd, std::span<const uint8_t> content, uint64_t end) {
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(end, kCompareChunk)));
  for (uint64_t at = 0; at < end;) {
    auto part = std::span(chunk).first(static_cast<size_t>(std::min<uint64_t>(end - at, chunk.size())));
    TF_TRY(PReadExact(fd, part, at));
    auto from = content.begin() + static_cast<ptrdiff_t>(at);
    auto mismatch = std::mismatch(part.begin(), part.end(), from);
    if (mismatch.first != part.end()) return at + static_cast<uint64_t>(mismatch.first - part.begin());
    at += part.size();
  }
  return end;
}

// The end of the last byte of content[begin, end) that differs from the file
// at the same offset, searched from the back; `begin` when none does.
Result<uint64_t> LastDifferenceEnd(int fd, std::span<const uint8_t> content, uint64_t begin, uint64_t end) {
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(end - begin, kCompareChunk)));
  for (uint64_t at = end; at > begin;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(at - begin, chunk.size()));
    at -= n;
    auto part = std::span(chunk).first(n);
    TF_TRY(PReadExact(fd, part, at));
    for (size_t i = n; i-- > 0;)
      if (part[i] != content[static_cast<size_t>(at) + i]) return at + i + 1;
  }
  return begin;
}

// Reserves the blocks of [offset, end) so that the writes that follow cannot
// run out of space halfway. Where the file system cannot reserve, growing the
// file to `end` is the fallback: it does not allocate on every file system,
// but it makes a file-size limit fail before anything is written.
Status Reserve(int fd, uint64_t offset, uint64_t end, uint64_t current_size) {
  const int rc = os::Allocate(fd, offset, end - offset);
  if (rc == 0) return Ok();
  if (rc != EOPNOTSUPP) return Error::FromErrno(rc);
  if (end <= current_size) return Ok();
  if (os::Truncate(fd, end) != 0) return Error::FromErrno(errno);
  return Ok();
}

}  // namespace

Result<FileStream> FileStream::Open(const std::string& path, OpenMode mode) {
  if (HasNul(path)) return Error::Io(kUnexpectedNul);
  // Only regular files hold tags; anything else fails here, before a byte
  // is read, and without waiting for a FIFO's writer.
  const int fd = os::OpenExisting(path, mode != OpenMode::kRead);
  if (fd < 0) return Error::FromErrno(errno);
  return FileStream(fd);
}

Result<FileStream> FileStream::OpenOrCreate(const std::string& path) {
  if (HasNul(path)) return Error::Io(kUnexpectedNul);
  const int fd = os::OpenOrCreate(path);
  if (fd < 0) return Error::FromErrno(errno);
  return FileStream(fd);
}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) os::Close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileStream::~FileStream() {
  if (fd_ >= 0) os::Close(fd_);
}

Status FileStream::Close() {
  if (fd_ < 0) return Ok();
  int fd = fd_;
  fd_ = -1;
  // After EINTR the descriptor is gone on Linux; retrying could close another.
  if (os::Close(fd) != 0 && errno != EINTR) return Error::FromErrno(errno);
  return Ok();
}

Result<size_t> FileStream::Read(std::span<uint8_t> out) {
  const int64_t n = os::Read(fd_, out);
  if (n < 0) return Error::FromErrno(errno);
  return static_cast<size_t>(n);
}

Status FileStream::Write(std::span<const uint8_t> bytes) { return WriteAll(fd_, bytes); }

Result<uint64_t> FileStream::Seek(SeekFrom from, int64_t offset) {
  const os::Whence whence = from == SeekFrom::kStart     ? os::Whence::kStart
                            : from == SeekFrom::kCurrent ? os::Whence::kCurrent
                                                         : os::Whence::kEnd;
  const int64_t r = os::Seek(fd_, offset, whence);
  if (r < 0) return Error::FromErrno(errno);
  return static_cast<uint64_t>(r);
}

Result<uint64_t> FileStream::Position() { return Seek(SeekFrom::kCurrent, 0); }

Result<uint64_t> FileStream::Length() { return SizeOf(fd_); }

Status FileStream::Truncate(uint64_t length) {
  if (os::Truncate(fd_, length) != 0) return Error::FromErrno(errno);
  return Ok();
}

Result<std::vector<uint8_t>> FileStream::ReadWhole(size_t headroom) {
  os::FileStat st;
  if (os::StatOf(fd_, st) != 0) return Error::FromErrno(errno);
  if (st.kind == os::FileKind::kDirectory) return Error::FromErrno(EISDIR);
  uint64_t cap = st.size;
  std::vector<uint8_t> out;
  // Beyond max_size() the vector would throw length_error, not bad_alloc.
  if (cap > out.max_size()) return Error::Memory();
  const size_t size = static_cast<size_t>(cap);
  try {
    if (headroom > 0) out.reserve(size + std::min(headroom, out.max_size() - size));
    out.resize(size);
  } catch (const std::bad_alloc&) {
    return Error::Memory();
  }
  size_t done = 0;
  while (done < out.size()) {
    TF_ASSIGN_OR_RETURN(size_t n, Read(std::span(out).subspan(done)));
    if (n == 0) break;
    done += n;
  }
  out.resize(done);
  return out;
}

Status FileStream::ReplaceContent(std::span<const uint8_t> content) {
  const uint64_t new_size = content.size();
  if (new_size > os::MaxFileOffset()) return Error::FromErrno(EFBIG);
  TF_ASSIGN_OR_RETURN(uint64_t old_size, SizeOf(fd_));
  // Only the changed bytes are written: from the first difference to the new
  // end, or, when the length stays, to the last difference, so that changing
  // a tag of the same size writes the tag and not the audio behind it.
  TF_ASSIGN_OR_RETURN(uint64_t first, FirstDifference(fd_, content, std::min(old_size, new_size)));
  uint64_t write_end = new_size;
  if (new_size == old_size) {
    if (first == new_size) return Ok();
    TF_ASSIGN_OR_RETURN(write_end, LastDifferenceEnd(fd_, content, first, new_size));
  }
  if (first < write_end) {
    Status reserved = Reserve(fd_, first, write_end, old_size);
    if (!reserved) {
      // A failed reservation may still have grown the file (an emulated
      // posix_fallocate writes as it goes); put the length back.
      auto now = SizeOf(fd_);
      if (now && *now != old_size) (void)os::Truncate(fd_, old_size);
      return reserved;
    }
    const auto changed = content.subspan(static_cast<size_t>(first), static_cast<size_t>(write_end - first));
    TF_TRY(PWriteAll(fd_, changed, first));
  }
  if (new_size < old_size) TF_TRY(Truncate(new_size));
  return Ok();
}

Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  TF_ASSIGN_OR_RETURN(FileStream file, FileStream::Open(path, OpenMode::kRead));
  return file.ReadWhole();
}

Status WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
  TF_ASSIGN_OR_RETURN(FileStream file, FileStream::OpenOrCreate(path));
  TF_TRY(file.ReplaceContent(bytes));
  return file.Close();
}

}  // namespace tagforge::io
