// SPDX-License-Identifier: MIT
#include "formats/wav/wav_file.h"

#include "formats/container.h"
#include "formats/riff/riff_id3.h"
#include "formats/wav/wav_properties.h"
#include "io/byte_reader.h"
#include "tags/riff_info/riff_info.h"

namespace tagforge::formats::wav {
namespace {

// Maps the chunks of a WAVE stream once, so that reading, saving and measuring work from that map
// instead of searching again. Locate fills a Layout, and Read turns its INFO and ID3v2 chunks into
// tags. The two writers only queue edits against the old chunk positions; Finish has to come after
// them, since it settles the RIFF size over all that was queued. The container table at the end
// ties these steps to the file type.
constexpr uint32_t kMinFmtSize = 16;
constexpr uint32_t kListTypeSize = 4;

io::Error Fault(std::string_view text) { return DecodingError(FileType::kWav, text); }

}  // namespace

io::Result<Layout> Locate(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(riff::HeadRead read, riff::ReadHead(stream, riff::ByteOrder::kLittle));
  const riff::Head& head = read.head;
  auto is = [](const riff::ChunkId& id, std::string_view name) {
    return std::string_view(id.data(), id.size()) == name;
  };
  if (!read.complete || !is(head.form, "RIFF")) return Fault("WAV file doesn't contain a RIFF chunk");
  if (!is(head.type, "WAVE")) return Fault("Found RIFF file, format is not WAVE");

  Layout layout;
  // A WAV written to a pipe has 0xFFFFFFFF for its sizes; its data runs to
  // the end of the file.
  TF_ASSIGN_OR_RETURN(const uint64_t length, stream.Length());
  layout.head = riff::StreamedHead(head, length);
  bool fmt = false;
  TF_ASSIGN_OR_RETURN(layout.walk, riff::WalkChunks(stream, layout.head, [&](const riff::Chunk& chunk) -> io::Status {
    if (chunk.Is("fmt ")) {
      // The size is checked on each fmt chunk although only the first is kept: a second one of 12
      // bytes still fails the file.
      if (chunk.size < kMinFmtSize) return Fault("File does not contain a valid \"fmt \" chunk");
      if (!fmt) layout.fmt = chunk;
      fmt = true;
    } else if (chunk.Is("data") || chunk.Is("fact") || chunk.Is("ds64")) {
      // The first of each kind wins, so the data chunk measured for the properties is also the one
      // WriteInfo compares positions with.
      std::optional<riff::Chunk>& first = chunk.Is("data") ? layout.data : chunk.Is("fact") ? layout.fact : layout.ds64;
      if (!first) first = chunk;
    } else if (chunk.Is("LIST")) {
      if (chunk.size < kListTypeSize) return Fault("Found a LIST chunk too small for its type");
      // Once an INFO list is known, later lists are not read for their type, though the size check
      // above still covers them. A LIST of another type leaves the slot free for an INFO list
      // further on.
      if (layout.info) return io::Ok();
      uint8_t type[kListTypeSize];
      TF_TRY(stream.SeekTo(chunk.body()));
      TF_TRY(stream.ReadExact(type));
      if (std::string_view(reinterpret_cast<const char*>(type), kListTypeSize) == "INFO") layout.info = chunk;
    } else if (riff::IsId3Chunk(chunk)) {
      // All are kept, since reading merges them and saving has to replace or remove each one.
      layout.id3.push_back(chunk);
    }
    return io::Ok();
  }));
  if (!fmt) return Fault("File does not contain a valid \"fmt \" chunk");
  return layout;
}

io::Result<formats::TaggedFile> Read(io::Stream& stream, const Layout& layout, const ReadOptions& options) {
  std::vector<tags::GenericTag> found;
  if (layout.info) {
    TF_ASSIGN_OR_RETURN(std::vector<uint8_t> body, riff::ReadBody(stream, *layout.info));
    // Skips the four type bytes that Locate matched as INFO; its size check is what this subspan
    // relies on.
    TF_ASSIGN_OR_RETURN(tags::GenericTag info,
                        tags::riff_info::ParseList(std::span<const uint8_t>(body).subspan(kListTypeSize)));
    found.push_back(std::move(info));
  }
  TF_ASSIGN_OR_RETURN(std::optional<tags::GenericTag> id3v2, riff::ReadId3v2Chunks(stream, layout.id3, options.picture_reads()));
  if (id3v2) found.push_back(std::move(*id3v2));
  return MakeTaggedFile(formats::FileType::kWav, std::move(found));
}

io::Status WriteInfo(const tags::GenericTag& tag, io::Stream&, const Layout& layout, Edits& edits) {
  const riff::Walk& walk = layout.walk;
  if (walk.length < layout.head.declared_end()) return io::Error::SizeMismatch();
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> list, tags::riff_info::RenderList(tag));
  if (!layout.info) {
    if (!list.empty()) riff::Append(walk, std::move(list), edits);
    return io::Ok();
  }
  const Region old = riff::WholeWithinStream(*layout.info, walk);
  // A list in front of the audio data keeps the data where it is: one that
  // shrinks leaves a JUNK chunk behind it, one that no longer fits its room
  // goes to the end and JUNK holds its old place.
  const bool before_data = layout.data && layout.info->offset < layout.data->offset;
  // With no data chunk, or with the list behind it, a change of size moves no audio, so the list
  // is swapped directly, and an empty one simply drops the old chunk.
  if (!before_data || list.size() == old.size) {
    edits.Replace(old, std::move(list));
    return io::Ok();
  }
  // The filler needs room for its own 8-byte header. In an old place of 100 bytes, a list of 80
  // leaves a JUNK chunk of 20; a list of 96 would leave 4, too few for a header, so it moves to
  // the end instead.
  if (!list.empty() && list.size() + riff::kChunkHeaderSize <= old.size) {
    std::vector<uint8_t> filler = riff::RenderFiller("JUNK", old.size - list.size(), layout.head.order);
    list.insert(list.end(), filler.begin(), filler.end());
    edits.Replace(old, std::move(list));
    return io::Ok();
  }
  // An empty list in front of the data ends here too: its place becomes JUNK instead of vanishing,
  // which would shift the audio.
  edits.Replace(old, riff::RenderFiller("JUNK", old.size, layout.head.order));
  if (!list.empty()) riff::Append(walk, std::move(list), edits);
  return io::Ok();
}

io::Status WriteId3v2(const tags::GenericTag& tag, io::Stream&, const Layout& layout, Edits& edits) {
  if (layout.walk.length < layout.head.declared_end()) return io::Error::SizeMismatch();
  return riff::AddId3v2(tag, layout.head, layout.walk, layout.id3, edits);
}

io::Status Finish(io::Stream& stream, const Layout& layout, Edits& edits) {
  return riff::Finish(stream, layout.head, layout.walk, edits, /*clamp_to_stream=*/false);
}

namespace {

// "RIFF" of form type "WAVE"; another form type is of no type we know.
Claim Probe(std::span<const uint8_t> bytes, ProbeAt at) {
  if (at != ProbeAt::kStart || bytes.size() < 12 || !StartsWith(bytes, "RIFF")) return Claim::kNone;
  return HasAt(bytes, 8, "WAVE") ? Claim::kStrong : Claim::kNoType;
}

}  // namespace

// The places stand in the order Read pushes its tags, INFO before ID3v2, while the primary format
// is the second one.
constexpr Container kWavContainer =
    MakeContainer(FileType::kWav, Probe,
                  {FormatPlace{tags::TagFormat::kRiffInfo, WriteWith<Layout, WriteInfo>},
                   FormatPlace{tags::TagFormat::kId3v2, WriteWith<Layout, WriteId3v2>}},
                  tags::TagFormat::kId3v2, ReadWith<Layout, Locate, Read>, FinishWith<Layout, Finish>,
                  PropertiesWith<Layout, Locate, Properties>);
static_assert(IsSound(kWavContainer, 2));

}  // namespace tagforge::formats::wav
