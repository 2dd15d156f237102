#pragma once
// The shape cache: shaped buffers kept from one layout to the next under a key of everything
// that decides the shaping result, so unchanged blocks are not shaped again. Several buffers may
// wait under one key (identical blocks); the last one put comes out first. Entries not stored
// into for two generations are swept.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lumbra_text/buffer.hpp"
#include "lumbra_text/hash.hpp"

namespace ulvo::text::cache {

// One font spec; the floats compare as bit patterns.
struct FontKey {
  std::string family;
  float size = 0;
  float line_height = 0;
  float letter_spacing = 0;
  std::uint16_t weight = 0;
  std::uint8_t style = 0;
  friend bool operator==(const FontKey& a, const FontKey& b);
};

enum class SpanKind : std::uint8_t { Text = 0, Break = 1, Spacer = 2, BreakOpportunity = 3, Atomic = 4 };

struct SpanKey {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t font = 0;  // index of the font spec, saturated
  float width = 0;         // spacer or atomic box width, else 0 (compared as bits)
  SpanKind kind = SpanKind::Text;
  friend bool operator==(const SpanKey& a, const SpanKey& b);
};

struct ShapeKey {
  std::string text;
  std::vector<FontKey> fonts;
  std::vector<SpanKey> spans;
  std::optional<std::uint8_t> alignment;
  friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};
void hash_append(lumbra_text::hash::Hasher& h, const ShapeKey& key);

class ShapeCache {
 public:
  static constexpr std::uint64_t MAX_BUFFERS = 0x10000;
  static constexpr std::uint64_t MAX_BYTES = 32u << 20;

  // Offers a buffer under a key; over the limits both are dropped.
  void put(ShapeKey key, lumbra_text::buffer::Buffer buffer);
  // One buffer stored under an equal key, the last one put first.
  std::optional<lumbra_text::buffer::Buffer> take(const ShapeKey& key);
  // Ends a generation: drops entries stored into neither in it nor in the one before, and
  // entries with no buffer left.
  void sweep();
  void clear();

  std::uint64_t generation() const { return generation_; }
  std::uint64_t buffers() const { return buffers_; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t hits() const { return hits_; }
  std::uint64_t misses() const { return misses_; }
  std::size_t entries() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t stamp = 0;
    std::vector<lumbra_text::buffer::Buffer> buffers;
  };
  std::unordered_map<ShapeKey, Entry, lumbra_text::hash::Keyed<ShapeKey>> entries_;
  std::uint64_t generation_ = 0;
  std::uint64_t buffers_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

}  // namespace ulvo::text::cache
