// The keys of IR JSON objects, one word each.
//
// A tree holds a member per key of every node, and nearly all of them are the few keys of
// the IR vocabulary ("type", "children", "span", "value" and so on). A key of that vocabulary
// points to the one static copy of its text; any other key (from front matter, options or
// JSON text) owns a block of its own, where its JSON values are made. So a member is a word
// and a value, where a standard string key would take four words besides.
#pragma once

#include "ir/json_arena.h"
#include "ir/json_string.h"

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace quv {

namespace json_key {

// A key's text as a block holds it: its size, then its bytes and a NUL.
struct alignas(8) Interned {
  std::size_t size = 0;
  char text[24] = {};
};

// The keys of the IR vocabulary, which every tree shares.
inline constexpr std::string_view VOCABULARY[] = {
    "type", "children", "span", "startByte", "endByte", "value", "indent", "bottom",
    "_quvParserRecovery", "depth", "ordered", "start", "spread", "checked", "lang", "meta",
    "url", "title", "identifier", "label", "quvLiteral", "alt", "referenceType", "align",
    "variant", "base", "ruby", "mark", "amount", "sourceMap",
};

inline constexpr std::size_t SLOTS = 64;
// Where a key of the vocabulary is looked for: by its size and its first and last byte, which
// tell every key of the vocabulary apart.
constexpr std::size_t slot_of(std::string_view text) {
  const auto first = static_cast<unsigned char>(text.front());
  const auto last = static_cast<unsigned char>(text.back());
  return (text.size() * 5 + first * 11 + last * 8) % SLOTS;
}

struct Table {
  std::array<Interned, std::size(VOCABULARY)> keys{};
  std::array<signed char, SLOTS> slots{};  // the index of a slot's key, or -1
  Interned empty{};
  bool distinct = true;  // whether no two keys share a slot
};

constexpr Table make_table() {
  Table table;
  table.slots.fill(-1);
  for (std::size_t i = 0; i < std::size(VOCABULARY); ++i) {
    const std::string_view key = VOCABULARY[i];
    table.keys[i].size = key.size();
    for (std::size_t b = 0; b < key.size(); ++b) table.keys[i].text[b] = key[b];
    signed char& slot = table.slots[slot_of(key)];
    if (slot >= 0) table.distinct = false;
    slot = static_cast<signed char>(i);
  }
  return table;
}

inline constexpr Table TABLE = make_table();
static_assert(TABLE.distinct, "two keys of the vocabulary share a slot: change slot_of");
static_assert(std::all_of(std::begin(VOCABULARY), std::end(VOCABULARY),
                          [](std::string_view key) { return !key.empty() && key.size() < sizeof(Interned::text); }),
              "a key of the vocabulary must fit its static block");

// The static copy of `text`, or nullptr when it is not of the vocabulary.
inline const Interned* interned(std::string_view text) noexcept {
  if (text.empty()) return &TABLE.empty;
  if (text.size() >= sizeof(Interned::text)) return nullptr;
  const signed char index = TABLE.slots[slot_of(text)];
  if (index < 0) return nullptr;
  const Interned& key = TABLE.keys[static_cast<std::size_t>(index)];
  return key.size == text.size() && std::memcmp(key.text, text.data(), text.size()) == 0 ? &key : nullptr;
}

}  // namespace json_key

class JsonKey {
 public:
  JsonKey() noexcept : word_(tagged(&json_key::TABLE.empty)) {}
  JsonKey(std::string_view text) {  // NOLINT: keys convert from texts as strings do
    if (const json_key::Interned* key = json_key::interned(text)) {
      word_ = tagged(key);
      return;
    }
    char* block = static_cast<char*>(json_arena::allocate(block_bytes(text.size())));
    const std::size_t size = text.size();
    std::memcpy(block, &size, sizeof size);
    if (size != 0) std::memcpy(block + sizeof size, text.data(), size);
    block[sizeof size + size] = '\0';
    word_ = reinterpret_cast<std::uintptr_t>(block);
  }
  JsonKey(const char* text) : JsonKey(std::string_view(text)) {}  // NOLINT
  template <class Traits, class Allocator>
  JsonKey(const std::basic_string<char, Traits, Allocator>& text)  // NOLINT
      : JsonKey(std::string_view(text.data(), text.size())) {}
  JsonKey(const JsonString& text) : JsonKey(std::string_view(text)) {}  // NOLINT
  JsonKey(const JsonKey& other) : JsonKey(other.interned_key() ? other.word_ : JsonKey(std::string_view(other)).release()) {}
  JsonKey(JsonKey&& other) noexcept : word_(other.release()) {}
  JsonKey& operator=(JsonKey other) noexcept {
    std::swap(word_, other.word_);
    return *this;
  }
  ~JsonKey() {
    if (!interned_key()) json_arena::deallocate(reinterpret_cast<char*>(word_), block_bytes(size()));
  }

  const char* data() const noexcept { return block() + sizeof(std::size_t); }
  std::size_t size() const noexcept {
    std::size_t size;
    std::memcpy(&size, block(), sizeof size);
    return size;
  }
  bool empty() const noexcept { return size() == 0; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  char operator[](std::size_t at) const noexcept { return data()[at]; }
  operator std::string_view() const noexcept { return {data(), size()}; }  // NOLINT
  // A string of the key's text: the JSON library prints and hashes keys as its string type.
  operator JsonString() const { return JsonString(std::string_view(*this)); }  // NOLINT
  template <class Traits, class Allocator>
  operator std::basic_string<char, Traits, Allocator>() const {  // NOLINT
    return std::basic_string<char, Traits, Allocator>(data(), size());
  }

  friend bool operator==(const JsonKey& a, const JsonKey& b) noexcept {
    return a.word_ == b.word_ || std::string_view(a) == std::string_view(b);
  }
  friend bool operator==(const JsonKey& a, std::string_view b) noexcept { return std::string_view(a) == b; }
  friend bool operator==(const JsonKey& a, const char* b) noexcept { return std::string_view(a) == b; }
  friend bool operator==(const JsonKey& a, const JsonString& b) noexcept { return std::string_view(a) == std::string_view(b); }
  // Byte order, as the members of an object are kept.
  friend std::strong_ordering operator<=>(const JsonKey& a, const JsonKey& b) noexcept {
    return std::string_view(a) <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const JsonKey& a, std::string_view b) noexcept {
    return std::string_view(a) <=> b;
  }
  // (Texts of other types compare as the texts they are, without making a key of them.)
  friend std::strong_ordering operator<=>(const JsonKey& a, const char* b) noexcept {
    return std::string_view(a) <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const JsonKey& a, const JsonString& b) noexcept {
    return std::string_view(a) <=> std::string_view(b);
  }
  template <class Traits, class Allocator>
  friend bool operator==(const JsonKey& a, const std::basic_string<char, Traits, Allocator>& b) noexcept {
    return std::string_view(a) == std::string_view(b.data(), b.size());
  }
  template <class Traits, class Allocator>
  friend std::strong_ordering operator<=>(const JsonKey& a, const std::basic_string<char, Traits, Allocator>& b) noexcept {
    return std::string_view(a) <=> std::string_view(b.data(), b.size());
  }
  friend std::ostream& operator<<(std::ostream& out, const JsonKey& key) { return out << std::string_view(key); }

 private:
  explicit JsonKey(std::uintptr_t word) noexcept : word_(word) {}

  static std::uintptr_t tagged(const json_key::Interned* key) noexcept {
    return reinterpret_cast<std::uintptr_t>(key) | 1;
  }
  static std::size_t block_bytes(std::size_t size) noexcept { return sizeof(std::size_t) + size + 1; }
  bool interned_key() const noexcept { return (word_ & 1) != 0; }
  const char* block() const noexcept { return reinterpret_cast<const char*>(word_ & ~std::uintptr_t{1}); }
  // Gives the word up, leaving the empty key.
  std::uintptr_t release() noexcept { return std::exchange(word_, tagged(&json_key::TABLE.empty)); }

  // The block's address; bit 0 is set for a static block of the vocabulary, which is not freed.
  std::uintptr_t word_;
};

}  // namespace quv
