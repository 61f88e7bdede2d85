// SPDX-License-Identifier: MIT
#include "io/buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace tagforge::io {
namespace {

class BufferPool : public ::testing::Test {
 protected:
  void SetUp() override { EmptyBufferPool(); }
  void TearDown() override { EmptyBufferPool(); }
};

TEST_F(BufferPool, AGivenBackBufferServesTheNextFittingRequest) {
  constexpr size_t kSize = kPooledBufferMin * 4;
  std::vector<uint8_t> first = TakeBuffer(kSize);
  ASSERT_EQ(first.size(), kSize);
  first.assign(first.size(), 0xAB);
  const uint8_t* storage = first.data();
  GiveBackBuffer(std::move(first));
  EXPECT_EQ(BufferPoolBytes(), kSize);

  // Less than half of it would waste more than it uses: a fresh buffer.
  std::vector<uint8_t> small = TakeBuffer(kSize / 2 - 1);
  EXPECT_NE(small.data(), storage);
  EXPECT_EQ(small.size(), kSize / 2 - 1);
  EXPECT_EQ(BufferPoolBytes(), kSize);

  std::vector<uint8_t> again = TakeBuffer(kSize / 2 + 1);
  EXPECT_EQ(again.data(), storage);
  EXPECT_EQ(again.size(), kSize / 2 + 1);
  EXPECT_EQ(BufferPoolBytes(), 0u);

  // Bigger than anything kept: fresh, and the whole size is there.
  std::vector<uint8_t> big = TakeBuffer(kSize * 2);
  EXPECT_EQ(big.size(), kSize * 2);

  // A copy goes into a kept buffer too, and holds exactly the bytes copied.
  GiveBackBuffer(std::move(again));
  const std::vector<uint8_t> bytes(kSize / 2 + 7, 0x5C);
  std::vector<uint8_t> copy = CopyIntoBuffer(bytes);
  EXPECT_EQ(copy.data(), storage);
  EXPECT_EQ(copy, bytes);
  EXPECT_EQ(CopyIntoBuffer(bytes), bytes);  // none kept now: a fresh one
}

TEST_F(BufferPool, TheBufferGivenBackLastServesFirstWhenItFits) {
  // Just let go of, it may still be in the caches: it goes before an older
  // one that would fit more tightly, and both serve in turn.
  constexpr size_t kSize = kPooledBufferMin * 2;
  std::vector<uint8_t> older(kSize);
  std::vector<uint8_t> newer(kSize + kSize / 2);
  const uint8_t* older_storage = older.data();
  const uint8_t* newer_storage = newer.data();
  GiveBackBuffer(std::move(older));
  GiveBackBuffer(std::move(newer));
  EXPECT_EQ(TakeBuffer(kSize).data(), newer_storage);
  EXPECT_EQ(TakeBuffer(kSize).data(), older_storage);
  // Too large for the request (more than twice its size): left for another.
  GiveBackBuffer(std::vector<uint8_t>(kSize * 3));
  EXPECT_NE(BufferPoolBytes(), 0u);
  TakeBuffer(kSize);
  EXPECT_NE(BufferPoolBytes(), 0u);
}

TEST_F(BufferPool, ACopyIntoAKeptBufferHoldsEveryByteOfAnySizeAndOffset) {
  // The copy into a kept buffer goes by 64-byte blocks; the sizes around a
  // block's end and sources that start off the alignment must come out whole.
  std::vector<uint8_t> source(kPooledBufferMin * 2 + 200);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t size : {kPooledBufferMin, kPooledBufferMin + 1, kPooledBufferMin + 63, kPooledBufferMin + 65,
                      kPooledBufferMin * 2 - 1}) {
    for (size_t offset : std::initializer_list<size_t>{0, 1, 15, 17}) {
      GiveBackBuffer(std::vector<uint8_t>(kPooledBufferMin * 2, 0xEE));
      const std::span<const uint8_t> bytes(source.data() + offset, size);
      std::vector<uint8_t> copy = CopyIntoBuffer(bytes);
      ASSERT_EQ(BufferPoolBytes(), 0u) << "the kept buffer was not used";
      EXPECT_TRUE(std::equal(copy.begin(), copy.end(), bytes.begin(), bytes.end()))
          << "size " << size << ", offset " << offset;
    }
  }
}

TEST_F(BufferPool, KeepsOnlyBuffersWorthKeepingUpToItsLimit) {
  GiveBackBuffer(std::vector<uint8_t>(kPooledBufferMin - 1));
  GiveBackBuffer(std::vector<uint8_t>(kPooledBufferMax + 1));
  GiveBackBuffer(std::vector<uint8_t>());
  EXPECT_EQ(BufferPoolBytes(), 0u);

  size_t given = 0;
  while (given <= kBufferPoolLimit) {
    GiveBackBuffer(std::vector<uint8_t>(kPooledBufferMax));
    given += kPooledBufferMax;
  }
  EXPECT_EQ(BufferPoolBytes(), kBufferPoolLimit / kPooledBufferMax * kPooledBufferMax);

  // Full of buffers of another size, the pool still takes a new one: the
  // oldest go, or buffers no read can use would fill it for good.
  std::vector<uint8_t> cover(kPooledBufferMin * 2);
  const uint8_t* storage = cover.data();
  GiveBackBuffer(std::move(cover));
  EXPECT_LE(BufferPoolBytes(), kBufferPoolLimit);
  EXPECT_EQ(TakeBuffer(kPooledBufferMin * 2).data(), storage);
}

TEST_F(BufferPool, APooledBufferGoesBackOnceWhenItsHolderIsDone) {
  constexpr size_t kSize = kPooledBufferMin * 2;
  {
    PooledBuffer held(TakeBuffer(kSize));
    EXPECT_EQ(held.get().size(), kSize);
    EXPECT_EQ(BufferPoolBytes(), 0u);
  }
  EXPECT_EQ(BufferPoolBytes(), kSize);
  EmptyBufferPool();

  // Moving hands the buffer on: the moved-from holder gives nothing back,
  // and the one that holds it gives it back once.
  std::vector<uint8_t> first(kSize);
  const uint8_t* first_storage = first.data();
  {
    PooledBuffer from(std::move(first));
    PooledBuffer to(std::move(from));
    EXPECT_EQ(to.get().data(), first_storage);
    EXPECT_TRUE(from.get().empty());
  }
  EXPECT_EQ(BufferPoolBytes(), kSize);
  EmptyBufferPool();

  // Assigning over a held buffer gives the held one back at once.
  std::vector<uint8_t> second(kSize * 2);
  const uint8_t* second_storage = second.data();
  {
    PooledBuffer target{std::vector<uint8_t>(kSize)};
    PooledBuffer source(std::move(second));
    target = std::move(source);
    EXPECT_EQ(BufferPoolBytes(), kSize);
    EXPECT_EQ(target.get().data(), second_storage);
    // Assigning a holder to itself keeps its buffer.
    PooledBuffer& same = target;
    target = std::move(same);
    EXPECT_EQ(target.get().data(), second_storage);
    EXPECT_EQ(BufferPoolBytes(), kSize);
  }
  EXPECT_EQ(BufferPoolBytes(), kSize * 3);
}

TEST_F(BufferPool, ReleasedBytesAreTheCallersAndDoNotGoBack) {
  constexpr size_t kSize = kPooledBufferMin * 2;
  std::vector<uint8_t> kept;
  {
    PooledBuffer held{std::vector<uint8_t>(kSize, 0x3C)};
    const uint8_t* storage = held.get().data();
    kept = std::move(held).Release();
    EXPECT_EQ(kept.data(), storage);
  }
  EXPECT_EQ(kept, std::vector<uint8_t>(kSize, 0x3C));
  EXPECT_EQ(BufferPoolBytes(), 0u);
}

}  // namespace
}  // namespace tagforge::io
