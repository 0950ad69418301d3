#include "ir/json_arena.h"

#include "ir/room_for_writing.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under AddressSanitizer the arena marks what no value holds (a chunk before it is carved, a
// block given back, everything after a rewind), so a value read after its scope is reported
// as with heap blocks.
#define QUV_ARENA_POISON(block, bytes) ASAN_POISON_MEMORY_REGION(block, bytes)
#define QUV_ARENA_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION(block, bytes)
#else
#define QUV_ARENA_POISON(block, bytes) (static_cast<void>(block), static_cast<void>(bytes))
#define QUV_ARENA_UNPOISON(block, bytes) (static_cast<void>(block), static_cast<void>(bytes))
#endif

namespace quv {

namespace {

using json_arena::ALIGNMENT;
using json_arena::FreeBlock;
using json_arena::REUSED_BLOCK;
using json_arena::room;
constexpr std::size_t FIRST_CHUNK = std::size_t{64} << 10;
constexpr std::size_t LARGEST_CHUNK = std::size_t{256} << 10;
// The largest chunk of a workers' arena: a worker's last chunk is mostly unused room, which
// stays allocated with the values until the operation ends.
constexpr std::size_t LARGEST_WORKER_CHUNK = std::size_t{128} << 10;
using json_arena::KEPT_BYTES;

// Chunks double in size up to LARGEST_CHUNK, so a small operation takes one small chunk and a
// large one a few large ones. Blocks are carved in order; a block of up to REUSED_BLOCK bytes
// given back waits in the list of its size for the next block of that size, and the chunks go
// back only when the arena is rewound. While the arena serves a scope, its lists and the free
// room of its current chunk are the thread's `room`, which the inline part of
// `json_arena::allocate` takes from as well.
class Arena {
 public:
  explicit Arena(std::size_t largest_chunk = LARGEST_CHUNK) : largest_chunk_(largest_chunk) {}
  // A workers' arena for `owner`: its large blocks are listed in the owner's list, which any
  // thread of the operation may give them back to.
  Arena(std::size_t largest_chunk, Arena& owner) : large_owner_(&owner), largest_chunk_(largest_chunk) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* block : large_) ::operator delete(block);
    free_adopted();
    for (const Chunk& chunk : chunks_) {
      QUV_ARENA_UNPOISON(chunk.begin, chunk.size);
      ::operator delete(chunk.begin);
    }
  }

  void* allocate(std::size_t bytes) {
    bytes = json_arena::block_size(bytes);
    // As json_arena::take_given_back, but the block is marked usable before its link is read:
    // under AddressSanitizer a block given back is marked unusable whole.
    if (bytes <= REUSED_BLOCK) {
      FreeBlock*& list = free_[bytes / ALIGNMENT];
      if (list != nullptr) {
        FreeBlock* block = list;
        QUV_ARENA_UNPOISON(block, bytes);
        list = block->next;
        return block;
      }
    }
    if (static_cast<std::size_t>(room.end - room.next) < bytes) next_chunk(bytes);
    void* block = room.next;
    room.next += bytes;
    QUV_ARENA_UNPOISON(block, bytes);
    return block;
  }

  // Puts a block of up to LARGE_BLOCK bytes back: on the list of its size when it is small
  // enough to be taken again, otherwise it waits for the rewind.
  void give_back(void* block, std::size_t bytes) noexcept {
    bytes = json_arena::block_size(bytes);
    if (bytes <= REUSED_BLOCK) {
      FreeBlock*& list = free_[bytes / ALIGNMENT];
      static_cast<FreeBlock*>(block)->next = list;
      list = static_cast<FreeBlock*>(block);
    }
    QUV_ARENA_POISON(block, bytes);
  }

  // The room of a rewound arena: its first chunk whole, or none before it has one, and its
  // lists.
  json_arena::Room first_room() {
    if (chunks_.empty()) return {nullptr, nullptr, free_};
    return {chunks_[0].begin, chunks_[0].begin + chunks_[0].size, free_};
  }

  // A block above LARGE_BLOCK, from the heap, kept in the operation's list until given back.
  // The list is shared with the operation's workers, which may make such a block that the
  // calling thread gives back, or the other way round.
  void* allocate_large(std::size_t bytes) {
    Arena& list = *large_owner_;
    const std::lock_guard lock(list.large_mutex_);
    list.large_.reserve(list.large_.size() + 1);
    void* block = ::operator new(bytes);
    list.large_.push_back(block);
    return block;
  }

  // Gives a block above LARGE_BLOCK back to the heap; one that the list does not hold came
  // from the heap before the scope and goes back all the same.
  void deallocate_large(void* block) noexcept {
    Arena& list = *large_owner_;
    {
      const std::lock_guard lock(list.large_mutex_);
      const auto found = std::find(list.large_.rbegin(), list.large_.rend(), block);
      if (found != list.large_.rend()) list.large_.erase(std::next(found).base());
    }
    ::operator delete(block);
  }

  // Takes over the blocks of a workers' arena, whose values now live as long as this arena's.
  // Its chunks are kept apart: they are full of values, where the chunks after the current
  // one are free for this arena's next blocks.
  void adopt(Arena& workers) {
    adopted_.reserve(adopted_.size() + workers.chunks_.size());
    adopted_.insert(adopted_.end(), workers.chunks_.begin(), workers.chunks_.end());
    workers.chunks_.clear();
  }

  // The chunks carved so far: those before the current one whole, the current one up to
  // `next`, and the workers' chunks taken over.
  std::size_t taken(const char* next) const noexcept {
    std::size_t bytes = 0;
    for (const Chunk& chunk : adopted_) bytes += chunk.size;
    if (chunks_.empty()) return bytes;
    for (std::size_t i = 0; i < current_; ++i) bytes += chunks_[i].size;
    const Chunk& chunk = chunks_[current_];
    return bytes + (next >= chunk.begin && next <= chunk.begin + chunk.size ? static_cast<std::size_t>(next - chunk.begin) : 0);
  }

  // Where a worker's scope on this arena left off, for the next scope on it.
  json_arena::Room parked{nullptr, nullptr, free_};

  // Makes every block free again, keeping the first chunks up to KEPT_BYTES.
  void rewind() {
    for (void* block : large_) ::operator delete(block);
    large_.clear();
    free_adopted();
    std::size_t kept = 0;
    std::size_t count = 0;
    while (count < chunks_.size() && kept + chunks_[count].size <= KEPT_BYTES) kept += chunks_[count++].size;
    for (std::size_t i = count; i < chunks_.size(); ++i) {
      QUV_ARENA_UNPOISON(chunks_[i].begin, chunks_[i].size);
      ::operator delete(chunks_[i].begin);
    }
    chunks_.resize(count);
    for (const Chunk& chunk : chunks_) QUV_ARENA_POISON(chunk.begin, chunk.size);
    std::fill(std::begin(free_), std::end(free_), nullptr);
    current_ = 0;
  }

 private:
  struct Chunk {
    char* begin;
    std::size_t size;
  };

  // Moves to the next kept chunk that holds `bytes`, or to a new one.
  void next_chunk(std::size_t bytes) {
    while (current_ + 1 < chunks_.size()) {
      const Chunk& chunk = chunks_[++current_];
      if (chunk.size >= bytes) {
        room.next = chunk.begin;
        room.end = chunk.begin + chunk.size;
        return;
      }
    }
    const std::size_t doubled = chunks_.empty() ? FIRST_CHUNK : std::min(largest_chunk_, chunks_.back().size * 2);
    const std::size_t size = std::max(bytes, doubled);
    chunks_.reserve(chunks_.size() + 1);
    char* begin = static_cast<char*>(::operator new(size));
    // Every chunk but an operation's last is filled, so its pages are mapped in one call.
    prepare_for_writing(begin, size);
    QUV_ARENA_POISON(begin, size);
    chunks_.push_back({begin, size});
    current_ = chunks_.size() - 1;
    room.next = begin;
    room.end = begin + size;
  }

  void free_adopted() {
    for (const Chunk& chunk : adopted_) {
      QUV_ARENA_UNPOISON(chunk.begin, chunk.size);
      ::operator delete(chunk.begin);
    }
    adopted_.clear();
  }

  json_arena::FreeLists free_{};
  std::vector<Chunk> chunks_;
  std::vector<Chunk> adopted_;  // the chunks of workers' arenas, given back at the rewind
  std::vector<void*> large_;
  std::mutex large_mutex_;
  Arena* const large_owner_ = this;  // whose list holds this arena's large blocks
  std::size_t current_ = 0;
  std::size_t largest_chunk_;
};

// The arena of the thread's scope while one stands; between scopes `kept` holds it.
thread_local Arena* current = nullptr;
thread_local std::unique_ptr<Arena> kept;

}  // namespace

namespace json_arena {

thread_local constinit Room room;

bool active() noexcept { return current != nullptr; }

void* allocate_slowly(std::size_t bytes) {
  if (current == nullptr) return ::operator new(bytes);
  return bytes <= LARGE_BLOCK ? current->allocate(bytes) : current->allocate_large(bytes);
}

void deallocate(void* block, std::size_t bytes) noexcept {
  if (current == nullptr) {
    ::operator delete(block);
  } else if (bytes > LARGE_BLOCK) {
    current->deallocate_large(block);
  } else {
    current->give_back(block, bytes);
  }
}

std::size_t bytes_taken() noexcept { return current == nullptr ? 0 : current->taken(room.next); }

void release_kept() noexcept {
  // Inside a scope the kept arena is the one in use, and stays.
  if (current == nullptr) kept.reset();
}

}  // namespace json_arena

JsonArenaScope::JsonArenaScope() {
  if (current != nullptr) return;
  if (!kept) kept = std::make_unique<Arena>();
  current = kept.get();
  room = current->first_room();
  owner_ = true;
}

JsonArenaScope::~JsonArenaScope() {
  if (!owner_) return;
  current->rewind();
  current = nullptr;
  // Without a scope every block comes from the heap, the inline carving included.
  room = {};
}

JsonWorkerArena::JsonWorkerArena() : owner_(current), arena_(current != nullptr ? new Arena(LARGEST_WORKER_CHUNK, *current) : nullptr) {}

JsonWorkerArena::~JsonWorkerArena() {
  if (arena_ == nullptr) return;
  auto* workers = static_cast<Arena*>(arena_);
  static_cast<Arena*>(owner_)->adopt(*workers);
  delete workers;
}

JsonWorkerScope::JsonWorkerScope(JsonWorkerArena& arena) : arena_(arena.arena_), previous_(current), previous_room_(room) {
  current = static_cast<Arena*>(arena_);
  room = arena_ != nullptr ? current->parked : json_arena::Room{};
}

JsonWorkerScope::~JsonWorkerScope() {
  if (arena_ != nullptr) static_cast<Arena*>(arena_)->parked = room;
  current = static_cast<Arena*>(previous_);
  room = previous_room_;
}

JsonArenaPause::JsonArenaPause() : paused_(current), paused_room_(room) {
  current = nullptr;
  room = {};
}

JsonArenaPause::~JsonArenaPause() {
  current = static_cast<Arena*>(paused_);
  room = paused_room_;
}

}  // namespace quv
