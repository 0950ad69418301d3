// The object type of IR JSON values: members in one vector, kept in byte order of their keys.
//
// IR nodes are small objects ("type", "children", "span" and a few keys more) built, read
// and destroyed by the million; a vector of members (two words, see ir/compact_vector.h)
// costs one allocation per object and a lookup is a scan of a few adjacent keys, where a tree
// map costs an allocation per member.
// Iteration gives the members in byte order of their keys, as the JSON text writes them.
// Whatever key type the JSON library names, the members hold their keys as `JsonKey`.
//
// Adding a member is a search and an insertion, so building a large object key by key costs
// time quadratic in its size unless keys come in order (appending is constant time): code that
// builds objects of many keys from outside input collects the members first and builds the
// object once with `object_from_members`.
#pragma once

#include "ir/compact_vector.h"
#include "ir/json_key.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quv {

template <class IgnoredKey, class T, class IgnoredCompare = void,
          class Allocator = std::allocator<std::pair<const JsonKey, T>>>
class sorted_object
    : public compact_vector<std::pair<JsonKey, T>,
                            typename std::allocator_traits<Allocator>::template rebind_alloc<std::pair<JsonKey, T>>> {
  using Container = compact_vector<std::pair<JsonKey, T>,
                                   typename std::allocator_traits<Allocator>::template rebind_alloc<std::pair<JsonKey, T>>>;

 public:
  using key_type = JsonKey;
  using mapped_type = T;
  using key_compare = std::less<>;
  using typename Container::const_iterator;
  using typename Container::iterator;
  using typename Container::size_type;
  using typename Container::value_type;

  sorted_object() = default;
  template <class It>
  sorted_object(It first, It last) {
    insert(first, last);
  }
  sorted_object(std::initializer_list<value_type> members) { insert(members.begin(), members.end()); }

  // Adds the member when the key is new; an existing member is kept as it is.
  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    const std::string_view k(key);
    if (this->empty() || key_less(this->back().first, k)) {
      make_room();
      Container::emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                              std::forward_as_tuple(std::forward<Args>(args)...));
      return {std::prev(this->end()), true};
    }
    iterator at = lower_bound(k);
    if (at != this->end() && std::string_view(at->first) == k) return {at, false};
    const auto index = at - this->begin();
    make_room();
    at = Container::emplace(this->begin() + index, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                            std::forward_as_tuple(std::forward<Args>(args)...));
    return {at, true};
  }

  template <class K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key)).first->second;
  }
  template <class K>
  const T& operator[](K&& key) const {
    return at(std::forward<K>(key));
  }

  template <class K>
  T& at(const K& key) {
    const iterator found = find(key);
    if (found == this->end()) throw std::out_of_range("key not found");
    return found->second;
  }
  template <class K>
  const T& at(const K& key) const {
    const const_iterator found = find(key);
    if (found == this->end()) throw std::out_of_range("key not found");
    return found->second;
  }

  template <class K>
  iterator find(const K& key) {
    return this->begin() + (std::as_const(*this).find(key) - this->cbegin());
  }
  template <class K>
  const_iterator find(const K& key) const {
    const std::string_view k(key);
    if (this->size() > 8) {
      const const_iterator at = lower_bound(k);
      return at != this->end() && std::string_view(at->first) == k ? at : this->end();
    }
    // A node's few keys: the members that share the key's first byte are compared whole,
    // the scan ends at the first member past it.
    if (k.empty()) return !this->empty() && this->front().first.empty() ? this->begin() : this->end();
    const auto first = static_cast<unsigned char>(k[0]);
    for (const_iterator at = this->begin(); at != this->end(); ++at) {
      const std::string_view member(at->first);
      if (member.empty()) continue;
      const auto c = static_cast<unsigned char>(member[0]);
      if (c < first) continue;
      if (c > first) break;
      if (member == k) return at;
    }
    return this->end();
  }

  template <class K>
  size_type count(const K& key) const {
    return find(key) == this->end() ? 0 : 1;
  }

  using Container::erase;
  template <class K, class = std::enable_if_t<!std::is_convertible_v<const K&, const_iterator>>>
  size_type erase(const K& key) {
    const iterator found = find(key);
    if (found == this->end()) return 0;
    Container::erase(found);
    return 1;
  }

  std::pair<iterator, bool> insert(const value_type& member) { return emplace(member.first, member.second); }
  std::pair<iterator, bool> insert(value_type&& member) {
    return emplace(std::move(member.first), std::move(member.second));
  }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) emplace(first->first, first->second);
  }

 private:
  // A node's object gains its members one or two at a time: a small object grows by one
  // member, not by doubling, so it holds no unused room.
  void make_room() {
    if (this->size() == this->capacity() && this->size() < 8) this->reserve(this->size() + 1);
  }

  // Byte order of keys; most keys of a node differ in their first byte.
  static bool key_less(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0])
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
  }

  // The first member whose key is not before `key`; a scan for the few keys of a node.
  iterator lower_bound(std::string_view key) {
    return this->begin() + (std::as_const(*this).lower_bound(key) - this->cbegin());
  }
  const_iterator lower_bound(std::string_view key) const {
    if (this->size() <= 8) {
      const_iterator at = this->begin();
      while (at != this->end() && key_less(at->first, key)) ++at;
      return at;
    }
    return std::lower_bound(this->begin(), this->end(), key,
                            [](const value_type& member, std::string_view k) { return key_less(member.first, k); });
  }
};

}  // namespace quv
