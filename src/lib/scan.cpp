// SPDX-License-Identifier: MIT
// The native half of a scan: a queue of paths that JavaScript fills, pool
// tasks that drain it one file after another, and one threadsafe function
// that hands every result finished since its last run to JavaScript at
// once. The JavaScript half (scan.js) decides how many paths are queued, so
// memory follows its read-ahead, never the number of paths.
//
// A pool task keeps taking paths while there are any, so a run of small
// files costs no thread wake-up per file, and a delivery carries as many
// results as finished while the JavaScript thread was busy.
#include "lib/scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dispatch/call.h"
#include "dispatch/env_context.h"
#include "dispatch/napi_error.h"
#include "dispatch/worker_pool.h"
#include "formats/file_types.h"
#include "records/napi_convert.h"
#include "util/operations.h"

namespace tagforge::lib {
namespace {

using dispatch::Check;
using dispatch::NapiError;
using dispatch::NapiResult;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The scan's lock, held for a few queue operations at a time by the scan's
// pool tasks and by the JavaScript thread. It spins a little before it
// blocks: a pool thread that blocked costs the JavaScript thread a wake-up
// system call when it unlocks.
class ScanLock {
 public:
  void lock() {
    for (int i = 0; i < kSpins; ++i) {
      if (mutex_.try_lock()) return;
      CpuRelax();
    }
    mutex_.lock();
  }
  void unlock() { mutex_.unlock(); }

 private:
  static constexpr int kSpins = 64;
  std::mutex mutex_;
};

struct Finished {
  std::string path;
  util::ScanRecord record;
};

class Scan : public std::enable_shared_from_this<Scan> {
 public:
  Scan(std::shared_ptr<dispatch::EnvContext> context, util::ScanOptions options, size_t max_tasks)
      : context_(std::move(context)), options_(options), max_tasks_(max_tasks) {}

  void set_tsfn(napi_threadsafe_function tsfn) { tsfn_ = tsfn; }
  napi_threadsafe_function tsfn() const { return tsfn_; }

  /// Queues paths (the call's own copies) and starts the pool tasks they
  /// need; JavaScript thread. False once the scan is closed.
  bool Push(std::vector<std::string> paths);

  /// Drops the queued paths and whatever finishes from now on, and lets the
  /// threadsafe function go; JavaScript thread.
  void Close();

  /// Takes the finished results; `idle` tells whether nothing is queued or
  /// being read any more. JavaScript thread.
  std::vector<Finished> Take(bool& idle);

  /// Runs on a pool thread: reads files while any are queued.
  void Drain();

  static void Finalize(napi_env, void* data, void*) {
    auto* owner = static_cast<std::shared_ptr<Scan>*>(data);
    {
      std::lock_guard lock((*owner)->post_mutex_);
      (*owner)->finalized_ = true;
    }
    delete owner;
  }

 private:
  // Asks for a delivery; false when the threadsafe function is gone or
  // closing.
  bool Post() {
    std::lock_guard lock(post_mutex_);
    return !finalized_ && napi_call_threadsafe_function(tsfn_, nullptr, napi_tsfn_nonblocking) == napi_ok;
  }
  std::shared_ptr<dispatch::EnvContext> context_;
  const util::ScanOptions options_;
  const size_t max_tasks_;
  napi_threadsafe_function tsfn_ = nullptr;

  ScanLock lock_;
  std::deque<std::string> queue_;  // paths not begun; guarded by lock_
  std::vector<Finished> done_;     // finished, not yet taken; guarded by lock_
  size_t reading_ = 0;             // files being read; guarded by lock_
  size_t tasks_ = 0;               // pool tasks draining the queue; guarded by lock_
  bool posted_ = false;            // a delivery is on its way; guarded by lock_
  bool closed_ = false;            // guarded by lock_

  std::mutex post_mutex_;
  bool finalized_ = false;  // the threadsafe function is gone; guarded by post_mutex_
  bool released_ = false;   // JavaScript thread only
};

class DrainTask final : public dispatch::Task {
 public:
  explicit DrainTask(std::shared_ptr<Scan> scan) : scan_(std::move(scan)) {}
  void Run() override { scan_->Drain(); }

 private:
  std::shared_ptr<Scan> scan_;
};

// A file's record when reading it faulted (out of memory): the fault's text.
util::ScanRecord Faulted(std::exception_ptr fault) noexcept {
  util::ScanRecord record;
  try {
    record.error = util::OpError{dispatch::FaultText(fault), std::nullopt};
  } catch (...) {
    record.error = util::OpError{};
  }
  return record;
}

bool Scan::Push(std::vector<std::string> paths) {
  size_t start = 0;
  {
    std::lock_guard lock(lock_);
    if (closed_) return false;
    for (auto& path : paths) queue_.push_back(std::move(path));
    const size_t wanted = std::min(queue_.size(), max_tasks_);
    if (wanted > tasks_) start = wanted - tasks_;
    tasks_ += start;
  }
  for (size_t i = 0; i < start; ++i) {
    try {
      dispatch::SpawnOnPool(std::make_unique<DrainTask>(shared_from_this()));
    } catch (...) {
      // Out of memory: the tasks already running drain the queue. With none
      // left the queued files end as faults, so the scan still ends.
      const std::exception_ptr fault = std::current_exception();
      bool post = false;
      {
        std::lock_guard lock(lock_);
        tasks_ -= start - i;
        if (tasks_ == 0) {
          for (auto& path : queue_) done_.push_back(Finished{std::move(path), Faulted(fault)});
          queue_.clear();
          post = !posted_;
          posted_ = true;
        }
      }
      if (post) Post();
      break;
    }
  }
  return true;
}

void Scan::Close() {
  {
    std::lock_guard lock(lock_);
    closed_ = true;
    queue_.clear();
    done_.clear();
  }
  bool release = false;
  {
    // Gone already when the environment was torn down first.
    std::lock_guard lock(post_mutex_);
    release = !released_ && !finalized_;
    released_ = true;
  }
  // Outside the lock: the finaliser takes it.
  if (release) napi_release_threadsafe_function(tsfn_, napi_tsfn_abort);
}

std::vector<Finished> Scan::Take(bool& idle) {
  std::lock_guard lock(lock_);
  posted_ = false;
  idle = queue_.empty() && reading_ == 0;
  return std::exchange(done_, {});
}

void Scan::Drain() {
  std::optional<Finished> finished;
  for (;;) {
    std::string path;
    bool post = false;
    bool more = false;
    {
      // One lock per file: hand in the last result, take the next path.
      std::lock_guard lock(lock_);
      if (finished) {
        --reading_;
        if (!closed_) {
          done_.push_back(std::move(*finished));
          // One delivery at a time: what finishes before it runs goes with it.
          post = !posted_;
          posted_ = true;
        }
        finished.reset();
      }
      more = !closed_ && !queue_.empty() && context_->alive();
      if (more) {
        path = std::move(queue_.front());
        queue_.pop_front();
        ++reading_;
      } else {
        --tasks_;
      }
    }
    // The task's own reference keeps the scan alive for this.
    if (post) Post();
    if (!more) return;
    finished.emplace(Finished{std::move(path), {}});
    try {
      finished->record = util::ScanFile(finished->path, options_);
    } catch (...) {
      finished->record = Faulted(std::current_exception());
    }
  }
}

// --- JavaScript thread ----------------------------------------------------

// The names of a result's properties, made once per delivery.
struct ResultKeys {
  napi_value path, file_type, tags, properties, items, error;
};

NapiResult<napi_value> Name(napi_env env, const char* text) {
  napi_value value = nullptr;
  TF_TRY(Check(napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &value), "Failed to create property key"));
  return value;
}

NapiResult<napi_value> WriteResult(napi_env env, const ResultKeys& keys, Finished finished) {
  napi_value object = nullptr;
  TF_TRY(Check(napi_create_object(env, &object), "Failed to create napi Object"));
  auto set = [&](napi_value key, napi_value value) {
    return Check(napi_set_property(env, object, key, value), "Failed to set a property of a scan result");
  };
  napi_value path = nullptr;
  TF_TRY(Check(napi_create_string_utf8(env, finished.path.data(), finished.path.size(), &path),
               "Failed to convert a text into a JavaScript string"));
  TF_TRY(set(keys.path, path));
  util::ScanRecord& record = finished.record;
  if (record.file_type) {
    const std::string_view name = formats::FileTypeName(*record.file_type);
    napi_value type = nullptr;
    TF_TRY(Check(napi_create_string_utf8(env, name.data(), name.size(), &type),
                 "Failed to convert a text into a JavaScript string"));
    TF_TRY(set(keys.file_type, type));
  } else if (record.not_audio) {
    napi_value null = nullptr;
    TF_TRY(Check(napi_get_null(env, &null), "Failed to create napi null value"));
    TF_TRY(set(keys.file_type, null));
  }
  if (record.tags) {
    TF_ASSIGN_OR_RETURN(napi_value tags, records::TagRecordWriter::Write(env, std::move(*record.tags)));
    TF_TRY(set(keys.tags, tags));
  }
  if (record.properties) {
    TF_ASSIGN_OR_RETURN(napi_value properties,
                        records::PropertiesRecordWriter::Write(env, std::move(*record.properties)));
    TF_TRY(set(keys.properties, properties));
  }
  if (record.items) {
    TF_ASSIGN_OR_RETURN(napi_value items, records::TagItemsWriter::Write(env, std::move(*record.items)));
    TF_TRY(set(keys.items, items));
  }
  if (record.error) {
    // As a single call's rejection gives it.
    NapiError error(napi_generic_failure, std::move(record.error->message));
    if (record.error->cause) error.set_cause(NapiError(napi_generic_failure, std::move(*record.error->cause)));
    napi_value value = dispatch::ToJsValue(env, std::move(error));
    if (value == nullptr) return NapiError(napi_generic_failure, "Failed to create napi Error");
    TF_TRY(set(keys.error, value));
  }
  return object;
}

NapiResult<napi_value> WriteResults(napi_env env, std::vector<Finished> finished) {
  ResultKeys keys{};
  TF_ASSIGN_OR_RETURN(keys.path, Name(env, "path"));
  TF_ASSIGN_OR_RETURN(keys.file_type, Name(env, "fileType"));
  TF_ASSIGN_OR_RETURN(keys.tags, Name(env, "tags"));
  TF_ASSIGN_OR_RETURN(keys.properties, Name(env, "properties"));
  TF_ASSIGN_OR_RETURN(keys.items, Name(env, "items"));
  TF_ASSIGN_OR_RETURN(keys.error, Name(env, "error"));
  napi_value array = nullptr;
  TF_TRY(Check(napi_create_array_with_length(env, finished.size(), &array), "Failed to create napi Array"));
  for (size_t i = 0; i < finished.size(); ++i) {
    // The values a result is made of go with a scope of their own: a
    // delivery may carry thousands of results.
    napi_handle_scope scope = nullptr;
    TF_TRY(Check(napi_open_handle_scope(env, &scope), "Failed to open a handle scope"));
    auto result = WriteResult(env, keys, std::move(finished[i]));
    napi_status set = result ? napi_set_element(env, array, static_cast<uint32_t>(i), *result) : napi_ok;
    napi_close_handle_scope(env, scope);
    if (!result) return std::move(result).error();
    TF_TRY(Check(set, "Failed to set an element"));
  }
  return array;
}

// The threadsafe function's JavaScript-thread callback: everything finished
// goes to `deliver(results)` in one call; a conversion failure goes as
// `deliver(undefined, error)`, which ends the scan there.
void Deliver(napi_env env, napi_value deliver, void* context, void*) {
  if (env == nullptr) return;
  auto* scan = static_cast<Scan*>(context);
  bool idle = false;
  std::vector<Finished> finished = scan->Take(idle);
  // Nothing in flight: the scan no longer keeps the process alive (a
  // consumer that stopped taking results does not hang its exit).
  if (idle) napi_unref_threadsafe_function(env, scan->tsfn());
  if (finished.empty()) return;
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  auto results = WriteResults(env, std::move(finished));
  napi_value argv[2] = {undefined, undefined};
  if (results) {
    argv[0] = *results;
  } else {
    argv[1] = dispatch::ToJsValue(env, std::move(results).error());
    if (argv[1] == nullptr) argv[1] = undefined;
  }
  napi_value ignored = nullptr;
  // An exception of the callback stays pending and reaches the process as
  // an uncaught one, like any callback's.
  napi_call_function(env, undefined, deliver, 2, argv, &ignored);
}

// The handle object JavaScript holds: its push and close functions find
// the scan through the wrap.
struct Holder {
  std::shared_ptr<Scan> scan;
};

NapiResult<Scan*> ScanOf(napi_env env, napi_callback_info info, size_t& argc, napi_value* argv) {
  napi_value self = nullptr;
  TF_TRY(Check(napi_get_cb_info(env, info, &argc, argv, &self, nullptr), "Failed to initialize napi function call."));
  void* data = nullptr;
  TF_TRY(Check(napi_unwrap(env, self, &data), "Not a scan handle"));
  return static_cast<Holder*>(data)->scan.get();
}

// handle.push(paths): paths is an array of strings; false once closed.
napi_value JsPush(napi_env env, napi_callback_info info) {
  try {
    size_t argc = 1;
    napi_value argv[1] = {};
    auto scan = ScanOf(env, info, argc, argv);
    if (!scan) {
      dispatch::Throw(env, std::move(scan).error());
      return nullptr;
    }
    uint32_t length = 0;
    if (napi_status s = napi_get_array_length(env, argv[0], &length); s != napi_ok) {
      dispatch::Throw(env, NapiError(s, "Failed to read the paths"));
      return nullptr;
    }
    std::vector<std::string> paths;
    paths.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
      napi_value element = nullptr;
      if (napi_status s = napi_get_element(env, argv[0], i, &element); s != napi_ok) {
        dispatch::Throw(env, NapiError(s, "Failed to read the paths"));
        return nullptr;
      }
      auto path = records::ReadText(env, element);
      if (!path) {
        dispatch::Throw(env, std::move(path).error());
        return nullptr;
      }
      paths.push_back(std::move(*path));
    }
    if (!paths.empty()) napi_ref_threadsafe_function(env, (*scan)->tsfn());
    napi_value pushed = nullptr;
    napi_get_boolean(env, (*scan)->Push(std::move(paths)), &pushed);
    return pushed;
  } catch (...) {
    dispatch::Throw(env, NapiError(napi_generic_failure, dispatch::FaultText(std::current_exception())));
    return nullptr;
  }
}

napi_value JsClose(napi_env env, napi_callback_info info) {
  size_t argc = 0;
  auto scan = ScanOf(env, info, argc, nullptr);
  if (!scan) {
    dispatch::Throw(env, std::move(scan).error());
    return nullptr;
  }
  (*scan)->Close();
  return nullptr;
}

void DropHolder(napi_env, void* data, void*) {
  auto* holder = static_cast<Holder*>(data);
  // A handle collected without close(): nothing can take its results.
  holder->scan->Close();
  delete holder;
}

NapiResult<bool> ReadFlag(napi_env env, napi_value value, const char* what) {
  bool flag = false;
  TF_TRY(Check(napi_get_value_bool(env, value, &flag), std::string("Failed to read the ") + what + " option"));
  return flag;
}

}  // namespace

// openScan(tags, pictures, properties, items, tasks, deliver) -> { push, close }
napi_value JsOpenScan(napi_env env, napi_callback_info info) {
  try {
    size_t argc = 6;
    napi_value argv[6] = {};
    if (napi_status s = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr); s != napi_ok) {
      dispatch::Throw(env, NapiError(s, "Failed to initialize napi function call."));
      return nullptr;
    }
    auto context = dispatch::EnvContext::Of(env);
    if (context == nullptr) {
      dispatch::Throw(env, NapiError(napi_generic_failure, "The module was not registered in this environment"));
      return nullptr;
    }
    util::ScanOptions options;
    auto fail = [env](NapiError error) -> napi_value {
      dispatch::Throw(env, std::move(error));
      return nullptr;
    };
    auto tags = ReadFlag(env, argv[0], "tags");
    if (!tags) return fail(std::move(tags).error());
    auto pictures = ReadFlag(env, argv[1], "pictures");
    if (!pictures) return fail(std::move(pictures).error());
    auto properties = ReadFlag(env, argv[2], "properties");
    if (!properties) return fail(std::move(properties).error());
    auto items = ReadFlag(env, argv[3], "items");
    if (!items) return fail(std::move(items).error());
    options.tags = *tags;
    options.items = *items;
    options.read.pictures = *pictures;
    options.properties = *properties;
    uint32_t tasks = 1;
    if (napi_status s = napi_get_value_uint32(env, argv[4], &tasks); s != napi_ok) {
      return fail(NapiError(s, "Failed to read the concurrency option"));
    }
    // More tasks than pool threads would only queue behind each other.
    const size_t threads = std::max(1u, std::thread::hardware_concurrency());
    // Half of the files in flight are read at once, the other half wait in
    // the queue or on their way to JavaScript: a task that finds the next
    // path queued goes on without a thread being woken for it.
    auto scan = std::make_shared<Scan>(context, options, std::clamp<size_t>((tasks + 1) / 2, 1, threads));

    napi_value name = nullptr;
    if (napi_status s = napi_create_string_utf8(env, "tagforge_scan", NAPI_AUTO_LENGTH, &name); s != napi_ok) {
      return fail(NapiError(s, "Failed to create the async resource name"));
    }
    auto* owner = new std::shared_ptr<Scan>(scan);
    napi_threadsafe_function tsfn = nullptr;
    if (napi_status s = napi_create_threadsafe_function(env, argv[5], nullptr, name, 0, 1, owner, Scan::Finalize,
                                                        scan.get(), Deliver, &tsfn);
        s != napi_ok) {
      delete owner;
      return fail(NapiError(s, "Failed to create the threadsafe function"));
    }
    scan->set_tsfn(tsfn);
    // Only files in flight keep the process alive (push refs it again).
    napi_unref_threadsafe_function(env, tsfn);

    napi_value handle = nullptr;
    napi_value push = nullptr;
    napi_value close = nullptr;
    auto* holder = new Holder{scan};
    if (napi_status s = napi_create_object(env, &handle); s != napi_ok) {
      delete holder;
      scan->Close();
      return fail(NapiError(s, "Failed to create napi Object"));
    }
    if (napi_status s = napi_wrap(env, handle, holder, DropHolder, nullptr, nullptr); s != napi_ok) {
      delete holder;
      scan->Close();
      return fail(NapiError(s, "Failed to wrap the scan"));
    }
    if (napi_create_function(env, "push", NAPI_AUTO_LENGTH, JsPush, nullptr, &push) != napi_ok ||
        napi_create_function(env, "close", NAPI_AUTO_LENGTH, JsClose, nullptr, &close) != napi_ok ||
        napi_set_named_property(env, handle, "push", push) != napi_ok ||
        napi_set_named_property(env, handle, "close", close) != napi_ok) {
      // The wrap closes the scan when the handle is collected.
      return fail(NapiError(napi_generic_failure, "Failed to create the scan handle"));
    }
    return handle;
  } catch (...) {
    dispatch::Throw(env, NapiError(napi_generic_failure, dispatch::FaultText(std::current_exception())));
    return nullptr;
  }
}

}  // namespace tagforge::lib
