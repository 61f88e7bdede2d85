// SPDX-License-Identifier: MIT
// The CPU time of one operation alone, on one thread, with no JavaScript,
// promise or pool around it: what a pool thread spends per call.
//
//   npm test          (builds it with the tests), then
//   build/Release/op_cpu DIR read|buffer|writebuffer [rounds]
//
// Runs the operation over the first 40 files of DIR (sorted by name) once
// per round and prints the median and the lowest CPU time per call. Result
// buffers go back to the pool as the Buffers' finalisers would give them
// back, so the figures include reusing warm memory, not taking fresh pages.
#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "io/buffer_pool.h"
#include "util/operations.h"

using tagforge::util::ApiAudioTags;
using tagforge::util::BorrowHold;
using tagforge::util::Bytes;

namespace {

double ThreadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void GiveBack(ApiAudioTags& tags) {
  if (tags.image) tagforge::io::GiveBackBuffer(std::move(tags.image->data).TakeOwned());
  if (tags.all_images) {
    for (auto& image : *tags.all_images) tagforge::io::GiveBackBuffer(std::move(image.data).TakeOwned());
  }
}

// Bytes borrowed as a caller's Buffer would be, with nothing to release.
Bytes Borrowed(const std::vector<uint8_t>& bytes) {
  return Bytes::Borrow(bytes.data(), bytes.size(), std::make_unique<BorrowHold>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: op_cpu DIR read|buffer|writebuffer [rounds]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string mode = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
  if (mode != "read" && mode != "buffer" && mode != "writebuffer") {
    std::fprintf(stderr, "op_cpu: unknown operation %s\n", mode.c_str());
    return 2;
  }

  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  if (files.size() > 40) files.resize(40);
  if (files.empty()) {
    std::fprintf(stderr, "op_cpu: no files in %s\n", dir.c_str());
    return 2;
  }
  std::vector<std::vector<uint8_t>> contents;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<double> per_call;
  size_t failures = 0;
  for (int round = 0; round < rounds; ++round) {
    const double start = ThreadCpuMicros();
    for (size_t i = 0; i < files.size(); ++i) {
      if (mode == "writebuffer") {
        ApiAudioTags tags;
        tags.title = "Title " + std::to_string(round);
        tags.artists = std::vector<std::string>{"Artist"};
        auto out = tagforge::util::WriteTagsToBuffer(Borrowed(contents[i]), std::move(tags));
        if (out) {
          tagforge::io::GiveBackBuffer(std::move(*out).TakeOwned());
        } else {
          ++failures;
        }
        continue;
      }
      auto tags = mode == "read" ? tagforge::util::ReadTags(files[i])
                                 : tagforge::util::ReadTagsFromBuffer(Borrowed(contents[i]));
      if (tags) {
        GiveBack(*tags);
      } else {
        ++failures;
      }
    }
    per_call.push_back((ThreadCpuMicros() - start) / static_cast<double>(files.size()));
  }
  std::sort(per_call.begin(), per_call.end());
  std::printf("%s over %zu files: median %.1f us of CPU per call, lowest %.1f", mode.c_str(), files.size(),
              per_call[per_call.size() / 2], per_call.front());
  if (failures != 0) std::printf(" (%zu calls failed)", failures);
  std::printf("\n");
  return failures == 0 ? 0 : 1;
}
