// SPDX-License-Identifier: MIT
// The generic keys, in table order. Generated once from the key table; the
// order fixes nothing but the table rows.
#pragma once

#include <cstdint>

namespace tagforge::tags {

enum class ItemKey : uint8_t {
  kAlbum = 0,  ///< Album
  kSetSubtitle = 1,  ///< Set subtitle
  kShowName = 2,  ///< Show name
  kContentGroup = 3,  ///< Content group
  kTitle = 4,  ///< Title
  kSubtitle = 5,  ///< Subtitle
  kOriginalAlbum = 6,  ///< Original album
  kOriginalArtist = 7,  ///< Original artist
  kOriginalLyricist = 8,  ///< Original lyricist
  kAlbumSortOrder = 9,  ///< Album sort order
  kAlbumArtistSortOrder = 10,  ///< Album artist sort order
  kTitleSortOrder = 11,  ///< Title sort order
  kTrackArtistSortOrder = 12,  ///< Track artist sort order
  kShowNameSortOrder = 13,  ///< Show name sort order
  kComposerSortOrder = 14,  ///< Composer sort order
  kAlbumArtist = 15,  ///< Album artist
  kTrackArtist = 16,  ///< Track artist
  kTrackArtists = 17,  ///< Track artists
  kArranger = 18,  ///< Arranger
  kWriter = 19,  ///< Writer
  kComposer = 20,  ///< Composer
  kConductor = 21,  ///< Conductor
  kDirector = 22,  ///< Director
  kEngineer = 23,  ///< Engineer
  kLyricist = 24,  ///< Lyricist
  kDJMixer = 25,  ///< DJ mixer
  kMixEngineer = 26,  ///< Mix engineer
  kMusicianCredits = 27,  ///< Musician credits
  kPerformer = 28,  ///< Performer
  kProducer = 29,  ///< Producer
  kPublisher = 30,  ///< Publisher
  kLabel = 31,  ///< Label
  kRadioStationName = 32,  ///< Radio station name
  kRadioStationOwner = 33,  ///< Radio station owner
  kRemixer = 34,  ///< Remixer
  kDiscNumber = 35,  ///< Disc number
  kDiscTotal = 36,  ///< Disc total
  kTrackNumber = 37,  ///< Track number
  kTrackTotal = 38,  ///< Track total
  kPopularimeter = 39,  ///< Popularimeter
  kParentalAdvisory = 40,  ///< Parental advisory
  kRecordingDate = 41,  ///< Recording date
  kYear = 42,  ///< Year
  kReleaseDate = 43,  ///< Release date
  kOriginalReleaseDate = 44,  ///< Original release date
  kISRC = 45,  ///< ISRC
  kBarcode = 46,  ///< Barcode
  kCatalogueNumber = 47,  ///< Catalogue number
  kWork = 48,  ///< Work
  kMovement = 49,  ///< Movement
  kMovementNumber = 50,  ///< Movement number
  kMovementTotal = 51,  ///< Movement total
  kMusicBrainzRecordingId = 52,  ///< MusicBrainz recording id
  kMusicBrainzTrackId = 53,  ///< MusicBrainz track id
  kMusicBrainzReleaseId = 54,  ///< MusicBrainz release id
  kMusicBrainzReleaseGroupId = 55,  ///< MusicBrainz release group id
  kMusicBrainzArtistId = 56,  ///< MusicBrainz artist id
  kMusicBrainzReleaseArtistId = 57,  ///< MusicBrainz release artist id
  kMusicBrainzWorkId = 58,  ///< MusicBrainz work id
  kCompilationFlag = 59,  ///< Compilation flag
  kPodcastFlag = 60,  ///< Podcast flag
  kStoredFileType = 61,  ///< Stored file type
  kFileOwner = 62,  ///< File owner
  kTaggingTime = 63,  ///< Tagging time
  kLength = 64,  ///< Length
  kOriginalFileName = 65,  ///< Original file name
  kOriginalMediaType = 66,  ///< Original media type
  kEncodedBy = 67,  ///< Encoded by
  kEncoderSoftware = 68,  ///< Encoder software
  kEncoderSettings = 69,  ///< Encoder settings
  kEncodingTime = 70,  ///< Encoding time
  kReplayGainAlbumGain = 71,  ///< ReplayGain album gain
  kReplayGainAlbumPeak = 72,  ///< ReplayGain album peak
  kReplayGainTrackGain = 73,  ///< ReplayGain track gain
  kReplayGainTrackPeak = 74,  ///< ReplayGain track peak
  kAudioFileURL = 75,  ///< Audio file URL
  kAudioSourceURL = 76,  ///< Audio source URL
  kCommercialInformationURL = 77,  ///< Commercial information URL
  kCopyrightURL = 78,  ///< Copyright URL
  kTrackArtistURL = 79,  ///< Track artist URL
  kRadioStationURL = 80,  ///< Radio station URL
  kPaymentURL = 81,  ///< Payment URL
  kPublisherURL = 82,  ///< Publisher URL
  kGenre = 83,  ///< Genre
  kInitialKey = 84,  ///< Initial key
  kColour = 85,  ///< Colour
  kMood = 86,  ///< Mood
  kBPM = 87,  ///< BPM
  kIntegerBPM = 88,  ///< Integer BPM
  kCopyrightMessage = 89,  ///< Copyright message
  kLicence = 90,  ///< Licence
  kPodcastDescription = 91,  ///< Podcast description
  kPodcastSeriesCategory = 92,  ///< Podcast series category
  kPodcastURL = 93,  ///< Podcast URL
  kPodcastGlobalUniqueId = 94,  ///< Podcast global unique id
  kPodcastKeywords = 95,  ///< Podcast keywords
  kComment = 96,  ///< Comment
  kDescription = 97,  ///< Description
  kLanguage = 98,  ///< Language
  kScript = 99,  ///< Script
  kLyrics = 100,  ///< Lyrics
  kContentProviderId = 101,  ///< Content provider id
  kAlternativeGrouping = 102,  ///< Alternative grouping
  kAcoustidId = 103,  ///< Acoustid id
  kAcoustidFingerprint = 104,  ///< Acoustid fingerprint
  kASIN = 105,  ///< ASIN
  kMusicBrainzReleaseCountry = 106,  ///< MusicBrainz release country
  kMusicBrainzReleaseStatus = 107,  ///< MusicBrainz release status
  kMusicBrainzReleaseType = 108,  ///< MusicBrainz release type
  kMusicBrainzDiscId = 109,  ///< MusicBrainz disc id
  kR128TrackGain = 110,  ///< R128 track gain
  kR128AlbumGain = 111,  ///< R128 album gain
  kGaplessPlayback = 112,  ///< Gapless playback
  kTVSeason = 113,  ///< TV season
  kTVEpisode = 114,  ///< TV episode
  kTVEpisodeId = 115,  ///< TV episode id
  kTVNetworkName = 116,  ///< TV network name
  kMediaKind = 117,  ///< Media kind
  kShowWorkAndMovement = 118,  ///< Show work and movement
};

inline constexpr int kItemKeyCount = 119;

}  // namespace tagforge::tags
