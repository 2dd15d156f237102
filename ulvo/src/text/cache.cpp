/*
 * Keeps shaped text buffers for reuse, keyed by text, fonts, spans and alignment. `take` moves a
 * buffer out to its caller and `put` hands one back, so a buffer in use is not in the cache.
 * `sweep` ends a generation and drops entries that are empty or were not refilled lately. The
 * buffer and byte totals change along with the entries, since `put` checks its limits against
 * them.
 */
#include "ulvo/text/cache.hpp"

#include <bit>

namespace ulvo::text::cache {

namespace {
// Floats are compared and hashed by bit pattern so that equality and hash agree: a NaN matches
// itself, while 0.0 and -0.0 are different keys.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
}  // namespace

bool operator==(const FontKey& a, const FontKey& b) {
  return a.family == b.family && bits(a.size) == bits(b.size) && bits(a.line_height) == bits(b.line_height) &&
         bits(a.letter_spacing) == bits(b.letter_spacing) && a.weight == b.weight && a.style == b.style;
}

bool operator==(const SpanKey& a, const SpanKey& b) {
  return a.start == b.start && a.end == b.end && a.font == b.font && bits(a.width) == bits(b.width) &&
         a.kind == b.kind;
}

void hash_append(lumbra_text::hash::Hasher& h, const ShapeKey& key) {
  h.write(key.text);
  h.write(key.fonts.size());
  for (const auto& f : key.fonts) {
    h.write(f.family);
    h.write((std::uint64_t{bits(f.size)} << 32) | bits(f.line_height));
    h.write((std::uint64_t{bits(f.letter_spacing)} << 32) | (std::uint64_t{f.weight} << 8) | f.style);
  }
  h.write(key.spans.size());
  for (const auto& s : key.spans) {
    h.write((std::uint64_t{s.start} << 32) | s.end);
    h.write((std::uint64_t{s.font} << 32) | bits(s.width));
    h.write(static_cast<std::uint64_t>(s.kind));
  }
  // The 0x100 bit keeps an alignment of value 0 apart from no alignment at all.
  h.write(key.alignment ? 0x100u | *key.alignment : 0u);
}

void ShapeCache::put(ShapeKey key, lumbra_text::buffer::Buffer buffer) {
  // Read before the key is moved into the map.
  std::uint64_t len = key.text.size();
  if (buffers_ >= MAX_BUFFERS || bytes_ + len > MAX_BYTES) return;
  auto [it, inserted] = entries_.try_emplace(std::move(key));
  it->second.stamp = generation_;
  it->second.buffers.push_back(std::move(buffer));
  buffers_ += 1;
  bytes_ += len;
}

std::optional<lumbra_text::buffer::Buffer> ShapeCache::take(const ShapeKey& key) {
  if (entries_.empty()) {
    misses_ += 1;
    return std::nullopt;
  }
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.buffers.empty()) {
    misses_ += 1;
    return std::nullopt;
  }
  lumbra_text::buffer::Buffer out = std::move(it->second.buffers.back());
  it->second.buffers.pop_back();
  buffers_ -= 1;
  bytes_ -= it->first.text.size();
  hits_ += 1;
  return out;
}

void ShapeCache::sweep() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // An entry last filled in generation 5 survives the sweeps of 5 and 6 and goes in that of 7,
    // as 5 + 1 < 7.
    if (it->second.stamp + 1 < generation_ || it->second.buffers.empty()) {
      buffers_ -= it->second.buffers.size();
      bytes_ -= it->second.buffers.size() * it->first.text.size();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  generation_ += 1;
}

void ShapeCache::clear() {
  entries_.clear();
  buffers_ = 0;
  bytes_ = 0;
}

}  // namespace ulvo::text::cache
