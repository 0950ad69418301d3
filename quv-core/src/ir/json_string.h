// The strings of IR JSON values, two words each.
//
// A tree holds a string for the "type" of every node and for most of its other values, and
// nearly all of them are short: a text of up to 15 bytes is kept in the string itself, a
// longer one in a block made where the JSON values are (see ir/json_arena.h). So a string's
// box takes two words, where a standard string takes four. It offers what the JSON library
// and the stages ask of a string; anything else reads it as the `std::string_view` it is.
#pragma once

#include "ir/json_arena.h"

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quv {

class JsonString {
 public:
  using value_type = char;
  using traits_type = std::char_traits<char>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = char&;
  using const_reference = const char&;
  using pointer = char*;
  using const_pointer = const char*;
  using iterator = char*;
  using const_iterator = const char*;
  static constexpr size_type npos = static_cast<size_type>(-1);

  JsonString() noexcept { set_local_size(0); }
  JsonString(std::string_view text) { assign_new(text.data(), text.size()); }  // NOLINT: as strings convert
  JsonString(const char* text) : JsonString(std::string_view(text)) {}          // NOLINT
  JsonString(const char* text, size_type size) : JsonString(std::string_view(text, size)) {}
  JsonString(size_type count, char c) {
    assign_new(nullptr, count);
    std::memset(data(), c, count);
  }
  template <class Traits, class Allocator>
  JsonString(const std::basic_string<char, Traits, Allocator>& text)  // NOLINT
      : JsonString(std::string_view(text.data(), text.size())) {}
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  JsonString(It first, It last) {
    set_local_size(0);
    for (; first != last; ++first) push_back(*first);
  }
  JsonString(const JsonString& other) : JsonString(std::string_view(other)) {}
  JsonString(JsonString&& other) noexcept {
    std::memcpy(static_cast<void*>(this), &other, sizeof *this);
    other.set_local_size(0);
  }
  JsonString& operator=(const JsonString& other) {
    if (this != &other) assign(other.data(), other.size());
    return *this;
  }
  JsonString& operator=(JsonString&& other) noexcept {
    if (this != &other) {
      free_block();
      std::memcpy(static_cast<void*>(this), &other, sizeof *this);
      other.set_local_size(0);
    }
    return *this;
  }
  JsonString& operator=(std::string_view text) { return assign(text.data(), text.size()); }
  JsonString& operator=(const char* text) { return *this = std::string_view(text); }
  template <class Traits, class Allocator>
  JsonString& operator=(const std::basic_string<char, Traits, Allocator>& text) {
    return assign(text.data(), text.size());
  }
  ~JsonString() { free_block(); }

  size_type size() const noexcept { return local() ? LOCAL_CAPACITY - static_cast<size_type>(bytes_[LAST]) : heap_.size; }
  size_type length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  size_type capacity() const noexcept { return local() ? LOCAL_CAPACITY : heap_capacity(); }
  static constexpr size_type max_size() noexcept { return MAX_SIZE; }
  char* data() noexcept { return local() ? bytes_ : heap_.text; }
  const char* data() const noexcept { return local() ? bytes_ : heap_.text; }
  const char* c_str() const noexcept { return data(); }
  char& operator[](size_type at) noexcept { return data()[at]; }
  const char& operator[](size_type at) const noexcept { return data()[at]; }
  char& front() noexcept { return data()[0]; }
  const char& front() const noexcept { return data()[0]; }
  char& back() noexcept { return data()[size() - 1]; }
  const char& back() const noexcept { return data()[size() - 1]; }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size(); }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  operator std::string_view() const noexcept { return {data(), size()}; }  // NOLINT
  // A standard string of the text, for callers that keep one.
  template <class Traits, class Allocator>
  explicit operator std::basic_string<char, Traits, Allocator>() const {
    return std::basic_string<char, Traits, Allocator>(data(), size());
  }

  void reserve(size_type wanted) {
    if (wanted > capacity()) grow_to(wanted);
  }
  void clear() noexcept { set_size(0); }
  void resize(size_type count, char c = '\0') {
    const size_type old = size();
    if (count > old) {
      reserve_for(count);
      std::memset(data() + old, c, count - old);
    }
    set_size(count);
  }
  void push_back(char c) {
    const size_type old = size();
    if (old == capacity()) reserve_for(old + 1);
    data()[old] = c;
    set_size(old + 1);
  }
  void pop_back() noexcept { set_size(size() - 1); }
  JsonString& append(const char* text, size_type count) {
    const size_type old = size();
    if (count > capacity() - old) {
      // The text may lie in this very string: keep its place across the growth.
      const char* const start = data();
      const bool inside = text >= start && text < start + old;
      const size_type offset = inside ? static_cast<size_type>(text - start) : 0;
      reserve_for(checked_sum(old, count));
      if (inside) text = data() + offset;
    }
    if (count != 0) std::memmove(data() + old, text, count);
    set_size(old + count);
    return *this;
  }
  JsonString& append(std::string_view text) { return append(text.data(), text.size()); }
  JsonString& append(size_type count, char c) {
    const size_type old = size();
    reserve_for(checked_sum(old, count));
    std::memset(data() + old, c, count);
    set_size(old + count);
    return *this;
  }
  JsonString& operator+=(std::string_view text) { return append(text); }
  JsonString& operator+=(const char* text) { return append(std::string_view(text)); }
  JsonString& operator+=(char c) {
    push_back(c);
    return *this;
  }
  JsonString& assign(const char* text, size_type count) {
    if (count > capacity()) {
      JsonString fresh(text, count);
      return *this = std::move(fresh);
    }
    if (count != 0) std::memmove(data(), text, count);
    set_size(count);
    return *this;
  }
  // Removes `count` bytes from `at` (up to the end).
  JsonString& erase(size_type at = 0, size_type count = npos) {
    const size_type old = size();
    if (at > old) throw std::out_of_range("JsonString::erase");
    count = std::min(count, old - at);
    std::memmove(data() + at, data() + at + count, old - at - count);
    set_size(old - count);
    return *this;
  }

  int compare(std::string_view other) const noexcept { return std::string_view(*this).compare(other); }
  friend bool operator==(const JsonString& a, const JsonString& b) noexcept {
    return std::string_view(a) == std::string_view(b);
  }
  friend bool operator==(const JsonString& a, std::string_view b) noexcept { return std::string_view(a) == b; }
  friend bool operator==(const JsonString& a, const char* b) noexcept { return std::string_view(a) == b; }
  friend std::strong_ordering operator<=>(const JsonString& a, const JsonString& b) noexcept {
    return std::string_view(a) <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const JsonString& a, std::string_view b) noexcept {
    return std::string_view(a) <=> b;
  }
  friend std::strong_ordering operator<=>(const JsonString& a, const char* b) noexcept {
    return std::string_view(a) <=> std::string_view(b);
  }
  friend std::ostream& operator<<(std::ostream& out, const JsonString& text) { return out << std::string_view(text); }

 private:
  // A local text keeps its bytes from the start and, in the last byte, how many more it
  // would hold: 0 for a full one, which is then also its terminating NUL. A block's size and
  // capacity take the second word, the capacity with its top bit set, which is the string's
  // last byte's top bit: it tells the two forms apart.
  static constexpr size_type LOCAL_CAPACITY = 15;
  static constexpr size_type LAST = 15;
  static constexpr std::uint32_t ON_HEAP = std::uint32_t{1} << 31;
  static constexpr size_type MAX_SIZE = ON_HEAP - 2;
  static_assert(std::endian::native == std::endian::little, "the form bit lies in the last byte");

  struct Heap {
    char* text;
    std::uint32_t size;
    std::uint32_t capacity;  // with ON_HEAP set
  };
  union {
    Heap heap_;
    char bytes_[16];
  };

  bool local() const noexcept { return (static_cast<unsigned char>(bytes_[LAST]) & 0x80) == 0; }
  size_type heap_capacity() const noexcept { return heap_.capacity & ~ON_HEAP; }

  void set_local_size(size_type size) noexcept {
    // (A local text is never longer: every growth past it moves the text to a block first.)
    if (size > LOCAL_CAPACITY) __builtin_unreachable();
    bytes_[size] = '\0';
    bytes_[LAST] = static_cast<char>(LOCAL_CAPACITY - size);
  }
  void set_size(size_type size) noexcept {
    if (local()) {
      set_local_size(size);
    } else {
      heap_.size = static_cast<std::uint32_t>(size);
      heap_.text[size] = '\0';
    }
  }

  static size_type checked_sum(size_type a, size_type b) {
    if (b > MAX_SIZE - a) throw std::length_error("JsonString: text too long");
    return a + b;
  }

  // Room for `wanted` bytes, at least doubling a block as a standard string grows.
  void reserve_for(size_type wanted) {
    if (wanted <= capacity()) return;
    const size_type current = capacity();
    grow_to(std::max(wanted, current > MAX_SIZE / 2 ? MAX_SIZE : current * 2));
  }
  void grow_to(size_type wanted) {
    if (wanted > MAX_SIZE) throw std::length_error("JsonString: text too long");
    const size_type old = size();
    char* block = static_cast<char*>(json_arena::allocate(wanted + 1));
    std::memcpy(block, data(), old);
    block[old] = '\0';
    free_block();
    heap_ = {block, static_cast<std::uint32_t>(old), static_cast<std::uint32_t>(wanted) | ON_HEAP};
  }
  void assign_new(const char* text, size_type size) {
    if (size <= LOCAL_CAPACITY) {
      if (text != nullptr && size != 0) std::memcpy(bytes_, text, size);
      set_local_size(size);
      return;
    }
    if (size > MAX_SIZE) throw std::length_error("JsonString: text too long");
    char* block = static_cast<char*>(json_arena::allocate(size + 1));
    if (text != nullptr) std::memcpy(block, text, size);
    block[size] = '\0';
    heap_ = {block, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size) | ON_HEAP};
  }
  void free_block() noexcept {
    if (!local()) json_arena::deallocate(heap_.text, heap_capacity() + 1);
  }
};

static_assert(sizeof(JsonString) == 16);

}  // namespace quv

template <>
struct std::hash<quv::JsonString> {
  std::size_t operator()(const quv::JsonString& text) const noexcept {
    return std::hash<std::string_view>{}(std::string_view(text));
  }
};
