// SPDX-License-Identifier: MIT
// A small consumer of fuzz input: targets take a few option bytes from the
// front and treat the rest as the file. Taking past the end yields zeros, so
// every input, however short, is a valid run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace tagforge::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data, size) {}

  uint8_t TakeByte() {
    if (data_.empty()) return 0;
    uint8_t b = data_[0];
    data_ = data_.subspan(1);
    return b;
  }
  uint16_t TakeU16() { return static_cast<uint16_t>(TakeByte() << 8 | TakeByte()); }
  /// A number in [lo, hi] (hi - lo below 65536).
  uint32_t TakeInRange(uint32_t lo, uint32_t hi) { return lo + TakeU16() % (hi - lo + 1); }

  /// A text of up to `max_len` symbols, each picked from `alphabet`, a list of
  /// UTF-8 symbols separated by '|' so that multi-byte characters stay whole.
  std::string TakeText(size_t max_len, std::string_view alphabet) {
    size_t symbols = 1;
    for (char c : alphabet) symbols += c == '|';
    std::string out;
    size_t len = TakeByte() % (max_len + 1);
    for (size_t i = 0; i < len; ++i) out += Symbol(alphabet, TakeByte() % symbols);
    return out;
  }

  std::span<const uint8_t> Rest() const { return data_; }

 private:
  static std::string_view Symbol(std::string_view alphabet, size_t index) {
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) start = alphabet.find('|', start) + 1;
    size_t end = alphabet.find('|', start);
    return alphabet.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  }

  std::span<const uint8_t> data_;
};

/// Ends the run with a message: the fuzzer records the input as a crash.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

}  // namespace tagforge::fuzz
