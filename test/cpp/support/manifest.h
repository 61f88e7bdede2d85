// SPDX-License-Identifier: MIT
// Loads test/fixtures/manifest.json, which describes each fixture as other
// readers see it. A small JSON reader is enough for that one file.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tagforge::testing {

// Turns JSON text into a tree of Json values that own their strings, and reads fixture files as
// raw bytes. JsonReader walks the text once by recursive descent, with one cursor, i_, shared by
// its helpers. Lookups on the tree never fail: a missing key yields a null value, so chained
// lookups need no checks. Manifest keeps its tree for the life of the program, and tests hold
// pointers into it.
struct JsonMember;

struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> array;
  // Not std::pair<std::string, Json>: clang with libstdc++ cannot instantiate
  // that pair, whose default constructor asks whether Json is constructible
  // while the pair itself is still incomplete. What needs the member type
  // whole is defined below it.
  std::vector<JsonMember> object;  // keeps the file's order

  // Also true for a key that is absent, since operator[] returns a null value for it.
  bool is_null() const { return kind == Kind::kNull; }
  const Json* Find(std::string_view key) const;
  const Json& operator[](std::string_view key) const;
};

struct JsonMember {
  std::string key;
  Json value;
};

inline const Json* Json::Find(std::string_view key) const {
  // A linear search in file order: if a key repeats, the first one wins.
  for (const auto& [k, v] : object)
    if (k == key) return &v;
  return nullptr;
}

inline const Json& Json::operator[](std::string_view key) const {
  // One shared null with static lifetime, so the returned reference stays valid. Its text and
  // array are empty and its number is 0.
  static const Json kNull;
  const Json* v = Find(key);
  return v ? *v : kNull;
}

// Holds only a view, so the text must outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}

  // Consumes one value and leaves i_ just past it. Whitespace after the value is left to the
  // caller, hence the Space() calls after nested values.
  Json Parse() {
    Space();
    Json v;
    // Empty or exhausted input reads as null.
    if (i_ >= s_.size()) return v;
    char c = s_[i_];
    if (c == '{') {
      v.kind = Json::Kind::kObject;
      ++i_;
      for (Space(); i_ < s_.size() && s_[i_] != '}'; Space()) {
        std::string key = String();
        Space();
        ++i_;  // ':'
        v.object.push_back({std::move(key), Parse()});
        Space();
        if (i_ < s_.size() && s_[i_] == ',') ++i_;
      }
      ++i_;
    } else if (c == '[') {
      v.kind = Json::Kind::kArray;
      ++i_;
      for (Space(); i_ < s_.size() && s_[i_] != ']'; Space()) {
        v.array.push_back(Parse());
        Space();
        if (i_ < s_.size() && s_[i_] == ',') ++i_;
      }
      ++i_;
    } else if (c == '"') {
      v.kind = Json::Kind::kString;
      v.text = String();
    } else if (s_.substr(i_, 4) == "null") {
      i_ += 4;
    } else if (s_.substr(i_, 4) == "true" || s_.substr(i_, 5) == "false") {
      v.kind = Json::Kind::kBool;
      v.boolean = s_[i_] == 't';
      i_ += v.boolean ? 4 : 5;
    } else {
      v.kind = Json::Kind::kNumber;
      size_t end = i_;
      while (end < s_.size() && std::string_view("+-0123456789.eE").find(s_[end]) != std::string_view::npos) ++end;
      // A character that starts no JSON value leaves this span empty, and std::stod then throws
      // std::invalid_argument.
      v.number = std::stod(std::string(s_.substr(i_, end - i_)));
      i_ = end;
    }
    return v;
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  uint32_t Hex4() {
    uint32_t v = static_cast<uint32_t>(std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16));
    i_ += 4;
    return v;
  }
  // Example: 0xE9 takes the two-byte branch and becomes C3 A9.
  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  std::string String() {
    std::string out;
    ++i_;  // opening quote
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        // Bytes outside escapes are copied as they are, so UTF-8 in the file passes through
        // unchanged.
        out += c;
        continue;
      }
      char e = s_[i_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          uint32_t cp = Hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            i_ += 2;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (Hex4() - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves.
        default: out += e; break;
      }
    }
    ++i_;  // closing quote
    return out;
  }

  std::string_view s_;
  size_t i_ = 0;
};

inline std::string FixturePath(std::string_view name) { return std::string(TAGFORGE_FIXTURES) + "/" + std::string(name); }

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<uint8_t> LoadFixture(std::string_view name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

/// The manifest's entries, parsed once.
inline const Json& Manifest() {
  static const Json manifest = [] {
    std::ifstream in(FixturePath("manifest.json"));
    std::stringstream ss;
    ss << in.rdbuf();
    // Named so that it outlives the reader's view of it; the parsed tree copies what it keeps.
    std::string text = ss.str();
    return JsonReader(text).Parse();
  }();
  return manifest;
}

}  // namespace tagforge::testing
