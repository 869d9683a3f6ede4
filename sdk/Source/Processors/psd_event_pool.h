#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "Include/Core/events.h"

namespace kestrel::core {

// Spectrum events whose memory comes round again. A step's event holds a few
// megabytes of vectors (the window and the spectra of every channel); instead of
// making them anew at every step, the spectral source takes an event from here,
// writes the step into its vectors (which keep the memory of an earlier step)
// and publishes it. Once its last holder lets it go, on whatever thread, the
// event comes back here, contents and all, for a later step; an event that
// someone still holds is never handed out again, so nothing a subscriber reads
// is ever overwritten. The shared pointer's own bookkeeping comes from here too,
// so a step in the steady state allocates nothing for its event.
//
// Made by Make and held by shared pointers: each event out holds the pool, so it
// outlives its maker while any event is still read. Thread-safe.
class PSDEventPool : public std::enable_shared_from_this<PSDEventPool> {
 public:
  // Events kept for reuse at most; more coming back (after a holder kept
  // several for a while) are freed.
  static constexpr std::size_t kKept = 4;

  static std::shared_ptr<PSDEventPool> Make();
  ~PSDEventPool();
  PSDEventPool(const PSDEventPool&) = delete;
  PSDEventPool& operator=(const PSDEventPool&) = delete;

  // An event to fill and publish: the one that came back last, with the
  // contents of its step, or a new empty one when none has come back.
  std::shared_ptr<event::PSDEvent> Acquire();

  // Events made since the pool was (for tests and figures).
  std::size_t MadeCount() const;
  // Events back and ready for reuse.
  std::size_t ReadyCount() const;

 private:
  struct Recycle;
  template <class T>
  struct Bookkeeping;

  PSDEventPool();
  // Called by the last holder of an event.
  void Return(event::PSDEvent* event) noexcept;
  // Memory of a shared pointer's bookkeeping.
  void* TakeBlock(std::size_t bytes);
  void GiveBlock(void* block, std::size_t bytes) noexcept;

  mutable std::mutex mutex_;
  std::vector<event::PSDEvent*> ready_;  // owned; at most kKept
  std::vector<void*> blocks_;            // owned; each of blockBytes_
  std::size_t blockBytes_ = 0;
  std::size_t made_ = 0;
};

}  // namespace kestrel::core
