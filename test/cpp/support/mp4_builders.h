// SPDX-License-Identifier: MIT
// Small builders for MP4 inputs: atoms, item-list atoms, and whole files
// with one audio track whose chunk offsets point into "mdat".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/byte_builders.h"
#include "io/byte_writer.h"

namespace tagforge::testing::mp4 {

/// An atom of `type` (four bytes; "\xA9nam" for ©nam) holding `body`.
inline Bytes Atom(std::string_view type, const Bytes& body) {
  io::ByteWriter w;
  w.WriteU32Be(static_cast<uint32_t>(body.size() + 8));
  w.WriteText(type);
  w.WriteBytes(body);
  return std::move(w).Take();
}

/// The same atom in the 64-bit size form.
inline Bytes WideAtom(std::string_view type, const Bytes& body) {
  io::ByteWriter w;
  w.WriteU32Be(1);
  w.WriteText(type);
  w.WriteU64Be(body.size() + 16);
  w.WriteBytes(body);
  return std::move(w).Take();
}

inline Bytes Atoms(std::string_view type, std::initializer_list<Bytes> children) {
  return Atom(type, Cat(children));
}

inline Bytes U32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes U64(uint64_t v) { return Cat({U32(uint32_t(v >> 32)), U32(uint32_t(v))}); }

/// A "data" atom: version 0, the type code, locale 0, the value.
inline Bytes Data(uint32_t type_code, const Bytes& value) {
  return Atom("data", Cat({U32(type_code & 0xFFFFFF), U32(0), value}));
}
inline Bytes TextData(std::string_view text) { return Data(1, Text(text)); }

/// An item atom with one UTF-8 value per text.
inline Bytes TextItem(std::string_view type, std::initializer_list<std::string_view> values) {
  Bytes body;
  for (std::string_view v : values) body = Cat({body, TextData(v)});
  return Atom(type, body);
}

/// A free-form atom: "mean", "name", then the data atoms.
inline Bytes Freeform(std::string_view mean, std::string_view name, const Bytes& data) {
  return Atoms("----", {Atom("mean", Cat({U32(0), Text(mean)})), Atom("name", Cat({U32(0), Text(name)})), data});
}

/// The eight bytes of "trkn" (or "disk").
inline Bytes PairItem(std::string_view type, uint16_t number, uint16_t total) {
  return Atom(type, Data(0, {0, 0, uint8_t(number >> 8), uint8_t(number), uint8_t(total >> 8), uint8_t(total), 0, 0}));
}

inline Bytes Free(size_t size) { return Atom("free", Zeros(size - 8)); }

inline Bytes Hdlr() { return Atom("hdlr", Cat({Zeros(8), Text("mdirappl"), Zeros(9)})); }

/// "meta" with its version and flags and the given children.
inline Bytes Meta(std::initializer_list<Bytes> children) { return Atom("meta", Cat({U32(0), Cat(children)})); }

inline Bytes Ftyp() { return Atom("ftyp", Cat({Text("M4A "), U32(0x200), Text("M4A isom")})); }

/// A chunk-offset table ("stco" 32-bit, "co64" 64-bit entries).
inline Bytes Stco(std::initializer_list<uint64_t> entries, bool wide = false) {
  Bytes body = Cat({U32(0), U32(static_cast<uint32_t>(entries.size()))});
  for (uint64_t e : entries) body = Cat({body, wide ? U64(e) : U32(static_cast<uint32_t>(e))});
  return Atom(wide ? "co64" : "stco", body);
}

/// An audio track: mdia/minf/stbl holding one "mp4a" sample entry and the
/// given chunk-offset atom.
inline Bytes Trak(const Bytes& chunk_offsets) {
  Bytes entry = Atom("mp4a", Cat({Zeros(6), {0, 1}, Zeros(8), {0, 1, 0, 16}, Zeros(4), {0x3E, 0x80, 0, 0}}));
  Bytes stsd = Atom("stsd", Cat({U32(0), U32(1), entry}));
  Bytes hdlr = Atom("hdlr", Cat({Zeros(8), Text("soun"), Zeros(13)}));
  return Atoms("trak", {Atoms("mdia", {hdlr, Atoms("minf", {Atoms("stbl", {stsd, chunk_offsets})})})});
}

/// An "mdat" of `n` bytes of audio.
inline Bytes Mdat(size_t n) { return Atom("mdat", Bytes(n, 0x5A)); }

/// A file: ftyp, then moov (a track whose one chunk starts the media data,
/// and `udta` when not empty), and mdat before or after it.
struct File {
  Bytes bytes;
  uint64_t chunk = 0;  ///< where the track's chunk starts
};

inline File MakeFile(const Bytes& udta, bool moov_first = true, size_t audio = 64) {
  const Bytes ftyp = Ftyp();
  const Bytes mdat = Mdat(audio);
  // The moov's size does not depend on the chunk offset's value.
  const Bytes probe = Atoms("moov", {Trak(Stco({0})), udta});
  const uint64_t chunk = moov_first ? ftyp.size() + probe.size() + 8 : ftyp.size() + 8;
  const Bytes moov = Atoms("moov", {Trak(Stco({chunk})), udta});
  return {moov_first ? Cat({ftyp, moov, mdat}) : Cat({ftyp, mdat, moov}), chunk};
}

}  // namespace tagforge::testing::mp4
