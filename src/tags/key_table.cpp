// SPDX-License-Identifier: MIT
// The key table as data: one row per generic key, in key order, with the
// stored keys of each format. The first key of a cell is the one saving
// writes; any further keys are accepted only when reading.
#include "tags/key_table.h"

#include <array>
#include <string>
#include <unordered_map>

#include "io/text.h"

namespace tagforge::tags {
namespace {

using Cell = std::array<std::string_view, 3>;

// One row of the table. Rows are filled by position, so a format without a key still needs an
// empty cell when a later column has one: kWriter puts {} in the MP4 place so that "IWRI" lands in
// `riff`. Cells left off the end fall back to their empty defaults, which means the format has no
// key for the item. Within a cell the keys must stand from the front without a gap, because
// writing looks at slot 0 alone and the reading maps stop at the first empty slot. A fourth key
// would need a larger Cell.
struct KeyRow {
  // Repeats the row's own index. RowsInKeyOrder checks it against the position, and the reading
  // maps take it as their answer.
  ItemKey key;
  // English display name, handed out by ItemKeyName. It plays no part in matching stored keys.
  std::string_view name;
  /// Frame identifier, or a TXXX description when longer; "TXXX:" marks a
  /// description of four characters, which would pass for an identifier.
  /// "TIPL" and "TMCL"
  /// name the involvement list that holds the item as one pair of it; "UFID"
  /// the unique file identifier of the MusicBrainz owner.
  Cell id3v2 = {};
  // Number and total share one key here, as in ID3v2: kTrackNumber and kTrackTotal both hold
  // "Track". The reading map then answers kTrackTotal, the later row, so a caller that needs both
  // parts has to split the value itself.
  Cell ape = {};
  // Order decides the spelling on save: kWriter lists "AUTHOR" before "WRITER", so either is read
  // as kWriter and "AUTHOR" is what StoredKeyFor gives for writing.
  Cell vorbis = {};
  Cell mp4 = {};  ///< atom name ("©" for 0xA9) or "----:" mean ":" name
  Cell riff = {};
  // These names label fields for lookups in this program; an ID3v1 tag has its fields at fixed
  // offsets and stores no names.
  Cell id3v1 = {};  ///< field names of the fixed layout
  // Chunk identifiers are four bytes long, so the blank that ends "(c) " belongs to the key and
  // must not be trimmed.
  Cell aiff = {};   ///< text chunk identifiers
};

// String-literal concatenation needs the mean as a literal; the
// static_assert below keeps it equal to kMp4FreeformMean.
#define TF_FREEFORM_MEAN "com.apple.iTunes"
// Adjacent literals are joined at compile time, so FF("ISRC") becomes one literal: "----:", the
// mean, ":ISRC". The argument has to be a string literal as well; a constexpr string_view would
// not concatenate.
#define FF(name) "----:" TF_FREEFORM_MEAN ":" name
static_assert(std::string_view(TF_FREEFORM_MEAN) == kMp4FreeformMean);

// clang-format off
// Columns: key, name, ID3v2, APE, Vorbis comments, MP4, RIFF INFO, ID3v1, AIFF text.
constexpr std::array<KeyRow, kItemKeyCount> kRows = {{
    {ItemKey::kAlbum, "Album", {"TALB"}, {"Album"}, {"ALBUM"}, {"©alb"}, {"IPRD"}, {"album"}},
    {ItemKey::kSetSubtitle, "Set subtitle", {"TSST"}, {"DiscSubtitle"}, {"DISCSUBTITLE"}, {FF("DISCSUBTITLE")}},
    {ItemKey::kShowName, "Show name", {}, {}, {}, {"tvsh"}},
    {ItemKey::kContentGroup, "Content group", {"TIT1"}, {"Grouping"}, {"GROUPING"}, {"©grp"}},
    {ItemKey::kTitle, "Title", {"TIT2"}, {"Title"}, {"TITLE"}, {"©nam"}, {"INAM"}, {"title"}, {"NAME"}},
    {ItemKey::kSubtitle, "Subtitle", {"TIT3"}, {"Subtitle"}, {"SUBTITLE"}, {FF("SUBTITLE")}},
    {ItemKey::kOriginalAlbum, "Original album", {"TOAL"}},
    {ItemKey::kOriginalArtist, "Original artist", {"TOPE"}},
    {ItemKey::kOriginalLyricist, "Original lyricist", {"TOLY"}},
    {ItemKey::kAlbumSortOrder, "Album sort order", {"TSOA"}, {"ALBUMSORT"}, {"ALBUMSORT"}, {"soal"}},
    {ItemKey::kAlbumArtistSortOrder, "Album artist sort order", {"TSO2"}, {"ALBUMARTISTSORT"}, {"ALBUMARTISTSORT"}, {"soaa"}},
    {ItemKey::kTitleSortOrder, "Title sort order", {"TSOT"}, {"TITLESORT"}, {"TITLESORT"}, {"sonm"}},
    {ItemKey::kTrackArtistSortOrder, "Track artist sort order", {"TSOP"}, {"ARTISTSORT"}, {"ARTISTSORT"}, {"soar"}},
    {ItemKey::kShowNameSortOrder, "Show name sort order", {}, {}, {}, {"sosn"}},
    {ItemKey::kComposerSortOrder, "Composer sort order", {"TSOC"}, {"COMPOSERSORT"}, {"COMPOSERSORT"}, {"soco"}},
    {ItemKey::kAlbumArtist, "Album artist", {"TPE2"}, {"Album Artist", "ALBUMARTIST", "album_artist"}, {"ALBUMARTIST", "ALBUM ARTIST"}, {"aART"}},
    {ItemKey::kTrackArtist, "Track artist", {"TPE1"}, {"Artist"}, {"ARTIST"}, {"©ART"}, {"IART"}, {"artist"}, {"AUTH"}},
    {ItemKey::kTrackArtists, "Track artists", {"ARTISTS"}, {"Artists"}, {"ARTISTS"}, {FF("ARTISTS")}},
    {ItemKey::kArranger, "Arranger", {"TIPL"}, {"Arranger"}, {"ARRANGER"}},
    {ItemKey::kWriter, "Writer", {"TEXT"}, {"Writer"}, {"AUTHOR", "WRITER"}, {}, {"IWRI"}},
    {ItemKey::kComposer, "Composer", {"TCOM"}, {"Composer"}, {"COMPOSER"}, {"©wrt"}, {"IMUS"}},
    {ItemKey::kConductor, "Conductor", {"TPE3"}, {"Conductor"}, {"CONDUCTOR"}, {FF("CONDUCTOR")}},
    {ItemKey::kDirector, "Director", {"DIRECTOR"}, {"Director"}, {"DIRECTOR"}, {"©dir"}},
    {ItemKey::kEngineer, "Engineer", {"TIPL"}, {"Engineer"}, {"ENGINEER"}, {FF("ENGINEER")}},
    {ItemKey::kLyricist, "Lyricist", {"TEXT"}, {"Lyricist"}, {"LYRICIST"}, {FF("LYRICIST")}},
    {ItemKey::kDJMixer, "DJ mixer", {"TIPL"}, {"DjMixer"}, {"DJMIXER"}, {FF("DJMIXER")}},
    {ItemKey::kMixEngineer, "Mix engineer", {"TIPL"}, {"Mixer"}, {"MIXER"}, {FF("MIXER")}},
    {ItemKey::kMusicianCredits, "Musician credits", {"TMCL"}},
    {ItemKey::kPerformer, "Performer", {"TMCL"}, {"Performer"}, {"PERFORMER"}},
    {ItemKey::kProducer, "Producer", {"TIPL"}, {"Producer"}, {"PRODUCER"}, {FF("PRODUCER")}, {"IPRO"}},
    {ItemKey::kPublisher, "Publisher", {"TPUB"}, {}, {"PUBLISHER"}},
    {ItemKey::kLabel, "Label", {"TPUB"}, {"Label"}, {"LABEL", "ORGANIZATION"}, {FF("LABEL")}},
    {ItemKey::kRadioStationName, "Radio station name", {"TRSN"}},
    {ItemKey::kRadioStationOwner, "Radio station owner", {"TRSO"}},
    {ItemKey::kRemixer, "Remixer", {"TPE4"}, {"MixArtist"}, {"REMIXER", "MIXARTIST"}, {FF("REMIXER")}},
    {ItemKey::kDiscNumber, "Disc number", {"TPOS"}, {"Disc", "DISCNUMBER"}, {"DISCNUMBER"}, {"disk"}},
    {ItemKey::kDiscTotal, "Disc total", {"TPOS"}, {"Disc"}, {"DISCTOTAL", "TOTALDISCS"}, {"disk"}},
    {ItemKey::kTrackNumber, "Track number", {"TRCK"}, {"Track"}, {"TRACKNUMBER"}, {"trkn"}, {"IPRT", "ITRK"}, {"track"}},
    {ItemKey::kTrackTotal, "Track total", {"TRCK"}, {"Track"}, {"TRACKTOTAL", "TOTALTRACKS"}, {"trkn"}, {"IFRM"}},
    {ItemKey::kPopularimeter, "Popularimeter", {"POPM"}, {}, {"RATING"}, {"rate"}, {"IRTD"}},
    {ItemKey::kParentalAdvisory, "Parental advisory", {"ITUNESADVISORY"}, {}, {}, {"rtng"}},
    {ItemKey::kRecordingDate, "Recording date", {"TDRC", "TYER"}, {}, {"DATE"}, {"©day"}, {"ICRD"}},
    {ItemKey::kYear, "Year", {}, {"Year", "date"}, {"YEAR"}, {}, {}, {"year"}},
    {ItemKey::kReleaseDate, "Release date", {"TDRL"}, {"RELEASEDATE"}, {"RELEASEDATE"}, {FF("RELEASEDATE")}},
    {ItemKey::kOriginalReleaseDate, "Original release date", {"TDOR"}, {"ORIGINALYEAR"}, {"ORIGINALDATE", "ORIGINALYEAR"}, {FF("ORIGINALDATE")}},
    {ItemKey::kISRC, "ISRC", {"TSRC"}, {"ISRC"}, {"ISRC"}, {FF("ISRC")}},
    {ItemKey::kBarcode, "Barcode", {"BARCODE"}, {"Barcode"}, {"BARCODE"}, {FF("BARCODE")}},
    {ItemKey::kCatalogueNumber, "Catalogue number", {"CATALOGNUMBER"}, {"CatalogNumber"}, {"CATALOGNUMBER"}, {FF("CATALOGNUMBER")}},
    {ItemKey::kWork, "Work", {"WORK"}, {"WORKTITLE"}, {"WORK"}, {"©wrk"}},
    {ItemKey::kMovement, "Movement", {"MVNM"}, {"MOVEMENTNAME"}, {"MOVEMENTNAME"}, {"©mvn"}},
    {ItemKey::kMovementNumber, "Movement number", {"MVIN"}, {"MOVEMENT"}, {"MOVEMENT"}, {"©mvi"}},
    {ItemKey::kMovementTotal, "Movement total", {"MVIN"}, {"MOVEMENTTOTAL"}, {"MOVEMENTTOTAL"}, {"©mvc"}},
    {ItemKey::kMusicBrainzRecordingId, "MusicBrainz recording id", {"UFID"}, {"MUSICBRAINZ_TRACKID"}, {"MUSICBRAINZ_TRACKID"}, {FF("MusicBrainz Track Id")}},
    {ItemKey::kMusicBrainzTrackId, "MusicBrainz track id", {"MusicBrainz Release Track Id"}, {"MUSICBRAINZ_RELEASETRACKID"}, {"MUSICBRAINZ_RELEASETRACKID"}, {FF("MusicBrainz Release Track Id")}},
    {ItemKey::kMusicBrainzReleaseId, "MusicBrainz release id", {"MusicBrainz Album Id"}, {"MUSICBRAINZ_ALBUMID"}, {"MUSICBRAINZ_ALBUMID"}, {FF("MusicBrainz Album Id")}},
    {ItemKey::kMusicBrainzReleaseGroupId, "MusicBrainz release group id", {"MusicBrainz Release Group Id"}, {"MUSICBRAINZ_RELEASEGROUPID"}, {"MUSICBRAINZ_RELEASEGROUPID"}, {FF("MusicBrainz Release Group Id")}},
    {ItemKey::kMusicBrainzArtistId, "MusicBrainz artist id", {"MusicBrainz Artist Id"}, {"MUSICBRAINZ_ARTISTID"}, {"MUSICBRAINZ_ARTISTID"}, {FF("MusicBrainz Artist Id")}},
    {ItemKey::kMusicBrainzReleaseArtistId, "MusicBrainz release artist id", {"MusicBrainz Album Artist Id"}, {"MUSICBRAINZ_ALBUMARTISTID"}, {"MUSICBRAINZ_ALBUMARTISTID"}, {FF("MusicBrainz Album Artist Id")}},
    {ItemKey::kMusicBrainzWorkId, "MusicBrainz work id", {"MusicBrainz Work Id"}, {"MUSICBRAINZ_WORKID"}, {"MUSICBRAINZ_WORKID"}, {FF("MusicBrainz Work Id")}},
    {ItemKey::kCompilationFlag, "Compilation flag", {"TCMP"}, {"Compilation"}, {"COMPILATION"}, {"cpil"}},
    {ItemKey::kPodcastFlag, "Podcast flag", {"PCST"}, {}, {}, {"pcst"}},
    {ItemKey::kStoredFileType, "Stored file type", {"TFLT"}},
    {ItemKey::kFileOwner, "File owner", {"TOWN"}},
    {ItemKey::kTaggingTime, "Tagging time", {"TDTG"}},
    {ItemKey::kLength, "Length", {"TLEN"}, {}, {}, {}, {"TLEN"}},
    {ItemKey::kOriginalFileName, "Original file name", {"TOFN"}},
    {ItemKey::kOriginalMediaType, "Original media type", {"TMED"}, {"Media"}, {"MEDIA"}, {FF("MEDIA")}, {"ISRF"}},
    {ItemKey::kEncodedBy, "Encoded by", {"TENC"}, {"EncodedBy"}, {"ENCODEDBY", "ENCODED-BY", "ENCODED_BY"}, {"©enc"}, {"ITCH"}},
    {ItemKey::kEncoderSoftware, "Encoder software", {"TSSE"}, {}, {"ENCODER"}, {"©too"}, {"ISFT"}},
    {ItemKey::kEncoderSettings, "Encoder settings", {"TSSE"}, {}, {"ENCODING", "ENCODERSETTINGS"}},
    {ItemKey::kEncodingTime, "Encoding time", {"TDEN"}},
    {ItemKey::kReplayGainAlbumGain, "ReplayGain album gain", {"REPLAYGAIN_ALBUM_GAIN"}, {"REPLAYGAIN_ALBUM_GAIN"}, {"REPLAYGAIN_ALBUM_GAIN"}, {FF("replaygain_album_gain")}},
    {ItemKey::kReplayGainAlbumPeak, "ReplayGain album peak", {"REPLAYGAIN_ALBUM_PEAK"}, {"REPLAYGAIN_ALBUM_PEAK"}, {"REPLAYGAIN_ALBUM_PEAK"}, {FF("replaygain_album_peak")}},
    {ItemKey::kReplayGainTrackGain, "ReplayGain track gain", {"REPLAYGAIN_TRACK_GAIN"}, {"REPLAYGAIN_TRACK_GAIN"}, {"REPLAYGAIN_TRACK_GAIN"}, {FF("replaygain_track_gain")}},
    {ItemKey::kReplayGainTrackPeak, "ReplayGain track peak", {"REPLAYGAIN_TRACK_PEAK"}, {"REPLAYGAIN_TRACK_PEAK"}, {"REPLAYGAIN_TRACK_PEAK"}, {FF("replaygain_track_peak")}},
    {ItemKey::kAudioFileURL, "Audio file URL", {"WOAF"}},
    {ItemKey::kAudioSourceURL, "Audio source URL", {"WOAS"}},
    {ItemKey::kCommercialInformationURL, "Commercial information URL", {"WCOM"}},
    {ItemKey::kCopyrightURL, "Copyright URL", {"WCOP"}},
    {ItemKey::kTrackArtistURL, "Track artist URL", {"WOAR"}},
    {ItemKey::kRadioStationURL, "Radio station URL", {"WORS"}},
    {ItemKey::kPaymentURL, "Payment URL", {"WPAY"}},
    {ItemKey::kPublisherURL, "Publisher URL", {"WPUB"}},
    {ItemKey::kGenre, "Genre", {"TCON"}, {"Genre"}, {"GENRE"}, {"©gen", "gnre"}, {"IGNR"}, {"genre"}},
    {ItemKey::kInitialKey, "Initial key", {"TKEY"}, {}, {"INITIALKEY", "KEY"}, {FF("initialkey")}},
    {ItemKey::kColour, "Colour", {"COLOR"}, {"Color"}, {"COLOR"}, {FF("COLOR")}},
    {ItemKey::kMood, "Mood", {"TMOO"}, {"Mood"}, {"MOOD"}, {FF("MOOD")}},
    {ItemKey::kBPM, "BPM", {}, {}, {"BPM"}, {FF("BPM")}},
    {ItemKey::kIntegerBPM, "Integer BPM", {"TBPM"}, {}, {}, {"tmpo"}},
    {ItemKey::kCopyrightMessage, "Copyright message", {"TCOP"}, {"Copyright"}, {"COPYRIGHT"}, {"cprt"}, {"ICOP"}, {}, {"(c) "}},
    {ItemKey::kLicence, "Licence", {}, {}, {"LICENSE"}, {FF("LICENSE")}},
    {ItemKey::kPodcastDescription, "Podcast description", {"TDES"}, {}, {}, {"ldes"}},
    {ItemKey::kPodcastSeriesCategory, "Podcast series category", {"TCAT"}, {}, {}, {"catg"}},
    {ItemKey::kPodcastURL, "Podcast URL", {"WFED"}, {}, {}, {"purl"}},
    {ItemKey::kPodcastGlobalUniqueId, "Podcast global unique id", {"TGID"}, {}, {}, {"egid"}},
    {ItemKey::kPodcastKeywords, "Podcast keywords", {"TKWD"}, {}, {}, {"keyw"}},
    {ItemKey::kComment, "Comment", {"COMM", "comment"}, {"Comment"}, {"COMMENT", "DESCRIPTION"}, {"©cmt"}, {"ICMT"}, {"comment"}, {"ANNO", "COMT"}},
    {ItemKey::kDescription, "Description", {}, {}, {}, {"desc"}},
    {ItemKey::kLanguage, "Language", {"TLAN"}, {"language"}, {"LANGUAGE"}, {FF("LANGUAGE")}, {"ILNG"}},
    {ItemKey::kScript, "Script", {}, {"Script"}, {"SCRIPT"}, {FF("SCRIPT")}},
    {ItemKey::kLyrics, "Lyrics", {"USLT"}, {"Lyrics"}, {"LYRICS"}, {"©lyr"}},
    {ItemKey::kContentProviderId, "Content provider id", {}, {}, {}, {"xid "}},
    {ItemKey::kAlternativeGrouping, "Alternative grouping", {"GRP1"}},
    {ItemKey::kAcoustidId, "Acoustid id", {"Acoustid Id"}, {"ACOUSTID_ID"}, {"ACOUSTID_ID"}, {FF("Acoustid Id")}},
    {ItemKey::kAcoustidFingerprint, "Acoustid fingerprint", {"Acoustid Fingerprint"}, {"ACOUSTID_FINGERPRINT"}, {"ACOUSTID_FINGERPRINT"}, {FF("Acoustid Fingerprint")}},
    {ItemKey::kASIN, "ASIN", {"TXXX:ASIN"}, {"ASIN"}, {"ASIN"}, {FF("ASIN")}},
    {ItemKey::kMusicBrainzReleaseCountry, "MusicBrainz release country", {"MusicBrainz Album Release Country"}, {"RELEASECOUNTRY"}, {"RELEASECOUNTRY"}, {FF("MusicBrainz Album Release Country"), FF("MusicBrainz Release Country")}},
    {ItemKey::kMusicBrainzReleaseStatus, "MusicBrainz release status", {"MusicBrainz Album Status"}, {"MUSICBRAINZ_ALBUMSTATUS", "RELEASESTATUS"}, {"RELEASESTATUS", "MUSICBRAINZ_ALBUMSTATUS"}, {FF("MusicBrainz Album Status")}},
    {ItemKey::kMusicBrainzReleaseType, "MusicBrainz release type", {"MusicBrainz Album Type"}, {"MUSICBRAINZ_ALBUMTYPE", "RELEASETYPE"}, {"RELEASETYPE", "MUSICBRAINZ_ALBUMTYPE"}, {FF("MusicBrainz Album Type")}},
    {ItemKey::kMusicBrainzDiscId, "MusicBrainz disc id", {"MusicBrainz Disc Id"}, {"MUSICBRAINZ_DISCID"}, {"MUSICBRAINZ_DISCID"}, {FF("MusicBrainz Disc Id")}},
    {ItemKey::kR128TrackGain, "R128 track gain", {}, {}, {"R128_TRACK_GAIN"}},
    {ItemKey::kR128AlbumGain, "R128 album gain", {}, {}, {"R128_ALBUM_GAIN"}},
    {ItemKey::kGaplessPlayback, "Gapless playback", {}, {}, {}, {"pgap"}},
    {ItemKey::kTVSeason, "TV season", {}, {}, {}, {"tvsn"}},
    {ItemKey::kTVEpisode, "TV episode", {}, {}, {}, {"tves"}},
    {ItemKey::kTVEpisodeId, "TV episode id", {}, {}, {}, {"tven"}},
    {ItemKey::kTVNetworkName, "TV network name", {}, {}, {}, {"tvnn"}},
    {ItemKey::kMediaKind, "Media kind", {}, {}, {}, {"stik"}},
    {ItemKey::kShowWorkAndMovement, "Show work and movement", {"SHOWMOVEMENT"}, {"SHOWMOVEMENT"}, {"SHOWMOVEMENT"}, {"shwm"}},
}};
// clang-format on

#undef FF
#undef TF_FREEFORM_MEAN

// Tells at compile time whether each row sits at the index equal to its key's value. It also
// catches a missing row: the array has kItemKeyCount elements, and one without an initialiser gets
// key 0, which is kAlbum. With 118 rows given, element 118 would hold 0 instead of 118 and the
// result is false. One row too many already fails to compile, as the array has no place for it.
constexpr bool RowsInKeyOrder() {
  for (size_t i = 0; i < kRows.size(); ++i)
    if (static_cast<size_t>(kRows[i].key) != i) return false;
  return true;
}
// RowOf indexes the table without searching, so a misplaced row would silently give one item the
// name and stored keys of another. A new key therefore needs its enumerator, a raised
// kItemKeyCount and a row at the same position, all in one change.
static_assert(RowsInKeyOrder(), "kRows must be indexed by ItemKey");

// Picks the column of `row` that belongs to `format`. The result refers into `row` and lives as
// long as it does; the callers here pass elements of kRows, which last for the whole program.
const Cell& CellOf(const KeyRow& row, TagFormat format) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a format is added.
  switch (format) {
    case TagFormat::kApe: return row.ape;
    case TagFormat::kId3v1: return row.id3v1;
    case TagFormat::kId3v2: return row.id3v2;
    case TagFormat::kMp4Ilst: return row.mp4;
    case TagFormat::kVorbisComments: return row.vorbis;
    case TagFormat::kRiffInfo: return row.riff;
    case TagFormat::kAiffText: return row.aiff;
  }
  // The function returns a reference, so some cell has to be named after the switch too; flowing
  // off the end would be undefined behaviour.
  return row.aiff;  // unreachable for valid formats
}

// Precondition: `key` is below kRows.size(), since the index is not checked here. ItemKeyName and
// StoredKeyFor test it before they call.
const KeyRow& RowOf(ItemKey key) { return kRows[static_cast<size_t>(key)]; }

}  // namespace

// The view points at a string literal and so never dangles. An empty view means that the key has
// no row.
std::string_view ItemKeyName(ItemKey key) {
  // ItemKey is stored in a uint8_t, so a cast can produce values up to 255 while the rows end at
  // 118. A value of 119 or more stops here instead of reading past the table.
  if (static_cast<size_t>(key) >= kRows.size()) return {};
  return RowOf(key).name;
}

// Gives the key that saving writes. Different items can get the same answer: kTrackNumber and
// kTrackTotal both yield "TRCK" for ID3v2, and the frame builder joins them into one frame. The
// text comes back exactly as in the table, so kASIN yields "TXXX:ASIN" with its mark, which the
// ID3v2 writer strips before it uses the rest as a description.
std::optional<std::string_view> StoredKeyFor(ItemKey key, TagFormat format) {
  if (static_cast<size_t>(key) >= kRows.size()) return std::nullopt;
  // Slot 0 alone counts for writing. For kRecordingDate in ID3v2 that is "TDRC"; "TYER" in slot 1
  // is never returned from here.
  std::string_view first = CellOf(RowOf(key), format)[0];
  // An empty first slot is turned into nullopt so that callers can tell "no place in this format"
  // from a key. kShowName has no ID3v2 cell, for example, and the frame builder leaves such an
  // item out.
  if (first.empty()) return std::nullopt;
  return first;
}

namespace {

// Sizes the map array and bounds the loop that casts indices back to TagFormat. This relies on the
// format values running from 0 without gaps and on kAiffText staying the last of them; a format
// placed after it would get no map.
constexpr size_t kFormatCount = static_cast<size_t>(TagFormat::kAiffText) + 1;

// Every stored key of each format, upper-cased, with its generic key. Rows
// are entered in order, so where two generic keys share a stored key (ID3v2
// "TEXT", "TPUB", "TSSE", "MVIN") the later row holds it, as reading wants.
// Built once: a tag of many fields asks for every one of them.
using StoredKeys = std::unordered_map<std::string, ItemKey>;
const std::array<StoredKeys, kFormatCount>& StoredKeysByFormat() {
  // A local static is initialised on the first call, and the language makes concurrent first calls
  // wait for that one initialisation. Afterwards the maps are const, so threads can read them
  // without a lock and references to them stay valid.
  static const std::array<StoredKeys, kFormatCount> maps = [] {
    std::array<StoredKeys, kFormatCount> out;
    for (size_t f = 0; f < kFormatCount; ++f)
      for (const KeyRow& row : kRows)
        for (std::string_view k : CellOf(row, static_cast<TagFormat>(f))) {
          // Unused slots are at the end of a cell, so the first empty one ends it. Without this
          // stop the empty string would be entered as a key and an empty stored name would match
          // some item.
          if (k.empty()) break;
          // Assignment through operator[] overwrites an earlier entry, which is what lets the
          // later row win; emplace would keep the first. For ID3v2 "TEXT", kWriter is entered
          // first and kLyricist then replaces it. "TIPL" is entered by five rows and ends as
          // kProducer, so this map alone cannot tell the roles of an involvement list apart.
          out[f][io::AsciiUpper(k)] = row.key;
        }
    return out;
  }();
  return maps;
}

}  // namespace

// The reverse of StoredKeyFor, but wider: it finds the keys in all slots of a cell and ignores
// ASCII case. A round trip can thus change the spelling, as "TYER" reads as kRecordingDate and is
// saved as "TDRC". An ID3v2 description of four characters must be passed with its "TXXX:" mark:
// "TXXX:ASIN" is found, a bare "ASIN" is not.
std::optional<ItemKey> ItemKeyForStored(std::string_view stored, TagFormat format) {
  const size_t f = static_cast<size_t>(format);
  // Checked before the array is indexed, because operator[] of std::array does no bounds check.
  if (f >= kFormatCount) return std::nullopt;
  const StoredKeys& keys = StoredKeysByFormat()[f];
  // The query is folded just as the map's keys were. Both sides need it: the table has mixed-case
  // entries such as "MusicBrainz Album Id", which would otherwise match only in upper case.
  auto it = keys.find(io::AsciiUpper(stored));
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

// Turns any stored name into a Key and has no failure result. The table is asked first, since the
// writers choose special handling by the generic key: a performer kept as an "other" key would
// miss the frame builder's step that makes a TMCL pair of it.
Key KeyFromStored(std::string_view stored, TagFormat format) {
  if (auto key = ItemKeyForStored(stored, format)) return *key;
  // The name is copied in its original spelling, not the upper-cased form used for the lookup, so
  // that an unknown field can be written back as it was found.
  return Key::Other(std::string(stored));
}

// Asks the same function that supplies the key for writing, so the two cannot disagree. Only the
// key is judged, not the value: kPodcastFlag is accepted for ID3v2, yet the frame builder writes
// its frame only when the text is "1".
bool FormatAcceptsKey(TagFormat format, ItemKey key) {
  return StoredKeyFor(key, format).has_value();
}

}  // namespace tagforge::tags
