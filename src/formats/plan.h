// SPDX-License-Identifier: MIT
// A save described over the stream it was computed from, instead of being
// carried out on a copy of it: the new content is a list of pieces, each
// either a range of the original bytes (kept as they are, possibly at a new
// offset, with optional small patches) or new bytes. Applying a plan needs
// memory for the new bytes only, so a tag edit of a gigabyte file costs what
// the tags cost.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "formats/region.h"
#include "io/result.h"
#include "io/stream.h"

namespace tagforge::formats {

/// A few bytes that replace kept bytes of the source at `offset` (absolute in
/// the source): an Ogg page's sequence number and checksum, say.
struct Patch {
  uint64_t offset = 0;
  uint8_t size = 0;
  std::array<uint8_t, 8> bytes{};
};

/// The patches of `patches` (sorted by offset, none overlapping; may be
/// null) that touch source bytes [at, at + size), found without going
/// through the others.
std::span<const Patch> PatchesIn(const std::vector<Patch>* patches, uint64_t at, uint64_t size);

/// Writes over `bytes`, the source bytes from `at` on, the bytes of the
/// patches that fall on them.
void ApplyPatches(const std::vector<Patch>* patches, uint64_t at, std::span<uint8_t> bytes);

/// Source bytes [at, at + out.size()) as they were planned over.
using ReadSource = std::function<io::Status(uint64_t at, std::span<uint8_t> out)>;

/// A change to kept bytes that follows their structure instead of listing
/// it: the renumbering of every Ogg page behind a grown header, say, which
/// as patches would cost memory per page. It covers the kept bytes from
/// begin() to the end of the source; a plan carries it out in passes that
/// go forward through those bytes.
class KeptRewrite {
 public:
  class Pass {
   public:
    virtual ~Pass() = default;
    /// Rewrites `bytes`, the source bytes from `at` on. Calls go forward:
    /// each starts where the last one ended or further on. `read` gives the
    /// source bytes the rewrite needs that lie past `bytes` (a header that
    /// runs on, the structures of a range that was passed over), only ever
    /// ahead of what was rewritten.
    virtual io::Status Apply(uint64_t at, std::span<uint8_t> bytes, const ReadSource& read) = 0;
  };

  virtual ~KeptRewrite() = default;
  /// Where the rewritten bytes start: a structure's first byte.
  virtual uint64_t begin() const = 0;
  /// A pass from begin().
  virtual std::unique_ptr<Pass> Start() const = 0;
};

/// The pass a plan's consumer keeps for a rewrite while it goes through the
/// pieces in source order: a piece that starts behind the pass gets a new
/// one (a plan read back in any order, through PlanView).
class RewritePasses {
 public:
  /// Rewrites `bytes`, the source bytes from `at` on, by `rewrite` (none:
  /// nothing to do).
  io::Status Apply(const KeptRewrite* rewrite, uint64_t at, std::span<uint8_t> bytes, const ReadSource& read);

 private:
  const KeptRewrite* rewrite_ = nullptr;
  std::unique_ptr<KeptRewrite::Pass> pass_;
  uint64_t next_ = 0;
};

struct Piece {
  /// Kept source bytes [source.offset, source.end()), or, when `data` is set,
  /// the new bytes data[data_offset, data_offset + source.size).
  Region source;
  std::shared_ptr<const std::vector<uint8_t>> data;
  uint64_t data_offset = 0;
  /// Patches over kept bytes, sorted by offset, none overlapping; only the
  /// ones inside `source` apply. Shared between the pieces cut from one range.
  std::shared_ptr<const std::vector<Patch>> patches;
  /// A rewrite of the kept bytes, applied before the patches.
  std::shared_ptr<const KeptRewrite> rewrite;

  bool is_kept() const { return data == nullptr; }
  uint64_t size() const { return source.size; }
};

class Plan {
 public:
  /// The plan that keeps the whole source as it is.
  static Plan Identity(uint64_t source_length);
  /// The source with `old` (which must lie within it) replaced by `bytes`.
  static Plan Replace(uint64_t source_length, Region old, std::vector<uint8_t> bytes);

  /// An empty plan over a source of `source_length` bytes; build it with
  /// Keep and Insert, in the order of the new content.
  explicit Plan(uint64_t source_length) : source_length_(source_length) {}

  /// Appends source bytes [offset, offset + size); empty ranges are dropped
  /// and a range that continues the previous kept one joins it.
  void Keep(uint64_t offset, uint64_t size, std::shared_ptr<const std::vector<Patch>> patches = nullptr,
            std::shared_ptr<const KeptRewrite> rewrite = nullptr);
  void Keep(Region region) { Keep(region.offset, region.size); }
  /// Appends new bytes.
  void Insert(std::vector<uint8_t> bytes);
  void Insert(std::span<const uint8_t> bytes) { Insert(std::vector<uint8_t>(bytes.begin(), bytes.end())); }
  /// Appends data[offset, offset + size) of bytes that other pieces may share.
  void InsertShared(std::shared_ptr<const std::vector<uint8_t>> data, uint64_t offset, uint64_t size);

  uint64_t source_length() const { return source_length_; }
  /// The length of the new content.
  uint64_t length() const { return length_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  /// True when the new content is the source, byte for byte by construction
  /// (one unpatched, unrewritten kept range covering all of it, or an empty
  /// source kept empty).
  bool IsIdentity() const;
  /// Every kept range lies within the source.
  bool IsValid() const;
  /// The kept ranges follow each other in source order without overlapping,
  /// so that the plan can be carried out on the source itself: each range
  /// moves at most once and none is needed after another one's bytes landed
  /// on it.
  bool IsInSourceOrder() const;
  /// The bytes that are not kept from the source: what the plan costs in
  /// memory beyond the source itself.
  uint64_t InsertedBytes() const;
  /// Whether carrying the plan out on the source itself would move kept
  /// bytes to another offset (rather than only write new bytes over others,
  /// patch kept ones, append or cut at the end): then an interruption
  /// halfway would leave bytes of neither the old nor the new content.
  bool MovesKeptBytes() const;

 private:
  uint64_t source_length_ = 0;
  uint64_t length_ = 0;
  std::vector<Piece> pieces_;
};

/// The plan over the source of `earlier` whose content is that of `later`
/// applied to the content of `earlier`: two saves in a row as one. `later`
/// is a plan over the content of `earlier` (its source length is
/// earlier.length()). New bytes are shared, not copied, unless a patch of
/// `later` falls on them.
Plan Compose(const Plan& later, const Plan& earlier);

/// The new content of `plan` over `source`, in memory. For tests and for
/// callers that need the bytes anyway (a result Buffer); fails with
/// "failed to fill whole buffer" when a kept range runs past the source.
/// Each byte is written once: kept ranges go straight from the source's
/// memory into the result when the source holds them (Stream::View).
io::Result<std::vector<uint8_t>> ApplyToMemory(const Plan& plan, io::Stream& source);

/// Called while a plan is applied with the source offset below which no
/// source byte will be read again: the caller may let those bytes go.
using SourcePassed = std::function<void(uint64_t below)>;

/// ApplyToMemory into `out`, which holds plan.length() bytes and is written
/// once, byte by byte, whatever it held. For a plan in source order,
/// `passed` (when set) hears how far the source is done with, at least
/// every kApplyStep bytes, so that a caller holding the source in memory
/// can let it go while the result fills: source and result are then not
/// both whole at any moment.
inline constexpr size_t kApplyStep = size_t{4} << 20;
/// Called while new bytes are copied, with how many of `data` are copied
/// so far (at least every kApplyStep bytes): a caller that owns the plan and
/// holds the only reference may let them go.
using InsertedPassed = std::function<void(const std::shared_ptr<const std::vector<uint8_t>>& data, uint64_t below)>;
io::Status ApplyInto(const Plan& plan, io::Stream& source, std::span<uint8_t> out, const SourcePassed& passed = {},
                     const InsertedPassed& inserted = {});

}  // namespace tagforge::formats
