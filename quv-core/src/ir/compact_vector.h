// A vector of two words: where its elements are, and their count and room as 32-bit numbers.
//
// The member storage of every IR object is one; a tree holds an object for each node, so
// the word a standard vector takes besides counts for each node. It offers the vector
// operations that objects and the JSON library use. Its elements must move without throwing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace quv {

// Elements sit in data_[0, size_) with room for capacity_. Each allocation and deallocation builds
// a fresh Allocator, which is why the allocator must compare equal to every other one.
template <class T, class Allocator = std::allocator<T>>
class compact_vector {
  using Traits = std::allocator_traits<Allocator>;
  static_assert(Traits::is_always_equal::value, "the vector keeps no allocator of its own");

 public:
  using value_type = T;
  using allocator_type = Allocator;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  compact_vector() noexcept = default;
  // Reserves exactly the source's size and then copies the elements in order, so a copy never has
  // spare room.
  compact_vector(const compact_vector& other) {
    reserve(other.size());
    for (const T& element : other) emplace_back(element);
  }
  // Takes the source's block and counts, and leaves the source null and zero. Its destructor's
  // free_all then skips it.
  compact_vector(compact_vector&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  // Copy and swap: the new elements are built first, so a throwing element copy leaves this vector
  // unchanged. The old elements go when `copy` is destroyed.
  compact_vector& operator=(const compact_vector& other) {
    if (this != &other) {
      compact_vector copy(other);
      swap(copy);
    }
    return *this;
  }
  // The source moves into `gone`, and `gone` then swaps with this. The old elements die with
  // `gone` at return. A self-move gets the same elements back.
  compact_vector& operator=(compact_vector&& other) noexcept {
    compact_vector gone(std::move(other));
    swap(gone);
    return *this;
  }
  ~compact_vector() { free_all(); }

  void swap(compact_vector& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_type capacity() const noexcept { return capacity_; }
  // The count and the room are 32-bit, which caps them at UINT32_MAX.
  static constexpr size_type max_size() noexcept { return UINT32_MAX; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  // No bounds check: `at` must be below size(). front and back need a non-empty vector.
  T& operator[](size_type at) noexcept { return data_[at]; }
  const T& operator[](size_type at) const noexcept { return data_[at]; }
  T& front() noexcept { return data_[0]; }
  const T& front() const noexcept { return data_[0]; }
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }

  // Only grows, and to exactly `wanted` with no doubling; it never shrinks.
  void reserve(size_type wanted) {
    if (wanted > capacity_) move_to_room(wanted);
  }
  // The room stays allocated for later elements.
  void clear() noexcept {
    std::destroy(begin(), end());
    size_ = 0;
  }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    // A full vector grows by grown(): capacity 0 becomes 1, 4 becomes 8.
    if (size_ == capacity_) {
      // The arguments may be elements of this vector: the new one is made before the room moves.
      T made(std::forward<Args>(args)...);
      move_to_room(grown());
      return *::new (static_cast<void*>(data_ + size_++)) T(std::move(made));
    }
    return *::new (static_cast<void*>(data_ + size_++)) T(std::forward<Args>(args)...);
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void pop_back() noexcept { std::destroy_at(data_ + --size_); }

  template <class... Args>
  iterator emplace(const_iterator at, Args&&... args) {
    // The index is taken before any growth, because move_to_room invalidates `at`. The new element
    // is built first for the same aliasing reason as in emplace_back.
    const auto index = static_cast<size_type>(at - begin());
    T made(std::forward<Args>(args)...);
    if (size_ == capacity_) move_to_room(grown());
    if (index == size_) return ::new (static_cast<void*>(data_ + size_++)) T(std::move(made));
    ::new (static_cast<void*>(data_ + size_)) T(std::move(data_[size_ - 1]));
    std::move_backward(data_ + index, data_ + size_ - 1, data_ + size_);
    data_[index] = std::move(made);
    ++size_;
    return data_ + index;
  }
  iterator insert(const_iterator at, const T& value) { return emplace(at, value); }
  iterator insert(const_iterator at, T&& value) { return emplace(at, std::move(value)); }

  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const auto index = static_cast<size_type>(first - begin());
    const auto count = static_cast<size_type>(last - first);
    if (count == 0) return data_ + index;
    // Example: erasing [1,3) from five elements gives count 2. Elements 3 and 4 move down to 1 and
    // 2, the two moved-from ones at 3 and 4 are destroyed, and size becomes 3.
    std::move(data_ + index + count, end(), data_ + index);
    std::destroy(end() - count, end());
    size_ -= static_cast<std::uint32_t>(count);
    return data_ + index;
  }

  // Vectors of different sizes are never equal. operator< orders elements lexicographically, and a
  // proper prefix sorts first.
  friend bool operator==(const compact_vector& a, const compact_vector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator<(const compact_vector& a, const compact_vector& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // The room after one more element: doubled, as a standard vector grows.
  size_type grown() const {
    if (size_ == UINT32_MAX) throw std::length_error("compact_vector: too many elements");
    // Doubling is done in size_type, so a capacity above half of UINT32_MAX does not wrap in 32
    // bits; the result is clamped instead. Example: 3,000,000,000 doubles to 6,000,000,000 and
    // becomes 4,294,967,295.
    return std::min<size_type>(UINT32_MAX, std::max<size_type>(1, size_type{capacity_} * 2));
  }

  // Allocates first, so a throwing allocation leaves the vector untouched. Elements must move
  // without throwing, since a failure halfway would strand elements in both blocks.
  void move_to_room(size_type wanted) {
    static_assert(std::is_nothrow_move_constructible_v<T>, "elements move to new room without throwing");
    if (wanted > UINT32_MAX) throw std::length_error("compact_vector: too many elements");
    Allocator allocator;
    T* room = Traits::allocate(allocator, wanted);
    std::uninitialized_move(begin(), end(), room);
    // free_all zeroes size_ after destroying the moved-from originals, so the count is kept here
    // and restored.
    const std::uint32_t count = size_;
    free_all();
    data_ = room;
    size_ = count;
    capacity_ = static_cast<std::uint32_t>(wanted);
  }

  void free_all() noexcept {
    if (data_ == nullptr) return;
    std::destroy(begin(), end());
    Allocator allocator;
    // The count passed back is capacity_, the same `wanted` this block was allocated with.
    Traits::deallocate(allocator, data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  // data_ is null exactly while capacity_ is zero, and size_ never exceeds capacity_.
  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

}  // namespace quv
