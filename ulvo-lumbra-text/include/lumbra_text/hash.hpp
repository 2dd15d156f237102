#pragma once
// Randomly keyed hashing for the text package's maps: one random seed per process, and a fresh
// key for every map built from it, so no outside input can aim at a map's buckets.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumbra_text::hash {

// A key for one map: the process seed mixed with a counter.
std::uint64_t new_key();

class Hasher {
 public:
  explicit Hasher(std::uint64_t key) : state_(key ^ 0x9e3779b97f4a7c15ull) {}
  void write(std::uint64_t v) {
    state_ = mix(state_ ^ v);
  }
  void write(std::string_view bytes);
  std::uint64_t finish() const { return mix(state_ + 0x632be59bd9b4e019ull); }

 private:
  static std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
  }
  std::uint64_t state_;
};

// The hash functor of a keyed map: types provide `void hash_append(Hasher&, const T&)`, found by
// argument-dependent lookup.
template <class T>
struct Keyed {
  std::uint64_t key = new_key();
  std::size_t operator()(const T& value) const {
    Hasher h(key);
    hash_append(h, value);
    return static_cast<std::size_t>(h.finish());
  }
};

}  // namespace lumbra_text::hash
