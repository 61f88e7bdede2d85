// SPDX-License-Identifier: MIT
#include "io/buffer_pool.h"

#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tagforge::io {
namespace {

// Kept buffers by capacity, and in the order they came back so that the
// oldest go first when room is needed: a burst of buffers of another size
// (whole files, say) must not fill the pool for good.
struct Pool {
  struct Kept;
  using ByCapacity = std::multimap<size_t, std::list<Kept>::iterator>;
  struct Kept {
    std::vector<uint8_t> buffer;
    ByCapacity::iterator by_capacity;
  };

  std::mutex mutex;
  std::list<Kept> by_age;   // oldest first; guarded by mutex
  ByCapacity by_capacity;   // guarded by mutex
  size_t bytes = 0;         // guarded by mutex

  std::vector<uint8_t> Remove(std::list<Kept>::iterator kept) {
    std::vector<uint8_t> buffer = std::move(kept->buffer);
    bytes -= buffer.capacity();
    by_capacity.erase(kept->by_capacity);
    by_age.erase(kept);
    return buffer;
  }
};

constexpr int kRecentlyGivenBack = 4;

// Never destroyed: Buffers may be finalised while the process exits.
Pool& ThePool() {
  static auto* pool = new Pool();
  return *pool;
}

// A kept buffer of a capacity from `size` to twice that; an empty vector
// when there is none. `recent_first` is for buffers that are filled with
// ordinary stores, to which one still in the caches is worth more than the
// tightest fit.
std::vector<uint8_t> FindKept(size_t size, bool recent_first) {
  if (size < kPooledBufferMin || size > kPooledBufferMax) return {};
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  // One of the last few given back if it fits: a buffer just let go of (the
  // tag bytes of a read that has finished, say) may still be in the caches.
  auto fits = [size](size_t capacity) { return capacity >= size && capacity / 2 <= size; };
  int looked = recent_first ? 0 : kRecentlyGivenBack;
  for (auto kept = pool.by_age.end(); kept != pool.by_age.begin() && looked < kRecentlyGivenBack; ++looked) {
    --kept;
    if (fits(kept->buffer.capacity())) return pool.Remove(kept);
  }
  // Else the smallest that fits, unless it would waste more than it uses.
  auto it = pool.by_capacity.lower_bound(size);
  if (it == pool.by_capacity.end() || !fits(it->first)) return {};
  return pool.Remove(it->second);
}

// A kept buffer has usually left the caches since its last use, and the bytes
// copied into it are read next on another thread, if at all: stores that go
// to memory without first reading each line into the cache copy a picture
// into it about a quarter faster.
void CopyToColdMemory(uint8_t* out, const uint8_t* in, size_t size) {
#if defined(__SSE2__)
  size_t done = 0;
  const size_t head = (16 - reinterpret_cast<uintptr_t>(out) % 16) % 16;
  if (size >= head + 64) {
    std::memcpy(out, in, head);
    done = head;
    for (; done + 64 <= size; done += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + done), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + done + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + done + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + done + 48), d);
    }
    // The streamed stores must be visible before the buffer is handed on.
    _mm_sfence();
  }
  std::memcpy(out + done, in + done, size - done);
#else
  std::memcpy(out, in, size);
#endif
}

}  // namespace

std::vector<uint8_t> TakeBuffer(size_t size) {
  std::vector<uint8_t> found = FindKept(size, true);
  if (found.capacity() < size) return std::vector<uint8_t>(size);
  // Only bytes past the buffer's old size are filled in here; the rest keeps
  // what it held, for the caller to overwrite.
  found.resize(size);
  return found;
}

std::vector<uint8_t> CopyIntoBuffer(std::span<const uint8_t> bytes) {
  // The copy streams past the caches, so any fitting buffer does as well.
  std::vector<uint8_t> found = FindKept(bytes.size(), false);
  if (found.capacity() < bytes.size()) return std::vector<uint8_t>(bytes.begin(), bytes.end());
  // Within the capacity: no new storage, and only bytes past the old size
  // are zeroed before the copy covers them.
  found.resize(bytes.size());
  if (!bytes.empty()) CopyToColdMemory(found.data(), bytes.data(), bytes.size());
  return found;
}

void GiveBackBuffer(std::vector<uint8_t> buffer) {
  const size_t capacity = buffer.capacity();
  if (capacity < kPooledBufferMin || capacity > kPooledBufferMax) return;
  std::vector<std::vector<uint8_t>> evicted;  // freed once the lock is let go
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  while (pool.bytes + capacity > kBufferPoolLimit) evicted.push_back(pool.Remove(pool.by_age.begin()));
  pool.bytes += capacity;
  auto kept = pool.by_age.insert(pool.by_age.end(), Pool::Kept{std::move(buffer), {}});
  kept->by_capacity = pool.by_capacity.emplace(capacity, kept);
}

void EmptyBufferPool() {
  std::list<Pool::Kept> kept;
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  kept.swap(pool.by_age);
  pool.by_capacity.clear();
  pool.bytes = 0;
}

size_t BufferPoolBytes() {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  return pool.bytes;
}

}  // namespace tagforge::io
