// SPDX-License-Identifier: MIT
// The common save procedure: every tag's writer adds its edits over the
// layout the file was read with, the container finishes them, and one
// reduction makes them a plan.
#include "formats/container.h"
#include "formats/formats.h"

namespace tagforge::formats {

io::Result<TaggedFile> Load(io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(std::optional<FileType> type, Recognise(stream));
  return Read(stream, type);
}

io::Result<Plan> PlanSaves(const TaggedFile& file, std::span<const tags::GenericTag> tags, io::Stream& source) {
  if (tags.empty()) return PlanEdits(Edits(), source);
  const std::any* layout = &file.layout;
  // A tagged file made by hand, not read, is located in the stream first.
  std::any located;
  if (!layout->has_value()) {
    TF_TRY(source.SeekTo(0));
    TF_ASSIGN_OR_RETURN(TaggedFile read, Load(source));
    located = std::move(read.layout);
    layout = &located;
  }
  const Container& container = ContainerOf(file.type);
  Edits edits;
  for (const tags::GenericTag& tag : tags) {
    const FormatPlace* place = container.PlaceOf(tag.format());
    if (place == nullptr || place->write == nullptr) return io::Error::UnsupportedTag();
    TF_TRY(place->write(tag, source, *layout, edits));
  }
  if (container.finish != nullptr) TF_TRY(container.finish(source, *layout, edits));
  return PlanEdits(std::move(edits), source);
}

io::Result<Plan> PlanSaves(const TaggedFile& file, io::Stream& source) { return PlanSaves(file, file.tags, source); }

io::Result<Plan> PlanSave(const tags::GenericTag& tag, io::Stream& stream) {
  TF_TRY(stream.SeekTo(0));
  TF_ASSIGN_OR_RETURN(std::optional<FileType> type, Recognise(stream));
  if (!type) return io::Error::UnrecognisedFormat();
  // A format the type does not carry is refused before the file is read.
  const FormatPlace* place = ContainerOf(*type).PlaceOf(tag.format());
  if (place == nullptr || place->write == nullptr) return io::Error::UnsupportedTag();
  TF_ASSIGN_OR_RETURN(TaggedFile file, Read(stream, type));
  return PlanSaves(file, std::span(&tag, 1), stream);
}

io::Status ApplyInPlace(const Plan& plan, io::Stream& stream) {
  if (plan.IsIdentity()) return io::Ok();
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> content, ApplyToMemory(plan, stream));
  TF_TRY(stream.SeekTo(0));
  TF_TRY(stream.Write(content));
  if (content.size() < plan.source_length()) TF_TRY(stream.Truncate(content.size()));
  return io::Ok();
}

io::Status SaveTag(const tags::GenericTag& tag, io::Stream& stream) {
  TF_ASSIGN_OR_RETURN(Plan plan, PlanSave(tag, stream));
  return ApplyInPlace(plan, stream);
}

}  // namespace tagforge::formats
