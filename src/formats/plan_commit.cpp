// SPDX-License-Identifier: MIT
#include "formats/plan_commit.h"

#include <fcntl.h>  // loff_t, which musl defines only here
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "io/file_io.h"

namespace tagforge::formats {
namespace {

struct Move {
  uint64_t from;  ///< source offset
  uint64_t to;    ///< offset in the new content
  uint64_t size;
  const std::vector<Patch>* patches;
};

// Moves one kept range through the window. Towards the end the steps go
// from the back, towards the start from the front, so that a step never
// lands on bytes of the range that are still to be read.
io::Status MoveRange(int fd, const Move& move, std::span<uint8_t> window, bool& written) {
  const uint64_t step = window.size();
  if (move.to > move.from) {
    for (uint64_t left = move.size; left > 0;) {
      const size_t n = static_cast<size_t>(std::min(step, left));
      left -= n;
      std::span<uint8_t> part = window.first(n);
      TF_TRY(io::PReadExact(fd, part, move.from + left));
      ApplyPatches(move.patches, move.from + left, part);
      written = true;
      TF_TRY(io::PWriteAll(fd, part, move.to + left));
    }
  } else {
    for (uint64_t done = 0; done < move.size;) {
      const size_t n = static_cast<size_t>(std::min(step, move.size - done));
      std::span<uint8_t> part = window.first(n);
      TF_TRY(io::PReadExact(fd, part, move.from + done));
      ApplyPatches(move.patches, move.from + done, part);
      written = true;
      TF_TRY(io::PWriteAll(fd, part, move.to + done));
      done += n;
    }
  }
  return io::Ok();
}

// The patch bytes of a range that stays where it is.
io::Status WritePatchesInPlace(int fd, const Move& move) {
  for (const Patch& patch : PatchesIn(move.patches, move.from, move.size)) {
    const uint64_t begin = std::max(patch.offset, move.from);
    const uint64_t end = std::min(patch.offset + patch.size, move.from + move.size);
    if (begin >= end) continue;
    std::span<const uint8_t> bytes(patch.bytes.data() + (begin - patch.offset), static_cast<size_t>(end - begin));
    TF_TRY(io::PWriteAll(fd, bytes, begin));
  }
  return io::Ok();
}

// Copies source bytes [from, from + size) to `to` in the new file by the
// system (no bytes pass through here; some file systems share the blocks).
// False, with nothing to undo, where the system cannot do it for these
// files; the caller copies through the window then.
io::Result<bool> CopyBySystem(int source_fd, uint64_t from, int fd, uint64_t to, uint64_t size) {
  loff_t in = static_cast<loff_t>(from);
  loff_t out = static_cast<loff_t>(to);
  uint64_t left = size;
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, uint64_t{1} << 30));
    ssize_t copied = ::copy_file_range(source_fd, &in, fd, &out, n, 0);
    if (copied < 0) {
      if (errno == EINTR) continue;
      // Nothing copied yet: other file systems, or a kernel without it.
      if (left == size && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                           errno == EBADF || errno == ETXTBSY))
        return false;
      return io::Error::FromErrno(errno);
    }
    if (copied == 0) return io::Error::Io(io::kFailedToFillWholeBuffer);
    left -= static_cast<uint64_t>(copied);
  }
  return true;
}

}  // namespace

io::Status CommitToNewFile(const Plan& plan, int source_fd, int fd, size_t window) {
  TF_ASSIGN_OR_RETURN(io::FileIdentity file, io::IdentityOf(source_fd));
  if (file.size != plan.source_length()) return io::Error::Io(io::kFileChanged);
  if (!plan.IsValid()) return io::Error::Io(io::kFailedToFillWholeBuffer);
  TF_TRY(io::ReserveSpace(fd, 0, plan.length()));

  std::unique_ptr<uint8_t[]> buffer;
  std::span<uint8_t> steps;
  bool by_system = true;
  uint64_t at = 0;
  for (const Piece& piece : plan.pieces()) {
    if (!piece.is_kept()) {
      std::span<const uint8_t> bytes(piece.data->data() + piece.data_offset, static_cast<size_t>(piece.size()));
      TF_TRY(io::PWriteAll(fd, bytes, at));
      at += piece.size();
      continue;
    }
    if (by_system) {
      TF_ASSIGN_OR_RETURN(by_system, CopyBySystem(source_fd, piece.source.offset, fd, at, piece.size()));
    }
    if (by_system) {
      // The patches go over the copied bytes.
      for (const Patch& patch : PatchesIn(piece.patches.get(), piece.source.offset, piece.size())) {
        const uint64_t begin = std::max(patch.offset, piece.source.offset);
        const uint64_t end = std::min(patch.offset + patch.size, piece.source.end());
        if (begin >= end) continue;
        std::span<const uint8_t> bytes(patch.bytes.data() + (begin - patch.offset), static_cast<size_t>(end - begin));
        TF_TRY(io::PWriteAll(fd, bytes, at + (begin - piece.source.offset)));
      }
    } else {
      if (buffer == nullptr) {
        const size_t size = std::max<size_t>(window, 1);
        buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
        steps = std::span<uint8_t>(buffer.get(), size);
      }
      for (uint64_t done = 0; done < piece.size();) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(steps.size(), piece.size() - done));
        std::span<uint8_t> part = steps.first(n);
        TF_TRY(io::PReadExact(source_fd, part, piece.source.offset + done));
        ApplyPatches(piece.patches.get(), piece.source.offset + done, part);
        TF_TRY(io::PWriteAll(fd, part, at + done));
        done += n;
      }
    }
    at += piece.size();
  }
  // The reservation may have left the file longer where the system could
  // only grow it.
  return io::TruncateFile(fd, plan.length());
}

io::Status CommitToFile(const Plan& plan, int fd, size_t window) {
  TF_ASSIGN_OR_RETURN(io::FileIdentity file, io::IdentityOf(fd));
  if (file.size != plan.source_length()) return io::Error::Io(io::kFileChanged);
  if (!plan.IsValid()) return io::Error::Io(io::kFailedToFillWholeBuffer);
  if (!plan.IsInSourceOrder()) return io::Error::Io(io::kPlanOutOfOrder);
  if (plan.IsIdentity()) return io::Ok();

  std::vector<Move> moves;
  uint64_t at = 0;
  for (const Piece& piece : plan.pieces()) {
    if (piece.is_kept()) moves.push_back(Move{piece.source.offset, at, piece.size(), piece.patches.get()});
    at += piece.size();
  }
  const bool any_move = std::any_of(moves.begin(), moves.end(), [](const Move& m) { return m.from != m.to; });
  std::unique_ptr<uint8_t[]> buffer;
  std::span<uint8_t> steps;
  if (any_move) {
    uint64_t largest = 0;
    for (const Move& m : moves)
      if (m.from != m.to) largest = std::max(largest, m.size);
    const size_t size = static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(window, 1), largest));
    buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
    steps = std::span<uint8_t>(buffer.get(), size);
  }

  const uint64_t old_length = plan.source_length();
  const uint64_t new_length = plan.length();
  if (new_length > old_length) {
    io::Status reserved = io::ReserveSpace(fd, old_length, new_length);
    if (!reserved) {
      // A reservation that failed halfway may have grown the file.
      (void)io::TruncateFile(fd, old_length);
      return reserved;
    }
  }

  // Until the first byte is written the file holds its old content: a
  // failure then gives back what the reservation added.
  bool written = false;
  auto fail = [&](io::Status status) {
    if (!written && new_length > old_length) (void)io::TruncateFile(fd, old_length);
    return status;
  };
  // Towards the end, from the last range backwards: each lands past the
  // source of every earlier range. Then towards the start, forwards.
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    if (it->to <= it->from) continue;
    if (io::Status moved = MoveRange(fd, *it, steps, written); !moved) return fail(moved);
  }
  for (const Move& move : moves) {
    if (move.to >= move.from) continue;
    if (io::Status moved = MoveRange(fd, move, steps, written); !moved) return fail(moved);
  }
  written = true;
  for (const Move& move : moves)
    if (move.to == move.from && move.patches != nullptr) TF_TRY(WritePatchesInPlace(fd, move));

  at = 0;
  for (const Piece& piece : plan.pieces()) {
    if (!piece.is_kept()) {
      std::span<const uint8_t> bytes(piece.data->data() + piece.data_offset, static_cast<size_t>(piece.size()));
      TF_TRY(io::PWriteAll(fd, bytes, at));
    }
    at += piece.size();
  }
  if (new_length < old_length) TF_TRY(io::TruncateFile(fd, new_length));
  return io::Ok();
}

}  // namespace tagforge::formats
