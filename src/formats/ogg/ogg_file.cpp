// SPDX-License-Identifier: MIT
#include "formats/ogg/ogg_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "formats/container.h"
#include "formats/ogg/ogg_page.h"
#include "formats/ogg/ogg_properties.h"
#include "io/buffer_pool.h"
#include "io/byte_reader.h"
#include "io/endian.h"
#include "tags/vorbis/vorbis_comments.h"

namespace tagforge::formats::ogg {
namespace {

using formats::FileType;

constexpr std::string_view kVorbisComment = "\x03vorbis";
constexpr std::string_view kOpusComment = "OpusTags";
// The most padding a save keeps after the comments.
constexpr size_t kMaxKeptPadding = size_t{1} << 20;
constexpr size_t kPreferredPadding = 1024;
// Streams multiplexed with ours send their headers before any data, so
// only a few of their pages can stand among our header pages; past this
// many the rest of the file would be walked for headers that are not there.
constexpr size_t kMaxOtherPages = 1024;

io::Error Fault(FileType type, std::string_view text) { return DecodingError(type, text); }

std::string_view CommentSignature(FileType type) {
  switch (type) {
    case FileType::kVorbis: return kVorbisComment;
    case FileType::kOpus: return kOpusComment;
    default: return {};  // Speex comment headers are the bare list
  }
}

bool StartsWith(std::span<const uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin(),
                                                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// The identification headers, checked as far as a decoder would need them
// to set itself up; the values themselves are not kept.
io::Status CheckVorbisIdentification(std::span<const uint8_t> p) {
  io::ByteReader r(p);
  if (!StartsWith(p, "\x01vorbis") || !r.Has(30)) return Fault(FileType::kVorbis, "Invalid identification header");
  r.Skip(7);
  const uint32_t version = r.ReadU32Le();
  const uint8_t channels = r.ReadU8();
  const uint32_t rate = r.ReadU32Le();
  r.Skip(12);  // bit rates
  const uint8_t sizes = r.ReadU8();
  const uint8_t framing = r.ReadU8();
  const uint8_t small = sizes & 0x0F;
  const uint8_t large = sizes >> 4;
  if (version != 0) return Fault(FileType::kVorbis, "Unsupported stream version");
  if (channels == 0 || rate == 0) return Fault(FileType::kVorbis, "Invalid channel count or sample rate");
  if (small < 6 || large > 13 || small > large || (framing & 1) == 0)
    return Fault(FileType::kVorbis, "Invalid identification header");
  return io::Ok();
}

io::Status CheckOpusIdentification(std::span<const uint8_t> p) {
  io::ByteReader r(p);
  if (!StartsWith(p, "OpusHead") || !r.Has(19)) return Fault(FileType::kOpus, "Invalid identification header");
  r.Skip(8);
  const uint8_t version = r.ReadU8();
  const uint8_t channels = r.ReadU8();
  r.Skip(2 + 4 + 2);  // pre-skip, input rate, gain
  const uint8_t family = r.ReadU8();
  // Versions 0 to 15 share one layout; a later major version may not.
  if (version > 15) return Fault(FileType::kOpus, "Unsupported stream version");
  if (channels == 0) return Fault(FileType::kOpus, "Invalid channel count");
  if (family == 0 && channels > 2) return Fault(FileType::kOpus, "Invalid channel count");
  // Other families carry a channel mapping table.
  if (family != 0 && !r.Has(2 + size_t{channels})) return Fault(FileType::kOpus, "Invalid channel mapping table");
  return io::Ok();
}

io::Status CheckSpeexIdentification(std::span<const uint8_t> p) {
  io::ByteReader r(p);
  if (!StartsWith(p, "Speex   ") || !r.Has(80)) return Fault(FileType::kSpeex, "Invalid identification header");
  r.Skip(8 + 20 + 4 + 4);  // signature, version text, version id, header size
  const uint32_t rate = r.ReadU32Le();
  const uint32_t mode = r.ReadU32Le();
  r.Skip(4);
  const uint32_t channels = r.ReadU32Le();
  if (rate == 0 || channels == 0 || channels > 2) return Fault(FileType::kSpeex, "Invalid channel count or sample rate");
  if (mode > 2) return Fault(FileType::kSpeex, "Invalid mode");
  return io::Ok();
}

io::Status CheckHeaders(FileType type, const std::vector<io::PooledBuffer>& packets) {
  switch (type) {
    case FileType::kVorbis: TF_TRY(CheckVorbisIdentification(packets[0].get())); break;
    case FileType::kOpus: TF_TRY(CheckOpusIdentification(packets[0].get())); break;
    default: TF_TRY(CheckSpeexIdentification(packets[0].get())); break;
  }
  if (!StartsWith(packets[1].get(), CommentSignature(type)))
    return DecodingError(FileType::kVorbis, "File missing magic signature");
  if (type == FileType::kVorbis && !StartsWith(packets[2].get(), "\x05vorbis"))
    return Fault(FileType::kVorbis, "Invalid setup header");
  return io::Ok();
}

// Reads forward through the header pages: in place where the stream holds
// its bytes in memory, else through a window, so that a comment header of
// many pages costs a few large reads instead of two small ones a page. The
// window may reach a little past the last header page, never further.
class PageReader {
 public:
  static constexpr size_t kWindow = size_t{64} << 10;

  PageReader(io::Stream& stream, uint64_t length) : stream_(stream), length_(length) {}

  /// Up to `size` bytes at `offset`, fewer at the end of the stream; valid
  /// until the next call.
  io::Result<std::span<const uint8_t>> At(uint64_t offset, size_t size) {
    if (offset > length_) return std::span<const uint8_t>();
    size = static_cast<size_t>(std::min<uint64_t>(size, length_ - offset));
    if (std::optional<std::span<const uint8_t>> view = stream_.View(offset, size)) return *view;
    if (offset < window_at_ || offset - window_at_ + size > filled_) {
      // One buffer for every refill: its pages are there after the first.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(size, kWindow), length_ - offset));
      if (window_.size() < want) window_.resize(want);
      TF_TRY(stream_.SeekTo(offset));
      TF_TRY(stream_.ReadExact(std::span<uint8_t>(window_.data(), want)));
      window_at_ = offset;
      filled_ = want;
    }
    return std::span<const uint8_t>(window_).subspan(static_cast<size_t>(offset - window_at_), size);
  }

  /// Copies the bytes at `offset` into `dest`.
  io::Status CopyTo(uint64_t offset, std::span<uint8_t> dest) {
    while (!dest.empty()) {
      TF_ASSIGN_OR_RETURN(std::span<const uint8_t> part, At(offset, std::min(dest.size(), kWindow)));
      if (part.empty()) return io::Error::Io(io::kFailedToFillWholeBuffer);
      std::copy(part.begin(), part.end(), dest.begin());
      dest = dest.subspan(part.size());
      offset += part.size();
    }
    return io::Ok();
  }

  io::Result<PageHeader> HeaderAt(uint64_t offset) {
    TF_ASSIGN_OR_RETURN(std::span<const uint8_t> head, At(offset, kPageHeaderSize + kMaxSegments));
    TF_ASSIGN_OR_RETURN(PageHeader header, ParsePageHeader(head));
    TF_TRY(CheckPageFits(header, offset, length_));
    return header;
  }

 private:
  io::Stream& stream_;
  uint64_t length_;
  std::vector<uint8_t> window_;
  uint64_t window_at_ = 0;
  size_t filled_ = 0;
};

// The pages of the stream's serial number that follow the header pages,
// renumbered by `shift`: sequence number and checksum of each. Pages of
// other streams stay as they are. The walk reads page headers only, and
// stops at the first page that cannot be read: from there on the bytes are
// kept unchanged. Nothing is kept per page: a pass walks the pages while
// the plan's bytes go by, so a file of millions of small pages costs no
// more memory than one of a few.
class PageRenumbering final : public KeptRewrite {
 public:
  PageRenumbering(uint64_t begin, uint64_t length, uint32_t serial, uint32_t shift)
      : begin_(begin), length_(length), serial_(serial), shift_(shift) {}

  uint64_t begin() const override { return begin_; }
  std::unique_ptr<Pass> Start() const override { return std::make_unique<Walk>(*this); }

 private:
  static constexpr size_t kLongestHead = kPageHeaderSize + kMaxSegments;

  class Walk final : public Pass {
   public:
    explicit Walk(const PageRenumbering& of) : of_(of), next_(of.begin_) {}

    io::Status Apply(uint64_t at, std::span<uint8_t> bytes, const ReadSource& read) override {
      const uint64_t end = at + bytes.size();
      if (pending_) Put(at, bytes);
      while (!stopped_ && next_ < end) {
        const size_t avail = static_cast<size_t>(std::min<uint64_t>(kLongestHead, of_.length_ - next_));
        if (avail < kPageHeaderSize) {
          stopped_ = true;
          break;
        }
        const uint8_t* head = nullptr;
        if (next_ >= at && avail <= end - next_) {
          head = bytes.data() + (next_ - at);
        } else {
          TF_TRY(Gather(at, bytes, avail, read));
          head = gathered_.data();
        }
        const size_t segments = head[26];
        if (std::memcmp(head, "OggS", 4) != 0 || head[4] != 0 || kPageHeaderSize + segments > avail) {
          stopped_ = true;
          break;
        }
        uint64_t size = kPageHeaderSize + segments;
        for (size_t i = 0; i < segments; ++i) size += head[kPageHeaderSize + i];
        if (size > of_.length_ - next_) {
          stopped_ = true;
          break;
        }
        if (io::LoadU32Le(head + 14) == of_.serial_) {
          const uint32_t sequence = io::LoadU32Le(head + kSequenceOffset);
          const uint32_t renumbered = sequence + of_.shift_;
          io::StoreU32Le(patch_.data(), renumbered);
          io::StoreU32Le(patch_.data() + 4,
                         checksums_.Of(io::LoadU32Le(head + kChecksumOffset), sequence, renumbered, size));
          patch_at_ = next_ + kSequenceOffset;
          pending_ = true;
          Put(at, bytes);
        }
        next_ += size;
      }
      return io::Ok();
    }

   private:
    // The patch's bytes that fall on `bytes` (from `at`); it stays pending
    // while some of it lies further on.
    void Put(uint64_t at, std::span<uint8_t> bytes) {
      const uint64_t end = at + bytes.size();
      for (size_t i = 0; i < patch_.size(); ++i) {
        const uint64_t o = patch_at_ + i;
        if (o >= at && o < end) bytes[static_cast<size_t>(o - at)] = patch_[i];
      }
      pending_ = patch_at_ + patch_.size() > end;
    }

    // The `avail` bytes from next_ on: from `bytes` where they lie there,
    // from the source ahead of them elsewhere.
    io::Status Gather(uint64_t at, std::span<const uint8_t> bytes, size_t avail, const ReadSource& read) {
      const uint64_t end = at + bytes.size();
      for (uint64_t o = next_; o < next_ + avail;) {
        const size_t into = static_cast<size_t>(o - next_);
        if (o >= at && o < end) {
          const size_t n = static_cast<size_t>(std::min<uint64_t>(end, next_ + avail) - o);
          std::memcpy(gathered_.data() + into, bytes.data() + (o - at), n);
          o += n;
        } else {
          const uint64_t until = o < at ? std::min<uint64_t>(at, next_ + avail) : next_ + avail;
          const size_t n = static_cast<size_t>(until - o);
          TF_TRY(read(o, std::span<uint8_t>(gathered_.data() + into, n)));
          o += n;
        }
      }
      return io::Ok();
    }

    const PageRenumbering& of_;
    uint64_t next_;  // where the next page starts
    bool stopped_ = false;
    std::array<uint8_t, 8> patch_{};  // the last page's sequence number and checksum
    uint64_t patch_at_ = 0;
    bool pending_ = false;
    RenumberedChecksums checksums_;
    std::array<uint8_t, kLongestHead> gathered_{};
  };

  uint64_t begin_;
  uint64_t length_;
  uint32_t serial_;
  uint32_t shift_;
};

}  // namespace

std::span<const uint8_t> Layout::comment_list() const {
  return std::span<const uint8_t>(packets[1].get()).subspan(CommentSignature(type).size());
}

io::Result<Layout> Locate(io::Stream& stream, FileType type) {
  Layout layout;
  layout.type = type;
  TF_ASSIGN_OR_RETURN(uint64_t offset, stream.Position());
  TF_ASSIGN_OR_RETURN(layout.length, stream.Length());
  const size_t wanted = type == FileType::kVorbis ? 3 : 2;

  // First the page headers alone, to learn how long each header packet is;
  // then the bodies, each byte read once straight into its packet. A comment
  // header with a cover spans many pages, and growing it page by page would
  // copy it again and again.
  std::vector<PageHeader> ours;
  std::vector<uint64_t> sizes;
  uint64_t current = 0;
  size_t carried_from = 0;
  size_t others = 0;
  PageReader reader(stream, layout.length);
  while (sizes.size() < wanted && offset < layout.length) {
    TF_ASSIGN_OR_RETURN(PageHeader header, reader.HeaderAt(offset));
    const Region region{offset, header.size()};
    offset = region.end();
    if (layout.pages.empty()) layout.serial = header.serial;
    if (header.serial != layout.serial) {
      if (++others > kMaxOtherPages) break;
      layout.pages.push_back({region, false});
      continue;
    }
    layout.pages.push_back({region, true});
    layout.last_sequence = header.sequence;
    const std::vector<uint8_t>& lacing = header.lacing;
    for (size_t i = 0; i < lacing.size() && sizes.size() < wanted; ++i) {
      current += lacing[i];
      if (lacing[i] == 255) continue;
      sizes.push_back(current);
      current = 0;
      if (sizes.size() == wanted) {
        carried_from = i + 1;
        layout.carried_lacing.assign(lacing.begin() + static_cast<std::ptrdiff_t>(i + 1), lacing.end());
        layout.carried_granule = header.granule;
        layout.ends_stream = (header.flags & kEndOfStream) != 0;
      }
    }
    ours.push_back(std::move(header));
  }
  if (sizes.size() < 2) return io::Error::FileDecoding({}, "OGG: Expected metadata packet");
  if (sizes.size() < wanted) return Fault(type, "OGG: Expected setup header");

  // Every size counts bytes that ReadPageHeader found in the stream.
  layout.packets.reserve(wanted);
  for (size_t k = 0; k < wanted; ++k) layout.packets.emplace_back(io::TakeBuffer(static_cast<size_t>(sizes[k])));
  uint64_t carried = 0;
  for (size_t i = carried_from; i < ours.back().lacing.size(); ++i) carried += ours.back().lacing[i];
  layout.carried_body.resize(static_cast<size_t>(carried));

  size_t packet = 0;
  size_t fill = 0;
  size_t page_index = 0;
  for (const HeaderPage& where : layout.pages) {
    if (!where.ours) continue;
    const PageHeader& h = ours[page_index++];
    uint64_t at = where.region.offset + h.header_size();
    uint32_t crc = HeaderChecksum(h);
    // Runs of segments that belong to one packet are copied in one go.
    size_t run = 0;
    auto read_run = [&](std::vector<uint8_t>& into) -> io::Status {
      std::span<uint8_t> dest(into.data() + fill, run);
      TF_TRY(reader.CopyTo(at, dest));
      crc = Crc32(dest, crc);
      at += run;
      fill += run;
      run = 0;
      return io::Ok();
    };
    for (size_t i = 0; i < h.lacing.size(); ++i) {
      run += h.lacing[i];
      if (packet == wanted) continue;  // the carried rest of the last page
      if (h.lacing[i] == 255 && i + 1 < h.lacing.size()) continue;
      TF_TRY(read_run(layout.packets[packet].get()));
      if (h.lacing[i] < 255) {
        ++packet;
        fill = 0;
      }
    }
    if (packet == wanted && run > 0) TF_TRY(read_run(layout.carried_body));
    if (crc != h.checksum) return Fault(type, "OGG: Page checksum mismatch");
  }
  TF_TRY(CheckHeaders(type, layout.packets));
  // Whether the bytes were read or viewed in place, the stream ends up after
  // the header pages.
  TF_TRY(stream.SeekTo(layout.end()));
  return layout;
}

io::Result<formats::TaggedFile> Read(io::Stream& /*stream*/, const Layout& layout, const ReadOptions& options) {
  TF_ASSIGN_OR_RETURN(tags::vorbis::CommentList list, tags::vorbis::ParseCommentList(layout.comment_list()));
  formats::TaggedFile file = EmptyTaggedFile(layout.type);
  file.tags.push_back(tags::vorbis::ToGeneric(list, nullptr, tags::vorbis::kMinKeptRun, options.picture_reads()));
  return file;
}

io::Status Write(const tags::GenericTag& tag, io::Stream& /*stream*/, const Layout& layout, Edits& edits) {
  const std::span<const uint8_t> old_list = layout.comment_list();
  TF_ASSIGN_OR_RETURN(tags::vorbis::CommentList list, tags::vorbis::ParseCommentList(old_list));
  const std::string_view signature = CommentSignature(layout.type);
  // Data after the comments whose first bit is set is meant to be kept by
  // editors; anything else there is padding and goes.
  std::span<const uint8_t> extra;
  if (layout.type == FileType::kOpus && list.consumed < old_list.size()) {
    extra = old_list.subspan(list.consumed);
    if ((extra[0] & 1) == 0) extra = {};
  }
  const size_t framing_bit = layout.type == FileType::kVorbis ? 1 : 0;
  // Zeros after the comments keep the packet at its old size when the new
  // one is smaller, so that the header pages keep their sizes and the audio
  // pages stay where they are: Opus decoders skip such padding by the
  // standard; Vorbis and Speex decoders stop reading after the comments.
  // Padding over kMaxKeptPadding is not kept.
  // A packet that grows moves the audio pages anyway; it gets the preferred
  // padding then, so that the next edits fit in its room.
  const size_t old_size = layout.packets[1].get().size();
  auto packet_size = [&](uint64_t list_size) -> uint64_t {
    const uint64_t bare = signature.size() + list_size + framing_bit + extra.size();
    if (bare < old_size && old_size - bare <= kMaxKeptPadding) return old_size;
    if (bare > old_size) return bare + kPreferredPadding;
    return bare;
  };
  const bool carries = !layout.carried_lacing.empty();
  const uint64_t carried_page =
      carries ? kPageHeaderSize + layout.carried_lacing.size() + layout.carried_body.size() : 0;
  // Every header page, and the page that carries the start of the audio,
  // are built in the comment packet's own buffer: a packet of a large
  // picture is written once.
  uint64_t other_pages = carried_page;
  for (size_t i = 0; i < layout.packets.size(); ++i)
    if (i != 1) other_pages += PagedSize(layout.packets[i].get().size());
  tags::vorbis::Framing framing;
  framing.prefix = signature;
  framing.room_after = [&](uint64_t list_size) {
    const uint64_t packet = packet_size(list_size);
    return PagedSize(packet) - signature.size() - list_size + other_pages;
  };
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> comment,
                      tags::vorbis::RenderCommentList(tag, tags::vorbis::VendorToKeep(list), true, UINT64_MAX,
                                                      tags::vorbis::EncoderOfVendor(list), framing));
  const uint64_t list_size = comment.size() - signature.size();
  if (framing_bit) comment.push_back(0x01);
  comment.insert(comment.end(), extra.begin(), extra.end());
  comment.resize(static_cast<size_t>(packet_size(list_size)), 0);

  std::vector<std::span<const uint8_t>> packets;
  for (size_t i = 0; i < layout.packets.size(); ++i)
    packets.push_back(i == 1 ? std::span<const uint8_t>() : std::span<const uint8_t>(layout.packets[i].get()));
  PagedPackets paged = RenderPacketsInPlace(packets, 1, std::move(comment), layout.serial, 0,
                                            layout.ends_stream && !carries ? kEndOfStream : 0);
  size_t page_count = paged.ends.size();
  if (carries) {
    // The start of the audio that shared the last header page goes on a
    // page of its own, so that the header packets end their pages as
    // decoders expect; its granule is the old page's when a packet ends in it.
    PageHeader h;
    h.flags = layout.ends_stream ? kEndOfStream : 0;
    const bool ends_packet = std::any_of(layout.carried_lacing.begin(), layout.carried_lacing.end(),
                                         [](uint8_t v) { return v < 255; });
    h.granule = ends_packet ? layout.carried_granule : kNoPacketEnds;
    h.serial = layout.serial;
    h.sequence = static_cast<uint32_t>(page_count);
    h.lacing = layout.carried_lacing;
    const std::vector<uint8_t> page = RenderPage(h, layout.carried_body);
    paged.bytes.insert(paged.bytes.end(), page.begin(), page.end());
    paged.ends.push_back(paged.bytes.size());
    ++page_count;
  }

  // New header pages take the places of the old ones, in order; pages of
  // other streams among them stay where they were. Extra pages follow the
  // last old one, which takes the buffer itself.
  const size_t ours = static_cast<size_t>(
      std::count_if(layout.pages.begin(), layout.pages.end(), [](const HeaderPage& p) { return p.ours; }));
  auto page_start = [&](size_t i) -> size_t { return i == 0 ? 0 : paged.ends[i - 1]; };
  const bool alone = std::all_of(layout.pages.begin(), layout.pages.end(), [](const HeaderPage& p) { return p.ours; });
  if (alone) {
    // Nothing of another stream among them: one edit takes the buffer whole.
    const Region all{layout.pages.front().region.offset, layout.end() - layout.pages.front().region.offset};
    edits.Replace(all, std::move(paged.bytes));
  }
  size_t slot = 0;
  for (const HeaderPage& page : layout.pages) {
    if (!page.ours || alone) continue;
    if (slot + 1 == ours) {
      const size_t from = page_start(std::min(slot, page_count));
      paged.bytes.erase(paged.bytes.begin(), paged.bytes.begin() + static_cast<std::ptrdiff_t>(from));
      edits.Replace(page.region, std::move(paged.bytes));
    } else {
      std::vector<uint8_t> bytes;
      if (slot < page_count) {
        const auto first = paged.bytes.begin() + static_cast<std::ptrdiff_t>(page_start(slot));
        bytes.assign(first, paged.bytes.begin() + static_cast<std::ptrdiff_t>(paged.ends[slot]));
      }
      edits.Replace(page.region, std::move(bytes));
    }
    ++slot;
  }

  const uint32_t new_last = static_cast<uint32_t>(page_count - 1);
  const uint32_t shift = new_last - layout.last_sequence;
  if (shift != 0 && layout.length > layout.end())
    edits.Rewrite(std::make_shared<const PageRenumbering>(layout.end(), layout.length, layout.serial, shift));
  return io::Ok();
}

namespace {

// The first page's first packet names the codec; an Ogg stream of another
// codec is of no type we know.
template <FileType kType>
Claim Probe(std::span<const uint8_t> bytes, ProbeAt at) {
  if (at != ProbeAt::kStart || bytes.size() < kProbeSize || !StartsWith(bytes, "OggS")) return Claim::kNone;
  const bool ours = kType == FileType::kVorbis ? HasAt(bytes, 29, "vorbis")
                    : kType == FileType::kOpus ? HasAt(bytes, 28, "OpusHead")
                                               : HasAt(bytes, 28, "Speex   ");
  return ours ? Claim::kStrong : Claim::kNoType;
}

constexpr FormatPlace kComments{tags::TagFormat::kVorbisComments, WriteWith<Layout, Write>};

template <FileType kType>
constexpr Container RowOf() {
  return MakeContainer(kType, Probe<kType>, {kComments}, tags::TagFormat::kVorbisComments,
                       ReadWith<Layout, LocateAs<kType>, Read>, nullptr, PropertiesAs<kType>);
}

}  // namespace

constexpr Container kOpusContainer = RowOf<FileType::kOpus>();
constexpr Container kVorbisContainer = RowOf<FileType::kVorbis>();
constexpr Container kSpeexContainer = RowOf<FileType::kSpeex>();
static_assert(IsSound(kOpusContainer, 1) && IsSound(kVorbisContainer, 1) && IsSound(kSpeexContainer, 1));

}  // namespace tagforge::formats::ogg
