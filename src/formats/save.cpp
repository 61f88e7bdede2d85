// SPDX-License-Identifier: MIT
// The common save procedure: recognise the stream again, find the tag's
// format in its container's row, and let that format's writer plan the save.
#include "formats/container.h"
#include "formats/formats.h"
#include "formats/plan_view.h"

namespace tagforge::formats {

io::Result<Plan> PlanSave(const tags::GenericTag& tag, io::Stream& stream) {
  TF_TRY(stream.SeekTo(0));
  TF_ASSIGN_OR_RETURN(std::optional<formats::FileType> type, Recognise(stream));
  if (!type) return io::Error::UnrecognisedFormat();
  const FormatPlace* place = ContainerOf(*type).PlaceOf(tag.format());
  if (place == nullptr || place->write == nullptr) return io::Error::UnsupportedTag();
  return place->write(tag, stream);
}

io::Result<Plan> PlanSaves(std::span<const tags::GenericTag> tags, io::Stream& source) {
  TF_ASSIGN_OR_RETURN(uint64_t length, source.Length());
  Plan total = Plan::Identity(length);
  for (const tags::GenericTag& tag : tags) {
    // Each save sees what the saves before it made of the stream.
    PlanView view(source, total);
    TF_ASSIGN_OR_RETURN(Plan plan, PlanSave(tag, view));
    if (!plan.IsIdentity()) total = Compose(plan, total);
  }
  return total;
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
