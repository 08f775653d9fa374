#include "base/fork_safety.h"

#include <pthread.h>

#include <vector>

namespace kavlo::base {

namespace {

struct ProcessLocks {
  std::mutex registry;  // guards `locks`; taken first before a fork
  std::vector<std::mutex*> locks;
};

ProcessLocks& process_locks() {
  static ProcessLocks& locks = *new ProcessLocks();
  return locks;
}

// Locks are taken in the order they were made and released in reverse; no
// lock of the library is taken while another is held in a different order.
void before_fork() {
  ProcessLocks& all = process_locks();
  all.registry.lock();
  for (std::mutex* lock : all.locks) lock->lock();
}

void after_fork() {
  ProcessLocks& all = process_locks();
  for (auto it = all.locks.rbegin(); it != all.locks.rend(); ++it) (*it)->unlock();
  all.registry.unlock();
}

}  // namespace

std::mutex& new_process_lock() {
  static const bool handlers = [] { return pthread_atfork(before_fork, after_fork, after_fork) == 0; }();
  (void)handlers;
  auto* lock = new std::mutex();
  ProcessLocks& all = process_locks();
  const std::lock_guard<std::mutex> guard(all.registry);
  all.locks.push_back(lock);
  return *lock;
}

}  // namespace kavlo::base
