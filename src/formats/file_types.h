// SPDX-License-Identifier: MIT
// The file types that recognition can decide, one line each. The enum, the
// names in messages, the table of containers, the tests' type lists and the
// fuzz seeds are all made from this list: adding a type is a line here and
// the container's folder (README.md in this folder).
//
// X(Name, folder): `Name` is the type's name in messages ("Mp4", "WavPack");
// `folder` is the namespace (and folder under formats/) whose container row
// `k<Name>Container` describes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "io/error.h"

// clang-format off
#define TF_FILE_TYPES(X) \
  X(Aac, aac)            \
  X(Aiff, aiff)          \
  X(Ape, ape)            \
  X(Flac, flac)          \
  X(Mpeg, mpeg)          \
  X(Mp4, mp4)            \
  X(Mpc, mpc)            \
  X(Opus, ogg)           \
  X(Vorbis, ogg)         \
  X(Speex, ogg)          \
  X(Wav, wav)            \
  X(WavPack, wavpack)
// clang-format on

namespace tagforge::formats {

enum class FileType : uint8_t {
#define TF_X(name, folder) k##name,
  TF_FILE_TYPES(TF_X)
#undef TF_X
};

inline constexpr std::array kFileTypes = {
#define TF_X(name, folder) FileType::k##name,
    TF_FILE_TYPES(TF_X)
#undef TF_X
};

inline constexpr size_t kFileTypeCount = kFileTypes.size();

/// The name used in messages: "Aac", "Aiff", ..., "WavPack".
constexpr std::string_view FileTypeName(FileType type) {
  constexpr std::string_view kNames[] = {
#define TF_X(name, folder) #name,
      TF_FILE_TYPES(TF_X)
#undef TF_X
  };
  const auto i = static_cast<size_t>(type);
  return i < kFileTypeCount ? kNames[i] : std::string_view();
}

/// The type of a name as FileTypeName gives it, or nullopt.
constexpr std::optional<FileType> FileTypeNamed(std::string_view name) {
  for (FileType type : kFileTypes)
    if (FileTypeName(type) == name) return type;
  return std::nullopt;
}

/// A decoding or encoding error of a container, named by its type.
inline io::Error DecodingError(FileType type, std::string_view description) {
  return io::Error::FileDecoding(FileTypeName(type), description);
}
inline io::Error EncodingError(FileType type, std::string_view description) {
  return io::Error::FileEncoding(FileTypeName(type), description);
}

}  // namespace tagforge::formats
