// SPDX-License-Identifier: MIT
#include "formats/mp4/mp4_file.h"
#include "formats/mp4/mp4_atom_types.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "formats/container.h"
#include "formats/mp4/mp4_properties.h"
#include "formats/region.h"
#include "io/buffer_pool.h"
#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "io/endian.h"
#include "io/text.h"
#include "io/window_reader.h"
#include "tags/mp4/mp4_ilst.h"

namespace tagforge::formats::mp4 {
namespace {

using tags::mp4::ContainerError;

// The flag of a "tfhd" atom that announces a 64-bit base data offset.
constexpr uint32_t kBaseDataOffsetPresent = 0x000001;
// A free atom must hold at least one byte besides its header.
constexpr uint64_t kMinFreeAtom = 9;
constexpr uint64_t kPreferredPadding = 1024;
// The most free space next to the item list a save keeps: a file should not
// carry megabytes of it once a cover is gone.
constexpr uint64_t kMaxKeptPadding = uint64_t{1} << 20;

io::Error Fault(std::string_view text) { return DecodingError(FileType::kMp4, text); }

io::Status ReadAt(io::Stream& stream, uint64_t at, std::span<uint8_t> out) {
  TF_TRY(stream.SeekTo(at));
  return stream.ReadExact(out);
}

// Reads for locating, through one window of the stream. Inside a container
// the headers lie close together, so a read there takes in what follows, up
// to the container's end. Top-level headers are read alone, so that nothing
// of an "mdat" is read, until the walk meets a run of small atoms (a file
// padded with millions of them): from then on it reads ahead there too.
using AtomReader = io::WindowReader;

// Top-level atoms in a row of at most this size before the walk reads ahead.
constexpr uint32_t kSmallAtomRun = 16;
constexpr uint64_t kSmallAtom = 64;

// AtomAt for a header that the reader does not hold yet, or of another form.
io::Result<bool> ReadAtomAt(AtomReader& stream, uint64_t at, uint64_t end, uint64_t limit, Atom& atom) {
  TF_ASSIGN_OR_RETURN(std::span<const uint8_t> head, stream.At(at, 8, limit));
  if (head.size() < 8) return io::Error::Io(io::kFailedToFillWholeBuffer);
  // The 64-bit size follows only when the 32-bit one says so, and only
  // within the parent; nothing past the header is read without read-ahead.
  if (io::LoadU32Be(head.data()) == 1 && end - at >= 16) {
    TF_ASSIGN_OR_RETURN(head, stream.At(at, 16, limit));
    if (head.size() < 16) return io::Error::Io(io::kFailedToFillWholeBuffer);
  }
  auto header = tags::mp4::ParseAtomHeader(head);
  if (!header) return ContainerError();
  atom = Atom{at, header->to_end ? end - at : header->size, *header};
  if (atom.size > end - at) return ContainerError();
  return true;
}

// Reads the atom whose header is at `at`, within a parent that ends at
// `end`, into `atom`, reading ahead no further than `limit` (0: not at
// all); false when fewer bytes than a header are left (padding some writers
// put at the end of a list). The atom comes back through a reference, and a
// header that the reader holds, with a plain 32-bit size, is set field by
// field: a walk over millions of atoms spends its time here, and took more
// than twice as long moving an optional header and the atom around.
inline io::Result<bool> AtomAt(AtomReader& stream, uint64_t at, uint64_t end, uint64_t limit, Atom& atom) {
  if (end - at < 8) return false;
  const uint8_t* held = stream.Held(at, 8);
  const uint32_t size = held != nullptr ? io::LoadU32Be(held) : 0;
  // A size of at least the header's 8 bytes is what ParseAtomHeader takes
  // as the atom's; 0, 1 and the sizes below a header go the long way.
  if (size < 8) return ReadAtomAt(stream, at, end, limit, atom);
  if (size > end - at) return ContainerError();
  atom.offset = at;
  atom.size = size;
  atom.header.size = size;
  atom.header.header_size = 8;
  atom.header.to_end = false;
  std::memcpy(atom.header.type.data(), held + 4, atom.header.type.size());
  return true;
}

// Calls visit(atom) for each child atom in [start, end). Every atom is at
// least its header long, so the walk always moves on. A walk of the
// top-level atoms reads ahead only once it meets a run of small ones.
template <typename Visit>
io::Status ForEachChild(AtomReader& stream, uint64_t start, uint64_t end, Visit&& visit, bool top_level = false) {
  Atom atom;
  uint32_t small_run = 0;
  for (uint64_t at = start;; at = atom.end()) {
    const uint64_t limit = !top_level || small_run >= kSmallAtomRun ? end : 0;
    TF_ASSIGN_OR_RETURN(const bool found, AtomAt(stream, at, end, limit, atom));
    if (!found) return io::Ok();
    small_run = atom.size <= kSmallAtom ? small_run + 1 : 0;
    TF_TRY(visit(atom));
  }
}

// The version-and-flags word and the 32-bit field after it, when the body has them.
io::Result<std::pair<uint32_t, uint32_t>> FullBoxStart(AtomReader& stream, const Atom& atom) {
  if (atom.end() - atom.body() < 8) return ContainerError();
  uint8_t b[8];
  TF_TRY(stream.ReadAt(atom.body(), b, atom.end()));
  return std::pair(io::LoadU32Be(b), io::LoadU32Be(b + 4));
}

// "stco" and "co64": version and flags, entry count, the entries.
io::Result<OffsetTable> LocateChunkOffsets(AtomReader& stream, const Atom& atom) {
  TF_ASSIGN_OR_RETURN(auto start, FullBoxStart(stream, atom));
  const uint64_t entry = atom.header.Is(kCo64) ? 8 : 4;
  if (start.second > (atom.end() - atom.body() - 8) / entry) return ContainerError();
  return OffsetTable{atom, start.second};
}

// "tfra": version and flags, track, field sizes, count, then per entry a
// time and a "moof" offset (64-bit in version 1) and three numbers whose
// sizes the field-size word gives.
uint64_t TfraEntrySize(uint8_t version, uint32_t sizes) {
  return (version == 1 ? 16 : 8) + ((sizes >> 4) & 3) + 1 + ((sizes >> 2) & 3) + 1 + (sizes & 3) + 1;
}

io::Result<OffsetTable> LocateTfra(AtomReader& stream, const Atom& atom) {
  if (atom.end() - atom.body() < 16) return ContainerError();
  uint8_t b[16];
  TF_TRY(stream.ReadAt(atom.body(), b, atom.end()));
  const uint64_t entry = TfraEntrySize(b[0], io::LoadU32Be(b + 8));
  const uint32_t count = io::LoadU32Be(b + 12);
  if (count > (atom.end() - atom.body() - 16) / entry) return ContainerError();
  return OffsetTable{atom, count};
}

io::Status LocateTrak(AtomReader& stream, const Atom& trak, Layout& layout) {
  bool has_sample_entry = false;
  auto stbl = [&](const Atom& a) -> io::Status {
    if (a.header.Is(kStsd)) {
      TF_ASSIGN_OR_RETURN(auto start, FullBoxStart(stream, a));
      Atom entry;
      TF_ASSIGN_OR_RETURN(const bool found, AtomAt(stream, a.body() + 8, a.end(), a.end(), entry));
      if (start.second > 0 && found) has_sample_entry = true;
    } else if (a.header.Is(kStco) || a.header.Is(kCo64)) {
      TF_ASSIGN_OR_RETURN(OffsetTable table, LocateChunkOffsets(stream, a));
      layout.chunk_offsets.push_back(table);
    }
    return io::Ok();
  };
  auto minf = [&](const Atom& a) -> io::Status {
    return a.header.Is(kStbl) ? ForEachChild(stream, a.body(), a.end(), stbl) : io::Ok();
  };
  auto mdia = [&](const Atom& a) -> io::Status {
    return a.header.Is(kMinf) ? ForEachChild(stream, a.body(), a.end(), minf) : io::Ok();
  };
  TF_TRY(ForEachChild(stream, trak.body(), trak.end(), [&](const Atom& a) -> io::Status {
    return a.header.Is(kMdia) ? ForEachChild(stream, a.body(), a.end(), mdia) : io::Ok();
  }));
  if (has_sample_entry) ++layout.tracks;
  return io::Ok();
}

io::Status LocateMeta(AtomReader& stream, const Atom& meta, Layout& layout) {
  // "meta" is a full atom (version and flags first), but some writers leave
  // those out; then "hdlr" follows the header at once.
  if (meta.end() - meta.body() < 4) return ContainerError();
  layout.meta_children = meta.body() + 4;
  if (meta.end() - meta.body() >= 8) {
    uint8_t b[8];
    TF_TRY(stream.ReadAt(meta.body(), b, meta.end()));
    // The size of that "hdlr" then stands where the version would: a full
    // atom's version and flags of 0 are no atom size.
    if (io::LoadU32Be(b) >= 8 && std::equal(kHdlr.begin(), kHdlr.end(), b + 4)) layout.meta_children = meta.body();
  }
  return ForEachChild(stream, layout.meta_children, meta.end(), [&](const Atom& a) -> io::Status {
    if (a.header.Is(kIlst) && !layout.ilst) layout.ilst = layout.meta_children_list.size();
    layout.meta_children_list.push_back(a);
    return io::Ok();
  });
}

io::Status LocateMoov(AtomReader& stream, const Atom& moov, Layout& layout) {
  return ForEachChild(stream, moov.body(), moov.end(), [&](const Atom& a) -> io::Status {
    if (a.header.Is(kTrak)) return LocateTrak(stream, a, layout);
    if (a.header.Is(kUdta) && !layout.udta) {
      layout.udta = a;
      return ForEachChild(stream, a.body(), a.end(), [&](const Atom& c) -> io::Status {
        if (layout.meta && !layout.free_after_meta && c.header.Is(kFree)) layout.free_after_meta = c;
        if (!c.header.Is(kMeta) || layout.meta) return io::Ok();
        layout.meta = c;
        return LocateMeta(stream, c, layout);
      });
    }
    if (layout.udta && !layout.free_after_udta && a.header.Is(kFree)) layout.free_after_udta = a;
    return io::Ok();
  });
}

io::Status LocateMoof(AtomReader& stream, const Atom& moof, Layout& layout) {
  return ForEachChild(stream, moof.body(), moof.end(), [&](const Atom& traf) -> io::Status {
    if (!traf.header.Is(kTraf)) return io::Ok();
    return ForEachChild(stream, traf.body(), traf.end(), [&](const Atom& a) -> io::Status {
      if (!a.header.Is(kTfhd)) return io::Ok();
      TF_ASSIGN_OR_RETURN(auto start, FullBoxStart(stream, a));
      if ((start.first & kBaseDataOffsetPresent) == 0) return io::Ok();
      // Version and flags, track, the 64-bit offset.
      if (a.end() - a.body() < 16) return ContainerError();
      layout.base_offsets.push_back(a);
      return io::Ok();
    });
  });
}

io::Status LocateFtyp(AtomReader& stream, uint64_t start, uint64_t length) {
  uint8_t buffer[20];
  std::span<uint8_t> head(buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, length - start)));
  TF_TRY(stream.ReadAt(start, head, 0));
  if (head.size() < 8 || !std::equal(kFtyp.begin(), kFtyp.end(), head.begin() + 4))
    return io::Error::UnrecognisedFormat();
  auto header = tags::mp4::ParseAtomHeader(head);
  const uint64_t size = !header ? 0 : header->to_end ? length - start : header->size;
  const size_t brand_at = header ? header->header_size : 8;
  if (size < brand_at + 4 || head.size() < brand_at + 4) return Fault("\"ftyp\" atom too short");
  if (size > length - start) return ContainerError();
  if (!io::ValidateUtf8(head.subspan(brand_at, 4)))
    return tags::mp4::AtomError("Unable to parse \"ftyp\"'s major brand");
  return io::Ok();
}

// ---------------------------------------------------------------------------
// Saving.

// New bytes in place of [offset, offset + old_size).
struct Change {
  uint64_t offset = 0;
  uint64_t old_size = 0;
  std::vector<uint8_t> bytes;
};

// A size field rewritten: an edit like any other, so one that ends up as it
// was costs nothing.
void AddChanges(std::vector<Change> changes, const std::vector<Patch>& patches, Edits& edits) {
  for (Change& c : changes) edits.Replace(Region{c.offset, c.old_size}, std::move(c.bytes));
  for (const Patch& p : patches)
    edits.Replace(Region{p.offset, p.size}, std::vector<uint8_t>(p.bytes.begin(), p.bytes.begin() + p.size));
}

// How far the content at an old offset moves: by `delta` from `from` on (the
// end of the replaced region), and by 8 more bytes behind the header of each
// enclosing atom that takes the 64-bit size form. Offsets before all of them
// stay.
struct Shift {
  uint64_t from = 0;
  int64_t delta = 0;
  std::vector<uint64_t> widened;  ///< the end of each old 8-byte header that grows to 16
  /// Where a "free" atom that takes up the change stands: from there on
  /// nothing moves.
  uint64_t until = std::numeric_limits<uint64_t>::max();

  int64_t At(uint64_t offset) const {
    int64_t d = offset >= from && offset < until ? delta : 0;
    for (uint64_t header_end : widened)
      if (offset >= header_end) d += 8;
    return d;
  }
};

Patch U32Patch(uint64_t offset, uint32_t value) {
  Patch p{offset, 4, {}};
  io::StoreU32Be(p.bytes.data(), value);
  return p;
}

Patch U64Patch(uint64_t offset, uint64_t value) {
  Patch p{offset, 8, {}};
  io::StoreU64Be(p.bytes.data(), value);
  return p;
}

void AppendFree(std::vector<uint8_t>& out, uint64_t size) {
  io::ByteWriter w(std::move(out));
  w.WriteU32Be(static_cast<uint32_t>(size));
  w.WriteBytes(kFree);
  w.WriteZeros(static_cast<size_t>(size - 8));
  out = std::move(w).Take();
}

std::vector<uint8_t> NewMeta(std::span<const uint8_t> ilst) {
  io::ByteWriter w;
  w.WriteU32Be(static_cast<uint32_t>(8 + 4 + 33 + ilst.size()));
  w.WriteBytes(kMeta);
  w.WriteU32Be(0);  // version and flags
  w.WriteU32Be(33);
  w.WriteBytes(kHdlr);
  w.WriteU32Be(0);  // version and flags
  w.WriteU32Be(0);  // pre-defined
  w.WriteText("mdir");
  w.WriteText("appl");
  w.WriteZeros(8);
  w.WriteU8(0);  // empty name
  w.WriteBytes(ilst);
  return std::move(w).Take();
}

std::vector<uint8_t> NewUdta(std::span<const uint8_t> ilst) {
  std::vector<uint8_t> meta = NewMeta(ilst);
  io::ByteWriter w;
  w.WriteU32Be(static_cast<uint32_t>(8 + meta.size()));
  w.WriteBytes(kUdta);
  w.WriteBytes(meta);
  return std::move(w).Take();
}

// `value` moved by `delta`, or nullopt when the result leaves [0, max].
std::optional<uint64_t> Moved(uint64_t value, int64_t delta, uint64_t max) {
  if (delta >= 0) {
    const uint64_t d = static_cast<uint64_t>(delta);
    if (value > max || d > max - value) return std::nullopt;
    return value + d;
  }
  const uint64_t d = delta == std::numeric_limits<int64_t>::min() ? uint64_t{1} << 63 : static_cast<uint64_t>(-delta);
  if (d > value) return std::nullopt;
  return value - d;
}

// Moves the offsets among `count` entries `stride` bytes apart, the first
// at `at` (64-bit when `wide`, else 32-bit, big-endian), as `shift` says.
// False when none moves; the too-much-data error when one would wrap.
io::Result<bool> MoveOffsetsIn(std::vector<uint8_t>& bytes, size_t at, uint32_t count, size_t stride, bool wide,
                               const Shift& shift) {
  const uint64_t max = wide ? std::numeric_limits<uint64_t>::max() : std::numeric_limits<uint32_t>::max();
  bool changed = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* p = bytes.data() + at + size_t{i} * stride;
    const uint64_t value = wide ? io::LoadU64Be(p) : io::LoadU32Be(p);
    const int64_t delta = shift.At(value);
    if (delta == 0) continue;
    auto moved = Moved(value, delta, max);
    if (!moved) return io::Error::TooMuchData();
    if (wide) {
      io::StoreU64Be(p, *moved);
    } else {
      io::StoreU32Be(p, static_cast<uint32_t>(*moved));
    }
    changed = true;
  }
  return changed;
}

// The entries of "stco"/"co64", moved; nullopt when none moves.
io::Result<std::optional<Change>> MoveChunkOffsets(io::Stream& stream, const OffsetTable& table, const Shift& shift) {
  const bool wide = table.atom.header.Is(kCo64);
  if (!wide && table.atom.extended()) return Fault("Found an extended `stco` atom");
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, ReadRegion(stream, {table.atom.offset, table.atom.size}));
  const size_t first = static_cast<size_t>(table.atom.header.header_size) + 8;
  TF_ASSIGN_OR_RETURN(bool changed, MoveOffsetsIn(bytes, first, table.count, wide ? 8 : 4, wide, shift));
  if (!changed) return std::optional<Change>();
  return std::optional(Change{table.atom.offset, table.atom.size, std::move(bytes)});
}

io::Result<std::optional<Change>> MoveFragmentIndex(io::Stream& stream, const OffsetTable& table, const Shift& shift) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, ReadRegion(stream, {table.atom.offset, table.atom.size}));
  const size_t body = table.atom.header.header_size;
  const uint8_t version = bytes[body];
  const bool wide = version == 1;
  const uint64_t entry = TfraEntrySize(version, io::LoadU32Be(bytes.data() + body + 8));
  // The time comes first, then the offset of the "moof" atom.
  const size_t at = body + 16 + (wide ? 8 : 4);
  TF_ASSIGN_OR_RETURN(bool changed,
                      MoveOffsetsIn(bytes, at, table.count, static_cast<size_t>(entry), wide, shift));
  if (!changed) return std::optional<Change>();
  return std::optional(Change{table.atom.offset, table.atom.size, std::move(bytes)});
}

// The new item list in place of the old one, or where it belongs; nullopt
// when nothing changes. `enclosing` receives the atoms that contain the
// change, innermost first.
io::Result<std::optional<Change>> PlaceIlst(std::vector<uint8_t> ilst, const Layout& layout,
                                            std::vector<const Atom*>& enclosing, std::vector<Patch>& patches,
                                            bool& padded, uint64_t& frees_end) {
  const Atom& moov = *layout.moov;
  if (!layout.udta) {
    if (ilst.empty()) return std::optional<Change>();
    enclosing = {&moov};
    return std::optional(Change{moov.body(), 0, NewUdta(ilst)});
  }
  if (!layout.meta) {
    if (ilst.empty()) return std::optional<Change>();
    enclosing = {&*layout.udta, &moov};
    return std::optional(Change{layout.udta->body(), 0, NewMeta(ilst)});
  }
  enclosing = {&*layout.meta, &*layout.udta, &moov};
  const std::vector<Atom>& children = layout.meta_children_list;
  if (!layout.ilst) {
    if (ilst.empty()) return std::optional<Change>();
    if (children.empty()) return std::optional(Change{layout.meta_children, 0, std::move(ilst)});
    // A last child of size 0 runs to the end of "meta" and would take in the
    // list behind it: it gets its size written out first.
    const Atom& last = children.back();
    if (last.header.to_end) {
      if (last.size > std::numeric_limits<uint32_t>::max()) return io::Error::TooMuchData();
      patches.push_back(U32Patch(last.offset, static_cast<uint32_t>(last.size)));
    }
    return std::optional(Change{last.end(), 0, std::move(ilst)});
  }
  const size_t index = *layout.ilst;
  const Atom& old = children[index];
  // Removing takes the item list alone; "free" atoms around it stay.
  if (ilst.empty()) return std::optional(Change{old.offset, old.size, {}});

  auto is_free = [](const Atom& a) { return a.header.Is(kFree); };
  size_t first = index;
  while (first > 0 && is_free(children[first - 1])) --first;
  size_t last = index;
  while (last + 1 < children.size() && is_free(children[last + 1])) ++last;
  const uint64_t start = children[first].offset;
  const uint64_t space = children[last].end() - start;
  frees_end = children[last].end();
  if (uint64_t{ilst.size()} + kMinFreeAtom <= space) {
    const uint64_t spare = space - ilst.size();
    if (spare <= kMaxKeptPadding) {
      AppendFree(ilst, spare);
      return std::optional(Change{start, space, std::move(ilst)});
    }
    // More room than a save keeps: the list and all the free atoms around
    // it give way to the list and the standard padding.
    AppendFree(ilst, kPreferredPadding);
    padded = true;
    return std::optional(Change{start, space, std::move(ilst)});
  }
  // The item list and the "free" atoms in front of it are replaced; what is
  // left over becomes a "free" atom when one fits, so that nothing moves.
  const uint64_t replaced = old.end() - start;
  if (uint64_t{ilst.size()} + 8 <= replaced && replaced - ilst.size() <= kMaxKeptPadding) {
    AppendFree(ilst, replaced - ilst.size());
  } else if (ilst.size() < replaced) {
    AppendFree(ilst, kPreferredPadding);
    padded = true;
  }
  return std::optional(Change{start, replaced, std::move(ilst)});
}

// When a "free" atom behind the containers of the change can give up
// `growth` bytes (shrinking to 8 or more, or going whole), adds that to
// `changes` and returns how many of `enclosing` (innermost first) lie inside
// its parent: the atoms whose sizes still change.
std::optional<size_t> AbsorbGrowth(const Layout& layout, const std::vector<const Atom*>& enclosing, uint64_t growth,
                                   std::vector<Change>& changes) {
  const std::optional<Atom>* candidates[] = {&layout.free_after_meta, &layout.free_after_udta,
                                             &layout.free_after_moov};
  const Atom* containers[] = {layout.meta ? &*layout.meta : nullptr, layout.udta ? &*layout.udta : nullptr,
                              &*layout.moov};
  for (size_t level = 0; level < 3; ++level) {
    const std::optional<Atom>& free = *candidates[level];
    if (!free || free->extended() || free->header.to_end) continue;
    // The container the free atom follows must hold the change.
    auto holds = std::find(enclosing.begin(), enclosing.end(), containers[level]);
    if (holds == enclosing.end()) continue;
    const size_t inside = static_cast<size_t>(holds - enclosing.begin()) + 1;
    bool widens = false;
    for (size_t i = 0; i < inside; ++i) {
      const Atom& atom = *enclosing[i];
      if (!atom.extended() && !atom.header.to_end && atom.size + growth > std::numeric_limits<uint32_t>::max())
        widens = true;
    }
    if (widens) continue;
    if (free->size == growth) {
      changes.push_back(Change{free->offset, free->size, {}});
    } else if (free->size >= growth + 8) {
      // The header moves up over the bytes given up; the rest of the free
      // atom stays where it is.
      io::ByteWriter header;
      header.WriteU32Be(static_cast<uint32_t>(free->size - growth));
      header.WriteBytes(kFree);
      changes.push_back(Change{free->offset, 8 + growth, std::move(header).Take()});
    } else {
      continue;
    }
    return inside;
  }
  return std::nullopt;
}

io::Result<Layout> LocateFrom(io::Stream& stream, uint64_t start) {
  Layout layout;
  TF_ASSIGN_OR_RETURN(layout.length, stream.Length());
  if (start > layout.length) return io::Error::UnrecognisedFormat();
  AtomReader reader(stream, layout.length);
  TF_TRY(LocateFtyp(reader, start, layout.length));
  bool after_moov = false;
  TF_TRY(ForEachChild(reader, start, layout.length, [&](const Atom& a) -> io::Status {
    if (after_moov && a.header.Is(kFree)) layout.free_after_moov = a;
    after_moov = false;
    if (a.header.Is(kMoov) && !layout.moov) {
      after_moov = true;
      layout.moov = a;
      return LocateMoov(reader, a, layout);
    }
    if (a.header.Is(kMoof)) return LocateMoof(reader, a, layout);
    if (a.header.Is(kMfra)) {
      return ForEachChild(reader, a.body(), a.end(), [&](const Atom& c) -> io::Status {
        if (!c.header.Is(kTfra)) return io::Ok();
        TF_ASSIGN_OR_RETURN(OffsetTable table, LocateTfra(reader, c));
        layout.fragment_index.push_back(table);
        return io::Ok();
      });
    }
    return io::Ok();
  }, /*top_level=*/true));
  return layout;
}

}  // namespace

io::Result<Layout> Locate(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(uint64_t start, stream.Position());
  io::Result<Layout> layout = LocateFrom(stream, start);
  // At the end, where the walk ends, or where locating began when it failed.
  const uint64_t end = layout.has_value() ? layout->length : start;
  return io::LeaveAt(stream, end, std::move(layout));
}

namespace {

// The item list without its pictures: parsed in place when the stream
// holds it, else read without the "covr" atoms.
io::Result<tags::GenericTag> ReadWithoutPictures(io::Stream& stream, Region body) {
  if (std::optional<std::span<const uint8_t>> held = stream.TryView(body.offset, body.size))
    return tags::mp4::ParseItemList(*held, nullptr, tags::mp4::kMinKeptRun, tags::Pictures::kSkip);
  PieceReader pieces(stream, body);
  const tags::TagPiece read = [&](uint64_t offset, uint64_t size, bool ahead) {
    return pieces.At(offset, size, ahead);
  };
  TF_ASSIGN_OR_RETURN(std::optional<std::vector<uint8_t>> copy, tags::mp4::ItemListWithoutPictures(body.size, read));
  // An atom that does not fit: the parser's error, from the whole list.
  if (!copy) {
    TF_ASSIGN_OR_RETURN(copy, ReadRegion(stream, body));
  }
  return tags::mp4::ParseItemList(*copy, nullptr, tags::mp4::kMinKeptRun, tags::Pictures::kSkip);
}

}  // namespace

io::Result<formats::TaggedFile> Read(io::Stream& stream, const Layout& layout, const ReadOptions& options) {
  if (!layout.moov) return Fault("Could not find \"moov\" atom in target file");
  if (layout.tracks == 0) return Fault("Could not find a track with samples");
  formats::TaggedFile file = EmptyTaggedFile(formats::FileType::kMp4);
  if (!layout.ilst) return file;
  const Atom& ilst = layout.meta_children_list[*layout.ilst];
  const Region body{ilst.body(), ilst.end() - ilst.body()};
  if (!options.pictures) {
    TF_ASSIGN_OR_RETURN(tags::GenericTag tag, ReadWithoutPictures(stream, body));
    file.tags.push_back(std::move(tag));
    return file;
  }
  io::PooledBuffer copy;
  TF_ASSIGN_OR_RETURN(const std::span<const uint8_t> bytes, RegionBytes(stream, body, copy.get()));
  // Bytes read into the buffer may stay with the tag's kept runs; bytes seen
  // in place belong to the stream, and the tag copies what it keeps.
  TF_ASSIGN_OR_RETURN(tags::GenericTag tag,
                      tags::mp4::ParseItemList(bytes, copy.get().empty() ? nullptr : &copy.get()));
  file.tags.push_back(std::move(tag));
  return file;
}

io::Status WriteIlst(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits) {
  if (!layout.moov) return EncodingError(FileType::kMp4, "Could not find \"moov\" atom in target file");
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> ilst, tags::mp4::RenderIlst(tag));
  std::vector<const Atom*> enclosing;
  std::vector<Patch> patches;
  bool padded = false;
  uint64_t frees_end = 0;
  TF_ASSIGN_OR_RETURN(std::optional<Change> change,
                      PlaceIlst(std::move(ilst), layout, enclosing, patches, padded, frees_end));
  if (!change) return io::Ok();
  int64_t delta = static_cast<int64_t>(change->bytes.size()) - static_cast<int64_t>(change->old_size);
  std::vector<Change> changes;
  uint64_t until = std::numeric_limits<uint64_t>::max();
  if (delta > 0) {
    // A list that grows takes the room of a "free" atom behind its
    // containers first, the nearest one that is large enough; only the
    // sizes of the atoms inside that atom's parent change, and nothing
    // behind it moves.
    if (std::optional<size_t> inside = AbsorbGrowth(layout, enclosing, static_cast<uint64_t>(delta), changes)) {
      enclosing.resize(*inside);
      until = changes.back().offset;
    } else if (!padded && layout.moov->end() < layout.length) {
      // The bytes behind "moov" (the media data, often) move once: the
      // list and the free atoms behind it become the list and the standard
      // padding, which the next save finds as it left it.
      if (frees_end > change->offset + change->old_size) change->old_size = frees_end - change->offset;
      AppendFree(change->bytes, kPreferredPadding);
      delta = static_cast<int64_t>(change->bytes.size()) - static_cast<int64_t>(change->old_size);
    }
  }
  Shift shift{change->offset + change->old_size, delta, {}, until};
  changes.insert(changes.begin(), std::move(*change));
  if (delta == 0) {
    AddChanges(std::move(changes), patches, edits);
    return io::Ok();
  }

  // The enclosing sizes, innermost first: one that outgrows 32 bits takes
  // the 64-bit form, whose 8 more bytes its parents carry too.
  int64_t moved = delta;
  for (const Atom* atom : enclosing) {
    // A size of 0 still means "to the end of the parent".
    if (atom->header.to_end) continue;
    auto size = Moved(atom->size, moved, std::numeric_limits<uint64_t>::max() - 8);
    if (!size) return io::Error::TooMuchData();
    if (atom->extended()) {
      patches.push_back(U64Patch(atom->offset + 8, *size));
    } else if (*size <= std::numeric_limits<uint32_t>::max()) {
      patches.push_back(U32Patch(atom->offset, static_cast<uint32_t>(*size)));
    } else {
      io::ByteWriter header;
      header.WriteU32Be(1);
      header.WriteBytes(atom->header.type);
      header.WriteU64Be(*size + 8);
      changes.push_back(Change{atom->offset, 8, std::move(header).Take()});
      shift.widened.push_back(atom->offset + 8);
      moved += 8;
    }
  }

  for (const OffsetTable& table : layout.chunk_offsets) {
    TF_ASSIGN_OR_RETURN(std::optional<Change> c, MoveChunkOffsets(stream, table, shift));
    if (c) changes.push_back(std::move(*c));
  }
  for (const Atom& tfhd : layout.base_offsets) {
    if (tfhd.extended()) return Fault("Found an extended `tfhd` atom");
    uint8_t b[8];
    const uint64_t at = tfhd.body() + 8;  // after version, flags and track
    TF_TRY(ReadAt(stream, at, b));
    const uint64_t value = io::LoadU64Be(b);
    const int64_t by = shift.At(value);
    if (by == 0) continue;
    auto offset = Moved(value, by, std::numeric_limits<uint64_t>::max());
    if (!offset) return io::Error::TooMuchData();
    patches.push_back(U64Patch(at, *offset));
  }
  for (const OffsetTable& table : layout.fragment_index) {
    TF_ASSIGN_OR_RETURN(std::optional<Change> c, MoveFragmentIndex(stream, table, shift));
    if (c) changes.push_back(std::move(*c));
  }
  AddChanges(std::move(changes), patches, edits);
  return io::Ok();
}

namespace {

// An "ftyp" box first. A Musepack stream header at the start comes second to
// it; every stronger signature comes first.
Claim Probe(std::span<const uint8_t> bytes, ProbeAt at) {
  return at == ProbeAt::kStart && bytes.size() >= 8 && HasAt(bytes, 4, "ftyp") ? Claim::kWeak : Claim::kNone;
}

}  // namespace

constexpr Container kMp4Container =
    MakeContainer(FileType::kMp4, Probe, {FormatPlace{tags::TagFormat::kMp4Ilst, WriteWith<Layout, WriteIlst>}},
                  tags::TagFormat::kMp4Ilst, ReadWith<Layout, Locate, Read>, nullptr,
                  PropertiesWith<Layout, Locate, Properties>);
static_assert(IsSound(kMp4Container, 1));

}  // namespace tagforge::formats::mp4
