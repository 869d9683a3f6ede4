#include "Source/Processors/psd_event_pool.h"

#include <new>

namespace kestrel::core {

// The deleter of an event handed out: back to the pool it came from.
struct PSDEventPool::Recycle {
  std::shared_ptr<PSDEventPool> pool;
  void operator()(event::PSDEvent* event) const noexcept { pool->Return(event); }
};

// The allocator of the shared pointer's bookkeeping (its control block, one
// size for every event): blocks that came back are taken again. Each copy holds
// the pool, so that the block's release, the last thing an event's holder does,
// still finds it.
template <class T>
struct PSDEventPool::Bookkeeping {
  using value_type = T;

  explicit Bookkeeping(std::shared_ptr<PSDEventPool> owner) : pool(std::move(owner)) {}
  template <class U>
  Bookkeeping(const Bookkeeping<U>& other) : pool(other.pool) {}

  T* allocate(std::size_t n) { return static_cast<T*>(pool->TakeBlock(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { pool->GiveBlock(block, n * sizeof(T)); }

  template <class U>
  bool operator==(const Bookkeeping<U>& other) const {
    return pool == other.pool;
  }

  std::shared_ptr<PSDEventPool> pool;
};

std::shared_ptr<PSDEventPool> PSDEventPool::Make() { return std::shared_ptr<PSDEventPool>(new PSDEventPool()); }

PSDEventPool::PSDEventPool() {
  ready_.reserve(kKept);
  blocks_.reserve(2 * kKept);
}

PSDEventPool::~PSDEventPool() {
  for (event::PSDEvent* event : ready_) delete event;
  for (void* block : blocks_) ::operator delete(block);
}

std::shared_ptr<event::PSDEvent> PSDEventPool::Acquire() {
  event::PSDEvent* event = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!ready_.empty()) {
      event = ready_.back();
      ready_.pop_back();
    } else {
      ++made_;
    }
  }
  if (event == nullptr) event = new event::PSDEvent();
  // Should the bookkeeping's memory fail, the constructor gives the event straight back.
  auto self = shared_from_this();
  return std::shared_ptr<event::PSDEvent>(event, Recycle{self}, Bookkeeping<event::PSDEvent>(self));
}

void PSDEventPool::Return(event::PSDEvent* event) noexcept {
  {
    std::lock_guard lock(mutex_);
    if (ready_.size() < kKept) {
      ready_.push_back(event);
      return;
    }
  }
  delete event;
}

void* PSDEventPool::TakeBlock(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    if (bytes == blockBytes_ && !blocks_.empty()) {
      void* block = blocks_.back();
      blocks_.pop_back();
      return block;
    }
    if (blockBytes_ == 0) blockBytes_ = bytes;
  }
  return ::operator new(bytes);
}

void PSDEventPool::GiveBlock(void* block, std::size_t bytes) noexcept {
  {
    std::lock_guard lock(mutex_);
    if (bytes == blockBytes_ && blocks_.size() < blocks_.capacity()) {
      blocks_.push_back(block);
      return;
    }
  }
  ::operator delete(block);
}

std::size_t PSDEventPool::MadeCount() const {
  std::lock_guard lock(mutex_);
  return made_;
}

std::size_t PSDEventPool::ReadyCount() const {
  std::lock_guard lock(mutex_);
  return ready_.size();
}

}  // namespace kestrel::core
