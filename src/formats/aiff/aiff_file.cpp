// SPDX-License-Identifier: MIT
#include "formats/aiff/aiff_file.h"

#include <string>

#include "formats/container.h"
#include "formats/aiff/aiff_properties.h"
#include "formats/riff/riff_id3.h"
#include "tags/aiff_text/aiff_text.h"

namespace tagforge::formats::aiff {
namespace {

constexpr uint32_t kMinCommSize = 18;

io::Error Fault(std::string_view text) { return DecodingError(FileType::kAiff, text); }

}  // namespace

io::Result<Layout> Locate(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(riff::HeadRead read, riff::ReadHead(stream, riff::ByteOrder::kBig));
  const riff::Head& head = read.head;
  const std::string_view form(head.form.data(), head.form.size());
  const std::string_view type(head.type.data(), head.type.size());
  if (!read.complete || form != "FORM" || (type != "AIFF" && type != "AIFC")) return io::Error::UnrecognisedFormat();

  Layout layout;
  layout.head = head;
  bool first = true;
  bool comm = false;
  bool ssnd = false;
  TF_ASSIGN_OR_RETURN(layout.walk, riff::WalkChunks(stream, head, [&](const riff::Chunk& chunk) -> io::Status {
    if (first) layout.first = chunk;
    first = false;
    if (chunk.Is("COMM")) {
      if (chunk.size < kMinCommSize) return Fault("COMM chunk is too short");
      if (!comm) layout.comm = chunk;
      comm = true;
    } else if (chunk.Is("SSND")) {
      if (!ssnd) layout.ssnd = chunk;
      ssnd = true;
      layout.sound_end = chunk.end();
    } else if (tags::aiff_text::IsTextChunk(chunk.name())) {
      layout.text.push_back(chunk);
    } else if (riff::IsId3Chunk(chunk)) {
      layout.id3.push_back(chunk);
    }
    return io::Ok();
  }));
  if (!comm) return Fault("File does not contain a \"COMM\" chunk");
  if (!ssnd) return Fault("File does not contain a \"SSND\" chunk");
  return layout;
}

io::Result<formats::TaggedFile> Read(io::Stream& stream, const Layout& layout, const ReadOptions& options) {
  std::vector<tags::GenericTag> found;
  if (!layout.text.empty()) {
    tags::GenericTag text(tags::TagFormat::kAiffText);
    for (const riff::Chunk& chunk : layout.text) {
      TF_ASSIGN_OR_RETURN(std::vector<uint8_t> body, riff::ReadBody(stream, chunk));
      TF_TRY(tags::aiff_text::ParseChunk(chunk.name(), body, text));
    }
    found.push_back(std::move(text));
  }
  TF_ASSIGN_OR_RETURN(std::optional<tags::GenericTag> id3v2, riff::ReadId3v2Chunks(stream, layout.id3, options.picture_reads()));
  if (id3v2) found.push_back(std::move(*id3v2));
  return MakeTaggedFile(formats::FileType::kAiff, std::move(found));
}

io::Status WriteText(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits) {
  std::vector<std::string> kept;
  std::vector<Region> removed;
  for (const riff::Chunk& chunk : layout.text) {
    if (chunk.Is("COMT")) {
      TF_ASSIGN_OR_RETURN(std::vector<uint8_t> body, riff::ReadBody(stream, chunk));
      TF_ASSIGN_OR_RETURN(std::vector<std::string> comments, tags::aiff_text::ParseComments(body));
      kept.insert(kept.end(), comments.begin(), comments.end());
    } else {
      removed.push_back(riff::WholeWithinStream(chunk, layout.walk));
    }
  }
  std::vector<uint8_t> inserted = tags::aiff_text::RenderChunks(tag, std::move(kept));
  // Gathering text that stood behind the sound data in front of it would
  // move every sample; the text goes behind it then.
  uint64_t at = removed.empty() ? layout.first.end() : removed.front().offset;
  for (const Region& r : removed) {
    if (r.offset >= layout.sound_end) {
      at = r.offset;
      break;
    }
  }
  // Text in front of the sound data never moves it either: a group that
  // shrinks is followed by a filler chunk of the difference, one that grows
  // goes behind the sound data and a filler holds the room it had.
  uint64_t room = 0;
  for (const Region& r : removed)
    if (r.offset < layout.sound_end) room += r.size;
  if (at < layout.sound_end && room > 0 && room != inserted.size()) {
    if (inserted.size() + riff::kChunkHeaderSize <= room) {
      std::vector<uint8_t> rest = riff::RenderFiller("FLLR", room - inserted.size(), layout.head.order);
      inserted.insert(inserted.end(), rest.begin(), rest.end());
    } else {
      edits.Insert(at, riff::RenderFiller("FLLR", room, layout.head.order));
      at = layout.sound_end;
    }
  }
  edits.Insert(at, std::move(inserted));
  for (const Region& r : removed) edits.Remove(r);
  return io::Ok();
}

io::Status WriteId3v2(const tags::GenericTag& tag, io::Stream& stream, const Layout& layout, Edits& edits) {
  // A FORM size past the end of the stream is taken as the stream's end
  // once the text chunks change; unless they do, the size must be right.
  if (layout.walk.length < layout.head.declared_end()) {
    TF_TRY(edits.Reduce(stream));
    if (edits.empty()) return io::Error::SizeMismatch();
  }
  return riff::AddId3v2(tag, layout.head, layout.walk, layout.id3, edits);
}

io::Status Finish(io::Stream& stream, const Layout& layout, Edits& edits) {
  // The text chunks can be saved without a FORM size past the end of the
  // stream being right: it counts as the stream length.
  return riff::Finish(stream, layout.head, layout.walk, edits, /*clamp_to_stream=*/true);
}

namespace {

// "FORM" of form type "AIFF" or "AIFC"; another form type is of no type we
// know.
Claim Probe(std::span<const uint8_t> bytes, ProbeAt at) {
  if (at != ProbeAt::kStart || bytes.size() < 12 || !StartsWith(bytes, "FORM")) return Claim::kNone;
  return HasAt(bytes, 8, "AIFF") || HasAt(bytes, 8, "AIFC") ? Claim::kStrong : Claim::kNoType;
}

}  // namespace

constexpr Container kAiffContainer =
    MakeContainer(FileType::kAiff, Probe,
                  {FormatPlace{tags::TagFormat::kAiffText, WriteWith<Layout, WriteText>},
                   FormatPlace{tags::TagFormat::kId3v2, WriteWith<Layout, WriteId3v2>}},
                  tags::TagFormat::kId3v2, ReadWith<Layout, Locate, Read>, FinishWith<Layout, Finish>,
                  PropertiesWith<Layout, Locate, Properties>);
static_assert(IsSound(kAiffContainer, 2));

}  // namespace tagforge::formats::aiff
