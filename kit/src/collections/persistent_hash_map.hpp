// An immutable hash map with structure sharing (a hash array mapped trie): copies are O(1),
// and insert copies only the nodes on the path to the changed entry. Iteration order follows
// the hashes and is otherwise unspecified. `Hash` is an object, so a map can carry a seed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace zanbrel {

template <class K, class V, class Hash = std::hash<K>>
class PersistentHashMap {
  static constexpr unsigned kBits = 5;
  static constexpr uint64_t kMask = (uint64_t{1} << kBits) - 1;
  static constexpr unsigned kMaxShift = 60;  // below this, hashes still tell keys apart

  struct Node;
  using NodePtr = std::shared_ptr<const Node>;
  using Entry = std::pair<K, V>;
  // A slot holds an entry or a child node.
  using Slot = std::variant<Entry, NodePtr>;
  struct Node {
    uint32_t bitmap = 0;      // which of the 32 positions are used (branch nodes)
    std::vector<Slot> slots;  // packed in position order; a collision node keeps all entries
    bool collision = false;   // entries whose hashes are fully equal
  };

 public:
  PersistentHashMap() = default;
  explicit PersistentHashMap(Hash hash) : hash_(std::move(hash)) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const V* find(const K& key) const {
    const Node* node = root_.get();
    uint64_t h = hash_of(key);
    for (unsigned shift = 0; node != nullptr; shift += kBits) {
      if (node->collision) {
        for (const Slot& s : node->slots) {
          const Entry& e = std::get<Entry>(s);
          if (e.first == key) return &e.second;
        }
        return nullptr;
      }
      uint32_t bit = uint32_t{1} << ((h >> shift) & kMask);
      if ((node->bitmap & bit) == 0) return nullptr;
      const Slot& slot = node->slots[index_of(node->bitmap, bit)];
      if (const Entry* e = std::get_if<Entry>(&slot)) return e->first == key ? &e->second : nullptr;
      node = std::get<NodePtr>(slot).get();
    }
    return nullptr;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }

  // A new map with `key` bound to `value` (replacing an earlier binding).
  PersistentHashMap insert(K key, V value) const {
    PersistentHashMap out = *this;
    bool added = false;
    uint64_t h = hash_of(key);
    out.root_ = insert_into(root_.get(), 0, h, Entry{std::move(key), std::move(value)}, added);
    if (added) ++out.size_;
    return out;
  }

  // Calls f(key, value) for every entry.
  template <class F>
  void for_each(F&& f) const {
    if (root_) visit(*root_, f);
  }

 private:
  uint64_t hash_of(const K& key) const { return static_cast<uint64_t>(hash_(key)); }
  static size_t index_of(uint32_t bitmap, uint32_t bit) {
    return static_cast<size_t>(std::popcount(bitmap & (bit - 1)));
  }

  NodePtr insert_into(const Node* node, unsigned shift, uint64_t h, Entry entry,
                      bool& added) const {
    if (node == nullptr) {
      Node fresh;
      fresh.bitmap = uint32_t{1} << ((h >> shift) & kMask);
      fresh.slots.emplace_back(std::move(entry));
      added = true;
      return std::make_shared<const Node>(std::move(fresh));
    }
    Node copy = *node;
    if (copy.collision) {
      for (Slot& s : copy.slots) {
        Entry& e = std::get<Entry>(s);
        if (e.first == entry.first) {
          e.second = std::move(entry.second);
          return std::make_shared<const Node>(std::move(copy));
        }
      }
      copy.slots.emplace_back(std::move(entry));
      added = true;
      return std::make_shared<const Node>(std::move(copy));
    }
    uint32_t bit = uint32_t{1} << ((h >> shift) & kMask);
    size_t index = index_of(copy.bitmap, bit);
    if ((copy.bitmap & bit) == 0) {
      copy.bitmap |= bit;
      copy.slots.insert(copy.slots.begin() + static_cast<std::ptrdiff_t>(index),
                        Slot(std::move(entry)));
      added = true;
      return std::make_shared<const Node>(std::move(copy));
    }
    Slot& slot = copy.slots[index];
    if (Entry* existing = std::get_if<Entry>(&slot)) {
      if (existing->first == entry.first) {
        existing->second = std::move(entry.second);
      } else {
        slot = merge(shift + kBits, std::move(*existing), std::move(entry));
        added = true;
      }
    } else {
      slot = insert_into(std::get<NodePtr>(slot).get(), shift + kBits, h, std::move(entry), added);
    }
    return std::make_shared<const Node>(std::move(copy));
  }

  // A node holding two entries that met in one slot.
  NodePtr merge(unsigned shift, Entry a, Entry b) const {
    uint64_t ha = hash_of(a.first), hb = hash_of(b.first);
    Node node;
    if (ha == hb || shift >= kMaxShift) {
      node.collision = true;
      node.slots.emplace_back(std::move(a));
      node.slots.emplace_back(std::move(b));
      return std::make_shared<const Node>(std::move(node));
    }
    uint32_t bit_a = uint32_t{1} << ((ha >> shift) & kMask);
    uint32_t bit_b = uint32_t{1} << ((hb >> shift) & kMask);
    if (bit_a == bit_b) {
      node.bitmap = bit_a;
      node.slots.emplace_back(merge(shift + kBits, std::move(a), std::move(b)));
    } else {
      node.bitmap = bit_a | bit_b;
      if (bit_a < bit_b) {
        node.slots.emplace_back(std::move(a));
        node.slots.emplace_back(std::move(b));
      } else {
        node.slots.emplace_back(std::move(b));
        node.slots.emplace_back(std::move(a));
      }
    }
    return std::make_shared<const Node>(std::move(node));
  }

  template <class F>
  static void visit(const Node& node, F& f) {
    for (const Slot& s : node.slots) {
      if (const Entry* e = std::get_if<Entry>(&s)) {
        f(e->first, e->second);
      } else {
        visit(*std::get<NodePtr>(s), f);
      }
    }
  }

  Hash hash_;
  NodePtr root_;
  size_t size_ = 0;
};

}  // namespace zanbrel
