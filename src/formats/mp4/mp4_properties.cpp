// SPDX-License-Identifier: MIT
// The audio properties of MP4: of the first sound track, the codec from its
// sample entry (and for AAC the decoder configuration in "esds", for ALAC
// its "alac" box), the sample count from "stts", the audio bytes from
// "stsz", and the edit list applied: its first edit's media time is the
// encoder delay, and the edits' durations the playback length. iTunSMPB
// comments are not read: the edit list says the same where both are.
#include "formats/mp4/mp4_properties.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "formats/container.h"
#include "formats/mp4/mp4_atom_types.h"
#include "io/endian.h"
#include "io/window_reader.h"

namespace tagforge::formats::mp4 {
namespace {

using tags::mp4::AtomType;
using tags::mp4::TypeOf;


io::Error Fault(std::string_view text) { return DecodingError(FileType::kMp4, text); }

// Offsets are absolute positions in the stream, so a box can be handed to any reader below without
// its parent. body_size() cannot wrap below zero, because a box is only built after its size was
// checked to be at least header_size.
struct Box {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint8_t header_size = 8;
  AtomType type{};
  uint64_t body() const { return offset + header_size; }
  uint64_t end() const { return offset + size; }
  uint64_t body_size() const { return size - header_size; }
};

// Calls visit(box) for each child box in [start, end); fewer bytes than a
// header at the end are padding. Every box is at least its header long, so
// the walk always moves on.
template <typename Visit>
io::Status ForEachBox(io::WindowReader& reader, uint64_t start, uint64_t end, Visit&& visit) {
  // The subtraction end - at is only evaluated once at < end holds, so a start past the end gives
  // an empty walk instead of a wrapped unsigned length.
  for (uint64_t at = start; at < end && end - at >= 8;) {
    // 16 bytes cover a header with a 64-bit size; near the end of the parent fewer are asked for,
    // since a plain 8-byte header may be all that is left.
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> head, reader.At(at, static_cast<size_t>(std::min<uint64_t>(16, end - at)), end));
    auto header = tags::mp4::ParseAtomHeader(head);
    if (!header) return tags::mp4::ContainerError();
    // A box marked as running to the end gets whatever its parent has left, so `size` is a real
    // length from here on.
    Box box{at, header->to_end ? end - at : header->size, header->header_size, header->type};
    // The upper bound keeps a child inside its parent, and the lower bound guarantees progress: a
    // size of 0 would otherwise loop here forever.
    if (box.size > end - at || box.size < box.header_size) return tags::mp4::ContainerError();
    // An error from the visitor ends the walk and is passed up. A visitor that merely has no use
    // for a box must return Ok, or the boxes after it are never seen.
    TF_TRY(visit(box));
    at = box.end();
  }
  return io::Ok();
}

// The first `n` bytes of the box's body, copied out; an error when it is
// shorter.
io::Result<std::vector<uint8_t>> BodyStart(io::WindowReader& reader, const Box& box, size_t n) {
  // Checking the size first also bounds the allocation, as n never exceeds what the box claims to
  // hold. The result owns its bytes, so callers can keep it while they read on through the same
  // reader.
  if (box.body_size() < n) return tags::mp4::ContainerError();
  std::vector<uint8_t> out(n);
  TF_TRY(reader.ReadAt(box.body(), out, box.end()));
  return out;
}

// A big-endian bit reader over a short descriptor.
class Bits {
 public:
  explicit Bits(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // Takes n bits, highest first. Running out returns 0 and clears ok_ for good, so a parser can
  // take all its fields in a row and test ok() once at the end. n must not exceed 32, or the first
  // bits are shifted out.
  uint32_t Take(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= bytes_.size() * 8) {
        ok_ = false;
        return 0;
      }
      // pos_ counts bits from the top of the first byte: position 9 is byte 1, shifted right by 6,
      // its second highest bit.
      v = v << 1 | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
      ++pos_;
    }
    return v;
  }
  bool ok() const { return ok_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

constexpr uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// Four bits select a table entry, so index 4 gives 44100. Index 15 means that the rate itself
// follows in 24 bits; 13 and 14 have no entry and give 0, which callers treat as unknown.
uint32_t AscRate(Bits& bits) {
  const uint32_t index = bits.Take(4);
  if (index == 15) return bits.Take(24);
  return index < 13 ? kAacRates[index] : 0;
}

}  // namespace

// The fields are packed without alignment. The bytes 12 10 (hex) read as 00010 0100 0010: object
// type 2, rate index 4 (44100) and channel configuration 2. Input that ends within these fields
// gives nullopt.
std::optional<AudioSpecificConfig> ParseAudioSpecificConfig(std::span<const uint8_t> bytes) {
  Bits bits(bytes);
  AudioSpecificConfig c;
  c.object_type = bits.Take(5);
  // Type 31 is an escape to six further bits: 31 followed by 10 is object type 42.
  if (c.object_type == 31) c.object_type = 32 + bits.Take(6);
  c.sample_rate = AscRate(bits);
  c.channel_config = bits.Take(4);
  if (c.object_type == 5 || c.object_type == 29) {
    // Explicit SBR (and PS): the output rate follows, then the core's type.
    c.sample_rate = AscRate(bits);
    c.sbr = true;
    c.ps = c.object_type == 29;
  }
  if (!bits.ok()) return std::nullopt;
  return c;
}

// Walks an ES descriptor (tag 3) to the decoder configuration (tag 4) inside it, and from there to
// the decoder specific info (tag 5). The first two are required. Without the third, or when it
// does not parse, the result still carries the object type and bit rate, with asc left empty.
std::optional<EsdsConfig> ParseEsds(std::span<const uint8_t> body) {
  // Version and flags, then nested descriptors: a tag and a length of 7 bits
  // a byte, the top bit saying another follows.
  size_t at = 4;
  // Reads one tag and length and leaves `at` on the first content byte. Success also means the
  // content lies within the body, which is what lets the code after each call index up to `length`
  // bytes unchecked. At most four length bytes are read: 80 80 80 22 (hex) comes to 34.
  auto descriptor = [&](uint8_t& tag, size_t& length) {
    if (at >= body.size()) return false;
    tag = body[at++];
    length = 0;
    for (int i = 0; i < 4; ++i) {
      if (at >= body.size()) return false;
      const uint8_t b = body[at++];
      length = length << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) break;
    }
    return length <= body.size() - at;
  };
  EsdsConfig out;
  uint8_t tag = 0;
  size_t length = 0;
  if (!descriptor(tag, length) || tag != 3 || length < 3) return std::nullopt;
  // Two bytes of stream id come before the flags. Each of the top three flag bits announces an
  // optional field that must be stepped over to reach the next descriptor: two bytes, a length
  // byte with that many characters, and two bytes.
  const uint8_t flags = body[at + 2];
  at += 3;
  if (flags & 0x80) at += 2;
  if (flags & 0x40) {
    if (at >= body.size()) return std::nullopt;
    at += 1 + body[at];
  }
  if (flags & 0x20) at += 2;
  // The skips above can carry `at` past the end, so it is compared before descriptor() subtracts
  // it from the body size. The 13 bytes demanded are the fixed fields, with the object type first
  // and the average bit rate in the last four.
  if (at > body.size() || !descriptor(tag, length) || tag != 4 || length < 13) return std::nullopt;
  out.object_type = body[at];
  out.avg_bitrate = io::LoadU32Be(body.data() + at + 9);
  at += 13;
  if (descriptor(tag, length) && tag == 5) out.asc = ParseAudioSpecificConfig(body.subspan(at, length));
  return out;
}

namespace {

const char* AacCodec(uint32_t object_type) {
  switch (object_type) {
    case 1: return "AAC Main";
    case 2: return "AAC LC";
    case 3: return "AAC SSR";
    case 4: return "AAC LTP";
    case 5: return "HE-AAC";
    case 29: return "HE-AAC v2";
    case 23: return "AAC LD";
    case 39: return "AAC ELD";
    case 42: return "xHE-AAC";
    default: return "AAC";
  }
}

// The name of a sample entry that is neither AAC nor ALAC, and whether it
// is lossless.
std::pair<std::string, bool> NamedCodec(const AtomType& type) {
  const std::string name(type.begin(), type.end());
  if (name == "fLaC") return {"FLAC", true};
  if (name == "Opus") return {"Opus", false};
  if (name == ".mp3") return {"MP3", false};
  if (name == "ac-3") return {"AC-3", false};
  if (name == "ec-3") return {"E-AC-3", false};
  if (name == "lpcm" || name == "sowt" || name == "twos" || name == "ipcm" || name == "raw " || name == "in24" ||
      name == "in32")
    return {"PCM", true};
  if (name == "fl32" || name == "fl64" || name == "fpcm") return {"IEEE float", true};
  std::string printable;
  // Unknown types are shown as they stand, with bytes outside printable ASCII turned into '?', so
  // the codec name is always plain text.
  for (char ch : name) printable.push_back(ch >= 0x20 && ch < 0x7F ? ch : '?');
  return {printable, false};
}

// Collects what the boxes of one "trak" say, in whatever order they come. The has_ flags tell a
// table that was read from one that was absent, which a total of 0 could not do.
struct Track {
  uint32_t id = 0;
  bool sound = false;
  bool has_entry = false;
  uint32_t timescale = 0;
  uint64_t media_duration = 0;
  AudioProperties p;
  uint64_t stts_samples = 0;  // in media time units
  bool has_stts = false;
  uint64_t bytes = 0;
  bool has_stsz = false;
  struct Edit {
    uint64_t duration;  // movie time units
    int64_t media_time;
  };
  std::vector<Edit> edits;
  // Set when the list was cut at kMaxEdits. Properties() then leaves the edit list out altogether,
  // since a partial sum would give a playback length that is too short.
  bool edits_too_many = false;
};

// Edits kept: a playable list has one or two; a longer one counts only so far.
constexpr size_t kMaxEdits = 64;

// Fills track.p from the first sample entry; further ones are ignored. The fixed fields give a
// first answer, which the codec's own configuration box may then overrule for AAC and ALAC.
io::Status ReadSampleEntry(io::WindowReader& reader, const Box& stsd, Track& track) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, BodyStart(reader, stsd, 8));
  if (io::LoadU32Be(head.data() + 4) == 0) return io::Ok();
  bool first = true;
  return ForEachBox(reader, stsd.body() + 8, stsd.end(), [&](const Box& entry) -> io::Status {
    if (!first) return io::Ok();
    first = false;
    // Set before the length checks, so a track whose entry is too short still counts as having
    // one. Its rate and channels stay 0, which Properties() reports as an error if it settles on
    // that track.
    track.has_entry = true;
    if (entry.body_size() < 28) return io::Ok();
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> e, BodyStart(reader, entry, 28));
    const uint16_t version = io::LoadU16Be(e.data() + 8);
    AudioProperties& p = track.p;
    p.channels = io::LoadU16Be(e.data() + 16);
    uint32_t sample_size = io::LoadU16Be(e.data() + 18);
    // The rate is 16.16 fixed point, so the upper half holds whole hertz: AC440000 (hex) gives
    // 44100.
    p.sample_rate = io::LoadU32Be(e.data() + 24) >> 16;
    uint64_t children = entry.body() + 28;
    if (version == 1) {
      children += 16;
      // Version 1's bytes per frame (of all channels) give the sample size
      // of uncompressed audio; its "bytes per sample" is not that.
      if (entry.body_size() >= 44 && p.channels > 0) {
        TF_ASSIGN_OR_RETURN(std::vector<uint8_t> v1, BodyStart(reader, entry, 44));
        const uint32_t frame = io::LoadU32Be(v1.data() + 36);
        // Stereo audio with 6 bytes per frame gives 6 / 2 * 8 = 24 bits. A frame size that does
        // not divide evenly, or gives more than 8 bytes per channel, leaves the stated sample size
        // in place.
        if (frame % p.channels == 0 && frame / p.channels > 0 && frame / p.channels <= 8) sample_size = frame / p.channels * 8;
      }
    }
    if (version == 2) {
      // The rate as a double and the channels follow the fields of version 0.
      if (entry.body_size() < 64) return io::Ok();
      TF_ASSIGN_OR_RETURN(std::vector<uint8_t> v2, BodyStart(reader, entry, 64));
      const uint64_t raw = io::LoadU64Be(v2.data() + 32);
      double rate = 0;
      std::memcpy(&rate, &raw, sizeof rate);
      // The range test comes before the cast because converting a NaN or an out-of-range double to
      // an integer is undefined. NaN fails both comparisons and ends up as 0.
      p.sample_rate = rate >= 1 && rate < 1e7 ? static_cast<uint32_t>(rate + 0.5) : 0;
      p.channels = io::LoadU32Be(v2.data() + 40);
      // Version 2 keeps 16 in the old field; the bits per channel follow.
      sample_size = io::LoadU32Be(v2.data() + 48);
      children = entry.body() + 64;
    }
    // A version 1 entry may be shorter than the 16 extra bytes assumed for it; with the clamp its
    // list of children is simply empty.
    if (children > entry.end()) children = entry.end();
    const AtomType type = entry.type;
    const bool mp4a = type == TypeOf("mp4a");
    const bool alac = type == kAlac;
    if (!mp4a && !alac) {
      auto [name, lossless] = NamedCodec(type);
      p.codec = name;
      p.lossless = lossless;
      if (lossless && sample_size > 0) p.bits_per_sample = sample_size;
      return io::Ok();
    }
    p.codec = alac ? "ALAC" : "AAC";
    p.lossless = alac;
    // Shared by the direct children and those inside "wave". Boxes of other types, or of an
    // unsuitable size, are passed over, which leaves the values of the fixed fields standing.
    auto child = [&](const Box& c) -> io::Status {
      // The limit bounds the copy made of the whole body.
      if (mp4a && c.type == kEsds && c.body_size() <= 4096) {
        TF_ASSIGN_OR_RETURN(std::vector<uint8_t> body, BodyStart(reader, c, static_cast<size_t>(c.body_size())));
        std::optional<EsdsConfig> esds = ParseEsds(body);
        if (!esds) return io::Ok();
        // "mp4a" is also used for MPEG audio; these two object types mark it, and rate and
        // channels then stay as the sample entry gave them.
        if (esds->object_type == 0x69 || esds->object_type == 0x6B) {
          p.codec = "MP3";
        } else if (esds->object_type == 0x40 && esds->asc) {
          const AudioSpecificConfig& asc = *esds->asc;
          p.codec = AacCodec(asc.object_type);
          // Zero in either field means the configuration does not state the value, so the entry's
          // own is kept. Configuration 7 stands for eight channels; the lower numbers equal their
          // channel count. Parametric stereo turns a mono core into two output channels.
          if (asc.sample_rate > 0) p.sample_rate = asc.sample_rate;
          if (asc.channel_config > 0) p.channels = asc.channel_config == 7 ? 8 : asc.channel_config;
          if (asc.ps && p.channels == 1) p.channels = 2;
        }
      } else if (alac && c.type == kAlac && c.body_size() >= 28) {
        // Inside the "alac" sample entry sits a box of the same type. After 4 bytes of version and
        // flags it holds the decoder's parameters, and these replace the entry's fields, whose
        // 16-bit integer rate cannot express 96000, for instance.
        TF_ASSIGN_OR_RETURN(std::vector<uint8_t> cookie, BodyStart(reader, c, 28));
        p.bits_per_sample = cookie[9];
        p.channels = cookie[13];
        p.sample_rate = io::LoadU32Be(cookie.data() + 24);
      }
      return io::Ok();
    };
    return ForEachBox(reader, children, entry.end(), [&](const Box& c) -> io::Status {
      // QuickTime files wrap the decoder configuration in "wave".
      if (c.type == kWave) return ForEachBox(reader, c.body(), c.end(), child);
      return child(c);
    });
  });
}

// The sum of count × delta over the entries of "stts"; false on overflow.
io::Status ReadStts(io::WindowReader& reader, const Box& stts, Track& track) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, BodyStart(reader, stts, 8));
  const uint32_t count = io::LoadU32Be(head.data() + 4);
  // Dividing the room by the entry size, instead of multiplying the count, cannot overflow, and it
  // bounds the loop by bytes the atom really has.
  if (count > (stts.body_size() - 8) / 8) return Fault("Found a sample table that runs past its atom");
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t e[8];
    TF_TRY(reader.ReadAt(stts.body() + 8 + uint64_t{i} * 8, e, stts.end()));
    // The product of two 32-bit values always fits in 64 bits, so only the running sum needs a
    // check. An entry of 430 samples of 1024 units each adds 440320.
    const uint64_t span = uint64_t{io::LoadU32Be(e)} * io::LoadU32Be(e + 4);
    if (span > std::numeric_limits<uint64_t>::max() - total) return Fault("Found a sample table that runs past its atom");
    total += span;
  }
  track.stts_samples = total;
  track.has_stts = true;
  return io::Ok();
}

io::Status ReadStsz(io::WindowReader& reader, const Box& stsz, Track& track) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, BodyStart(reader, stsz, 12));
  const uint32_t count = io::LoadU32Be(head.data() + 8);
  if (stsz.type == kStsz) {
    const uint32_t size = io::LoadU32Be(head.data() + 4);
    // A nonzero size applies to every sample and no table follows, so the count is not held
    // against the atom's length here.
    if (size != 0) {
      track.bytes = uint64_t{size} * count;
      track.has_stsz = true;
      return io::Ok();
    }
    if (count > (stsz.body_size() - 12) / 4) return Fault("Found a sample table that runs past its atom");
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t e[4];
      TF_TRY(reader.ReadAt(stsz.body() + 12 + uint64_t{i} * 4, e, stsz.end()));
      total += io::LoadU32Be(e);
    }
    track.bytes = total;
    track.has_stsz = true;
    return io::Ok();
  }
  // "stz2": entries of 4, 8 or 16 bits.
  const uint8_t field = head[7];
  if (field != 4 && field != 8 && field != 16) return io::Ok();
  const uint64_t entry_bits = field;
  if (uint64_t{count} * entry_bits > (stsz.body_size() - 12) * 8) return Fault("Found a sample table that runs past its atom");
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t bit = uint64_t{i} * entry_bits;
    uint8_t e[2] = {0, 0};
    TF_TRY(reader.ReadAt(stsz.body() + 12 + bit / 8, std::span<uint8_t>(e, field == 16 ? 2 : 1), stsz.end()));
    // With 4-bit entries the high half of a byte comes first. Entry 3 starts at bit 12, that is in
    // byte 1 with 12 % 8 = 4, so it takes the low half.
    total += field == 16 ? io::LoadU16Be(e) : field == 8 ? e[0] : (bit % 8 == 0 ? e[0] >> 4 : e[0] & 0x0F);
  }
  track.bytes = total;
  track.has_stsz = true;
  return io::Ok();
}

io::Status ReadElst(io::WindowReader& reader, const Box& elst, Track& track) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, BodyStart(reader, elst, 8));
  const bool wide = head[0] == 1;
  // Version 1 has 64-bit duration and media time, version 0 has 32-bit ones; both end in a 4-byte
  // rate that is read but not used.
  const uint64_t entry = wide ? 20 : 12;
  const uint32_t count = io::LoadU32Be(head.data() + 4);
  if (count > (elst.body_size() - 8) / entry) return Fault("Found an edit list that runs past its atom");
  for (uint32_t i = 0; i < count; ++i) {
    if (track.edits.size() == kMaxEdits) {
      track.edits_too_many = true;
      break;
    }
    uint8_t e[20];
    TF_TRY(reader.ReadAt(elst.body() + 8 + i * entry, std::span<uint8_t>(e, static_cast<size_t>(entry)), elst.end()));
    if (wide) {
      track.edits.push_back({io::LoadU64Be(e), static_cast<int64_t>(io::LoadU64Be(e + 8))});
    } else {
      // The cast to int32_t has to come before widening: FFFFFFFF must become -1, the mark of an
      // empty edit, and not 4294967295.
      track.edits.push_back({io::LoadU32Be(e), static_cast<int32_t>(io::LoadU32Be(e + 4))});
    }
  }
  return io::Ok();
}

// Descends trak, mdia, minf and stbl with one visitor per level, all writing into `track`. Each
// visitor returns Ok for types it does not handle, so unknown boxes are skipped. None of the
// readers depends on another having run first.
io::Status ReadTrak(io::WindowReader& reader, const Box& trak, Track& track) {
  auto stbl = [&](const Box& b) -> io::Status {
    if (b.type == kStsd) return ReadSampleEntry(reader, b, track);
    if (b.type == kStts) return ReadStts(reader, b, track);
    if (b.type == kStsz || b.type == kStz2) return ReadStsz(reader, b, track);
    return io::Ok();
  };
  auto minf = [&](const Box& b) -> io::Status {
    return b.type == kStbl ? ForEachBox(reader, b.body(), b.end(), stbl) : io::Ok();
  };
  auto mdia = [&](const Box& b) -> io::Status {
    if (b.type == kMdhd) {
      TF_ASSIGN_OR_RETURN(std::vector<uint8_t> h, BodyStart(reader, b, 4));
      if (h[0] == 1) {
        TF_ASSIGN_OR_RETURN(std::vector<uint8_t> v1, BodyStart(reader, b, 32));
        track.timescale = io::LoadU32Be(v1.data() + 20);
        track.media_duration = io::LoadU64Be(v1.data() + 24);
      } else {
        TF_ASSIGN_OR_RETURN(std::vector<uint8_t> v0, BodyStart(reader, b, 20));
        track.timescale = io::LoadU32Be(v0.data() + 12);
        track.media_duration = io::LoadU32Be(v0.data() + 16);
      }
      return io::Ok();
    }
    if (b.type == kHdlr) {
      TF_ASSIGN_OR_RETURN(std::vector<uint8_t> h, BodyStart(reader, b, 12));
      track.sound = std::equal(h.begin() + 8, h.end(), "soun");
      return io::Ok();
    }
    return b.type == kMinf ? ForEachBox(reader, b.body(), b.end(), minf) : io::Ok();
  };
  return ForEachBox(reader, trak.body(), trak.end(), [&](const Box& b) -> io::Status {
    if (b.type == kTkhd) {
      TF_ASSIGN_OR_RETURN(std::vector<uint8_t> h, BodyStart(reader, b, 4));
      // Version 1 has two 64-bit times ahead of the track id (4 + 8 + 8 = 20), version 0 two
      // 32-bit ones (4 + 4 + 4 = 12). The id is what later ties the track to its "trex" and "tfhd"
      // atoms.
      const size_t at = h[0] == 1 ? 20 : 12;
      TF_ASSIGN_OR_RETURN(std::vector<uint8_t> id, BodyStart(reader, b, at + 4));
      track.id = io::LoadU32Be(id.data() + at);
      return io::Ok();
    }
    if (b.type == kMdia) return ForEachBox(reader, b.body(), b.end(), mdia);
    if (b.type == kEdts) {
      return ForEachBox(reader, b.body(), b.end(),
                        [&](const Box& e) { return e.type == kElst ? ReadElst(reader, e, track) : io::Ok(); });
    }
    return io::Ok();
  });
}

// The defaults a fragmented file's "trex" gives a track's samples.
struct SampleDefaults {
  uint32_t duration = 0;
  uint32_t size = 0;
};

// What the fragments hold of a track: the sample durations and sizes of the
// "trun" atoms of its "traf" atoms, in every "moof" at the top level. The
// top-level headers are read alone, so nothing of an "mdat" is read.
struct Fragments {
  uint64_t duration = 0;  // media time units
  uint64_t bytes = 0;
};

// Adds one run to `out`. Flag bits say which 4-byte fields each sample has; whatever is missing
// comes from `defaults`, multiplied by the count. With flags 301 (hex) the entries start 12 bytes
// into the body and are 8 bytes long: duration, then size.
io::Status ReadTrun(io::WindowReader& reader, const Box& trun, SampleDefaults defaults, Fragments& out) {
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> head, BodyStart(reader, trun, 8));
  const uint32_t flags = io::LoadU32Be(head.data()) & 0xFFFFFF;
  const uint32_t count = io::LoadU32Be(head.data() + 4);
  uint64_t at = trun.body() + 8 + ((flags & 0x01) ? 4 : 0) + ((flags & 0x04) ? 4 : 0);
  const bool has_duration = (flags & 0x100) != 0;
  const bool has_size = (flags & 0x200) != 0;
  const uint64_t entry = 4 * (uint64_t{has_duration} + has_size + ((flags & 0x400) ? 1 : 0) + ((flags & 0x800) ? 1 : 0));
  // With no per-sample fields the entry length is 0, so the division is skipped and the count is
  // not tied to the atom's length. That case returns before the loop, so a huge count costs
  // nothing.
  if (at > trun.end() || (entry > 0 && count > (trun.end() - at) / entry)) {
    return Fault("Found a track run that runs past its atom");
  }
  if (!has_duration) out.duration += uint64_t{count} * defaults.duration;
  if (!has_size) out.bytes += uint64_t{count} * defaults.size;
  if (!has_duration && !has_size) return io::Ok();
  for (uint32_t i = 0; i < count; ++i, at += entry) {
    uint8_t e[8];
    // Duration and size lead the entry in that order, so 8 or 4 bytes suffice and any later fields
    // are stepped over by `entry`. When only the size is present it stands first.
    TF_TRY(reader.ReadAt(at, std::span<uint8_t>(e, has_duration && has_size ? 8 : 4), trun.end()));
    if (has_duration) out.duration += io::LoadU32Be(e);
    if (has_size) out.bytes += io::LoadU32Be(e + (has_duration ? 4 : 0));
  }
  return io::Ok();
}

io::Result<Fragments> ReadFragments(io::WindowReader& reader, uint64_t length, uint32_t track,
                                    SampleDefaults defaults) {
  Fragments out;
  auto traf = [&](const Box& b) -> io::Status {
    if (b.type != kTraf) return io::Ok();
    // Every "traf" starts over from the "trex" defaults, so what one "tfhd" overrides does not
    // carry into the next fragment. `ours` stays false until a "tfhd" names the track, hence runs
    // count only after it.
    SampleDefaults here = defaults;
    bool ours = false;
    return ForEachBox(reader, b.body(), b.end(), [&](const Box& c) -> io::Status {
      if (c.type == kTfhd) {
        TF_ASSIGN_OR_RETURN(std::vector<uint8_t> h, BodyStart(reader, c, 8));
        const uint32_t flags = io::LoadU32Be(h.data()) & 0xFFFFFF;
        ours = io::LoadU32Be(h.data() + 4) == track;
        // Optional fields come in flag order, so each present one shifts the next. With flags 1A
        // (hex) the duration is at 8 + 4 = 12 and the size at 16.
        size_t at = 8 + ((flags & 0x01) ? 8 : 0) + ((flags & 0x02) ? 4 : 0);
        if (flags & 0x08) {
          TF_ASSIGN_OR_RETURN(std::vector<uint8_t> d, BodyStart(reader, c, at + 4));
          here.duration = io::LoadU32Be(d.data() + at);
          at += 4;
        }
        if (flags & 0x10) {
          TF_ASSIGN_OR_RETURN(std::vector<uint8_t> d, BodyStart(reader, c, at + 4));
          here.size = io::LoadU32Be(d.data() + at);
        }
        return io::Ok();
      }
      return c.type == kTrun && ours ? ReadTrun(reader, c, here, out) : io::Ok();
    });
  };
  // The top level's headers one by one, without reading ahead into "mdat".
  for (uint64_t at = 0; at < length && length - at >= 8;) {
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> head,
                        reader.At(at, static_cast<size_t>(std::min<uint64_t>(16, length - at)), at + 16));
    auto header = tags::mp4::ParseAtomHeader(head);
    if (!header) break;
    const uint64_t size = header->to_end ? length - at : header->size;
    // A header that does not fit ends the walk without an error, keeping the sums so far. Errors
    // inside a "moof" do fail the whole read.
    if (size > length - at || size < header->header_size) break;
    if (header->type == kMoof) {
      const Box moof{at, size, header->header_size, header->type};
      TF_TRY(ForEachBox(reader, moof.body(), moof.end(), traf));
    }
    at += size;
  }
  return out;
}

// `value` × `to` / `from`, rounded, without overflow for any 64-bit value.
uint64_t Rescale(uint64_t value, uint64_t to, uint64_t from) {
  if (from == 0) return 0;
  const unsigned __int128 r = (static_cast<unsigned __int128>(value) * to + from / 2) / from;
  return r > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(r);
}

}  // namespace

// Needs the Layout that Locate() made of this same stream, whose length and "moov" bounds it
// relies on. One walk over "moov" picks a track and notes timescales and defaults; everything
// computed from them waits until the walk is over, so the order of the atoms does not matter.
io::Result<AudioProperties> Properties(io::Stream& stream, const Layout& layout) {
  if (!layout.moov) return Fault("Could not find \"moov\" atom in target file");
  if (layout.tracks == 0) return Fault("Could not find a track with samples");
  io::WindowReader reader(stream, layout.length);
  const Atom& moov = *layout.moov;
  uint32_t movie_timescale = 0;
  uint64_t movie_duration = 0;
  std::optional<Track> chosen;
  std::optional<Track> fallback;
  bool fragmented = false;
  std::vector<std::pair<uint32_t, SampleDefaults>> trex;
  io::Status walked = ForEachBox(reader, moov.body(), moov.end(), [&](const Box& b) -> io::Status {
    if (b.type == kMvhd) {
      TF_ASSIGN_OR_RETURN(std::vector<uint8_t> h, BodyStart(reader, b, 4));
      if (h[0] == 1) {
        TF_ASSIGN_OR_RETURN(std::vector<uint8_t> v1, BodyStart(reader, b, 32));
        movie_timescale = io::LoadU32Be(v1.data() + 20);
        movie_duration = io::LoadU64Be(v1.data() + 24);
      } else {
        TF_ASSIGN_OR_RETURN(std::vector<uint8_t> v0, BodyStart(reader, b, 20));
        movie_timescale = io::LoadU32Be(v0.data() + 12);
        movie_duration = io::LoadU32Be(v0.data() + 16);
      }
      return io::Ok();
    }
    if (b.type == kMvex) {
      fragmented = true;
      return ForEachBox(reader, b.body(), b.end(), [&](const Box& c) -> io::Status {
        if (c.type != kTrex) return io::Ok();
        TF_ASSIGN_OR_RETURN(std::vector<uint8_t> t, BodyStart(reader, c, 20));
        trex.push_back({io::LoadU32Be(t.data() + 4), {io::LoadU32Be(t.data() + 12), io::LoadU32Be(t.data() + 16)}});
        return io::Ok();
      });
    }
    // The first sound track with a sample entry wins and later tracks are not even parsed. Until
    // then the first other track with an entry is kept as a fallback, so a file with video ahead
    // of audio still reports the audio.
    if (b.type != kTrak || chosen) return io::Ok();
    Track track;
    TF_TRY(ReadTrak(reader, b, track));
    if (track.sound && track.has_entry) {
      chosen = std::move(track);
    } else if (track.has_entry && !fallback) {
      fallback = std::move(track);
    }
    return io::Ok();
  });
  if (!walked) return std::move(walked).error();
  if (!chosen) chosen = std::move(fallback);
  if (!chosen) return Fault("Could not find a track with samples");
  Track& track = *chosen;
  AudioProperties p = std::move(track.p);
  p.file_type = FileType::kMp4;
  if (p.sample_rate == 0 || p.channels == 0) return Fault("Found an audio sample entry with no rate or no channels");
  // A missing or zero media timescale falls back to the sample rate, counting one unit per sample.
  // The check above has ruled out a rate of 0, so no later division by `timescale` can meet one.
  const uint32_t timescale = track.timescale != 0 ? track.timescale : p.sample_rate;

  uint64_t media = track.has_stts ? track.stts_samples : 0;
  if (fragmented) {
    // The samples of a fragmented file lie in its fragments (those in
    // "moov", if any, come first).
    SampleDefaults defaults;
    for (const auto& [id, d] : trex)
      if (id == track.id) defaults = d;
    TF_ASSIGN_OR_RETURN(Fragments fragments, ReadFragments(reader, layout.length, track.id, defaults));
    media += fragments.duration;
    track.bytes += fragments.bytes;
    track.has_stsz = track.has_stsz || fragments.bytes > 0;
  }
  // True only if the length was added up from sample durations. Stated durations, used below, are
  // good enough for a playing time but not for a sample count, delay or padding.
  p.exact = media > 0;
  if (media == 0) {
    // A fragmented file keeps its samples in the fragments: the stated
    // durations stand in for them.
    media = track.media_duration > 0 ? track.media_duration : Rescale(movie_duration, timescale, movie_timescale);
  }
  // The edit list: empty edits (media time -1) only delay the start; the
  // others play their stretch of the media.
  uint64_t played = media;
  if (!track.edits.empty() && movie_timescale != 0 && !track.edits_too_many) {
    std::optional<int64_t> start;
    uint64_t total = 0;
    for (const Track::Edit& e : track.edits) {
      if (e.media_time < 0) continue;
      if (!start) start = e.media_time;
      total += Rescale(e.duration, timescale, movie_timescale);
    }
    // A start beyond the end of the media makes the list meaningless; it is then ignored and the
    // whole media counts as played.
    if (start && static_cast<uint64_t>(*start) <= media) {
      const uint64_t available = media - static_cast<uint64_t>(*start);
      // A duration of 0 plays the media to its end.
      played = total == 0 ? available : std::min(total, available);
      if (p.exact) {
        p.encoder_delay = static_cast<uint32_t>(std::min<uint64_t>(Rescale(static_cast<uint64_t>(*start), p.sample_rate, timescale),
                                                                   std::numeric_limits<uint32_t>::max()));
        p.encoder_padding = static_cast<uint32_t>(
            std::min<uint64_t>(Rescale(available - played, p.sample_rate, timescale), std::numeric_limits<uint32_t>::max()));
      }
    }
  }
  // Media units need not be samples: 220500 units at a timescale of 22050 are 441000 samples at
  // 44100.
  const uint64_t samples = Rescale(played, p.sample_rate, timescale);
  if (p.exact) p.samples = samples;
  p.duration_ms = DurationMsOf(samples, p.sample_rate);
  uint64_t bytes = track.bytes;
  // Without any sample sizes, everything outside "moov" is taken as audio, so the bit rate is an
  // estimate that includes other atoms and tracks.
  if (!track.has_stsz) bytes = layout.length > moov.size ? layout.length - moov.size : 0;
  p.bitrate = BitrateOf(bytes, p.duration_ms);
  return p;
}

}  // namespace tagforge::formats::mp4
