// SPDX-License-Identifier: MIT
// The atom types the MP4 container walks, locates and reads, one name each
// for the tag saves and the audio properties.
#pragma once

#include "tags/mp4/mp4_atom.h"

namespace tagforge::formats::mp4 {

// clang-format off
inline constexpr tags::mp4::AtomType kAlac = tags::mp4::TypeOf("alac");
// Entries are 8 bytes wide here and 4 in "stco"; LocateChunkOffsets and MoveChunkOffsets choose
// the width by this type alone.
inline constexpr tags::mp4::AtomType kCo64 = tags::mp4::TypeOf("co64");
inline constexpr tags::mp4::AtomType kEdts = tags::mp4::TypeOf("edts");
inline constexpr tags::mp4::AtomType kElst = tags::mp4::TypeOf("elst");
inline constexpr tags::mp4::AtomType kEsds = tags::mp4::TypeOf("esds");
// Room for saves: a 500-byte list put over 600 bytes of old list and free atoms leaves a free atom
// of 100, so nothing behind it moves.
inline constexpr tags::mp4::AtomType kFree = tags::mp4::TypeOf("free");
inline constexpr tags::mp4::AtomType kFtyp = tags::mp4::TypeOf("ftyp");
// Tells the two forms of "meta" apart: 4 bytes into the body, after a size of at least 8, it means
// the children start at the body itself.
inline constexpr tags::mp4::AtomType kHdlr = tags::mp4::TypeOf("hdlr");
inline constexpr tags::mp4::AtomType kIlst = tags::mp4::TypeOf("ilst");
inline constexpr tags::mp4::AtomType kMdhd = tags::mp4::TypeOf("mdhd");
inline constexpr tags::mp4::AtomType kMdia = tags::mp4::TypeOf("mdia");
inline constexpr tags::mp4::AtomType kMeta = tags::mp4::TypeOf("meta");
inline constexpr tags::mp4::AtomType kMfra = tags::mp4::TypeOf("mfra");
inline constexpr tags::mp4::AtomType kMinf = tags::mp4::TypeOf("minf");
inline constexpr tags::mp4::AtomType kMoof = tags::mp4::TypeOf("moof");
inline constexpr tags::mp4::AtomType kMoov = tags::mp4::TypeOf("moov");
inline constexpr tags::mp4::AtomType kMvex = tags::mp4::TypeOf("mvex");
inline constexpr tags::mp4::AtomType kMvhd = tags::mp4::TypeOf("mvhd");
inline constexpr tags::mp4::AtomType kStbl = tags::mp4::TypeOf("stbl");
// Holds 32-bit offsets: a save that would push one past 4294967295 fails, as the table is not
// turned into "co64".
inline constexpr tags::mp4::AtomType kStco = tags::mp4::TypeOf("stco");
// A track counts only when this has a nonzero entry count and room for an entry's header.
inline constexpr tags::mp4::AtomType kStsd = tags::mp4::TypeOf("stsd");
inline constexpr tags::mp4::AtomType kStsz = tags::mp4::TypeOf("stsz");
inline constexpr tags::mp4::AtomType kStts = tags::mp4::TypeOf("stts");
inline constexpr tags::mp4::AtomType kStz2 = tags::mp4::TypeOf("stz2");
inline constexpr tags::mp4::AtomType kTfhd = tags::mp4::TypeOf("tfhd");
// Entry size varies: version 1 with a field-size word of 0 gives 16 + 1 + 1 + 1 = 19 bytes.
inline constexpr tags::mp4::AtomType kTfra = tags::mp4::TypeOf("tfra");
inline constexpr tags::mp4::AtomType kTkhd = tags::mp4::TypeOf("tkhd");
inline constexpr tags::mp4::AtomType kTraf = tags::mp4::TypeOf("traf");
inline constexpr tags::mp4::AtomType kTrak = tags::mp4::TypeOf("trak");
inline constexpr tags::mp4::AtomType kTrex = tags::mp4::TypeOf("trex");
inline constexpr tags::mp4::AtomType kTrun = tags::mp4::TypeOf("trun");
inline constexpr tags::mp4::AtomType kUdta = tags::mp4::TypeOf("udta");
inline constexpr tags::mp4::AtomType kWave = tags::mp4::TypeOf("wave");
// clang-format on

}  // namespace tagforge::formats::mp4
