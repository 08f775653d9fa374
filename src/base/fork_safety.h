// Process-wide locks and fork. A child process gets a copy of every lock as
// it stood at the fork, held or not, with none of the threads that held it:
// a lock another thread held would stay locked in the child for good. Every
// process-wide lock of the library is made here; the fork handlers take them
// all before a fork and release them on both sides afterwards, so neither
// process inherits one held.
#pragma once

#include <mutex>

namespace kavlo::base {

// A new process-wide lock, never destroyed (threads may still run while the
// process exits) and held across every fork as above.
std::mutex& new_process_lock();

}  // namespace kavlo::base
