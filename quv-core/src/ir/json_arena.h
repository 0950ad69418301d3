// Where IR JSON values keep their boxes and member storage during one operation.
//
// An operation (a parse and what it renders) builds a tree of many small blocks and drops it
// whole at its end. While a `JsonArenaScope` stands, every block of the thread's JSON values
// (boxes, member storage, strings) up to LARGE_BLOCK bytes is carved in order from large
// chunks and giving one back costs nothing; larger blocks come from the heap and go back to
// it when given back or at the latest with the scope. When the scope ends, all its blocks are
// free again at once, so a finished tree need not be destroyed node by node: `release` hands
// it to the arena. The thread keeps the first chunks (up to 16 MB) for its next operation,
// whose tree then lands on memory already mapped; the rest goes back to the heap. Outside a
// scope the heap serves every block as usual.
//
// So no JSON value made inside a scope may outlive it: operations return texts and bytes,
// and a value that must outlive the call (a function-local static made on first use) is made
// under a `JsonArenaPause`.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace quv {

namespace json_arena {
// Blocks above this size come from the heap, also inside a scope.
inline constexpr std::size_t LARGE_BLOCK = std::size_t{64} << 10;
// Whether a scope stands on this thread (and no pause).
bool active() noexcept;
void* allocate(std::size_t bytes);
void deallocate(void* block, std::size_t bytes) noexcept;
// Gives the chunks the thread keeps between operations back to the heap; inside a scope it
// does nothing.
void release_kept() noexcept;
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
};

// Ends the life of `value`, a JSON value or container of them made in the standing scope,
// without running its destructor: its blocks go back with the arena's. Without a scope it is
// left as it is, for its owner to destroy.
template <class T>
void release(T& value) {
  if (!json_arena::active()) return;
  ::new (json_arena::allocate(sizeof(T))) T(std::move(value));
}

template <class T>
struct json_allocator {
  using value_type = T;

  json_allocator() noexcept = default;
  template <class U>
  json_allocator(const json_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(json_arena::allocate(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { json_arena::deallocate(block, n * sizeof(T)); }

  template <class U>
  bool operator==(const json_allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace quv
