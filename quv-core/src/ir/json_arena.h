// Where IR JSON values keep their boxes and member storage during one operation.
//
// An operation (a parse and what it renders) builds a tree of many small blocks and drops it
// whole at its end. While a `JsonArenaScope` stands, every block of the thread's JSON values
// (boxes, member storage, strings) up to LARGE_BLOCK bytes is carved in order from large
// chunks; a small block given back (up to REUSED_BLOCK bytes) is taken again by the next block
// of its size, and the others given back cost nothing. Larger blocks come from the heap and go
// back to it when given back or at the latest with the scope. When the scope ends, all its
// blocks are free again at once, so a finished tree need not be destroyed node by node:
// `release` hands it to the arena. The thread keeps the first chunks (up to KEPT_BYTES) for
// its next operation, whose tree then lands on memory already mapped; the rest goes back to
// the heap. Outside a scope the heap serves every block as usual.
//
// So no JSON value made inside a scope may outlive it: operations return texts and bytes,
// and a value that must outlive the call (a function-local static made on first use) is made
// under a `JsonArenaPause`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

namespace quv {

namespace json_arena {
// Blocks above this size come from the heap, also inside a scope.
inline constexpr std::size_t LARGE_BLOCK = std::size_t{64} << 10;
// Every block is a multiple of this size, at an address aligned to it: the alignment of the
// values' boxes, members and strings (pointers and 64-bit numbers), no more, so that a box of
// three words takes three.
inline constexpr std::size_t ALIGNMENT = alignof(void*);
// Blocks up to this size that are given back during a scope are taken again by the next
// block of the same size: a stage that builds and drops values (a scan's trial trees, an
// array that grows by doubling) then reuses the room instead of adding to the operation's
// peak. Larger blocks are rarer and stay given up until the scope ends.
inline constexpr std::size_t REUSED_BLOCK = 1024;
// What a thread keeps of its arena for its next operation: the first chunks, up to this many
// bytes; a larger operation gives the rest back when it ends.
inline constexpr std::size_t KEPT_BYTES = std::size_t{16} << 20;
// A block given back, linked to the next one of its size.
struct FreeBlock {
  FreeBlock* next;
};
// The lists of blocks given back in an arena, by size in ALIGNMENT units (entry 0 unused).
using FreeLists = FreeBlock* [REUSED_BLOCK / ALIGNMENT + 1];
// The lists where no arena serves: always empty, so that taking a block needs no test for
// an arena first.
inline constinit FreeLists no_free_blocks{};
// The size of the block that holds `bytes`: at least one unit of ALIGNMENT, rounded up to it.
inline std::size_t block_size(std::size_t bytes) {
  return (std::max<std::size_t>(bytes, 1) + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
}
// A block of `size` (a block_size) taken off its list in `lists`, or nullptr when none waits.
inline void* take_given_back(FreeBlock** lists, std::size_t size) {
  if (size > REUSED_BLOCK) return nullptr;
  FreeBlock*& list = lists[size / ALIGNMENT];
  FreeBlock* block = list;
  if (block != nullptr) list = block->next;
  return block;
}
// Whether a scope stands on this thread (and no pause).
bool active() noexcept;
// Where the standing scope takes its next small blocks: the lists of blocks given back in its
// arena, and the free room of the chunk it carves; empty ones without a scope or during a
// pause.
// Most blocks of an operation are taken right here, where the call is. (One thread-local
// value for both: a library reaches each such value through a call.)
struct Room {
  char* next = nullptr;
  char* end = nullptr;
  FreeBlock** free_lists = no_free_blocks;
};
extern thread_local constinit Room room;
// A block from the thread's arena while a scope stands, from the heap otherwise.
void* allocate_slowly(std::size_t bytes);
inline void* allocate(std::size_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
  // (Under AddressSanitizer every block takes the arena's call, which marks it usable.)
  const std::size_t rounded = block_size(bytes);
  Room& here = room;  // the thread-local value found once
  if (void* block = take_given_back(here.free_lists, rounded)) return block;
  if (static_cast<std::size_t>(here.end - here.next) >= rounded && bytes <= LARGE_BLOCK) {
    void* block = here.next;
    here.next += rounded;
    return block;
  }
#endif
  return allocate_slowly(bytes);
}
void deallocate(void* block, std::size_t bytes) noexcept;
// Gives the chunks the thread keeps between operations back to the heap; inside a scope it
// does nothing.
void release_kept() noexcept;
// The bytes of the chunks that the standing scope has carved blocks from so far, its
// workers' included: what its values take, blocks given back counted; 0 without a scope.
std::size_t bytes_taken() noexcept;
}  // namespace json_arena

// Makes the thread's JSON values of the scope's lifetime come from an arena; a scope inside
// another shares the outer one's.
class JsonArenaScope {
 public:
  JsonArenaScope();
  ~JsonArenaScope();
  JsonArenaScope(const JsonArenaScope&) = delete;
  JsonArenaScope& operator=(const JsonArenaScope&) = delete;

 private:
  bool owner_ = false;
};

// Lets the heap serve the thread's JSON values while it stands, inside a scope too.
class JsonArenaPause {
 public:
  JsonArenaPause();
  ~JsonArenaPause();
  JsonArenaPause(const JsonArenaPause&) = delete;
  JsonArenaPause& operator=(const JsonArenaPause&) = delete;

 private:
  void* paused_;
  json_arena::Room paused_room_;
};

// The arena in which worker threads make JSON values for the operation whose scope stands on
// the thread that made it. A worker stands a `JsonWorkerScope` on it while it builds; when the
// arena goes (on the thread that made it, after its workers have ended), its chunks join that
// scope's arena, so the values live as long as the scope's own. Without a scope on the making
// thread the workers take the heap, as that thread would.
class JsonWorkerArena {
 public:
  JsonWorkerArena();
  ~JsonWorkerArena();
  JsonWorkerArena(const JsonWorkerArena&) = delete;
  JsonWorkerArena& operator=(const JsonWorkerArena&) = delete;

 private:
  friend class JsonWorkerScope;
  void* owner_;  // the arena of the making thread's scope, or none
  void* arena_;  // the workers' own, or none without an owner
};

// Makes the JSON values of the thread it stands on come from `arena` while it stands.
class JsonWorkerScope {
 public:
  explicit JsonWorkerScope(JsonWorkerArena& arena);
  ~JsonWorkerScope();
  JsonWorkerScope(const JsonWorkerScope&) = delete;
  JsonWorkerScope& operator=(const JsonWorkerScope&) = delete;

 private:
  void* arena_;
  void* previous_;
  json_arena::Room previous_room_;
};

// Ends the life of `value`, a JSON value or container of them made in the standing scope,
// without running its destructor: its blocks go back with the arena's. Without a scope it is
// left as it is, for its owner to destroy.
template <class T>
void release(T& value) {
  static_assert(alignof(T) <= json_arena::ALIGNMENT, "arena blocks are aligned for JSON values only");
  if (!json_arena::active()) return;
  ::new (json_arena::allocate(sizeof(T))) T(std::move(value));
}

template <class T>
struct json_allocator {
  using value_type = T;

  json_allocator() noexcept = default;
  template <class U>
  json_allocator(const json_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= json_arena::ALIGNMENT, "arena blocks are aligned for JSON values only");
    return static_cast<T*>(json_arena::allocate(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept { json_arena::deallocate(block, n * sizeof(T)); }

  template <class U>
  bool operator==(const json_allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace quv
