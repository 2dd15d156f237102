/*
 * Turns borrowed text attributes into owning copies and keeps, for one paragraph, which attributes
 * hold for which bytes. The list is a map from each span's first byte to its end and attributes,
 * with defaults for the bytes in between. Adding a span cuts and merges the old ones so that spans
 * never overlap, and the lookups rely on this to find an answer with a single search.
 */
#include "lumbra_text/attrs.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace lumbra_text::attrs {

// A name of up to INLINE bytes is stored in the object itself; a longer one goes to a shared
// immutable string, so copies of the name share it.
SharedName::SharedName(std::string_view text) {
  if (text.size() <= INLINE) {
    std::memcpy(inline_.data(), text.data(), text.size());
    inline_size_ = static_cast<std::uint8_t>(text.size());
  } else {
    heap_ = std::make_shared<const std::string>(text);
  }
}

FamilyOwned FamilyOwned::from(const Family& f) {
  FamilyOwned owned;
  owned.generic = f.generic;
  if (!f.generic) owned.name = SharedName(f.name);
  return owned;
}

CacheMetrics CacheMetrics::from(float font_size, float line_height) {
  return CacheMetrics{std::bit_cast<std::uint32_t>(font_size), std::bit_cast<std::uint32_t>(line_height)};
}
float CacheMetrics::font_size() const { return std::bit_cast<float>(font_size_bits); }
float CacheMetrics::line_height() const { return std::bit_cast<float>(line_height_bits); }

AttrsOwned AttrsOwned::from(const Attrs& a) {
  return AttrsOwned{a.color_opt,       FamilyOwned::from(a.family), a.stretch,
                    a.style,           a.weight,                    a.metadata,
                    a.cache_key_flags, a.metrics_opt,               a.letter_spacing_opt,
                    a.advance_is_spacing, a.font_features,      a.text_decoration};
}

Attrs AttrsOwned::as_attrs() const {
  return Attrs{color_opt,       family.as_family(), stretch,
               style,           weight,             metadata,
               cache_key_flags, metrics_opt,        letter_spacing_opt,
               advance_is_spacing, font_features,   text_decoration};
}

FontMatchAttrs FontMatchAttrs::from(const Attrs& a) {
  return FontMatchAttrs{FamilyOwned::from(a.family), a.stretch, a.style, a.weight};
}

void hash_append(hash::Hasher& h, const FontMatchAttrs& a) {
  // Generic families hash as their value plus one, which leaves 0 to mean that a name follows.
  h.write(a.family.generic ? static_cast<std::uint64_t>(*a.family.generic) + 1 : 0);
  if (!a.family.generic) h.write(a.family.name.view());
  h.write((std::uint64_t{a.stretch} << 24) | (std::uint64_t{a.style} << 16) | a.weight);
}

AttrsList::AttrsList(const Attrs& defaults) : defaults_(AttrsOwned::from(defaults)) {}

void AttrsList::add_span(std::size_t start, std::size_t end, const Attrs& attrs) {
  if (start >= end) return;
  AttrsOwned value = AttrsOwned::from(attrs);

  // Cut the new range out of the spans it overlaps, keeping the parts that stick out.
  auto it = spans_.lower_bound(start);
  // lower_bound skips a span that starts before the new one but reaches into it, so step back to
  // it. Adding [3, 5) over [0, 10) starts at 0 and leaves [0, 3) and [5, 10).
  if (it != spans_.begin()) {
    auto before = std::prev(it);
    if (before->second.first > start) it = before;
  }
  while (it != spans_.end() && it->first < end) {
    std::size_t s = it->first;
    auto [e, old] = std::move(it->second);
    it = spans_.erase(it);
    if (s < start) spans_.emplace(s, std::make_pair(start, old));
    if (e > end) spans_.emplace(end, std::make_pair(e, std::move(old)));
  }

  // Merge with equal neighbours that touch the new range.
  std::size_t new_start = start, new_end = end;
  // With one value throughout, adding [3, 5) between [0, 3) and [5, 8) ends as the single span [0,
  // 8).
  auto next = spans_.lower_bound(end);
  if (next != spans_.end() && next->first == end && next->second.second == value) {
    new_end = next->second.first;
    spans_.erase(next);
  }
  auto after = spans_.lower_bound(start);
  if (after != spans_.begin()) {
    auto prev = std::prev(after);
    if (prev->second.first == start && prev->second.second == value) {
      new_start = prev->first;
      spans_.erase(prev);
    }
  }
  spans_.emplace(new_start, std::make_pair(new_end, std::move(value)));
}

Attrs AttrsList::get_span(std::size_t index) const {
  auto it = spans_.upper_bound(index);
  if (it != spans_.begin()) {
    --it;
    if (index < it->second.first) return it->second.second.as_attrs();
  }
  return defaults_.as_attrs();
}

const AttrsOwned& AttrsList::owned_at(std::size_t index) const {
  auto it = spans_.upper_bound(index);
  if (it != spans_.begin()) {
    --it;
    if (index < it->second.first) return it->second.second;
  }
  return defaults_;
}

// Besides the attributes, gives the range around the index where they hold, so a caller need not
// look up every byte. With spans [2, 5) and [9, 12), index 6 gets the defaults over [5, 9) and
// index 3 the first span over [2, 5).
const AttrsOwned& AttrsList::owned_around(std::size_t index, std::size_t& from, std::size_t& to) const {
  auto it = spans_.upper_bound(index);
  to = it == spans_.end() ? SIZE_MAX : it->first;
  from = 0;
  if (it != spans_.begin()) {
    --it;
    if (index < it->second.first) {
      from = it->first;
      to = std::min(to, it->second.first);
      return it->second.second;
    }
    from = std::max(it->first, it->second.first);
  }
  return defaults_;
}

AttrsList AttrsList::reset(const Attrs& defaults) && {
  spans_.clear();
  defaults_ = AttrsOwned::from(defaults);
  return std::move(*this);
}

std::vector<AttrsList::Span> AttrsList::spans() const {
  std::vector<Span> out;
  out.reserve(spans_.size());
  // Each entry points at attributes inside the map and is valid only until that span is erased or
  // the list is cleared.
  for (const auto& [start, rest] : spans_) out.push_back(Span{start, rest.first, &rest.second});
  return out;
}

}  // namespace lumbra_text::attrs
