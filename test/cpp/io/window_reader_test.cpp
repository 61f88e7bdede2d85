// SPDX-License-Identifier: MIT
// The window that walks over many small structures read their headers
// through: the same bytes as the stream at every offset, across window
// edges and at the end, from a view or from reads; read-ahead kept within
// its limit; a read per megabyte on a long walk; and a failed read that
// leaves nothing behind.
#include "io/window_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/memory_stream.h"
#include "support/copying_stream.h"

namespace tagforge::io {
namespace {

using tagforge::testing::CopyingStream;
using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return b;
}

// A stream that does not lend its bytes and records its reads: where each
// began and ended, and whether it is to fail.
class WatchedStream : public CopyingStream {
 public:
  explicit WatchedStream(Bytes bytes) : CopyingStream(std::move(bytes)) {}
  Result<size_t> Read(std::span<uint8_t> out) override {
    if (fail_next_) {
      fail_next_ = false;
      return Error::Io("Input/output error (os error 5)");
    }
    const uint64_t at = *inner_.Position();
    TF_ASSIGN_OR_RETURN(size_t n, inner_.Read(out));
    reads_.push_back({at, at + n});
    return n;
  }
  void FailNextRead() { fail_next_ = true; }
  const std::vector<std::pair<uint64_t, uint64_t>>& reads() const { return reads_; }

 private:
  bool fail_next_ = false;
  std::vector<std::pair<uint64_t, uint64_t>> reads_;
};

// What a read of n bytes at `offset` would give from the bytes themselves.
Bytes Expected(const Bytes& bytes, uint64_t offset, size_t n) {
  if (offset >= bytes.size()) return {};
  const size_t end = static_cast<size_t>(std::min<uint64_t>(bytes.size(), offset + n));
  return Bytes(bytes.begin() + static_cast<ptrdiff_t>(offset), bytes.begin() + static_cast<ptrdiff_t>(end));
}

TEST(WindowReader, GivesTheStreamsBytesAcrossWindowEdgesAndAtTheEnd) {
  const Bytes bytes = Pattern(3 * WindowReader::kFirstWindow + 100);
  const uint64_t first_edge = WindowReader::kFirstWindow;
  // The second window starts where the first read missed and is twice as long.
  struct Step {
    uint64_t offset;
    size_t n;
  };
  const Step steps[] = {
      {0, 8},
      {first_edge - 8, 8},                    // the last header of the first window
      {first_edge - 4, 8},                    // a header across the edge: a refill from its start
      {first_edge + 4, 8},                    // inside the window that refill read
      {2, 16},                                // back before it: a refill again
      {bytes.size() - 5, 8},                  // cut short by the end of the stream
      {bytes.size(), 8},                      // at the end: nothing
      {bytes.size() + 10, 8},                 // past it: nothing
      {100, 3 * WindowReader::kFirstWindow},  // more than a window at once
  };
  for (bool in_memory : {true, false}) {
    std::unique_ptr<Stream> stream;
    if (in_memory) {
      stream = std::make_unique<MemoryStream>(bytes);
    } else {
      stream = std::make_unique<CopyingStream>(bytes);
    }
    WindowReader reader(*stream, bytes.size());
    for (const Step& s : steps) {
      SCOPED_TRACE(::testing::Message() << (in_memory ? "view" : "reads") << ", " << s.n << " at " << s.offset);
      auto got = reader.At(s.offset, s.n);
      ASSERT_TRUE(got.has_value()) << got.error().Text();
      EXPECT_EQ(Bytes(got->begin(), got->end()), Expected(bytes, s.offset, s.n));
      Bytes exact(s.n);
      const Status read = reader.ReadAt(s.offset, exact);
      if (s.offset + s.n <= bytes.size()) {
        EXPECT_TRUE(read.has_value());
        EXPECT_EQ(exact, Expected(bytes, s.offset, s.n));
      } else {
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().Text(), "failed to fill whole buffer");
      }
    }
  }
}

TEST(WindowReader, ReadsAheadNoFurtherThanItsLimit) {
  const Bytes bytes = Pattern(20000);
  WatchedStream stream(bytes);
  WindowReader reader(stream, bytes.size());
  // A limit at the end of what is asked for reads that alone, as a walk
  // that must not touch the body behind a header asks.
  ASSERT_TRUE(reader.At(100, 8, 108).has_value());
  ASSERT_TRUE(reader.At(200, 8, 0).has_value());
  // Within a container: up to its end, not beyond.
  ASSERT_TRUE(reader.At(300, 8, 1000).has_value());
  // From a view nothing is read at all.
  MemoryStream memory(bytes);
  WindowReader viewed(memory, bytes.size());
  ASSERT_TRUE(viewed.At(300, 8, 0).has_value());
  EXPECT_EQ(stream.reads(), (std::vector<std::pair<uint64_t, uint64_t>>{{100, 108}, {200, 208}, {300, 1000}}));
}

TEST(WindowReader, AWalkOfManySmallStepsReadsAMegabyteAtATime) {
  const size_t size = 8 * WindowReader::kLargestWindow;
  WatchedStream stream(Bytes(size, 0));
  WindowReader reader(stream, size);
  for (uint64_t at = 0; at < size; at += 8) ASSERT_TRUE(reader.At(at, 8).has_value());
  // 4 KiB, 8 KiB, ... up to 1 MiB, then 1 MiB a read.
  size_t growing = 0;
  for (size_t w = WindowReader::kFirstWindow; w < WindowReader::kLargestWindow; w *= 2) ++growing;
  EXPECT_LE(stream.reads().size(), growing + 8);
  uint64_t largest = 0;
  for (const auto& [from, to] : stream.reads()) largest = std::max(largest, to - from);
  EXPECT_EQ(largest, WindowReader::kLargestWindow);
}

TEST(WindowReader, AFailedReadLeavesNoStaleBytes) {
  const Bytes bytes = Pattern(3 * WindowReader::kFirstWindow);
  WatchedStream stream(bytes);
  WindowReader reader(stream, bytes.size());
  ASSERT_TRUE(reader.At(0, 8).has_value());
  stream.FailNextRead();
  auto failed = reader.At(WindowReader::kFirstWindow + 16, 8);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(), "Input/output error (os error 5)");
  // What the first window held is read again rather than served from a
  // window the failed read had begun to overwrite.
  auto again = reader.At(4, 8);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(Bytes(again->begin(), again->end()), Expected(bytes, 4, 8));
}

TEST(LeaveAt, MovesTheStreamAndKeepsTheFirstError) {
  MemoryStream stream(Pattern(10));
  Result<int> ok = LeaveAt(stream, 7, Result<int>(1));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*stream.Position(), 7u);
  Result<int> failed = LeaveAt(stream, 3, Result<int>(Error::TooMuchData()));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), Error::TooMuchData());
  EXPECT_EQ(*stream.Position(), 3u);
  // A seek that fails is the error of a result that had none.
  Result<int> unseekable = LeaveAt(stream, uint64_t{1} << 63, Result<int>(1));
  EXPECT_FALSE(unseekable.has_value());
}

}  // namespace
}  // namespace tagforge::io
