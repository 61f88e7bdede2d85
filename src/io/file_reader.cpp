// SPDX-License-Identifier: MIT
#include "io/file_reader.h"

#include <cerrno>

#include "io/os.h"

namespace tagforge::io {

std::optional<FileReader> FileReader::ForRegularFile(FileStream& file) {
  os::FileStat st;
  if (os::StatOf(file.fd(), st) != 0 || st.kind != os::FileKind::kRegular) return std::nullopt;
  auto position = file.Position();
  if (!position) return std::nullopt;
  return FileReader(file, *position, st.size, false);
}

std::optional<FileReader> FileReader::PositionalForRegularFile(FileStream& file) {
  auto reader = ForRegularFile(file);
  if (reader) reader->positional_ = true;
  return reader;
}

Result<size_t> FileReader::Read(std::span<uint8_t> out) {
  if (positional_) {
    const int64_t n = os::PRead(file_->fd(), out, position_);
    if (n < 0) return Error::FromErrno(errno);
    position_ += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }
  TF_ASSIGN_OR_RETURN(size_t n, file_->Read(out));
  position_ += n;
  return n;
}

// Reading never writes; should a reader be written through anyway, the
// file says where things stand afterwards, whether the write went through,
// stopped halfway or failed.
Status FileReader::Write(std::span<const uint8_t> bytes) {
  if (positional_) TF_TRY(file_->SeekTo(position_));
  Status written = file_->Write(bytes);
  TF_TRY(Refresh());
  return written;
}

Status FileReader::Truncate(uint64_t length) {
  if (positional_) TF_TRY(file_->SeekTo(position_));
  Status cut = file_->Truncate(length);
  TF_TRY(Refresh());
  return cut;
}

Status FileReader::Refresh() {
  TF_ASSIGN_OR_RETURN(position_, file_->Position());
  TF_ASSIGN_OR_RETURN(length_, file_->Length());
  return Ok();
}

Result<uint64_t> FileReader::Seek(SeekFrom from, int64_t offset) {
  if (positional_) {
    // Within the file the answer is known; anywhere else the system's
    // rules (and their limits per file system) decide.
    const uint64_t base = from == SeekFrom::kStart ? 0 : from == SeekFrom::kCurrent ? position_ : length_;
    // The distance as unsigned: -(offset + 1) is one short of it, and fits
    // even for the most negative offset.
    const bool forward = offset >= 0;
    const uint64_t distance = forward ? static_cast<uint64_t>(offset) : static_cast<uint64_t>(-(offset + 1)) + 1;
    const bool inside = base <= length_ && (forward ? distance <= length_ - base : distance <= base);
    if (inside) {
      position_ = forward ? base + distance : base - distance;
      return position_;
    }
    if (from == SeekFrom::kCurrent) TF_TRY(file_->SeekTo(position_));
  }
  TF_ASSIGN_OR_RETURN(uint64_t position, file_->Seek(from, offset));
  position_ = position;
  return position;
}

}  // namespace tagforge::io
