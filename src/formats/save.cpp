// SPDX-License-Identifier: MIT
// The common save procedure: recognise the stream again, find the tag's
// format in its container's row, and let that format's writer save it.
#include "formats/container.h"
#include "formats/formats.h"

namespace tagforge::formats {
namespace {

// Until saves are committed by plan everywhere, a plan is carried out on the
// stream it was computed from: the new content replaces the old.
io::Status ApplyInPlace(const Plan& plan, io::Stream& stream) {
  if (plan.IsIdentity()) return io::Ok();
  TF_ASSIGN_OR_RETURN(std::vector<uint8_t> content, ApplyToMemory(plan, stream));
  TF_TRY(stream.SeekTo(0));
  TF_TRY(stream.Write(content));
  if (content.size() < plan.source_length()) TF_TRY(stream.Truncate(content.size()));
  return io::Ok();
}

}  // namespace

io::Status SaveTag(const tags::GenericTag& tag, io::Stream& stream) {
  TF_TRY(stream.SeekTo(0));
  TF_ASSIGN_OR_RETURN(std::optional<io::FileType> type, Recognise(stream));
  if (!type) return io::Error::UnrecognisedFormat();
  const FormatPlace* place = ContainerOf(*type).PlaceOf(tag.format());
  if (place == nullptr) return io::Error::UnsupportedTag();
  if (place->write != nullptr) {
    TF_ASSIGN_OR_RETURN(Plan plan, place->write(tag, stream));
    return ApplyInPlace(plan, stream);
  }
  if (place->legacy != nullptr) {
    TF_TRY(stream.SeekTo(0));
    return place->legacy(tag, stream);
  }
  return io::Error::UnsupportedTag();
}

}  // namespace tagforge::formats
