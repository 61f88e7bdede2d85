// SPDX-License-Identifier: MIT
// The generic tag to ID3v2.4 frames, and the tag bytes.
#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "io/byte_writer.h"
#include "io/endian.h"
#include "tags/id3v2/id3v2_convert.h"
#include "tags/id3v2/id3v2_people.h"
#include "tags/id3v2/id3v2_tag.h"
#include "tags/id3v2/id3v2_text.h"
#include "tags/key_table.h"

namespace tagforge::tags::id3v2 {
namespace {

constexpr size_t kPadding = kStandardPadding;
constexpr size_t kMaxFrameBody = 0x0FFFFFFF;
constexpr size_t kMaxTagSize = 0x10000000;  // exclusive

bool IsFrameId(std::string_view s) {
  return s.size() == 4 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool IsPairKey(const Key& k) {
  return k.Is(ItemKey::kTrackNumber) || k.Is(ItemKey::kTrackTotal) || k.Is(ItemKey::kDiscNumber) ||
         k.Is(ItemKey::kDiscTotal);
}

// URL frames hold Latin-1 without an encoding byte; WORK is a text frame
// despite its first letter.
bool IsUrlFrame(std::string_view id) { return id[0] == 'W' && id != "WXXX" && id != "WORK"; }

// A popularimeter body: e-mail up to a byte 0, a rating, an optional counter.
bool IsPopularimeter(const std::vector<uint8_t>& b) {
  auto split = SplitTerminated(encoding::kLatin1, b);
  return split.terminated && !split.rest.empty();
}

void AppendText(std::vector<uint8_t>& body, std::string_view text) { body.insert(body.end(), text.begin(), text.end()); }

// An attached-picture body up to the picture bytes.
std::vector<uint8_t> PictureBodyHead(const Picture& p) {
  std::vector<uint8_t> head{encoding::kUtf8};
  // The MIME text is Latin-1 whatever the encoding byte says.
  if (auto mime = p.mime.Text()) AppendText(head, Utf8ToLatin1(*mime).value_or(*mime));
  head.push_back(0);
  head.push_back(p.type_code);
  if (p.description) AppendText(head, *p.description);
  head.push_back(0);
  return head;
}

class FrameBuilder {
 public:
  explicit FrameBuilder(const GenericTag& tag) : tag_(tag) {}

  // Without pictures when the caller writes their frames itself.
  std::vector<OutFrame> Build(bool with_pictures) {
    NumberPair("TRCK", ItemKey::kTrackNumber, ItemKey::kTrackTotal);
    NumberPair("TPOS", ItemKey::kDiscNumber, ItemKey::kDiscTotal);
    for (const Item& item : tag_.items()) AddItem(item);
    std::vector<bool> merged = MergeInvolvementLists();
    // Reading drops one trailing NUL as a terminator; a value region that
    // ends in NUL (an empty last value) gets one more so it reads back whole.
    for (size_t i = 0; i < out_.size(); ++i) {
      auto& body = out_[i].body;
      if (value_start_[i] != kNoText && body.size() > value_start_[i] && body.back() == 0) body.push_back(0);
    }
    std::vector<std::string> identities;
    identities.reserve(out_.size());
    for (const OutFrame& f : out_) identities.push_back(FrameIdentity(f.id, f.body, f.flags));
    for (size_t i = 0; i < tag_.set_aside().size(); ++i) {
      const RawUnit& raw = tag_.set_aside()[i];
      if (merged[i] || !IsFrameId(raw.id) || raw.data.empty()) continue;
      // A frame built from items wins over the one kept from reading.
      std::string identity = FrameIdentity(raw.id, raw.data, static_cast<uint8_t>(raw.flags));
      if (std::find(identities.begin(), identities.end(), identity) != identities.end()) continue;
      out_.push_back(OutFrame{raw.id, raw.data, static_cast<uint8_t>(raw.flags)});
    }
    if (with_pictures)
      for (const Picture& p : tag_.pictures()) out_.push_back(PictureFrame(p));
    return std::move(out_);
  }

 private:
  std::optional<std::string_view> FirstText(ItemKey key) const {
    for (const Item& i : tag_.items())
      if (i.key.Is(key) && i.value.kind == ValueKind::kText) return i.value.text;
    return std::nullopt;
  }

  void NumberPair(std::string_view id, ItemKey number_key, ItemKey total_key) {
    auto number = FirstText(number_key);
    auto total = FirstText(total_key);
    if (!number && !total) return;
    std::string text = number ? std::string(*number) : "0";
    if (total) {
      text += '/';
      text += *total;
    }
    Push(TextFrame(std::string(id), text), 1);
  }

  static OutFrame TextFrame(std::string id, std::string_view text) {
    OutFrame f{std::move(id), {encoding::kUtf8}};
    AppendText(f.body, text);
    return f;
  }

  // Appends `value` to the frame of `group`, or starts that frame with `make`.
  template <typename Make>
  void Join(const std::string& group, std::string_view value, Make make) {
    auto it = groups_.find(group);
    if (it == groups_.end()) {
      groups_.emplace(group, out_.size());
      OutFrame f = make();
      size_t start = f.body.size();
      Push(std::move(f), start);
      AppendText(out_.back().body, value);
      return;
    }
    auto& body = out_[it->second].body;
    body.push_back(0);
    AppendText(body, value);
  }

  // TXXX or WXXX with a description; URLs are Latin-1 whatever the encoding.
  void UserDefined(std::string_view id, const std::string& description, std::string_view value) {
    std::string group = std::string(id) + '\0' + description;
    Join(group, value, [&] {
      OutFrame f{std::string(id), {encoding::kUtf8}};
      AppendText(f.body, description);
      f.body.push_back(0);
      return f;
    });
  }

  // The pairs that reading set aside (roles without a key) go on the end of
  // the list built from the items, so that one frame holds them all. Says of
  // each set-aside frame whether it was taken in so.
  std::vector<bool> MergeInvolvementLists() {
    const auto& set_aside = tag_.set_aside();
    std::vector<bool> merged(set_aside.size(), false);
    for (size_t i = 0; i < set_aside.size(); ++i) {
      const RawUnit& raw = set_aside[i];
      if ((raw.id != "TIPL" && raw.id != "TMCL") || raw.flags != 0 || raw.data.empty()) continue;
      auto it = groups_.find(raw.id);
      if (it == groups_.end()) continue;
      auto text = DecodeText(raw.data[0], std::span(raw.data).subspan(1));
      if (!text) continue;
      auto& body = out_[it->second].body;
      for (const std::string& part : SplitValues(*text)) {
        body.push_back(0);
        AppendText(body, part);
      }
      merged[i] = true;
    }
    return merged;
  }

  // A MusicBrainz recording id as the UFID frame of its owner; there is one
  // frame per owner, so only the first id is written.
  void RecordingId(std::string_view id) {
    if (recording_id_written_) return;
    recording_id_written_ = true;
    OutFrame f{"UFID", {}};
    AppendText(f.body, kMusicBrainzOwner);
    f.body.push_back(0);
    AppendText(f.body, id);
    Push(std::move(f), kNoText);
  }

  // A pair of an involvement list, joined into the one TIPL or TMCL frame.
  void InvolvementPair(const std::string& id, std::string_view first, std::string_view second) {
    std::string pair(first);
    pair += '\0';
    pair += second;
    Join(id, pair, [&] { return OutFrame{id, {encoding::kUtf8}}; });
  }

  void AddItem(const Item& item) {
    if (IsPairKey(item.key)) return;
    if (item.key.Is(ItemKey::kMovementNumber) || item.key.Is(ItemKey::kMovementTotal)) {
      // One MVIN frame, where the first of the two stood.
      if (!movement_written_) NumberPair("MVIN", ItemKey::kMovementNumber, ItemKey::kMovementTotal);
      movement_written_ = true;
      return;
    }
    if (!item.key.is_other() && item.value.kind == ValueKind::kText) {
      const ItemKey key = item.key.known();
      if (key == ItemKey::kMusicBrainzRecordingId) return RecordingId(item.value.text);
      if (key == ItemKey::kPerformer) {
        Performance p = PerformanceOf(item.value.text);
        return InvolvementPair("TMCL", p.instrument, p.musician);
      }
      if (auto role = RoleOfKey(key)) return InvolvementPair("TIPL", *role, item.value.text);
    }
    std::string stored;
    bool stored_is_frame = false;
    if (item.key.is_other()) {
      stored = item.key.other_text();
      stored_is_frame = IsFrameId(stored);
    } else {
      auto s = StoredKeyFor(item.key.known(), TagFormat::kId3v2);
      if (!s) return;
      stored = std::string(*s);
      if (stored.starts_with(kDescriptionMark)) stored.erase(0, kDescriptionMark.size());
      else if (IsFrameId(stored)) stored_is_frame = true;
    }
    const ItemValue& v = item.value;
    bool textual = v.kind == ValueKind::kText || v.kind == ValueKind::kLocator;
    if (!stored_is_frame) {
      if (v.kind == ValueKind::kText) UserDefined("TXXX", stored, v.text);
      else if (v.kind == ValueKind::kLocator) UrlUserDefined(stored, v.text);
      return;
    }
    if (stored == "PCST") {
      // The frame is the flag: written for "1", as iTunes writes it.
      if (v.kind == ValueKind::kText && v.text == "1" && groups_.emplace("PCST", out_.size()).second)
        Push(OutFrame{"PCST", {0, 0, 0, 0}}, kNoText);
      return;
    }
    if (stored == "COMM" || stored == "USLT") {
      if (v.kind != ValueKind::kText) return;
      std::string group = stored + '\0' + std::string(item.language.data(), 3) + '\0' + item.description;
      Join(group, v.text, [&] {
        OutFrame f{stored, {encoding::kUtf8}};
        f.body.insert(f.body.end(), item.language.begin(), item.language.end());
        AppendText(f.body, item.description);
        f.body.push_back(0);
        return f;
      });
      return;
    }
    if (v.kind == ValueKind::kBinary) {
      if (stored == "POPM" && !IsPopularimeter(v.bytes)) return;
      Push(OutFrame{stored, v.bytes}, kNoText);
      return;
    }
    if (!textual) return;
    if (stored == "WXXX") {
      UrlUserDefined("", v.text);
    } else if (stored == "TXXX") {
      UserDefined("TXXX", "", v.text);
    } else if (IsUrlFrame(stored)) {
      auto latin1 = Utf8ToLatin1(v.text);
      if (!latin1) return;
      OutFrame f{stored, {}};
      AppendText(f.body, *latin1);
      Push(std::move(f), 0);
    } else {
      Join(stored, v.text, [&] { return OutFrame{stored, {encoding::kUtf8}}; });
    }
  }

  void UrlUserDefined(const std::string& description, std::string_view url) {
    auto latin1 = Utf8ToLatin1(url);
    if (!latin1) return;
    UserDefined("WXXX", description, *latin1);
  }

  static OutFrame PictureFrame(const Picture& p) {
    OutFrame f{"APIC", PictureBodyHead(p)};
    f.body.insert(f.body.end(), p.data.begin(), p.data.end());
    return f;
  }

  static constexpr size_t kNoText = static_cast<size_t>(-1);

  void Push(OutFrame f, size_t value_start) {
    // A frame without a body cannot be written (reading skips size 0).
    if (f.body.empty()) return;
    out_.push_back(std::move(f));
    value_start_.push_back(value_start);
  }

  const GenericTag& tag_;
  std::vector<OutFrame> out_;
  std::vector<size_t> value_start_;  ///< where each frame's text begins, or kNoText
  std::map<std::string, size_t> groups_;
  bool recording_id_written_ = false;
  bool movement_written_ = false;
};

// The tag of `frames` followed by one APIC frame per picture, each written
// from its head and the picture bytes, so that a cover is copied once, into
// the tag, and not first into a frame of its own.
constexpr size_t kContainerRoom = 16;

io::Result<std::vector<uint8_t>> Render(const std::vector<OutFrame>& frames, const std::vector<Picture>& pictures) {
  if (frames.empty() && pictures.empty()) return std::vector<uint8_t>{};
  std::vector<std::vector<uint8_t>> heads;
  heads.reserve(pictures.size());
  for (const Picture& p : pictures) heads.push_back(PictureBodyHead(p));
  uint64_t size = kPadding;
  for (const OutFrame& f : frames) {
    if (f.body.size() > kMaxFrameBody) return io::Error::TooMuchData();
    size += kHeaderSize + f.body.size();
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    const uint64_t body = uint64_t{heads[i].size()} + pictures[i].data.size();
    if (body > kMaxFrameBody) return io::Error::TooMuchData();
    size += kHeaderSize + body;
  }
  if (size >= kMaxTagSize) return io::Error::TooMuchData();
  std::vector<uint8_t> initial;
  // Room for a container's header in front (a RIFF chunk's, and its pad
  // byte), so that wrapping a tag of a large picture moves it in its own
  // buffer instead of copying it into another.
  initial.reserve(kHeaderSize + size + kContainerRoom);
  io::ByteWriter w(std::move(initial));
  w.WriteText("ID3");
  w.WriteU8(4);
  w.WriteU8(0);
  w.WriteU8(0);
  w.WriteSynchsafe32(static_cast<uint32_t>(size));
  auto frame_header = [&](std::string_view id, size_t body_size, uint8_t flags) {
    w.WriteText(id);
    w.WriteSynchsafe32(static_cast<uint32_t>(body_size));
    w.WriteU8(0);
    w.WriteU8(flags);
  };
  for (const OutFrame& f : frames) {
    frame_header(f.id, f.body.size(), f.flags);
    w.WriteBytes(f.body);
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    frame_header("APIC", heads[i].size() + pictures[i].data.size(), 0);
    w.WriteBytes(heads[i]);
    w.WriteBytes(pictures[i].data);
  }
  w.WriteZeros(kPadding);
  return std::move(w).Take();
}

}  // namespace

std::vector<OutFrame> GenericToFrames(const GenericTag& tag) { return FrameBuilder(tag).Build(true); }

std::vector<uint8_t> PadToRoom(std::vector<uint8_t> rendered, uint64_t room) {
  if (rendered.size() < kHeaderSize + kPadding) return rendered;
  const uint64_t frames_end = rendered.size() - kPadding;
  if (room < frames_end || room - frames_end > kMaxKeptPadding || room - kHeaderSize >= kMaxTagSize) return rendered;
  rendered.resize(static_cast<size_t>(room), 0);
  io::StoreSynchsafe32(rendered.data() + 6, static_cast<uint32_t>(room - kHeaderSize));
  return rendered;
}

io::Result<std::vector<uint8_t>> RenderFrames(const std::vector<OutFrame>& frames) { return Render(frames, {}); }

io::Result<std::vector<uint8_t>> RenderGeneric(const GenericTag& tag) {
  return Render(FrameBuilder(tag).Build(false), tag.pictures());
}

}  // namespace tagforge::tags::id3v2
