// SPDX-License-Identifier: MIT
// The key table: written keys per format, the extra keys that reading
// accepts, shared stored keys, and the acceptance rule built on it.
#include "tags/key_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tags/item_key.h"

namespace tagforge::tags {
namespace {

using F = TagFormat;
using K = ItemKey;

// The read-back test walks these seven formats. A format left out of this list gets no read-back
// check, and nothing else in the test would point that out.
constexpr F kAllFormats[] = {F::kApe,           F::kId3v1,    F::kId3v2,   F::kMp4Ilst,
                             F::kVorbisComments, F::kRiffInfo, F::kAiffText};

// One cell of the key table as the tests expect it. In kWrittenKeys the stored text is the
// expected answer to a generic key, while in kReadKeys it is the input and the generic key is the
// answer. The view points at string literals, so the arrays can be constexpr and own nothing.
struct Row {
  F format;
  K key;
  std::string_view stored;
};

// A sample of rows in every format: the key that saving writes.
constexpr Row kWrittenKeys[] = {
    {F::kId3v2, K::kAlbum, "TALB"},
    {F::kId3v2, K::kTrackArtists, "ARTISTS"},
    {F::kId3v2, K::kMusicBrainzTrackId, "MusicBrainz Release Track Id"},
    {F::kId3v2, K::kParentalAdvisory, "ITUNESADVISORY"},
    {F::kId3v2, K::kWriter, "TEXT"},
    {F::kId3v2, K::kLyricist, "TEXT"},
    {F::kId3v2, K::kPublisher, "TPUB"},
    {F::kId3v2, K::kMovementNumber, "MVIN"},
    {F::kId3v2, K::kEncoderSoftware, "TSSE"},
    {F::kId3v2, K::kPodcastURL, "WFED"},
    {F::kId3v2, K::kAlternativeGrouping, "GRP1"},
    {F::kId3v2, K::kComment, "COMM"},
    // Pairs of the involvement lists and the MusicBrainz file identifier.
    {F::kId3v2, K::kArranger, "TIPL"},
    {F::kId3v2, K::kPerformer, "TMCL"},
    {F::kId3v2, K::kMusicBrainzRecordingId, "UFID"},
    {F::kId3v2, K::kAcoustidId, "Acoustid Id"},
    {F::kId3v2, K::kASIN, "TXXX:ASIN"},
    {F::kId3v2, K::kMusicBrainzReleaseCountry, "MusicBrainz Album Release Country"},
    {F::kId3v2, K::kMusicBrainzReleaseStatus, "MusicBrainz Album Status"},
    {F::kApe, K::kAlbumArtist, "Album Artist"},
    {F::kApe, K::kYear, "Year"},
    {F::kApe, K::kRemixer, "MixArtist"},
    {F::kApe, K::kOriginalReleaseDate, "ORIGINALYEAR"},
    {F::kApe, K::kLanguage, "language"},
    {F::kApe, K::kTrackNumber, "Track"},
    {F::kApe, K::kComposerSortOrder, "COMPOSERSORT"},
    {F::kApe, K::kMusicBrainzReleaseStatus, "MUSICBRAINZ_ALBUMSTATUS"},
    {F::kApe, K::kMusicBrainzReleaseType, "MUSICBRAINZ_ALBUMTYPE"},
    {F::kVorbisComments, K::kWriter, "AUTHOR"},
    {F::kVorbisComments, K::kLabel, "LABEL"},
    {F::kVorbisComments, K::kEncodedBy, "ENCODEDBY"},
    {F::kVorbisComments, K::kEncoderSettings, "ENCODING"},
    {F::kVorbisComments, K::kOriginalReleaseDate, "ORIGINALDATE"},
    {F::kVorbisComments, K::kTrackTotal, "TRACKTOTAL"},
    {F::kVorbisComments, K::kLicence, "LICENSE"},
    {F::kVorbisComments, K::kR128TrackGain, "R128_TRACK_GAIN"},
    {F::kVorbisComments, K::kMusicBrainzReleaseStatus, "RELEASESTATUS"},
    {F::kVorbisComments, K::kMusicBrainzDiscId, "MUSICBRAINZ_DISCID"},
    {F::kMp4Ilst, K::kTitle, "\xC2\xA9nam"},
    {F::kMp4Ilst, K::kGenre, "\xC2\xA9gen"},
    {F::kMp4Ilst, K::kAlbumArtist, "aART"},
    {F::kMp4Ilst, K::kContentProviderId, "xid "},
    {F::kMp4Ilst, K::kTrackArtists, "----:com.apple.iTunes:ARTISTS"},
    {F::kMp4Ilst, K::kMusicBrainzRecordingId, "----:com.apple.iTunes:MusicBrainz Track Id"},
    {F::kMp4Ilst, K::kReplayGainTrackPeak, "----:com.apple.iTunes:replaygain_track_peak"},
    {F::kMp4Ilst, K::kMusicBrainzReleaseCountry, "----:com.apple.iTunes:MusicBrainz Album Release Country"},
    {F::kMp4Ilst, K::kAcoustidFingerprint, "----:com.apple.iTunes:Acoustid Fingerprint"},
    {F::kMp4Ilst, K::kMediaKind, "stik"},
    {F::kMp4Ilst, K::kTVEpisodeId, "tven"},
    {F::kRiffInfo, K::kAlbum, "IPRD"},
    {F::kRiffInfo, K::kTrackNumber, "IPRT"},
    {F::kRiffInfo, K::kLength, "TLEN"},
    {F::kRiffInfo, K::kEncodedBy, "ITCH"},
    {F::kId3v1, K::kTitle, "title"},
    {F::kId3v1, K::kTrackNumber, "track"},
    {F::kAiffText, K::kTrackArtist, "AUTH"},
    {F::kAiffText, K::kCopyrightMessage, "(c) "},
    {F::kAiffText, K::kComment, "ANNO"},
};

// The comparison is exact, letter case included, so "language" in APE and "TRACKTOTAL" in Vorbis
// comments pin the spelling as well as the name. Two keys may expect one text: kWriter and
// kLyricist both write "TEXT" in ID3v2. A key without a stored form gives an empty optional, which
// fails against any row.
TEST(KeyTable, StoredKeyForWritesTheFirstKey) {
  for (const Row& row : kWrittenKeys) {
    // Every row passes through the same EXPECT line, so the trace is what tells which row failed.
    SCOPED_TRACE(std::string(row.stored));
    EXPECT_EQ(StoredKeyFor(row.key, row.format), row.stored);
  }
}

// What reading answers, case ignored, extras and later-row rule included.
constexpr Row kReadKeys[] = {
    {F::kId3v2, K::kTitle, "tit2"},
    {F::kId3v2, K::kTrackArtists, "artists"},
    {F::kId3v2, K::kMusicBrainzReleaseId, "musicbrainz album id"},
    {F::kId3v2, K::kLyricist, "TEXT"},
    {F::kId3v2, K::kLabel, "TPUB"},
    {F::kId3v2, K::kEncoderSettings, "TSSE"},
    {F::kId3v2, K::kMovementTotal, "MVIN"},
    {F::kApe, K::kAlbumArtist, "ALBUMARTIST"},
    {F::kApe, K::kAlbumArtist, "album artist"},
    {F::kApe, K::kReplayGainAlbumGain, "replaygain_album_gain"},
    {F::kVorbisComments, K::kTitle, "title"},
    {F::kVorbisComments, K::kWriter, "WRITER"},
    {F::kVorbisComments, K::kWriter, "author"},
    {F::kVorbisComments, K::kLabel, "ORGANIZATION"},
    {F::kVorbisComments, K::kRemixer, "MixArtist"},
    {F::kVorbisComments, K::kDiscTotal, "TOTALDISCS"},
    {F::kVorbisComments, K::kTrackTotal, "totaltracks"},
    {F::kVorbisComments, K::kOriginalReleaseDate, "ORIGINALYEAR"},
    {F::kVorbisComments, K::kEncodedBy, "ENCODED-BY"},
    {F::kVorbisComments, K::kEncodedBy, "encoded_by"},
    {F::kVorbisComments, K::kEncoderSettings, "ENCODERSETTINGS"},
    {F::kVorbisComments, K::kInitialKey, "KEY"},
    // The spelling with a space that older taggers wrote.
    {F::kVorbisComments, K::kAlbumArtist, "Album Artist"},
    {F::kMp4Ilst, K::kGenre, "gnre"},
    {F::kMp4Ilst, K::kGenre, "\xC2\xA9gen"},
    {F::kMp4Ilst, K::kMood, "----:com.apple.iTunes:MOOD"},
    {F::kMp4Ilst, K::kMusicBrainzArtistId, "----:com.apple.iTunes:MusicBrainz Artist Id"},
    // The free-form name that some tools write for the release country.
    {F::kMp4Ilst, K::kMusicBrainzReleaseCountry, "----:com.apple.iTunes:MusicBrainz Release Country"},
    // Older release status and type keys.
    {F::kVorbisComments, K::kMusicBrainzReleaseStatus, "musicbrainz_albumstatus"},
    {F::kApe, K::kMusicBrainzReleaseType, "ReleaseType"},
    {F::kId3v2, K::kAcoustidFingerprint, "ACOUSTID FINGERPRINT"},
    {F::kRiffInfo, K::kTrackNumber, "ITRK"},
    {F::kRiffInfo, K::kTrackNumber, "iprt"},
    {F::kId3v1, K::kGenre, "genre"},
    {F::kAiffText, K::kComment, "COMT"},
    {F::kAiffText, K::kTitle, "NAME"},
};

// The lookup runs from stored text to generic key and ignores case, so "tit2" finds kTitle. Where
// rows share a stored key the later row answers: "TPUB" gives kLabel although kPublisher writes it
// too, and "MVIN" gives kMovementTotal.
TEST(KeyTable, ItemKeyForStoredReadsEveryListedKey) {
  for (const Row& row : kReadKeys) {
    SCOPED_TRACE(std::string(row.stored));
    EXPECT_EQ(ItemKeyForStored(row.stored, row.format), row.key);
  }
}

// The keys checked here are ones that kReadKeys also reaches through an extra spelling. A RIFF
// track number read from "ITRK" is therefore saved as "IPRT", and an MP4 genre read from "gnre" is
// saved under the text atom.
TEST(KeyTable, ReadingExtrasAreNeverWritten) {
  // A field stored under an extra key comes back under the first key.
  EXPECT_EQ(StoredKeyFor(K::kEncodedBy, F::kVorbisComments), "ENCODEDBY");
  EXPECT_EQ(StoredKeyFor(K::kAlbumArtist, F::kVorbisComments), "ALBUMARTIST");
  EXPECT_EQ(StoredKeyFor(K::kTrackNumber, F::kRiffInfo), "IPRT");
  EXPECT_EQ(StoredKeyFor(K::kGenre, F::kMp4Ilst), "\xC2\xA9gen");
  EXPECT_EQ(StoredKeyFor(K::kComment, F::kAiffText), "ANNO");
}

// Each lookup is bound to its format, so a key that is valid elsewhere must give no answer. The
// last row shows that ignoring case does not extend to trimming: "TITLE " with a trailing space is
// a different key.
TEST(KeyTable, KeysOfOneFormatDoNotLeakIntoAnother) {
  // The key column tells which generic key the text would suggest. The expected answer is nullopt
  // for every row, so the loop needs just the stored text and the format.
  const Row misses[] = {
      {F::kId3v2, K::kTitle, "TITLE"},         // a Vorbis key
      {F::kVorbisComments, K::kTitle, "TIT2"},  // an ID3v2 key
      {F::kApe, K::kGenre, "gnre"},             // MP4 only
      {F::kVorbisComments, K::kTrackNumber, "ITRK"},  // RIFF only
      {F::kId3v2, K::kAlbumArtist, "ALBUMARTIST"},    // APE extra only
      {F::kMp4Ilst, K::kMood, "----:org.example:MOOD"},  // another mean
      {F::kVorbisComments, K::kTitle, "TITLE "},
  };
  for (const Row& row : misses) {
    SCOPED_TRACE(std::string(row.stored));
    EXPECT_EQ(ItemKeyForStored(row.stored, row.format), std::nullopt);
  }
}

// A Key holds either a generic key or the text of an unlisted one. The unlisted text keeps its own
// case, "FooBar" here, whereas a listed key is recognised in any case and becomes the generic key,
// as "ArTiSt" becomes kTrackArtist.
TEST(KeyTable, KeyFromStoredKeepsAnUnlistedKeyAsOther) {
  Key key = KeyFromStored("FooBar", F::kVorbisComments);
  // The text is read on the next line, so the test has to stop here if the key turned out to be a
  // listed one.
  ASSERT_TRUE(key.is_other());
  EXPECT_EQ(key.other_text(), "FooBar");
  EXPECT_EQ(KeyFromStored("ArTiSt", F::kApe), Key(K::kTrackArtist));
}

// Every written key reads back as its own generic key, except where two
// rows share a stored key: then reading gives the later row.
TEST(KeyTable, EveryWrittenKeyReadsBack) {
  // An exception to the plain round trip: saving the written key in this format gives a stored key
  // that reads back as the other one.
  struct Shared {
    F format;
    K written;
    K read;
  };
  // A new table row that reuses a stored key of its format needs an entry here for each earlier
  // key that shares it, or the loop below fails. The later key needs none: kLyricist writes "TEXT"
  // and reads back as itself, while kWriter writes "TEXT" and reads back as kLyricist.
  const Shared shared[] = {
      {F::kId3v2, K::kWriter, K::kLyricist},
      {F::kId3v2, K::kPublisher, K::kLabel},
      {F::kId3v2, K::kEncoderSoftware, K::kEncoderSettings},
      {F::kId3v2, K::kMovementNumber, K::kMovementTotal},
      // One list of pairs serves several keys; the ID3v2 conversions tell
      // them apart by the role of each pair.
      {F::kId3v2, K::kArranger, K::kProducer},
      {F::kId3v2, K::kEngineer, K::kProducer},
      {F::kId3v2, K::kDJMixer, K::kProducer},
      {F::kId3v2, K::kMixEngineer, K::kProducer},
      {F::kId3v2, K::kMusicianCredits, K::kPerformer},
      // Number pairs: the format conversions split them.
      {F::kId3v2, K::kTrackNumber, K::kTrackTotal},
      {F::kId3v2, K::kDiscNumber, K::kDiscTotal},
      {F::kApe, K::kTrackNumber, K::kTrackTotal},
      {F::kApe, K::kDiscNumber, K::kDiscTotal},
      {F::kMp4Ilst, K::kTrackNumber, K::kTrackTotal},
      {F::kMp4Ilst, K::kDiscNumber, K::kDiscTotal},
  };
  for (F format : kAllFormats) {
    for (int i = 0; i < kItemKeyCount; ++i) {
      // The cast relies on the enumerators running from 0 to kItemKeyCount - 1 without gaps. The
      // other loops over all keys in these tests rest on the same rule.
      K key = static_cast<K>(i);
      auto stored = StoredKeyFor(key, format);
      // A format may have no stored key for a generic key. There is nothing to read back then, so
      // the pair is passed over and does not count as a failure.
      if (!stored) continue;
      K expected = key;
      // The expected key starts as the key itself and changes just for a match of both format and
      // key. For kDiscNumber that means kDiscTotal in ID3v2, APE and MP4, but kDiscNumber in
      // Vorbis comments, where number and total have separate fields.
      for (const Shared& s : shared)
        if (s.format == format && s.written == key) expected = s.read;
      SCOPED_TRACE(std::string(*stored));
      EXPECT_EQ(ItemKeyForStored(*stored, format), expected);
    }
  }
}

// Catches a mistyped cell: stored keys must have the shape of their format.
TEST(KeyTable, StoredKeysHaveTheShapeOfTheirFormat) {
  // This gives "----:com.apple.iTunes:", the part that must precede the name in each free-form MP4
  // key.
  const std::string freeform_prefix = "----:" + std::string(kMp4FreeformMean) + ":";
  // Accepts exactly four characters from A to Z and 0 to 9, such as "TALB" or "GRP1". Lower case
  // and spaces are refused.
  auto is_frame_id = [](std::string_view s) {
    if (s.size() != 4) return false;
    for (char c : s)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
  };
  for (int i = 0; i < kItemKeyCount; ++i) {
    K key = static_cast<K>(i);
    SCOPED_TRACE(std::string(ItemKeyName(key)));
    // A text of four characters or fewer must be a proper frame identifier, so a slip such as
    // "TALb" or "TAL" fails. Longer texts such as "ARTISTS" pass on their length, and their
    // spelling is left to the rows of kWrittenKeys.
    if (auto id3 = StoredKeyFor(key, F::kId3v2)) {
      // A frame identifier, or a TXXX description that cannot be one.
      EXPECT_TRUE(is_frame_id(*id3) || id3->size() > 4) << *id3;
    }
    if (auto mp4 = StoredKeyFor(key, F::kMp4Ilst)) {
      std::string s(*mp4);
      // A search with rfind from position 0 can match just at the start, which makes it a prefix
      // test.
      if (s.rfind("----:", 0) == 0) {
        EXPECT_EQ(s.rfind(freeform_prefix, 0), 0u) << s;
        // The name after the prefix must not be empty, so the prefix alone is refused.
        EXPECT_GT(s.size(), freeform_prefix.size()) << s;
      } else {
        // Four characters, "©" being two bytes of UTF-8.
        size_t chars = s.rfind("\xC2\xA9", 0) == 0 ? s.size() - 1 : s.size();
        // For the title atom the text has five bytes, C2 A9 and "nam", and one is taken off to
        // give four characters. "xid " counts as four with its trailing space, which is part of
        // the name.
        EXPECT_EQ(chars, 4u) << s;
      }
    }
    if (auto riff = StoredKeyFor(key, F::kRiffInfo)) {
      EXPECT_EQ(riff->size(), 4u) << *riff;
    }
  }
  // The prefix above is built from this constant, so its length is checked separately against the
  // 16 characters of "com.apple.iTunes".
  EXPECT_EQ(kMp4FreeformMean.size(), 16u);
}

TEST(KeyTable, AcceptanceFollowsTheTable) {
  // Collects every key the format accepts. Comparing whole sets catches a key accepted by mistake
  // as well as one that is missing, which single checks would not.
  auto accepted = [](F format) {
    std::set<K> out;
    for (int i = 0; i < kItemKeyCount; ++i)
      if (FormatAcceptsKey(format, static_cast<K>(i))) out.insert(static_cast<K>(i));
    return out;
  };
  EXPECT_EQ(accepted(F::kId3v1), (std::set<K>{K::kTitle, K::kTrackArtist, K::kAlbum, K::kYear,
                                                K::kComment, K::kTrackNumber, K::kGenre}));
  EXPECT_EQ(accepted(F::kAiffText),
            (std::set<K>{K::kTitle, K::kTrackArtist, K::kCopyrightMessage, K::kComment}));

  // Where the year may live in each format.
  EXPECT_FALSE(FormatAcceptsKey(F::kId3v2, K::kYear));
  // ID3v2 and MP4 take the recording date and refuse the year, APE does the reverse, and Vorbis
  // comments take both. Code that moves a tag between formats has to choose the key accordingly.
  EXPECT_TRUE(FormatAcceptsKey(F::kId3v2, K::kRecordingDate));
  EXPECT_TRUE(FormatAcceptsKey(F::kApe, K::kYear));
  EXPECT_FALSE(FormatAcceptsKey(F::kApe, K::kRecordingDate));
  EXPECT_FALSE(FormatAcceptsKey(F::kMp4Ilst, K::kYear));
  EXPECT_TRUE(FormatAcceptsKey(F::kMp4Ilst, K::kRecordingDate));
  EXPECT_TRUE(FormatAcceptsKey(F::kVorbisComments, K::kYear));
  EXPECT_TRUE(FormatAcceptsKey(F::kVorbisComments, K::kRecordingDate));

  // A key can be stored in some formats and refused in others. kTrackArtists has rows for ID3v2
  // and MP4 above but none for RIFF, and kShowName is accepted by MP4 and refused by ID3v2.
  EXPECT_FALSE(FormatAcceptsKey(F::kRiffInfo, K::kTrackArtists));
  EXPECT_FALSE(FormatAcceptsKey(F::kMp4Ilst, K::kWriter));
  EXPECT_TRUE(FormatAcceptsKey(F::kMp4Ilst, K::kShowName));
  EXPECT_FALSE(FormatAcceptsKey(F::kId3v2, K::kShowName));
}

// Names are written as a sentence, with a capital on the first word and abbreviations kept whole:
// "DJ mixer", "TV season".
TEST(KeyTable, ItemKeyNames) {
  EXPECT_EQ(ItemKeyName(K::kAlbum), "Album");
  EXPECT_EQ(ItemKeyName(K::kTrackArtists), "Track artists");
  EXPECT_EQ(ItemKeyName(K::kDJMixer), "DJ mixer");
  EXPECT_EQ(ItemKeyName(K::kAlternativeGrouping), "Alternative grouping");
  // Callers name keys by a camel-case form derived word by word from these.
  EXPECT_EQ(ItemKeyName(K::kASIN), "ASIN");
  // The word breaks matter as much as the letters: "R128" is one word here, and joining or
  // splitting words would change the forms derived from the name.
  EXPECT_EQ(ItemKeyName(K::kR128TrackGain), "R128 track gain");
  EXPECT_EQ(ItemKeyName(K::kTVSeason), "TV season");
  EXPECT_EQ(ItemKeyName(K::kShowWorkAndMovement), "Show work and movement");
}

}  // namespace
}  // namespace tagforge::tags
