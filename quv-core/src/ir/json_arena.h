// Where IR JSON values keep their boxes and member storage during one operation.
//
// An operation (a parse and what it renders) builds a tree of many small blocks and drops it
// whole at its end. While a `JsonArenaScope` stands, every block of the thread's JSON values
// up to LARGE_BLOCK bytes is carved in order from large chunks and giving one back costs
// nothing; when the scope ends, all its blocks are free again at once. The thread keeps the
// first chunks (up to 16 MB) for its next operation, whose tree then lands on memory already
// mapped; the rest goes back to the heap. Outside a scope, and for larger blocks, the heap
// serves them as usual.
//
// So no JSON value made inside a scope may outlive it: operations return texts and bytes,
// and a value that must outlive the call (a function-local static made on first use) is made
// under a `JsonArenaPause`.
#pragma once

#include <cstddef>

namespace quv {

namespace json_arena {
// Blocks above this size always come from the heap.
inline constexpr std::size_t LARGE_BLOCK = std::size_t{64} << 10;
void* allocate(std::size_t bytes);
void deallocate(void* block, std::size_t bytes) noexcept;
// Gives the chunks the thread keeps between operations back to the heap (outside a scope).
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
