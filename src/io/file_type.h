// SPDX-License-Identifier: MIT
// The twelve file types that recognition can decide. Their names appear in
// error texts, so they live beside the error value.
#pragma once

#include <cstdint>
#include <string_view>

namespace tagforge::io {

enum class FileType : uint8_t {
  kAac,
  kAiff,
  kApe,
  kFlac,
  kMpeg,
  kMp4,
  kMpc,
  kOpus,
  kVorbis,
  kSpeex,
  kWav,
  kWavPack,
};

/// The name used in messages: "Aac", "Aiff", ..., "WavPack".
constexpr std::string_view FileTypeName(FileType type) {
  switch (type) {
    case FileType::kAac: return "Aac";
    case FileType::kAiff: return "Aiff";
    case FileType::kApe: return "Ape";
    case FileType::kFlac: return "Flac";
    case FileType::kMpeg: return "Mpeg";
    case FileType::kMp4: return "Mp4";
    case FileType::kMpc: return "Mpc";
    case FileType::kOpus: return "Opus";
    case FileType::kVorbis: return "Vorbis";
    case FileType::kSpeex: return "Speex";
    case FileType::kWav: return "Wav";
    case FileType::kWavPack: return "WavPack";
  }
  return "";
}

}  // namespace tagforge::io
