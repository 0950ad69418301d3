// QUV inline syntax inside one text: escapes, ruby, tate-chu-yoko, boten, the explicit line
// break and the bracket macros em, kern, warichu and no-break.
//
// Nothing here fails: whatever is not a well-formed construct stays literal text, one
// character at a time, and scanning goes on with the next character.
#pragma once

#include "ir/ir.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quv {

// Characters that a backslash always escapes: { } | ^ [ ] : 《 》 and the backslash.
inline constexpr std::u32string_view INLINE_ESCAPES = U"{}|^[]:\u300A\u300B\\";
// INLINE_ESCAPES and the full stop; used for ruby bases and readings.
inline constexpr std::u32string_view RUBY_ESCAPES = U"{}|^[]:\u300A\u300B\\.";

// Bracket macros nest in the syntax without limit, but the scanners follow them only this
// deep; below it "[[" is plain text. This keeps the recursion off the end of the stack and
// every reader of the tree within its bounds: the nodes stay well inside the 127 levels that
// JSON readers of the IR accept.
inline constexpr int MAX_MACRO_DEPTH = 32;

// One construct or text run of a scan, with the byte range [start, end) of the scanned text
// it came from. The parts of one scan tile the text.
struct InlinePart {
  Inline value;
  size_t start = 0;
  size_t end = 0;
};

// The parts of a scan in order. The first ones lie in a vector of their own, which a short
// text (nearly every text) alone fills; past `BLOCK` parts the rest go into blocks of `BLOCK`
// parts that never move once made, so that a long text's parts are not copied into new
// memory at every step of growth.
class InlineParts {
 public:
  static constexpr size_t BLOCK = 1024;

  void reserve(size_t count) { first_.reserve(std::min(count, BLOCK)); }
  size_t size() const { return first_.size() + (blocks_.empty() ? 0 : (blocks_.size() - 1) * BLOCK + blocks_.back().size()); }
  bool empty() const { return first_.empty(); }
  InlinePart& operator[](size_t at) { return at < BLOCK ? first_[at] : blocks_[at / BLOCK - 1][at % BLOCK]; }
  const InlinePart& operator[](size_t at) const {
    return at < BLOCK ? first_[at] : blocks_[at / BLOCK - 1][at % BLOCK];
  }
  InlinePart& back() { return blocks_.empty() ? first_.back() : blocks_.back().back(); }
  void push_back(InlinePart&& part) {
    if (first_.size() < BLOCK) {
      first_.push_back(std::move(part));
      return;
    }
    if (blocks_.empty() || blocks_.back().size() == BLOCK) blocks_.emplace_back().reserve(BLOCK);
    blocks_.back().push_back(std::move(part));
  }
  // Hands every part in order to `take`, and each block's memory back as soon as its last
  // part is taken, so that what the parts become never lies beside all of them; the parts
  // are empty afterwards.
  template <class Take>
  void drain(Take&& take) {
    for (InlinePart& part : first_) take(std::move(part));
    std::vector<InlinePart>().swap(first_);
    for (std::vector<InlinePart>& block : blocks_) {
      for (InlinePart& part : block) take(std::move(part));
      std::vector<InlinePart>().swap(block);
    }
    blocks_.clear();
  }

  template <class Parts, class Part>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = InlinePart;
    using difference_type = std::ptrdiff_t;
    using pointer = Part*;
    using reference = Part&;
    Iterator(Parts* parts, size_t at) : parts_(parts), at_(at) {}
    reference operator*() const { return (*parts_)[at_]; }
    pointer operator->() const { return &(*parts_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) { return Iterator(parts_, at_++); }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    Parts* parts_;
    size_t at_;
  };
  using iterator = Iterator<InlineParts, InlinePart>;
  using const_iterator = Iterator<const InlineParts, const InlinePart>;
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size()}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  std::vector<InlinePart> first_;
  std::vector<std::vector<InlinePart>> blocks_;
};

// A construct matched at the start of a text and the number of bytes it takes.
struct RecognizedInline {
  Inline value;
  size_t length = 0;
};

// The mark and the content of an em macro's arguments.
struct EmphasisMark {
  std::string mark;
  std::string_view content;  // a view into the arguments
};

// The first byte at or after `from` that is a backslash, "{", "^" or "[" (an escape or a QUV
// construct may begin there) or 0x8A (the last byte of "《", U+300A, and of a few other characters), or
// npos; eight bytes are looked at in one step.
size_t next_starter_byte(std::string_view text, size_t from);

// Scans `text` into parts. With `markdown_escapes` set, a backslash before any ASCII
// punctuation character also yields that character alone (the text still holds the
// Markdown parser's backslash escapes).
InlineParts parse_inline_parts_with(std::string_view text, bool markdown_escapes);

// parse_inline_parts_with(text, false) without the offsets.
Inlines parse_inlines(std::string_view text);

// A ruby "{base|reading}" that begins at the first byte of `text`, or nothing.
std::optional<RecognizedInline> ruby(std::string_view text);

// A boten construct (content between doubled U+300A and doubled U+300B) that begins at the
// first byte of `text`, or nothing.
std::optional<RecognizedInline> boten(std::string_view text);

// For a text that begins with "[[": the byte index of the "]]" that closes it, or nothing.
std::optional<size_t> close_macro(std::string_view text);

// Whether `amount` is a kern amount: optional sign, digits, optional fraction, then "em".
bool valid_kern(std::string_view amount);

// Resolves the backslash escapes of the characters in `escapable`; any other backslash
// stays, together with the character after it. Escapes are not chained.
std::string unescape(std::string_view text, std::u32string_view escapable);
inline std::string unescape_ruby(std::string_view text) { return unescape(text, RUBY_ESCAPES); }

// The emphasis mark rule: an unescaped ":" after exactly one grapheme cluster that holds no
// white space or control character gives that mark; otherwise the default mark and the
// whole of `arguments` as the content.
EmphasisMark emphasis_mark(std::string_view arguments);


// For a character boundary i of `text`: the index of the "]]" at which a close_macro search
// that stands at i with depth 1 stops, or NO_CLOSER. So for a "[[" at o,
// close_macro(text.substr(o)) is at(o + 2) - o. Built in one backward pass, so that a scan
// answers every opener in constant time instead of reading to the end each time.
//
// A search that stands on plain text stops where one from the next "[[" or "]]" stops, and
// one that passes the end of a "[[" or "]]" steps on it (their bytes are ASCII), so only
// the answers after each "[[" and "]]" are kept: those after one that a "]]" follows are
// that "]]" itself and are not kept either; elsewhere at() reads on to the next kept one. A
// bit for each byte marks where an answer is kept, and a count for every 64 of them finds
// it: four bytes for each kept answer and a fifth of a byte for each byte of text, where an
// answer for every byte took four per byte.
inline constexpr uint32_t NO_CLOSER = UINT32_MAX;
class MacroClosers {
 public:
  MacroClosers() = default;  // of no text
  explicit MacroClosers(std::string_view text);

  uint32_t at(size_t i) const;

 private:
  // The answer at `i` read from the text, up to the first kept answer after `i`.
  uint32_t search(size_t i) const;
  bool is_kept(size_t i) const { return i < text_.size() && (kept_[i / 64] >> (i % 64) & 1) != 0; }
  // The index among the kept answers of the one at `i`.
  size_t rank(size_t i) const;

  std::string_view text_;
  std::vector<uint64_t> kept_;      // bit i: an answer is kept for byte i
  std::vector<uint32_t> kept_before_;  // per word of kept_: the answers kept before it
  std::vector<uint32_t> answers_;
};

// Whether `ruby` or `boten` recognises a construct at an offset of one text, in logarithmic
// time. A failed attempt reads forward, up to the end of the text, so trying every opener of
// a long text would be quadratic; the positions of the characters that end or spoil an
// attempt answer instead, found once, on first use, in one forward pass each. A text too
// long for their offsets answers "maybe" (true) everywhere, and the recogniser decides.
class ConstructStops {
 public:
  explicit ConstructStops(std::string_view text) : text_(text) {}

  // Whether `ruby` succeeds on the text from the "{" at `at`, read no further than `end`.
  bool ruby_can_match(size_t at, size_t end);
  // Whether `boten` succeeds on the text from the opening pair at `at`, read no further
  // than `end`.
  bool boten_can_match(size_t at, size_t end);

 private:
  struct Stops {
    std::vector<uint32_t> first;  // in increasing order
    std::vector<uint32_t> second;
    size_t first_hint = 0;  // where the last answers were found in each
    size_t second_hint = 0;
    bool built = false;
  };
  bool tables_usable() const { return text_.size() < NO_CLOSER - 8; }

  std::string_view text_;
  Stops ruby_;   // the first "}" or line feed; the first "|"
  Stops boten_;  // the first closing pair; the first bracket or line feed in the content
};

}  // namespace quv
