// SPDX-License-Identifier: MIT
#include "io/file_reader.h"

#include "io/os.h"

namespace tagforge::io {

std::optional<FileReader> FileReader::ForRegularFile(FileStream& file) {
  os::FileStat st;
  if (os::StatOf(file.fd(), st) != 0 || st.kind != os::FileKind::kRegular) return std::nullopt;
  auto position = file.Position();
  if (!position) return std::nullopt;
  return FileReader(file, *position, st.size);
}

Result<size_t> FileReader::Read(std::span<uint8_t> out) {
  TF_ASSIGN_OR_RETURN(size_t n, file_->Read(out));
  position_ += n;
  return n;
}

// Reading never writes; should a reader be written through anyway, the
// file says where things stand afterwards, whether the write went through,
// stopped halfway or failed.
Status FileReader::Write(std::span<const uint8_t> bytes) {
  Status written = file_->Write(bytes);
  TF_TRY(Refresh());
  return written;
}

Status FileReader::Truncate(uint64_t length) {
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
  TF_ASSIGN_OR_RETURN(uint64_t position, file_->Seek(from, offset));
  position_ = position;
  return position;
}

}  // namespace tagforge::io
