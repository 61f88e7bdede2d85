// SPDX-License-Identifier: MIT
// The MP4 item list: the children of an "ilst" atom (one atom per key, each
// holding "data" atoms, free-form atoms also "mean" and "name"), their
// conversion to a generic tag and back.
//
// Reading is lossless or sets aside: an atom becomes items or pictures only
// when saving can write it back with the same meaning; anything else (an
// unlisted key, integer data, an unknown picture type, a child that is not
// "data") is kept whole in set_aside() and written back byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/result.h"
#include "tags/mp4/mp4_atom.h"
#include "tags/generic_tag.h"

namespace tagforge::tags::mp4 {

/// Type codes of "data" atoms.
inline constexpr uint32_t kTypeImplicit = 0;
inline constexpr uint32_t kTypeUtf8 = 1;
inline constexpr uint32_t kTypeUtf16 = 2;
inline constexpr uint32_t kTypeGif = 12;
inline constexpr uint32_t kTypeJpeg = 13;
inline constexpr uint32_t kTypePng = 14;
inline constexpr uint32_t kTypeSigned = 21;  ///< also booleans, as one byte
inline constexpr uint32_t kTypeUnsigned = 22;
inline constexpr uint32_t kTypeBmp = 27;
inline constexpr uint32_t kMaxTypeCode = 0xFFFFFF;
/// The largest number and total that "trkn" and "disk" hold (16 bits each).
inline constexpr uint32_t kMaxPairValue = 0xFFFF;

/// One "data" atom: version, 24-bit type code, locale, the value's bytes.
struct DataAtom {
  uint8_t version = 0;
  uint32_t type_code = 0;
  uint32_t locale = 0;
  std::span<const uint8_t> value;
};

/// One child of "ilst". Spans point into the bytes that were parsed.
struct ItemAtom {
  AtomType type{};
  std::span<const uint8_t> whole;  ///< header included, as stored
  /// "mean" and "name" of a free-form ("----") atom; nullopt when missing.
  std::optional<std::span<const uint8_t>> mean;
  std::optional<std::span<const uint8_t>> name;
  std::vector<DataAtom> data;
  /// A child that is neither "data" nor, in a free-form atom, "mean"/"name",
  /// or one of those too short for its layout.
  bool unexpected_child = false;
};

/// Parses the children of an "ilst" atom (its body, after the header).
/// Errors: the container error when a child's size is below its header or
/// reaches past the end of the list, or a "data" atom does the same within
/// its atom. A few trailing bytes too short for a header are ignored.
io::Result<std::vector<ItemAtom>> ParseItemAtoms(std::span<const uint8_t> body);

/// The key text of an atom: its four bytes as the characters of the same
/// codes ("\xA9nam" -> "©nam"), or "----:" mean ":" name for a free-form one.
std::string KeyTextOf(const ItemAtom& atom);

/// The generic tag (format MP4 item list) of parsed atoms: one item per
/// value, "trkn"/"disk" as number and total, "gnre" as a genre name, "covr"
/// values as front covers; everything else set aside (RawUnit: id = key
/// text, data = the atom as stored).
GenericTag ToGeneric(const std::vector<ItemAtom>& atoms);

/// ToGeneric of ParseItemAtoms, with its errors, parsing and converting one
/// atom at a time: a list of millions of items costs its items, not a parsed
/// copy of every atom besides.
///
/// A stretch of at least `min_run` consecutive atoms of one UTF-8 "data"
/// atom each, under a listed key of plain text, is kept as a run of the
/// list's bytes instead of as items: in `storage` (the buffer the body was
/// read into, or null), which the tag then takes, when the runs are most of
/// it; otherwise in a copy of the tag's own.
inline constexpr size_t kMinKeptRun = 1024;
io::Result<GenericTag> ParseItemList(std::span<const uint8_t> body, std::vector<uint8_t>* storage = nullptr,
                                     size_t min_run = kMinKeptRun);

/// Renders the whole "ilst" atom of `tag`: the set-aside atoms (less those
/// that items or pictures of the tag replace), one atom per stored key with
/// one "data" atom per item, one "covr" atom holding every picture, then
/// "trkn" and "disk". Empty when there is nothing to write. Errors: the
/// file-encoding errors of `Mp4` for a picture format the list cannot hold
/// and a type code past 24 bits; kTooMuchData for an atom past 32 bits.
io::Result<std::vector<uint8_t>> RenderIlst(const GenericTag& tag);

/// The generic keys stored as flags: "0" and "1" as one byte of type 21.
bool IsFlagKey(ItemKey key);

/// The width in bytes of the signed big-endian integer (type 21) that the
/// atom of `key` holds, or nullopt for a key stored otherwise. Reading gives
/// such a value in decimal; saving writes a decimal text that fits back as
/// that integer, as other readers expect.
std::optional<size_t> IntegerWidth(ItemKey key);

/// Whether saving writes `text` under `key` as the atom's own kind of data:
/// always for a text key, "0" or "1" for a flag, a whole number that fits
/// for an integer key. Any other text would be written as UTF-8 text, which
/// other readers do not take for that atom.
bool HoldsAsStored(ItemKey key, std::string_view text);

/// One atom of UTF-8 values: a free-form atom for a key text "----:" mean
/// ":" name, else the atom of a four-character name (each character below
/// U+0100). Errors: the file-encoding errors of `Mp4` for another key text;
/// kTooMuchData for an atom past 32 bits.
io::Result<std::vector<uint8_t>> RenderTextAtom(std::string_view key_text, const std::vector<std::string>& values);

/// The key text and values of one stored atom (its header included) whose
/// every "data" atom is UTF-8 or UTF-16 text, or nullopt.
struct TextAtom {
  std::string key;
  std::vector<std::string> values;
};
std::optional<TextAtom> TextAtomOf(std::span<const uint8_t> atom);

/// Whether a set-aside atom is players' machine data about the audio (the
/// free-form "iTunSMPB", "iTunNORM", ... of mean "com.apple.iTunes": gapless
/// playback and loudness), which clearing keeps.
bool IsPlayerData(const RawUnit& unit);

}  // namespace tagforge::tags::mp4
