// Software runtime for hardware functions: shared-memory bookkeeping, one accelerator
// thread that runs the queued bodies in call order, and the per-id request queues
// that sds_wait joins.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "fused_chain.h"
#include "host_runtime.h"
#include "hw_stub.h"
#include "sds_lib.h"

namespace {

constexpr std::size_t kMaxRequestsPerId = 2048;
constexpr unsigned long long kClockHz = 666666687ULL;
constexpr std::size_t kAllocAlignment = 4096;

struct Region {
  std::uintptr_t start;
  std::size_t size;
  bool allocated;  // from sds_alloc*, so sds_free may release it
};

class SharedMemory {
 public:
  void add(const void *p, std::size_t size, bool allocated) {
    std::lock_guard<std::mutex> lock(mu_);
    regions_[reinterpret_cast<std::uintptr_t>(p)] =
        Region{reinterpret_cast<std::uintptr_t>(p), size, allocated};
  }

  bool release(void *p) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = regions_.find(reinterpret_cast<std::uintptr_t>(p));
    if (it == regions_.end() || !it->second.allocated) return false;
    regions_.erase(it);
    return true;
  }

  bool contains(const void *p, std::size_t bytes) {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    std::lock_guard<std::mutex> lock(mu_);
    auto it = regions_.upper_bound(a);
    if (it == regions_.begin()) return false;
    --it;
    const Region &r = it->second;
    return a >= r.start && bytes <= r.size && a - r.start <= r.size - bytes;
  }

  bool refuse = false;
  std::atomic<uint64_t> refused{0};

 private:
  std::mutex mu_;
  std::map<std::uintptr_t, Region> regions_;
};

// The runtime's fatal errors end the process at once. Bodies may still be running
// on the accelerator thread, so no static destructor may run under them: flush the
// console and leave without the exit handlers.
[[noreturn]] void end_process(int status) {
  fflush(stdout);
  fflush(stderr);
  _exit(status);
}

// Bodies complete strictly in call order, so a registration is done once the count of
// completed calls has reached its sequence number. A held call (see fused_chain.h) has
// its number at once but its body only when the batch is released: one body for the
// whole batch when fused, completing all its calls together, else one body per call.
class Accelerator {
 public:
  Accelerator() : thread_([this] { run(); }) { thread_.detach(); }

  void start(int id, std::function<void()> body) {
    std::unique_lock<std::mutex> lock(mu_);
    release_held(lock);
    enqueue(lock, id);
    push(std::move(body), 1);
  }

  bool hold(const void *owner, std::size_t site, int id, std::function<void()> alone) {
    std::unique_lock<std::mutex> lock(mu_);
    const bool next_of_batch = site > 0 && owner == owner_ && site == held_.size();
    if (!next_of_batch) release_held(lock);
    enqueue(lock, id);
    if (!next_of_batch && site > 0) {
      push(std::move(alone), 1);
      return false;
    }
    owner_ = owner;
    held_.push_back(std::move(alone));
    return true;
  }

  void release(const void *owner, std::function<bool()> fused) {
    std::lock_guard<std::mutex> lock(mu_);
    if (owner != owner_ || held_.empty()) return;
    const std::uint64_t units = held_.size();
    push(
        [fused = std::move(fused), alone = std::move(held_)] {
          if (!fused())
            for (const std::function<void()> &body : alone) body();
        },
        units);
    held_.clear();
    owner_ = nullptr;
  }

  void wait(int id) {
    std::unique_lock<std::mutex> lock(mu_);
    auto it = requests_.find(id);
    if (it == requests_.end()) return;  // an id never used has nothing to join
    if (it->second.empty()) {
      fprintf(stderr, "WARNING: empty queue of requests associated with id %d\n", id);
      fprintf(stderr, "         sds_wait(%d) found no call of a hardware function left to join;\n", id);
      fprintf(stderr, "         each sds_wait must match exactly one earlier call with that id\n");
      return;
    }
    const std::uint64_t seq = it->second.front();
    it->second.pop_front();
    if (seq > pushed_) release_held(lock);  // joining a held call: nothing may wait for the rest of its chain
    done_changed_.wait(lock, [&] { return completed_ >= seq; });
  }

  void wait_idle() {
    std::unique_lock<std::mutex> lock(mu_);
    release_held(lock);
    done_changed_.wait(lock, [&] { return completed_ >= queued_; });
  }

 private:
  struct Work {
    std::function<void()> body;
    std::uint64_t calls;  // registrations the body completes
  };

  void enqueue(std::unique_lock<std::mutex> &lock, int id) {
    std::deque<std::uint64_t> &queue = requests_[id];
    if (queue.size() >= kMaxRequestsPerId) {
      fprintf(stderr, "ERROR: cannot add more entries to request queue associated with id %d\n", id);
      lock.unlock();
      end_process(1);
    }
    queue.push_back(++queued_);
  }

  void push(std::function<void()> body, std::uint64_t calls) {
    work_.push_back(Work{std::move(body), calls});
    pushed_ += calls;
    work_ready_.notify_one();
  }

  // The held calls' numbers are the latest ones given out (every other call releases
  // them first), so their bodies queue in call order.
  void release_held(std::unique_lock<std::mutex> &) {
    for (std::function<void()> &body : held_) push(std::move(body), 1);
    held_.clear();
    owner_ = nullptr;
  }

  void run() {
    for (;;) {
      Work work;
      {
        std::unique_lock<std::mutex> lock(mu_);
        work_ready_.wait(lock, [&] { return !work_.empty(); });
        work = std::move(work_.front());
        work_.pop_front();
      }
      work.body();
      {
        std::lock_guard<std::mutex> lock(mu_);
        completed_ += work.calls;
      }
      done_changed_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable work_ready_;
  std::condition_variable done_changed_;
  std::deque<Work> work_;
  std::map<int, std::deque<std::uint64_t>> requests_;
  std::uint64_t queued_ = 0;     // numbers given to registrations
  std::uint64_t pushed_ = 0;     // of those, the ones whose body is queued
  std::uint64_t completed_ = 0;  // of those, the ones whose body is done
  const void *owner_ = nullptr;  // the chain whose calls are held
  std::vector<std::function<void()>> held_;
  std::thread thread_;
};

// The second worker of a schedule split in two parts (accel::in_two_parts), one split at
// a time.
class SecondWorker {
 public:
  SecondWorker() : thread_([this] { run(); }) { thread_.detach(); }

  void run_both(const std::function<void(int)> &part) {
    std::lock_guard<std::mutex> one_at_a_time(split_mu_);
    {
      std::lock_guard<std::mutex> lock(mu_);
      part_ = &part;
      done_ = false;
    }
    ready_.notify_one();
    part(0);
    std::unique_lock<std::mutex> lock(mu_);
    finished_.wait(lock, [&] { return done_; });
  }

 private:
  void run() {
    for (;;) {
      const std::function<void(int)> *part;
      {
        std::unique_lock<std::mutex> lock(mu_);
        ready_.wait(lock, [&] { return part_ != nullptr; });
        part = part_;
      }
      (*part)(1);
      {
        std::lock_guard<std::mutex> lock(mu_);
        part_ = nullptr;
        done_ = true;
      }
      finished_.notify_one();
    }
  }

  std::mutex split_mu_, mu_;
  std::condition_variable ready_, finished_;
  const std::function<void(int)> *part_ = nullptr;
  bool done_ = false;
  std::thread thread_;
};

// All three live until the process ends: the board is switched off with bodies idle, and
// nothing must be torn down under a running accelerator.
SharedMemory &shared_memory() {
  static SharedMemory *m = new SharedMemory;
  return *m;
}

Accelerator &accelerator() {
  static Accelerator *a = new Accelerator;
  return *a;
}

SecondWorker &second_worker() {
  static SecondWorker *w = new SecondWorker;
  return *w;
}

void *allocate(std::size_t size) {
  if (shared_memory().refuse) {
    shared_memory().refused++;
    return nullptr;
  }
  const std::size_t rounded = (size + kAllocAlignment - 1) / kAllocAlignment * kAllocAlignment;
  void *p = aligned_alloc(kAllocAlignment, rounded ? rounded : kAllocAlignment);
  if (!p) return nullptr;
  // Zeroed, so that runs on the board model repeat byte for byte.
  memset(p, 0, rounded ? rounded : kAllocAlignment);
  shared_memory().add(p, size, true);
  return p;
}

struct CallRecorder {
  std::mutex mu;
  bool on = false;
  std::vector<accel::recorded_call> calls;
};

CallRecorder &recorder() {
  static CallRecorder *r = new CallRecorder;
  return *r;
}

}  // namespace

namespace accel {

namespace {

// Ends the process on a transfer outside shared memory; otherwise records the call when
// calls are being recorded.
void check_transfers(int id, std::initializer_list<transfer> transfers) {
  for (const transfer &t : transfers) {
    if (!shared_memory().contains(t.buffer, t.bytes)) {
      fprintf(stderr,
              "ERROR: DMASIMPLE could not find physical address for buffer - make sure the buffer is "
              "allocated with sds_alloc\n");
      end_process(1);
    }
  }
  CallRecorder &r = recorder();
  std::lock_guard<std::mutex> lock(r.mu);
  if (r.on) r.calls.push_back({id, std::vector<transfer>(transfers)});
}

}  // namespace

void start(int id, std::initializer_list<transfer> transfers, std::function<void()> body) {
  check_transfers(id, transfers);
  accelerator().start(id, std::move(body));
}

bool hold(const void *chain, std::size_t site, int id, std::initializer_list<transfer> transfers,
          std::function<void()> alone) {
  check_transfers(id, transfers);
  return accelerator().hold(chain, site, id, std::move(alone));
}

void release(const void *chain, std::function<bool()> fused) {
  accelerator().release(chain, std::move(fused));
}

void in_two_parts(const std::function<void(int part)> &part) { second_worker().run_both(part); }

void refuse_allocations(bool refuse) { shared_memory().refuse = refuse; }

uint64_t refused_allocations() { return shared_memory().refused.load(); }

void wait_idle() { accelerator().wait_idle(); }

bool is_shared(const void *buffer, std::size_t bytes) { return shared_memory().contains(buffer, bytes); }

void record_calls(bool on) {
  std::lock_guard<std::mutex> lock(recorder().mu);
  recorder().on = on;
}

std::vector<recorded_call> take_recorded_calls() {
  std::lock_guard<std::mutex> lock(recorder().mu);
  std::vector<recorded_call> calls;
  calls.swap(recorder().calls);
  return calls;
}

}  // namespace accel

extern "C" {

void *sds_alloc(size_t size) { return allocate(size); }
void *sds_alloc_cacheable(size_t size) { return allocate(size); }
void *sds_alloc_non_cacheable(size_t size) { return allocate(size); }

void sds_free(void *memptr) {
  if (memptr && shared_memory().release(memptr)) free(memptr);
}

void *sds_mmap(void *physical_addr, size_t size, void *virtual_addr) {
  (void)physical_addr;  // the host moves data through the user-space window itself
  shared_memory().add(virtual_addr, size, false);
  return virtual_addr;
}

void sds_wait(int id) { accelerator().wait(id); }

unsigned long long sds_clock_counter(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole seconds and the fraction apart: the same count as (ns * Hz) / 1e9 without a
  // 128-bit product, which a 32-bit processor has no type for.
  const unsigned long long sec = static_cast<unsigned long long>(ts.tv_sec);
  const unsigned long long nsec = static_cast<unsigned long long>(ts.tv_nsec);
  return sec * kClockHz + nsec * kClockHz / 1000000000u;
}

}  // extern "C"
