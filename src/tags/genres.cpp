// SPDX-License-Identifier: MIT
#include "tags/genres.h"

namespace tagforge::tags {

// clang-format off
const std::array<std::string_view, kGenreCount> kGenreNames = {
    "Blues", "Classic rock", "Country", "Dance", "Disco",  // 0
    "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",  // 5
    "New Age", "Oldies", "Other", "Pop", "R&B",  // 10
    "Rap", "Reggae", "Rock", "Techno", "Industrial",  // 15
    "Alternative", "Ska", "Death metal", "Pranks", "Soundtrack",  // 20
    "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz & Funk",  // 25
    "Fusion", "Trance", "Classical", "Instrumental", "Acid",  // 30
    "House", "Game", "Sound clip", "Gospel", "Noise",  // 35
    "Alternative Rock", "Bass", "Soul", "Punk", "Space",  // 40
    "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",  // 45
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance",  // 50
    "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",  // 55
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native US",  // 60
    "Cabaret", "New Wave", "Psychedelic", "Rave", "Show tunes",  // 65
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz",  // 70
    "Polka", "Retro", "Musical", "Rock ’n’ Roll", "Hard Rock",  // 75
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion",  // 80
    "Bebop", "Latin", "Revival", "Celtic", "Bluegrass",  // 85
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",  // 90
    "Slow rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",  // 95
    "Humour", "Speech", "Chanson", "Opera", "Chamber music",  // 100
    "Sonata", "Symphony", "Booty bass", "Primus", "Porn groove",  // 105
    "Satire", "Slow jam", "Club", "Tango", "Samba",  // 110
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle",  // 115
    "Duet", "Punk Rock", "Drum Solo", "A cappella", "Euro-House",  // 120
    "Dance Hall", "Goa music", "Drum & Bass", "Club-House", "Hardcore Techno",  // 125
    "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk",  // 130
    "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover",  // 135
    "Contemporary Christian", "Christian rock", "Merengue", "Salsa", "Thrash Metal",  // 140
    "Anime", "Jpop", "Synthpop", "Abstract", "Art Rock",  // 145
    "Baroque", "Bhangra", "Big beat", "Breakbeat", "Chillout",  // 150
    "Downtempo", "Dub", "EBM", "Eclectic", "Electro",  // 155
    "Electroclash", "Emo", "Experimental", "Garage", "Global",  // 160
    "IDM", "Illbient", "Industro-Goth", "Jam Band", "Krautrock",  // 165
    "Leftfield", "Lounge", "Math Rock", "New Romantic", "Nu-Breakz",  // 170
    "Post-Punk", "Post-Rock", "Psytrance", "Shoegaze", "Space Rock",  // 175
    "Trop Rock", "World Music", "Neoclassical", "Audiobook", "Audio theatre",  // 180
    "Neue Deutsche Welle", "Podcast", "Indie-Rock", "G-Funk", "Dubstep",  // 185
    "Garage Rock", "Psybient",  // 190
};
// clang-format on

std::optional<std::string_view> GenreName(uint32_t number) {
  // The list has 192 entries, so 191 ("Psybient") is the last valid index. The ID3v1 reader passes
  // its genre byte straight in, and values from 192 to 255, including the 255 that RenderTag
  // writes for no genre, stop here and give no item. Without the test they would index past the
  // array.
  if (number >= kGenreNames.size()) return std::nullopt;
  // The view refers to a string literal, so it stays valid for the whole run of the program.
  return kGenreNames[number];
}

// Compares bytes exactly: "Hip-Hop" gives 7, but "hip-hop" gives nullopt. Entry 78 is spelled with
// typographic apostrophes, so the same name typed with plain ones does not match either.
std::optional<uint8_t> GenreNumber(std::string_view name) {
  // The position is the genre number. It is at most 191, so the cast to uint8_t loses nothing and
  // a result cannot be mistaken for 255, the ID3v1 mark for no genre; a list of more than 256
  // names would break that.
  for (size_t i = 0; i < kGenreNames.size(); ++i)
    if (kGenreNames[i] == name) return static_cast<uint8_t>(i);
  // An unlisted name is an ordinary result: RenderTag then tries the text as a decimal number, so
  // "17" is stored as 17, while a word outside the list ends as 255.
  return std::nullopt;
}

}  // namespace tagforge::tags
