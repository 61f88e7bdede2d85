// SPDX-License-Identifier: MIT
#include "io/buffer_pool.h"

#include <map>
#include <mutex>
#include <utility>

namespace tagforge::io {
namespace {

struct Pool {
  std::mutex mutex;
  std::multimap<size_t, std::vector<uint8_t>> by_capacity;  // guarded by mutex
  size_t bytes = 0;                                         // guarded by mutex
};

// Never destroyed: Buffers may be finalised while the process exits.
Pool& ThePool() {
  static auto* pool = new Pool();
  return *pool;
}

// A kept buffer of a capacity from `size` to twice that; an empty vector
// when there is none.
std::vector<uint8_t> FindKept(size_t size) {
  std::vector<uint8_t> found;
  if (size < kPooledBufferMin || size > kPooledBufferMax) return found;
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  // The smallest that fits, unless it would waste more than it uses.
  auto it = pool.by_capacity.lower_bound(size);
  if (it != pool.by_capacity.end() && it->first / 2 <= size) {
    found = std::move(it->second);
    pool.bytes -= it->first;
    pool.by_capacity.erase(it);
  }
  return found;
}

}  // namespace

std::vector<uint8_t> TakeBuffer(size_t size) {
  std::vector<uint8_t> found = FindKept(size);
  if (found.capacity() < size) return std::vector<uint8_t>(size);
  // Only bytes past the buffer's old size are filled in here; the rest keeps
  // what it held, for the caller to overwrite.
  found.resize(size);
  return found;
}

std::vector<uint8_t> CopyIntoBuffer(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> found = FindKept(bytes.size());
  if (found.capacity() < bytes.size()) return std::vector<uint8_t>(bytes.begin(), bytes.end());
  found.assign(bytes.begin(), bytes.end());  // within the capacity: no new storage
  return found;
}

void GiveBackBuffer(std::vector<uint8_t> buffer) {
  const size_t capacity = buffer.capacity();
  if (capacity < kPooledBufferMin || capacity > kPooledBufferMax) return;
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  if (pool.bytes + capacity > kBufferPoolLimit) return;  // freed as `buffer` goes
  pool.bytes += capacity;
  pool.by_capacity.emplace(capacity, std::move(buffer));
}

void EmptyBufferPool() {
  std::multimap<size_t, std::vector<uint8_t>> kept;
  Pool& pool = ThePool();
  {
    std::lock_guard lock(pool.mutex);
    kept.swap(pool.by_capacity);
    pool.bytes = 0;
  }
}

size_t BufferPoolBytes() {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  return pool.bytes;
}

}  // namespace tagforge::io
