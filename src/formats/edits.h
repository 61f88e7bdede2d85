// SPDX-License-Identifier: MIT
// What a writer returns: "replace these bytes of the source with those",
// every offset in the stream as it was located. The writers of one save all
// describe their changes over the same located file, and one reduction turns
// them into a plan: bytes put back as they were become kept ranges, so a
// save that changes nothing plans nothing, whichever container it is.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/plan.h"
#include "formats/region.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats {

struct Edit {
  Region old;                  ///< source bytes taken out (empty: an insertion)
  std::vector<uint8_t> bytes;  ///< what takes their place
  /// Among insertions at one offset, the lower rank goes first (an ID3v1 tag
  /// must stay the last thing in a file, behind any tag inserted there).
  uint8_t rank = 0;
};

class Edits {
 public:
  void Replace(Region old, std::vector<uint8_t> bytes, uint8_t rank = 0);
  void Insert(uint64_t at, std::vector<uint8_t> bytes, uint8_t rank = 0) { Replace(Region{at, 0}, std::move(bytes), rank); }
  void Remove(Region old) { Replace(old, {}); }
  /// A few bytes that overwrite kept bytes in place and are known to differ
  /// from them (Ogg page numbers and checksums): not compared, never merged.
  void Patch(const formats::Patch& patch) {
    patches_.push_back(patch);
    reduced_ = false;
  }
  /// A rewrite of the kept bytes from rewrite->begin() to the end of the
  /// source (every edit must end before it starts); one per save.
  void Rewrite(std::shared_ptr<const KeptRewrite> rewrite) {
    rewrites_.push_back(std::move(rewrite));
    reduced_ = false;
  }
  void Append(Edits other);

  bool empty() const { return edits_.empty() && patches_.empty() && rewrites_.empty(); }
  const std::vector<Edit>& list() const { return edits_; }
  const std::vector<formats::Patch>& patches() const { return patches_; }
  /// The edits and patches, moved out (planning takes them over).
  std::vector<Edit> TakeList() && { return std::move(edits_); }
  std::vector<formats::Patch> TakePatches() { return std::move(patches_); }
  const std::vector<std::shared_ptr<const KeptRewrite>>& rewrites() const { return rewrites_; }

  /// Puts the edits in source order, joins edits that touch, drops a removal
  /// that lies inside another edit (those bytes are gone already) and turns
  /// bytes equal to the source at the same offset back into kept bytes; what
  /// is left changes the source. Reads at most as many source bytes as the
  /// edits insert; a second Reduce over the same source with nothing added
  /// since does nothing. Errors: input/output; "the save moves data in an order
  /// that cannot be done in place" for edits that overlap otherwise (a fault
  /// of the writers, refused before anything is written).
  io::Status Reduce(io::Stream& source);

 private:
  std::vector<Edit> edits_;
  std::vector<formats::Patch> patches_;
  std::vector<std::shared_ptr<const KeptRewrite>> rewrites_;
  /// Nothing added since the last Reduce: a second one would compare the
  /// same source bytes again.
  bool reduced_ = true;
};

/// The plan of `edits` (reduced first) over `source`: the bytes between
/// edits kept, with the patches over them. A plan that changes nothing is the
/// identity. Errors: those of Reduce; "failed to fill whole buffer" for an
/// edit past the end of the source; "the save moves data in an order that
/// cannot be done in place" for an edit past the start of a rewrite, or two
/// rewrites.
io::Result<Plan> PlanEdits(Edits edits, io::Stream& source);

}  // namespace tagforge::formats
