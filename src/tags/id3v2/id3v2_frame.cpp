// SPDX-License-Identifier: MIT
#include "tags/id3v2/id3v2_frame.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "io/byte_reader.h"
#include "io/byte_writer.h"
#include "tags/id3v2/id3v2_error.h"
#include "tags/id3v2/id3v2_text.h"

namespace tagforge::tags::id3v2 {
namespace {

using io::Error;

constexpr uint8_t kTagUnsynchronisation = 0x80;
constexpr uint8_t kTagExtendedHeader = 0x40;  // 2.2: compression

// A deflate stream cannot expand beyond about 1032:1, so output past this
// bound is never a genuine stream; it keeps a bomb with a huge declared
// size from reserving that size.
constexpr size_t kMaxInflateRatio = 1032;
constexpr size_t kMaxFrameBody = 0x0FFFFFFF;

bool IsIdChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsValidId(std::span<const uint8_t> id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), IsIdChar);
}

// ID3v2.2 identifiers and the ones that replace them. Those of 2.3 that 2.4
// renamed (TYER, TORY, IPLS, ...) are turned into 2.4 later, as for 2.3 tags.
constexpr std::pair<std::string_view, std::string_view> kV22Ids[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"LNK", "LINK"}, {"MCI", "MCDI"},
    {"MLL", "MLLT"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
    {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"},
    {"TCO", "TCON"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"},
    {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"},
    {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"},
    {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"},
    {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TDRC"}, {"TRK", "TRCK"},
    {"TSI", "TSIZ"}, {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"},
    {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"},
    {"WPB", "WPUB"}, {"WXX", "WXXX"},
    // Written into 2.2 tags by players that extended the set.
    {"TCP", "TCMP"}, {"TST", "TSOT"}, {"TSA", "TSOA"}, {"TSP", "TSOP"}, {"TS2", "TSO2"},
    {"TSC", "TSOC"}, {"GP1", "GRP1"}, {"MVN", "MVNM"}, {"MVI", "MVIN"},
};

std::optional<std::string_view> V22ToV24(std::string_view id) {
  for (const auto& [from, to] : kV22Ids)
    if (from == id) return to;
  return std::nullopt;
}

std::string IdText(std::span<const uint8_t> id) { return std::string(id.begin(), id.end()); }

// True when `pos` in `data` is where a frame, padding or the end may start.
bool LooksLikeFrameStart(std::span<const uint8_t> data, size_t pos) {
  if (pos == data.size()) return true;
  if (pos > data.size()) return false;
  if (data[pos] == 0) return true;
  return pos + 4 <= data.size() && IsValidId(data.subspan(pos, 4));
}

// A frame's size from the four size bytes of its header. 2.4 sizes are
// synchsafe, but some writers stored plain integers there; the plain reading
// wins when only it lands on a frame boundary (`ends_at_frame(size)`: whether
// a frame, padding or the end of the tag follows a body of that size).
template <typename EndsAtFrame>
uint32_t ChooseFrameSize(uint8_t major, const uint8_t* p, EndsAtFrame&& ends_at_frame) {
  const uint32_t plain = io::LoadU32Be(p);
  if (major == 3) return plain;
  if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return plain;
  const uint32_t safe = io::LoadSynchsafe32(p);
  if (safe == plain) return safe;
  if (!ends_at_frame(safe) && ends_at_frame(plain)) return plain;
  return safe;
}

// A 2.2 picture body (encoding, three-letter image format, type,
// description, data) rebuilt as an attached-picture body.
std::vector<uint8_t> V22PictureToApic(std::span<const uint8_t> pic) {
  if (pic.size() < 5) return std::vector<uint8_t>(pic.begin(), pic.end());
  std::string format(pic.begin() + 1, pic.begin() + 4);
  std::string mime = format == "PNG" ? "image/png" : format == "JPG" ? "image/jpeg" : format;
  io::ByteWriter w;
  w.WriteU8(pic[0]);
  w.WriteText(mime);
  w.WriteU8(0);
  w.WriteBytes(pic.subspan(4));
  return std::move(w).Take();
}

class TagParser {
 public:
  TagParser(const Header& header, std::span<const uint8_t> body, Pictures pictures)
      : h_(header), body_(body), skip_pictures_(pictures == Pictures::kSkip) {}

  io::Result<std::vector<Frame>> Run() {
    if (h_.major < 4 && (h_.flags & kTagUnsynchronisation)) {
      resynced_ = Resynchronise(body_);
      body_ = resynced_;
    }
    io::ByteReader r(body_);
    if (h_.major >= 3 && (h_.flags & kTagExtendedHeader)) TF_TRY(SkipExtendedHeader(r));
    std::vector<Frame> frames;
    if (h_.major == 2) {
      ParseV22Frames(r, frames);
    } else {
      TF_TRY(ParseFrameList(r, frames));
    }
    if (h_.major < 4) ConvertV23(frames);
    // Flags or compression can leave nothing: such a frame holds no content.
    std::erase_if(frames, [](const Frame& f) { return f.body().empty(); });
    // A body that points into resynced_ must own its bytes before the parser
    // goes away.
    if (!resynced_.empty()) {
      for (Frame& f : frames) {
        auto b = f.body();
        if (b.data() >= resynced_.data() && b.data() < resynced_.data() + resynced_.size()) {
          uint8_t flags = f.raw_flags();
          f = Frame(f.id(), std::vector<uint8_t>(b.begin(), b.end()));
          f.set_raw_flags(flags);
        }
      }
    }
    return frames;
  }

 private:
  io::Status SkipExtendedHeader(io::ByteReader& r) {
    auto bad = [] { return id3v2::Error(Fault::kBadExtendedHeaderSize); };
    if (!r.Has(4)) return bad();
    if (h_.major == 3) {
      // The size excludes its own four bytes: 6, or 10 with a CRC.
      uint64_t size = r.ReadU32Be();
      if (size < 6 || size + 4 >= body_.size()) return bad();
      r.Skip(static_cast<size_t>(size));
    } else {
      uint64_t size = r.ReadSynchsafe32();
      if (size < 6 || size >= body_.size()) return bad();
      r.Skip(static_cast<size_t>(size - 4));
    }
    return io::Ok();
  }

  void ParseV22Frames(io::ByteReader& r, std::vector<Frame>& frames) {
    while (r.Remaining() >= 6) {
      auto id = r.PeekBytes(3);
      if (id[0] == 0 || !IsValidId(id)) break;
      r.Skip(3);
      uint32_t size = r.ReadU24Be();
      if (size == 0) continue;
      if (size > r.Remaining()) break;
      auto data = r.ReadBytes(size);
      auto mapped = V22ToV24(IdText(id));
      // An identifier without a counterpart cannot stand in a 2.4 tag.
      if (!mapped) continue;
      if (*mapped == "APIC") {
        if (skip_pictures_) continue;
        frames.emplace_back(std::string(*mapped), V22PictureToApic(data));
      } else {
        frames.emplace_back(std::string(*mapped), data);
      }
    }
  }

  io::Status ParseFrameList(io::ByteReader& r, std::vector<Frame>& frames) {
    while (r.Remaining() >= kHeaderSize) {
      auto head = r.PeekBytes(kHeaderSize);
      auto id = head.first(4);
      if (id[0] == 0 || !IsValidId(id)) break;
      size_t size = FrameSize(r, head);
      uint8_t format_flags = head[9];
      r.Skip(kHeaderSize);
      // Empty frames carry nothing; skipping keeps the following frames.
      if (size == 0) continue;
      if (size > r.Remaining()) break;
      auto data = r.ReadBytes(size);
      // Passed over before anything is inflated, resynchronised or copied.
      if (skip_pictures_ && std::memcmp(id.data(), "APIC", 4) == 0) continue;
      if (h_.major == 3) {
        TF_TRY(DecodeV23Frame(IdText(id), format_flags, data, frames));
      } else {
        TF_TRY(DecodeV24Frame(IdText(id), format_flags, data, frames));
      }
    }
    return io::Ok();
  }

  size_t FrameSize(const io::ByteReader& r, std::span<const uint8_t> head) const {
    auto data = r.Data();
    const size_t start = r.Offset() + kHeaderSize;
    return ChooseFrameSize(h_.major, head.data() + 4,
                           [&](uint32_t size) { return LooksLikeFrameStart(data, uint64_t{start} + size); });
  }

  io::Status DecodeV23Frame(std::string id, uint8_t flags, std::span<const uint8_t> data,
                            std::vector<Frame>& frames) {
    constexpr uint8_t kCompressed = 0x80, kEncrypted = 0x40, kGrouped = 0x20;
    io::ByteReader fr(data);
    uint32_t inflated_size = (flags & kCompressed) ? fr.ReadU32Be() : 0;
    uint8_t method = (flags & kEncrypted) ? fr.ReadU8() : 0;
    uint8_t group = (flags & kGrouped) ? fr.ReadU8() : 0;
    if (!fr.ok()) {
      // Too short for its own flags: keep the bytes as they are.
      frames.emplace_back(std::move(id), data);
      return io::Ok();
    }
    auto payload = fr.Rest();
    if (flags & kEncrypted) {
      // Kept as stored, in 2.4 layout; the decompressed size is the only
      // length a 2.4 reader could be given.
      if (!(flags & kCompressed)) return id3v2::Error(Fault::kEncryptedWithoutLength);
      if (inflated_size > kMaxFrameBody)
        return id3v2::Error(Fault::kDecompression, "declared size is too large");
      io::ByteWriter w;
      if (flags & kGrouped) w.WriteU8(group);
      w.WriteU8(method);
      w.WriteSynchsafe32(inflated_size);
      w.WriteBytes(payload);
      Frame f(std::move(id), std::move(w).Take());
      f.set_raw_flags(frame_flag::kEncryption | frame_flag::kDataLengthIndicator | frame_flag::kCompression |
                      ((flags & kGrouped) ? frame_flag::kGrouping : 0));
      frames.push_back(std::move(f));
      return io::Ok();
    }
    if (flags & kCompressed) {
      bool too_large = false;
      auto inflated = InflateFrame(payload, inflated_size, too_large);
      if (too_large) {
        // Kept as stored, in 2.4 layout, where the data length indicator
        // carries the decompressed size.
        if (inflated_size > kMaxFrameBody)
          return id3v2::Error(Fault::kDecompression, "declared size is too large");
        io::ByteWriter w;
        if (flags & kGrouped) w.WriteU8(group);
        w.WriteSynchsafe32(inflated_size);
        w.WriteBytes(payload);
        Frame f(std::move(id), std::move(w).Take());
        f.set_raw_flags(frame_flag::kDataLengthIndicator | frame_flag::kCompression |
                        ((flags & kGrouped) ? frame_flag::kGrouping : 0));
        frames.push_back(std::move(f));
        return io::Ok();
      }
      if (!inflated) return std::move(inflated).error();
      frames.emplace_back(std::move(id), std::move(*inflated));
      return io::Ok();
    }
    frames.emplace_back(std::move(id), payload);
    return io::Ok();
  }

  io::Status DecodeV24Frame(std::string id, uint8_t flags, std::span<const uint8_t> data,
                            std::vector<Frame>& frames) {
    std::vector<uint8_t> resynced;
    if ((flags & frame_flag::kUnsynchronisation) || (h_.flags & kTagUnsynchronisation)) {
      resynced = Resynchronise(data);
      data = resynced;
    }
    io::ByteReader fr(data);
    if (flags & frame_flag::kGrouping) fr.ReadU8();
    if (flags & frame_flag::kEncryption) fr.ReadU8();
    std::optional<uint32_t> data_length;
    if (flags & frame_flag::kDataLengthIndicator) data_length = fr.ReadSynchsafe32();
    if (flags & frame_flag::kEncryption) {
      if (!data_length) return id3v2::Error(Fault::kEncryptedWithoutLength);
    }
    auto keep_as_stored = [&] {
      Frame f(std::move(id), std::vector<uint8_t>(data.begin(), data.end()));
      f.set_raw_flags(flags & (frame_flag::kGrouping | frame_flag::kCompression | frame_flag::kEncryption |
                               frame_flag::kDataLengthIndicator));
      frames.push_back(std::move(f));
      return io::Ok();
    };
    // Encrypted, or too short for its own flags.
    if (!fr.ok() || (flags & frame_flag::kEncryption)) return keep_as_stored();
    auto payload = fr.Rest();
    if (flags & frame_flag::kCompression) {
      bool too_large = false;
      auto inflated = InflateFrame(payload, data_length.value_or(kMaxFrameBody), too_large);
      if (too_large) return keep_as_stored();
      if (!inflated) return std::move(inflated).error();
      frames.emplace_back(std::move(id), std::move(*inflated));
    } else if (!resynced.empty()) {
      frames.emplace_back(std::move(id), std::vector<uint8_t>(payload.begin(), payload.end()));
    } else {
      frames.emplace_back(std::move(id), payload);
    }
    return io::Ok();
  }

  // Inflates within the declared size. `too_large` is set, with no frame
  // given, when the stream goes on past kMaxInflatedFrame bytes while its
  // declared size (and the ratio bound) would allow more: such a frame is
  // kept as stored rather than decoded.
  static io::Result<std::vector<uint8_t>> InflateFrame(std::span<const uint8_t> payload, uint64_t declared,
                                                       bool& too_large) {
    const uint64_t bound = std::min<uint64_t>(std::min<uint64_t>(declared, kMaxFrameBody),
                                              uint64_t{payload.size()} * kMaxInflateRatio + 64);
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(bound, kMaxInflatedFrame));
    bool beyond = false;
    auto inflated = Inflate(payload, limit, &beyond);
    too_large = !inflated && beyond && bound > kMaxInflatedFrame;
    return inflated;
  }

  // The 2.3 frames that 2.4 replaced: TYER (completed from TDAT and TIME)
  // becomes TDRC, TORY becomes TDOR, IPLS becomes TIPL.
  static void ConvertV23(std::vector<Frame>& frames) {
    auto text_of = [](const Frame& f) -> std::optional<std::string> {
      auto b = f.body();
      if (b.empty()) return std::nullopt;
      auto t = DecodeText(b[0], b.subspan(1));
      if (!t) return std::nullopt;
      return std::string(StripTerminator(*t));
    };
    auto four_digits = [](const std::optional<std::string>& t) {
      return t && t->size() == 4 && std::all_of(t->begin(), t->end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    auto find = [&](std::string_view id) {
      return std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.id() == id; });
    };
    auto year = find("TYER");
    if (year != frames.end()) {
      auto year_text = text_of(*year);
      auto date = find("TDAT");
      std::optional<std::string> date_text;
      if (date != frames.end()) date_text = text_of(*date);
      if (four_digits(year_text) && four_digits(date_text)) {
        std::string stamp = *year_text + "-" + date_text->substr(2, 2) + "-" + date_text->substr(0, 2);
        bool time_used = false;
        auto time = find("TIME");
        if (time != frames.end()) {
          auto time_text = text_of(*time);
          if (four_digits(time_text)) {
            stamp += "T" + time_text->substr(0, 2) + ":" + time_text->substr(2, 2);
            time_used = true;
          }
        }
        std::vector<uint8_t> body{encoding::kLatin1};
        body.insert(body.end(), stamp.begin(), stamp.end());
        *year = Frame("TDRC", std::move(body));
        // The frames used are gone; later ones of the same name stay.
        const Frame* used_date = &*date;
        const Frame* used_time = time_used ? &*time : nullptr;
        std::erase_if(frames, [&](const Frame& f) { return &f == used_date || &f == used_time; });
      }
    }
    for (Frame& f : frames) {
      if (f.id() == "TYER") f.set_id("TDRC");
      else if (f.id() == "TORY") f.set_id("TDOR");
      else if (f.id() == "IPLS") f.set_id("TIPL");
    }
  }

  const Header& h_;
  std::span<const uint8_t> body_;
  std::vector<uint8_t> resynced_;
  bool skip_pictures_ = false;
};

// Builds TagWithoutPictures' copy: the header, then the kept runs of the
// stored tag, read a run at a time.
class PictureLessCopy {
 public:
  PictureLessCopy(const TagPiece& read, uint64_t end) : read_(read), end_(end) {}

  // Whether a frame, padding or the end of the tag stands at `pos`, as
  // LooksLikeFrameStart sees it in the tag's body.
  io::Result<bool> FrameStartAt(uint64_t pos) {
    if (pos == end_) return true;
    if (pos > end_) return false;
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> b, read_(pos, std::min<uint64_t>(4, end_ - pos), false));
    if (b[0] == 0) return true;
    return b.size() == 4 && IsValidId(b);
  }

  // Keeps the stored bytes up to `pos` that are not yet kept.
  io::Status KeepUpTo(uint64_t pos) {
    if (pos > kept_) {
      TF_ASSIGN_OR_RETURN(std::span<const uint8_t> b, read_(kept_, pos - kept_, false));
      out_.insert(out_.end(), b.begin(), b.end());
    }
    kept_ = pos;
    return io::Ok();
  }
  // Leaves out the stored bytes up to `pos`.
  void DropUpTo(uint64_t pos) { kept_ = pos; }

  std::vector<uint8_t> Take() && { return std::move(out_); }

 private:
  const TagPiece& read_;
  uint64_t end_;
  uint64_t kept_ = 0;
  std::vector<uint8_t> out_;
};

// The Latin-1 string up to the first byte 0 (owner fields and the like).
std::span<const uint8_t> Latin1Field(std::span<const uint8_t> b) {
  return SplitTerminated(encoding::kLatin1, b).text;
}

// A described text in `enc` (TXXX, WXXX, COMM, USLT, APIC descriptions),
// decoded so that one description in two encodings compares equal.
std::string DescriptionKey(uint8_t enc, std::span<const uint8_t> b) {
  auto desc = SplitTerminated(enc, b).text;
  auto text = DecodeText(enc, desc);
  return text ? *text : std::string(desc.begin(), desc.end());
}

}  // namespace

std::vector<uint8_t> Resynchronise(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    // A trailing 0xFF has no byte after it to drop.
    if (data[i] == 0xFF && i + 1 < data.size() && data[i + 1] == 0x00) ++i;
  }
  return out;
}

io::Result<std::vector<uint8_t>> Inflate(std::span<const uint8_t> data, size_t limit, bool* beyond_limit) {
  if (beyond_limit != nullptr) *beyond_limit = false;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return id3v2::Error(Fault::kDecompression, "cannot start inflating");
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  std::vector<uint8_t> out;
  // Grow as the stream proves itself instead of trusting a declared size.
  out.resize(std::min(limit, std::max<size_t>(data.size() * 4, 256)));
  size_t produced = 0;
  std::string failure;
  auto message = [&](int ret) -> std::string {
    if (zs.msg != nullptr) return zs.msg;
    if (ret == Z_BUF_ERROR || ret == Z_OK) return "unexpected end of compressed data";
    return zError(ret);
  };
  for (;;) {
    if (produced < out.size()) {
      zs.next_out = out.data() + produced;
      zs.avail_out = static_cast<uInt>(out.size() - produced);
      int ret = inflate(&zs, Z_NO_FLUSH);
      produced = out.size() - zs.avail_out;
      if (ret == Z_STREAM_END) break;
      if (ret != Z_OK && ret != Z_BUF_ERROR) {
        failure = message(ret);
        break;
      }
      if (zs.avail_out != 0) {
        // Room was left, so the input ran out before the stream ended.
        failure = message(ret);
        break;
      }
    }
    if (out.size() < limit) {
      out.resize(std::min(limit, std::max<size_t>(out.size() * 2, 256)));
      continue;
    }
    int ret;
    // Full at the limit: only a stream that ends right here is allowed.
    uint8_t probe = 0;
    zs.next_out = &probe;
    zs.avail_out = 1;
    ret = inflate(&zs, Z_NO_FLUSH);
    if (ret == Z_STREAM_END && zs.avail_out == 1) break;
    if (zs.avail_out == 0 && beyond_limit != nullptr) *beyond_limit = true;
    failure = zs.avail_out == 0 ? "data inflates beyond its declared size" : message(ret);
    break;
  }
  inflateEnd(&zs);
  if (!failure.empty()) return id3v2::Error(Fault::kDecompression, failure);
  out.resize(produced);
  return out;
}

io::Result<Header> ParseHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return Error::FakeTag();
  Header h;
  h.major = bytes[3];
  h.minor = bytes[4];
  h.flags = bytes[5];
  h.size = io::LoadSynchsafe32(bytes.data() + 6);
  if (h.major < 2 || h.major > 4) return id3v2::Error(Fault::kBadVersion, {}, h.major, h.minor);
  if (h.major == 2 && (h.flags & kTagExtendedHeader)) return id3v2::Error(Fault::kCompressedV22);
  return h;
}

io::Result<std::vector<Frame>> ParseFrames(std::span<const uint8_t> tag, Pictures pictures) {
  TF_ASSIGN_OR_RETURN(Header h, ParseHeader(tag));
  if (tag.size() - kHeaderSize < h.size) return Error::SizeMismatch();
  TagParser parser(h, tag.subspan(kHeaderSize, h.size), pictures);
  return parser.Run();
}

io::Result<std::optional<std::vector<uint8_t>>> TagWithoutPictures(uint64_t tag_size, const TagPiece& read) {
  using Out = std::optional<std::vector<uint8_t>>;
  if (tag_size < kHeaderSize) return Out();
  std::array<uint8_t, kHeaderSize> head{};
  {
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> b, read(0, kHeaderSize, true));
    std::copy(b.begin(), b.end(), head.begin());
  }
  TF_ASSIGN_OR_RETURN(const Header h, ParseHeader(head));
  // Unsynchronisation of a whole 2.2 or 2.3 tag is undone before its frames
  // can be told apart.
  if (h.major < 4 && (h.flags & kTagUnsynchronisation)) return Out();
  if (tag_size - kHeaderSize < h.size) return Out();
  const uint64_t end = kHeaderSize + uint64_t{h.size};
  PictureLessCopy copy(read, end);
  uint64_t pos = kHeaderSize;
  if (h.major >= 3 && (h.flags & kTagExtendedHeader)) {
    // Kept as it is; one the parser refuses is left to it, on the whole tag.
    if (h.size < 4) return Out();
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> b, read(pos, 4, true));
    const uint64_t size = h.major == 3 ? io::LoadU32Be(b.data()) : io::LoadSynchsafe32(b.data());
    const uint64_t whole = h.major == 3 ? size + 4 : size;
    if (size < 6 || whole >= h.size) return Out();
    pos += whole;
  }
  const size_t header_size = h.major == 2 ? 6 : kHeaderSize;
  // The walk stops where TagParser's does; what lies behind is not read.
  while (end - pos >= header_size) {
    std::array<uint8_t, kHeaderSize> fh{};
    {
      TF_ASSIGN_OR_RETURN(std::span<const uint8_t> b, read(pos, header_size, true));
      std::copy(b.begin(), b.end(), fh.begin());
    }
    const std::span<const uint8_t> id(fh.data(), h.major == 2 ? 3 : 4);
    if (id[0] == 0 || !IsValidId(id)) break;
    const uint64_t body_at = pos + header_size;
    uint64_t size = 0;
    if (h.major == 2) {
      size = io::LoadU24Be(fh.data() + 3);
    } else {
      io::Status failed = io::Ok();
      auto ends_at_frame = [&](uint32_t n) {
        if (!failed) return false;
        io::Result<bool> at = copy.FrameStartAt(body_at + n);
        if (!at) {
          failed = std::move(at).error();
          return false;
        }
        return *at;
      };
      size = ChooseFrameSize(h.major, fh.data() + 4, ends_at_frame);
      TF_TRY(failed);
    }
    if (size > end - body_at) break;
    const bool picture = h.major == 2 ? std::memcmp(id.data(), "PIC", 3) == 0 : std::memcmp(id.data(), "APIC", 4) == 0;
    // A kept frame whose size field is ambiguous reads the same in the copy:
    // where its size was found there stands, in the copy, what followed it
    // (a frame, or the padding after the last kept byte).
    if (picture) {
      TF_TRY(copy.KeepUpTo(pos));
      copy.DropUpTo(body_at + size);
    }
    pos = body_at + size;
  }
  TF_TRY(copy.KeepUpTo(pos));
  std::vector<uint8_t> out = std::move(copy).Take();
  // A byte of padding: an extended header must leave some of the body
  // behind it, as it did in the stored tag.
  out.push_back(0);
  // The stored header with the size of what is kept.
  io::StoreSynchsafe32(out.data() + 6, static_cast<uint32_t>(out.size() - kHeaderSize));
  return Out(std::move(out));
}

std::string FrameIdentity(std::string_view id, std::span<const uint8_t> body, uint8_t raw_flags) {
  std::string key(id);
  key += '\0';
  auto append = [&](std::span<const uint8_t> b) { key.append(b.begin(), b.end()); };
  auto append_text = [&](const std::string& t) { key += t; };
  if (raw_flags != 0) {
    // Undecodable: only an identical frame is the same frame.
    key += "raw";
    append(body);
    return key;
  }
  if (id[0] == 'T' && id != "TXXX") return key;
  if (body.empty()) return key;
  uint8_t enc = body[0];
  if (id == "TXXX" || id == "WXXX") {
    append_text(DescriptionKey(enc, body.subspan(1)));
  } else if (id == "COMM" || id == "USLT" || id == "SYLT") {
    size_t skip = id == "SYLT" ? 6 : 4;  // SYLT: language, time-stamp format, content type
    if (body.size() < skip) { append(body); return key; }
    append(body.subspan(1, 3));
    key += '\0';
    append_text(DescriptionKey(enc, body.subspan(skip)));
  } else if (id == "APIC") {
    auto mime = SplitTerminated(encoding::kLatin1, body.subspan(1));
    if (mime.rest.empty()) { append(body); return key; }
    key += static_cast<char>(mime.rest[0]);
  } else if (id == "UFID" || id == "PRIV" || id == "POPM" || id == "AENC" || id == "GRID" || id == "RVA2" ||
             id == "EQU2") {
    append(Latin1Field(body));
  } else if (id == "USER") {
    append(body.first(std::min<size_t>(body.size(), 4)));
  } else if (id == "PCNT" || id == "MCDI" || id == "ETCO" || id == "MLLT" || id == "SYTC" || id == "RVRB" ||
             id == "RBUF" || id == "POSS" || id == "OWNE" || id == "SEEK" || id == "ASPI" || id == "RVAD" ||
             id == "EQUA") {
    // At most one of each in a tag.
  } else {
    // Frames that may repeat with any content (URL frames, GEOB, LINK, ENCR,
    // SIGN, unknown ones): only identical frames are equivalent.
    append(body);
  }
  return key;
}

std::vector<Frame> MergeFrames(std::vector<std::vector<Frame>> tags) {
  // A frame replaces the first equivalent frame of the earlier tags in place
  // and drops the others; equivalents within one tag all stay. Slots are
  // indexed by identity so that a tag of many frames merges in n log n, not
  // n squared.
  struct Slot {
    std::optional<Frame> frame;  // empty once dropped
  };
  struct Equivalents {
    size_t tag = 0;
    std::vector<size_t> earlier;  // slots from tags before `tag`, sorted
    std::vector<size_t> current;  // slots holding frames of `tag`
  };
  std::vector<Slot> slots;
  std::unordered_map<std::string, Equivalents> by_identity;
  for (size_t t = 0; t < tags.size(); ++t) {
    for (Frame& f : tags[t]) {
      Equivalents& e = by_identity[FrameIdentity(f.id(), f.body(), f.raw_flags())];
      if (e.tag != t) {
        e.earlier.insert(e.earlier.end(), e.current.begin(), e.current.end());
        std::sort(e.earlier.begin(), e.earlier.end());
        e.current.clear();
        e.tag = t;
      }
      if (e.earlier.empty()) {
        e.current.push_back(slots.size());
        slots.push_back({std::move(f)});
        continue;
      }
      const size_t first = e.earlier.front();
      slots[first].frame = std::move(f);
      for (size_t k = 1; k < e.earlier.size(); ++k) slots[e.earlier[k]].frame.reset();
      e.earlier.clear();
      e.current.push_back(first);
    }
  }
  std::vector<Frame> merged;
  merged.reserve(slots.size());
  for (Slot& slot : slots)
    if (slot.frame) merged.push_back(std::move(*slot.frame));
  return merged;
}

}  // namespace tagforge::tags::id3v2
