// SPDX-License-Identifier: MIT
#include "formats/plan_commit.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "io/file_io.h"
#include "io/os.h"

namespace tagforge::formats {
namespace {

struct Move {
  uint64_t from;  ///< source offset
  uint64_t to;    ///< offset in the new content
  uint64_t size;
  /// Applied while the range moves; a range with a rewrite gets its patches
  /// after the rewrite, in a pass of its own once every range has moved.
  const std::vector<Patch>* patches;
  const KeptRewrite* rewrite;
};

// Reads source bytes at their place in the file once every kept range has
// moved: a rewrite's look-ahead, which only lands on kept bytes of the same
// rewrite, not yet rewritten.
io::Status ReadMoved(int fd, const std::vector<Move>& moves, uint64_t at, std::span<uint8_t> out) {
  while (!out.empty()) {
    auto it = std::upper_bound(moves.begin(), moves.end(), at, [](uint64_t v, const Move& m) { return v < m.from; });
    if (it == moves.begin()) return io::Error::Io(io::kPlanOutOfOrder);
    const Move& m = *(it - 1);
    if (at >= m.from + m.size) return io::Error::Io(io::kPlanOutOfOrder);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), m.from + m.size - at));
    TF_TRY(io::PReadExact(fd, out.first(n), m.to + (at - m.from)));
    out = out.subspan(n);
    at += n;
  }
  return io::Ok();
}

// The rewrites of the ranges that moved (or stayed) with one, and their
// patches, over the bytes where they now stand.
io::Status RewriteInPlace(int fd, const std::vector<Move>& moves, size_t window) {
  uint64_t largest = 0;
  for (const Move& m : moves)
    if (m.rewrite != nullptr) largest = std::max(largest, m.size);
  if (largest == 0) return io::Ok();
  const size_t size = static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(window, 1), largest));
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
  const ReadSource read = [&](uint64_t at, std::span<uint8_t> out) { return ReadMoved(fd, moves, at, out); };
  RewritePasses passes;
  for (const Move& m : moves) {
    if (m.rewrite == nullptr) continue;
    for (uint64_t done = 0; done < m.size;) {
      std::span<uint8_t> part(buffer.get(), static_cast<size_t>(std::min<uint64_t>(size, m.size - done)));
      TF_TRY(io::PReadExact(fd, part, m.to + done));
      TF_TRY(passes.Apply(m.rewrite, m.from + done, part, read));
      ApplyPatches(m.patches, m.from + done, part);
      TF_TRY(io::PWriteAll(fd, part, m.to + done));
      done += part.size();
    }
  }
  return io::Ok();
}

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
      if (move.rewrite == nullptr) ApplyPatches(move.patches, move.from + left, part);
      written = true;
      TF_TRY(io::PWriteAll(fd, part, move.to + left));
    }
  } else {
    for (uint64_t done = 0; done < move.size;) {
      const size_t n = static_cast<size_t>(std::min(step, move.size - done));
      std::span<uint8_t> part = window.first(n);
      TF_TRY(io::PReadExact(fd, part, move.from + done));
      if (move.rewrite == nullptr) ApplyPatches(move.patches, move.from + done, part);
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
  uint64_t left = size;
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, uint64_t{1} << 30));
    const int64_t copied = io::os::CopyRange(source_fd, from + (size - left), fd, to + (size - left), n);
    if (copied < 0) {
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
  RewritePasses passes;
  const ReadSource read = [source_fd](uint64_t from, std::span<uint8_t> out) {
    return io::PReadExact(source_fd, out, from);
  };
  uint64_t at = 0;
  for (const Piece& piece : plan.pieces()) {
    if (!piece.is_kept()) {
      std::span<const uint8_t> bytes(piece.data->data() + piece.data_offset, static_cast<size_t>(piece.size()));
      TF_TRY(io::PWriteAll(fd, bytes, at));
      at += piece.size();
      continue;
    }
    // A rewrite changes bytes all through the range: they pass through the
    // window.
    bool copied = false;
    if (by_system && piece.rewrite == nullptr) {
      TF_ASSIGN_OR_RETURN(by_system, CopyBySystem(source_fd, piece.source.offset, fd, at, piece.size()));
      copied = by_system;
    }
    if (copied) {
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
        TF_TRY(passes.Apply(piece.rewrite.get(), piece.source.offset + done, part, read));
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
    if (piece.is_kept())
      moves.push_back(Move{piece.source.offset, at, piece.size(), piece.patches.get(), piece.rewrite.get()});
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
    if (move.to == move.from && move.patches != nullptr && move.rewrite == nullptr)
      TF_TRY(WritePatchesInPlace(fd, move));
  TF_TRY(RewriteInPlace(fd, moves, window));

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
