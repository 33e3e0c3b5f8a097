// An immutable vector with structure sharing: copies are O(1), indexing and push_back are
// O(log32 n), and a changed vector shares every untouched node with the one it came from.
// Elements live in a 32-way trie plus a tail of up to 32 elements.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace zanbrel {

template <class T>
class PersistentVector {
  static constexpr unsigned kBits = 5;
  static constexpr size_t kWidth = size_t{1} << kBits;
  static constexpr size_t kMask = kWidth - 1;

  struct Node;
  using NodePtr = std::shared_ptr<const Node>;
  using Leaf = std::vector<T>;  // up to kWidth elements
  struct Node {
    // Inner nodes hold children, leaves hold elements.
    std::variant<std::vector<NodePtr>, Leaf> slots;
  };

 public:
  PersistentVector() = default;
  PersistentVector(std::initializer_list<T> items) {
    for (const auto& item : items) *this = push_back(item);
  }
  template <class It>
  static PersistentVector from_range(It first, It last) {
    std::vector<T> items;
    for (; first != last; ++first) items.push_back(*first);
    return from_vector(std::move(items));
  }
  // Builds the trie bottom up, in the shape push_back would leave: full leaves in the trie, the
  // last 1 to 32 elements in the tail. Pushing one by one would copy the tail at every step.
  static PersistentVector from_vector(std::vector<T> items) {
    Builder builder;
    for (T& item : items) builder.push_back(std::move(item));
    return std::move(builder).finish();
  }

  // Collects elements one by one into leaves and makes the trie once at the end, so a long
  // vector is built without first holding all its elements in one flat vector.
  class Builder {
   public:
    void push_back(T value) {
      if (leaf_.size() == kWidth) {
        leaves_.push_back(std::make_shared<const Node>(Node{std::move(leaf_)}));
        leaf_ = Leaf();
      }
      if (leaf_.empty()) leaf_.reserve(kWidth);
      leaf_.push_back(std::move(value));
    }

    PersistentVector finish() && {
      PersistentVector v;
      v.size_ = leaves_.size() * kWidth + leaf_.size();
      if (leaf_.empty()) return v;
      std::vector<NodePtr> level = std::move(leaves_);
      while (!level.empty()) {
        std::vector<NodePtr> parents;
        for (size_t start = 0; start < level.size(); start += kWidth) {
          const size_t end = std::min(start + kWidth, level.size());
          parents.push_back(std::make_shared<const Node>(
              Node{std::vector<NodePtr>(level.begin() + start, level.begin() + end)}));
        }
        if (parents.size() == 1) {
          v.root_ = std::move(parents.front());
          break;
        }
        v.shift_ += kBits;
        level = std::move(parents);
      }
      v.tail_ = std::make_shared<const Leaf>(std::move(leaf_));
      return v;
    }

   private:
    std::vector<NodePtr> leaves_;  // full leaves, in order
    Leaf leaf_;                    // the last 0 to 32 elements
  };

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Requires i < size().
  const T& operator[](size_t i) const {
    if (i >= tail_offset()) return (*tail_)[i - tail_offset()];
    const Node* node = root_.get();
    for (unsigned level = shift_; level > 0; level -= kBits) {
      node = std::get<0>(node->slots)[(i >> level) & kMask].get();
    }
    return std::get<1>(node->slots)[i & kMask];
  }
  const T* get(size_t i) const { return i < size_ ? &(*this)[i] : nullptr; }

  PersistentVector push_back(T value) const {
    PersistentVector out = *this;
    if (size_ - tail_offset() < kWidth) {
      // Room in the tail: copy only the tail.
      auto tail = tail_ ? std::make_shared<Leaf>(*tail_) : std::make_shared<Leaf>();
      tail->push_back(std::move(value));
      out.tail_ = std::move(tail);
      ++out.size_;
      return out;
    }
    // The tail is full: push it into the trie as a leaf and start a new tail.
    NodePtr leaf = std::make_shared<const Node>(Node{Leaf(*tail_)});
    if ((size_ >> kBits) > (size_t{1} << shift_)) {
      // The root is full: grow the tree by one level.
      std::vector<NodePtr> children{root_, new_path(shift_, leaf)};
      out.root_ = std::make_shared<const Node>(Node{std::move(children)});
      out.shift_ = shift_ + kBits;
    } else {
      out.root_ = push_leaf(shift_, root_, leaf);
    }
    auto tail = std::make_shared<Leaf>();
    tail->reserve(kWidth);
    tail->push_back(std::move(value));
    out.tail_ = std::move(tail);
    ++out.size_;
    return out;
  }

  // A copy with element i replaced (i < size()); shares every node off the path to it.
  PersistentVector set(size_t i, T value) const {
    PersistentVector out = *this;
    if (i >= tail_offset()) {
      auto tail = std::make_shared<Leaf>(*tail_);
      (*tail)[i - tail_offset()] = std::move(value);
      out.tail_ = std::move(tail);
    } else {
      out.root_ = set_in(shift_, root_, i, std::move(value));
    }
    return out;
  }

  PersistentVector append(const PersistentVector& other) const {
    PersistentVector out = *this;
    for (size_t i = 0; i < other.size(); ++i) out = out.push_back(other[i]);
    return out;
  }

  std::vector<T> to_vector() const {
    std::vector<T> out;
    out.reserve(size_);
    for (size_t i = 0; i < size_; ++i) out.push_back((*this)[i]);
    return out;
  }

  class iterator {
   public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const PersistentVector* v, size_t i) : v_(v), i_(i) {}
    const T& operator*() const { return (*v_)[i_]; }
    const T* operator->() const { return &(*v_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const PersistentVector* v_ = nullptr;
    size_t i_ = 0;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size_); }

 private:
  // Index of the first element held in the tail.
  size_t tail_offset() const { return size_ < kWidth ? 0 : ((size_ - 1) >> kBits) << kBits; }

  static NodePtr set_in(unsigned level, const NodePtr& node, size_t i, T value) {
    if (level == 0) {
      Leaf leaf = std::get<1>(node->slots);
      leaf[i & kMask] = std::move(value);
      return std::make_shared<const Node>(Node{std::move(leaf)});
    }
    std::vector<NodePtr> children = std::get<0>(node->slots);
    NodePtr& child = children[(i >> level) & kMask];
    child = set_in(level - kBits, child, i, std::move(value));
    return std::make_shared<const Node>(Node{std::move(children)});
  }

  static NodePtr new_path(unsigned level, NodePtr leaf) {
    if (level == 0) return leaf;
    std::vector<NodePtr> children{new_path(level - kBits, std::move(leaf))};
    return std::make_shared<const Node>(Node{std::move(children)});
  }

  NodePtr push_leaf(unsigned level, const NodePtr& parent, NodePtr leaf) const {
    std::vector<NodePtr> children = parent ? std::get<0>(parent->slots) : std::vector<NodePtr>{};
    size_t sub = ((size_ - 1) >> level) & kMask;
    if (level == kBits) {
      children.push_back(std::move(leaf));
    } else if (sub < children.size()) {
      children[sub] = push_leaf(level - kBits, children[sub], std::move(leaf));
    } else {
      children.push_back(new_path(level - kBits, std::move(leaf)));
    }
    return std::make_shared<const Node>(Node{std::move(children)});
  }

  size_t size_ = 0;
  unsigned shift_ = kBits;
  NodePtr root_;
  std::shared_ptr<const Leaf> tail_;
};

}  // namespace zanbrel
