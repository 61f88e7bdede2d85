// SPDX-License-Identifier: MIT
// Writing as the operations write: the first kRecordBytes bytes become a
// record of API fields, the rest is the file (a fixed split, so that mutating
// the record never shifts the file). Load it, put the record into the primary tag
// (inserting one if missing), save every tag into a copy, load the copy. A
// save may refuse; a save that succeeded must give a file that loads and
// gives back each written field that the primary format can hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/flac/flac_file.h"
#include "formats/formats.h"
#include "formats/mpeg_family/mpeg_family_tags.h"
#include "formats/ogg/ogg_page.h"
#include "formats/tagged_file.h"
#include "fuzz_input.h"
#include "inspect.h"
#include "io/memory_stream.h"
#include "io/text.h"
#include "tags/generic_tag.h"
#include "tags/key_table.h"
#include "util/api_records.h"
#include "util/item_mapping.h"
#include "util/operations.h"
#include "util/record_mapping.h"

namespace {

constexpr size_t kRecordBytes = 128;

namespace formats = tagforge::formats;
namespace util = tagforge::util;
namespace tags = tagforge::tags;
using tagforge::fuzz::FuzzInput;
using tags::ItemKey;

// The tags being compared, printed when a check fails.
const tags::GenericTag* g_written = nullptr;
const tags::GenericTag* g_reread = nullptr;

void PrintTag(const char* title, const tags::GenericTag* tag) {
  std::fprintf(stderr, "%s:\n", title);
  if (tag == nullptr) return;
  for (const tags::Item& item : tag->items()) {
    std::string key = item.key.is_other() ? item.key.other_text() : std::to_string(static_cast<int>(item.key.known()));
    std::fprintf(stderr, "  key %s: [%s]\n", key.c_str(), item.value.text.c_str());
  }
  std::fprintf(stderr, "  %zu pictures\n", tag->pictures().size());
}

[[noreturn]] void Fail(const char* what) {
  PrintTag("primary tag saved", g_written);
  PrintTag("primary tag read back", g_reread);
  tagforge::fuzz::Fail(what);
}

// Texts are stored as given, but some characters carry meaning in one
// format or another: NUL separates ID3v2 values, "," splits lists, blanks
// around list elements are trimmed, a genre of digits or in parentheses is
// a genre number. No alphabet holds NUL, the list alphabet has no comma or
// blank, the genre alphabet no digit or parenthesis, so that a mismatch is
// a fault and not a format's convention.
constexpr std::string_view kTextAlphabet =
    "a|b|c|X|Y|Z|0|7|9| |.|-|'|(|)|/|=|,|é|ß|€|日|本|😀|\t";
constexpr std::string_view kListAlphabet = "a|b|X|Y|0|7|.|-|ü|音";
constexpr std::string_view kGenreAlphabet = "a|b|e|k|o|p|r|s| |ä";

struct Written {
  util::ApiAudioTags record;
  std::optional<std::vector<uint8_t>> image;  ///< the picture bytes written, if any
};

std::optional<util::ApiPosition> TakePosition(FuzzInput& in, uint8_t which) {
  if ((which & 3) == 0) return std::nullopt;
  util::ApiPosition p;
  // 1..65535: MP4 keeps 16 bits per number and no zero.
  if (which & 1) p.no = in.TakeInRange(1, 65535);
  if (which & 2) p.of = in.TakeInRange(1, 65535);
  return p;
}

Written TakeRecord(FuzzInput& in) {
  Written w;
  util::ApiAudioTags& r = w.record;
  uint16_t present = in.TakeU16();
  if (present & 0x001) r.title = in.TakeText(24, kTextAlphabet);
  if (present & 0x002) {
    std::vector<std::string> artists;
    size_t n = 1 + in.TakeByte() % 3;
    for (size_t i = 0; i < n; ++i) {
      std::string a = in.TakeText(12, kListAlphabet);
      artists.push_back(a.empty() ? "x" : a);
    }
    r.artists = std::move(artists);
  }
  if (present & 0x004) r.album = in.TakeText(24, kTextAlphabet);
  // Four digits: a shorter year has no four-digit text to be read back from.
  if (present & 0x008) r.year = in.TakeInRange(1000, 9999);
  if (present & 0x010) {
    std::string g = in.TakeText(16, kGenreAlphabet);
    r.genre = "g" + g;  // never empty, never "RX" or "CR"
  }
  r.track = TakePosition(in, static_cast<uint8_t>(present >> 5));
  r.disc = TakePosition(in, static_cast<uint8_t>(present >> 7));
  if (present & 0x200) r.album_artists = std::vector<std::string>{"y" + in.TakeText(12, kListAlphabet)};
  if (present & 0x400) r.comment = in.TakeText(24, kTextAlphabet);
  if (present & 0x800) {
    // A PNG signature, so that the MIME type comes from sniffing.
    std::vector<uint8_t> data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    size_t n = in.TakeByte() % 24;
    for (size_t i = 0; i < n; ++i) data.push_back(in.TakeByte());
    util::ApiImage image;
    image.data = util::Bytes(data);
    image.pic_type = util::ApiAudioImageType::kCoverFront;
    if (present & 0x1000) image.description = in.TakeText(10, kListAlphabet);
    r.image = std::move(image);
    w.image = std::move(data);
  }
  return w;
}

// A save keeps the read-only items of the APE tag at the end of the file in
// place of the written ones: their keys are not written.
std::set<ItemKey> ReadOnlyApeKeys(std::span<const uint8_t> file_bytes) {
  namespace family = tagforge::formats::mpeg_family;
  std::set<ItemKey> out;
  tagforge::io::MemoryStream stream(file_bytes);
  auto leading = tagforge::formats::LocateLeadingId3v2(stream, 0);
  if (!leading) return out;
  auto end = family::LocateEndTags(stream, leading->end);
  if (!end || !end->ape) return out;
  auto bytes = tagforge::formats::ReadRegion(stream, end->ape->items);
  if (!bytes) return out;
  auto items = tags::ape::ParseItems(*bytes, end->ape->footer);
  if (!items) return out;
  // By stored key, whatever the value: a read-only "Track" holding bytes
  // still takes the place of the written number pair.
  for (const auto& item : *items) {
    if (!item.read_only()) continue;
    if (tagforge::io::EqualsIgnoreAsciiCase(item.key, "Track")) {
      out.insert({ItemKey::kTrackNumber, ItemKey::kTrackTotal});
    } else if (tagforge::io::EqualsIgnoreAsciiCase(item.key, "Disc")) {
      out.insert({ItemKey::kDiscNumber, ItemKey::kDiscTotal});
    } else if (auto key = tags::ItemKeyForStored(item.key, tags::TagFormat::kApe)) {
      out.insert(*key);
    }
  }
  return out;
}

// The packets of an Ogg stream's first serial number after its first
// `headers` packets, and the bytes after the last page that reads. A save
// rewrites the header packets only: these must come through unchanged.
struct OggAudio {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> tail;
  bool operator==(const OggAudio&) const = default;
};

OggAudio OggAudioOf(std::span<const uint8_t> bytes, size_t headers) {
  namespace ogg = tagforge::formats::ogg;
  OggAudio out;
  std::vector<uint8_t> packet;
  size_t seen = 0;
  size_t at = 0;
  std::optional<uint32_t> serial;
  while (at < bytes.size()) {
    auto header = ogg::ParsePageHeader(bytes.subspan(at));
    if (!header || header->size() > bytes.size() - at) break;
    if (!serial) serial = header->serial;
    if (header->serial == *serial) {
      size_t data = at + header->header_size();
      for (uint8_t v : header->lacing) {
        packet.insert(packet.end(), bytes.begin() + static_cast<std::ptrdiff_t>(data),
                      bytes.begin() + static_cast<std::ptrdiff_t>(data + v));
        data += v;
        if (v == 255) continue;
        if (seen++ >= headers) out.packets.push_back(std::move(packet));
        packet.clear();
      }
    }
    at += static_cast<size_t>(header->size());
  }
  out.tail.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return out;
}

size_t OggHeaderPackets(tagforge::formats::FileType type) {
  using tagforge::formats::FileType;
  if (type == FileType::kVorbis) return 3;
  if (type == FileType::kOpus || type == FileType::kSpeex) return 2;
  return 0;
}

// The formats whose save writes pictures; APE tags never hold them.
bool HoldsPictures(tags::TagFormat format) {
  return format == tags::TagFormat::kId3v2 || format == tags::TagFormat::kVorbisComments ||
         format == tags::TagFormat::kMp4Ilst;
}

// Whether a written field must come back: the primary format has a key for
// it and no read-only item holds that key.
struct Holds {
  const tags::GenericTag& tag;
  std::set<ItemKey> read_only;
  bool operator()(ItemKey key) const { return tag.Accepts(key) && !read_only.contains(key); }
};

void CheckText(const std::optional<std::string>& wanted, const std::optional<std::string>& got,
               const Holds& holds, ItemKey key, const char* what) {
  if (!wanted || !holds(key)) return;
  if (got != wanted) {
    std::fprintf(stderr, "wrote [%s], read [%s]\n", wanted->c_str(), got ? got->c_str() : "(absent)");
    Fail(what);
  }
}

void CheckNumber(std::optional<uint32_t> wanted, std::optional<uint32_t> got, const Holds& holds,
                 ItemKey key, const char* what) {
  if (!wanted || !holds(key)) return;
  if (got != wanted) {
    std::fprintf(stderr, "wrote %u, read %s\n", *wanted, got ? std::to_string(*got).c_str() : "(absent)");
    Fail(what);
  }
}

// The number rule of reading: an optional "+", then digits, at most 2^32-1.
bool IsNumberText(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value <= UINT32_MAX;
}

// Number and total share one stored value in several formats: writing one
// half next to a stored half that is no number (say "1-2") makes the pair
// unreadable, so the written half only has to come back when the other half
// is a number or absent.
void CheckPosition(const std::optional<util::ApiPosition>& wanted, const std::optional<util::ApiPosition>& got,
                   const Holds& holds, ItemKey no_key, ItemKey of_key, const char* what) {
  if (!wanted) return;
  auto readable = [&](ItemKey key) {
    auto text = holds.tag.FirstText(key);
    return !text || IsNumberText(*text);
  };
  std::optional<uint32_t> no = got ? got->no : std::nullopt;
  std::optional<uint32_t> of = got ? got->of : std::nullopt;
  if (wanted->of || readable(of_key)) CheckNumber(wanted->no, no, holds, no_key, what);
  if (wanted->no || readable(no_key)) CheckNumber(wanted->of, of, holds, of_key, what);
}

void CheckRecord(const Written& w, const util::ApiAudioTags& got, const Holds& holds) {
  const util::ApiAudioTags& want = w.record;
  CheckText(want.title, got.title, holds, ItemKey::kTitle, "title not read back");
  if (want.artists && holds(ItemKey::kTrackArtists) && got.artists != want.artists)
    Fail("artists not read back");
  CheckText(want.album, got.album, holds, ItemKey::kAlbum, "album not read back");
  if (want.year && (holds(ItemKey::kYear) || holds(ItemKey::kRecordingDate)) && got.year != want.year)
    Fail("year not read back");
  CheckText(want.genre, got.genre, holds, ItemKey::kGenre, "genre not read back");
  CheckPosition(want.track, got.track, holds, ItemKey::kTrackNumber, ItemKey::kTrackTotal, "track not read back");
  CheckPosition(want.disc, got.disc, holds, ItemKey::kDiscNumber, ItemKey::kDiscTotal, "disc not read back");
  if (want.album_artists && holds(ItemKey::kAlbumArtist) && got.album_artists != want.album_artists)
    Fail("album artists not read back");
  CheckText(want.comment, got.comment, holds, ItemKey::kComment, "comment not read back");
  if (w.image && HoldsPictures(holds.tag.format())) {
    // Front covers come first when read; a format that reads every picture
    // as another type still lists it among all images.
    bool found = got.all_images && std::any_of(got.all_images->begin(), got.all_images->end(), [&](const auto& i) {
                   auto s = i.data.span();
                   return std::equal(s.begin(), s.end(), w.image->begin(), w.image->end());
                 });
    if (!found) Fail("picture not read back");
  }
}

// MP4 atoms that no field holds are written back byte for byte, unless the
// tag now writes a key of the same name (its items, pictures or number
// pairs take the atom's place).
void CheckSetAsideAtoms(const tags::GenericTag& saved, const tags::GenericTag* reread) {
  auto written = [&](const tags::RawUnit& unit) {
    if (unit.id == "covr") return !saved.pictures().empty();
    if (unit.id == "trkn") return saved.FirstItem(ItemKey::kTrackNumber) || saved.FirstItem(ItemKey::kTrackTotal);
    if (unit.id == "disk") return saved.FirstItem(ItemKey::kDiscNumber) || saved.FirstItem(ItemKey::kDiscTotal);
    return std::any_of(saved.items().begin(), saved.items().end(), [&](const tags::Item& item) {
      if (item.key.is_other()) return false;
      auto stored = tags::StoredKeyFor(item.key.known(), tags::TagFormat::kMp4Ilst);
      return stored && tagforge::io::EqualsIgnoreAsciiCase(*stored, unit.id);
    });
  };
  for (const tags::RawUnit& unit : saved.set_aside()) {
    if (written(unit)) continue;
    bool kept = reread != nullptr && std::any_of(reread->set_aside().begin(), reread->set_aside().end(),
                                                 [&](const tags::RawUnit& u) { return u.data == unit.data; });
    if (!kept) {
      std::fprintf(stderr, "atom %s\n", unit.id.c_str());
      Fail("a set-aside MP4 atom was not written back as it was");
    }
  }
}

// RIFF INFO and AIFF text are never primary: every save writes back what
// was read. What the writers keep of such a tag: RIFF INFO, every item with
// a value; AIFF text, the first title, author and copyright and every
// comment (in any order, since the regrouped chunks and COMT may swap).
std::vector<std::string> KeptOfSecondary(const tags::GenericTag& tag) {
  std::vector<std::string> out;
  auto text = [](const tags::Item& item) {
    std::string key = item.key.is_other() ? item.key.other_text() : std::to_string(static_cast<int>(item.key.known()));
    key += '=';
    key += item.value.text;
    return key;
  };
  if (tag.format() == tags::TagFormat::kRiffInfo) {
    for (const tags::Item& item : tag.items())
      if (!item.value.text.empty()) out.push_back(text(item));
    return out;
  }
  for (ItemKey key : {ItemKey::kTitle, ItemKey::kTrackArtist, ItemKey::kCopyrightMessage})
    if (const tags::Item* item = tag.FirstItem(key)) out.push_back(text(*item));
  std::vector<std::string> comments;
  for (const tags::Item* item : tag.ItemsOfKey(ItemKey::kComment)) comments.push_back(text(*item));
  std::sort(comments.begin(), comments.end());
  out.insert(out.end(), comments.begin(), comments.end());
  return out;
}

void CheckSecondaryTags(const formats::TaggedFile& before, const formats::TaggedFile& after) {
  for (const tags::GenericTag& tag : before.tags) {
    if (tag.format() != tags::TagFormat::kRiffInfo && tag.format() != tags::TagFormat::kAiffText) continue;
    std::vector<std::string> wanted = KeptOfSecondary(tag);
    std::vector<std::string> got;
    for (const tags::GenericTag& t : after.tags)
      if (t.format() == tag.format()) got = KeptOfSecondary(t);
    if (got != wanted) {
      for (const std::string& w : wanted) std::fprintf(stderr, "  before: [%s]\n", w.c_str());
      for (const std::string& g : got) std::fprintf(stderr, "  after:  [%s]\n", g.c_str());
      tagforge::fuzz::Fail("a secondary tag changed on saving");
    }
  }
}

// TAGFORGE_FUZZ_VERBOSE=1 tells how far each input got, to check that the
// seeds reach the save and the second load.
void Trace(const char* stage, const std::string& detail = {}) {
  static const bool verbose = std::getenv("TAGFORGE_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "  round trip: %s %s\n", stage, detail.c_str());
}

// The items under "other" keys, in order: fields a format knows no generic
// key for, which every save must write back as they were.
std::vector<tags::Item> OtherItems(const tags::GenericTag* tag) {
  std::vector<tags::Item> out;
  if (tag == nullptr) return out;
  for (const tags::Item& item : tag->items())
    if (item.key.is_other()) out.push_back(item);
  return out;
}

// What a FLAC save must keep besides the fields: the frames after the
// metadata blocks, byte for byte.
void CheckFlacFrames(std::span<const uint8_t> before, std::span<const uint8_t> after) {
  namespace flac = tagforge::formats::flac;
  tagforge::io::MemoryStream old_stream(before), new_stream(after);
  auto old_layout = flac::Locate(old_stream);
  auto new_layout = flac::Locate(new_stream);
  if (!old_layout || !new_layout) Fail("a saved FLAC file cannot be located again");
  if (!std::equal(before.begin() + static_cast<ptrdiff_t>(old_layout->audio), before.end(),
                  after.begin() + static_cast<ptrdiff_t>(new_layout->audio), after.end()))
    Fail("the frames after the metadata blocks changed");
}

// Loads `bytes`, writes `w` as the operations would and returns the saved
// bytes; nullopt when loading or saving refuses.
std::optional<std::vector<uint8_t>> WriteRecord(std::span<const uint8_t> bytes, const Written& w) {
  tagforge::io::MemoryStream source(bytes);
  auto loaded = tagforge::util::LoadTaggedFile(source);
  if (!loaded) return std::nullopt;
  if (loaded->PrimaryTag() == nullptr) loaded->InsertTag(tags::GenericTag(loaded->primary));
  tagforge::util::RecordToTag(w.record, *loaded->PrimaryTag());
  tagforge::io::MemoryStream destination(bytes);
  if (!tagforge::util::SaveAllTags(*loaded, destination)) return std::nullopt;
  return std::move(destination).TakeBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_written = nullptr;
  g_reread = nullptr;
  size_t record_size = std::min(size, kRecordBytes);
  FuzzInput in(data, record_size);
  Written w = TakeRecord(in);
  std::span<const uint8_t> file_bytes(data + record_size, size - record_size);

  tagforge::io::MemoryStream source(file_bytes);
  auto loaded = tagforge::util::LoadTaggedFile(source);
  if (!loaded) {
    Trace("first load failed:", loaded.error().message);
    return 0;
  }
  formats::TaggedFile file = std::move(loaded).value();
  // Every tag as items; writing back what was read is never refused and
  // changes nothing.
  for (const tags::GenericTag& tag : file.tags) {
    const util::ApiTagItems items = util::TagToItems(tag);
    const util::ApiTagItemsChange same{items.items, items.other, std::nullopt, std::nullopt};
    if (tag.format() != file.primary) continue;
    if (util::RefusalOf(same, tag)) Fail("the items read from a tag are refused when written back");
    tags::GenericTag copy = tag;
    if (!util::ItemsToTag(same, copy)) Fail("the items read from a tag do not write back");
    if (!(copy == tag)) Fail("writing back the items read changed the tag");
  }
  if (file.PrimaryTag() == nullptr) file.InsertTag(tags::GenericTag(file.primary));
  tags::GenericTag* primary = file.PrimaryTag();
  if (primary == nullptr) Fail("no primary tag after inserting one");
  tagforge::util::RecordToTag(w.record, *primary);
  g_written = primary;

  tagforge::io::MemoryStream destination(file_bytes);
  auto saved = tagforge::util::SaveAllTags(file, destination);
  if (!saved) {
    Trace("save refused:", saved.error().Text());
    return 0;
  }

  // TAGFORGE_FUZZ_SAVED=<file> keeps the saved bytes, to look at a finding.
  if (const char* keep = std::getenv("TAGFORGE_FUZZ_SAVED")) {
    if (FILE* f = std::fopen(keep, "wb")) {
      std::fwrite(destination.bytes().data(), 1, destination.bytes().size(), f);
      std::fclose(f);
    }
  }
  tagforge::io::MemoryStream reread(std::span<const uint8_t>(destination.bytes()));
  auto again = tagforge::util::LoadTaggedFile(reread);
  if (!again) Fail("a saved file does not load again");
  tagforge::fuzz::InspectFile(*again);
  for (const tags::GenericTag& tag : again->tags) static_cast<void>(util::TagToItems(tag));
  if (size_t headers = OggHeaderPackets(file.type)) {
    if (OggAudioOf(file_bytes, headers) != OggAudioOf(destination.bytes(), headers))
      Fail("an Ogg save changed the packets after the headers or the bytes after the pages");
  }
  if (again->type != file.type) Fail("a saved file changed its type");
  // Saving an empty primary tag removes it; then the read-back record is the
  // empty one. Acceptance depends on the format alone.
  const tags::GenericTag* again_primary = again->PrimaryTag();
  util::ApiAudioTags got;
  if (again_primary != nullptr) got = tagforge::util::TagToRecord(*again_primary);
  g_reread = again_primary;
  std::set<ItemKey> read_only;
  if (primary->format() == tags::TagFormat::kApe) read_only = ReadOnlyApeKeys(file_bytes);
  CheckRecord(w, got, Holds{*primary, std::move(read_only)});
  if (primary->format() == tags::TagFormat::kMp4Ilst) CheckSetAsideAtoms(*primary, again_primary);
  CheckSecondaryTags(file, *again);
  if (primary->format() == tags::TagFormat::kVorbisComments && OtherItems(primary) != OtherItems(again_primary))
    Fail("a field without a generic key was not written back as it was");
  if (file.type == tagforge::formats::FileType::kFlac) {
    CheckFlacFrames(file_bytes, destination.bytes());
    // Every field and block is written in a fixed form, so the same write
    // on the saved file gives the same bytes.
    auto twice = WriteRecord(destination.bytes(), w);
    if (!twice || *twice != destination.bytes()) Fail("writing the same record again changed a saved FLAC file");
  }
  Trace("fields read back from", std::string(tagforge::formats::FileTypeName(file.type)));
  return 0;
}
