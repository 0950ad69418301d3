// How far a vector that holds what a text gives grows when it must: to what the whole text
// needs at the density of the part done, where doubling would leave up to half of it unused (to
// be given back with a copy) and hold the old room beside the new at each step, the last ones
// the largest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace markdown::detail {

// The room for `needed` items of a vector of room `capacity` that holds what the first `done`
// bytes of a text give, `rest` bytes of it after them: the items the whole text needs at that
// density and a thirty-second more, by a quarter of the room at least, to twice the room or the
// need at most (four times once a quarter of the text is done, when the density has been seen
// over enough of it).
inline size_t projected_room(size_t capacity, size_t needed, double done, double rest) {
  size_t projected = needed;
  if (done > 0 && rest > 0) projected += needed / 32 + static_cast<size_t>(static_cast<double>(needed) * rest / done);
  const size_t most = (rest <= 3 * done ? 4 : 2) * std::max(capacity, needed);
  return std::max(needed, std::min(std::max(projected, capacity + capacity / 4), most));
}

// Room in `v` for one more item, grown as projected_room says.
template <class T>
void room_for_one(std::vector<T>& v, double done, double rest) {
  if (v.size() < v.capacity()) return;
  v.reserve(projected_room(v.capacity(), v.size() + 1, done, rest));
}

// The room asked for a tree's strings, taken when the first string is about to be written
// (see parse_tree).
inline void take_strings_room(std::string& strings, size_t room) {
  if (strings.capacity() < room) strings.reserve(room);
}

}  // namespace markdown::detail
