#pragma once
// The shadow band cache: the blurred coverage of box shadows in bands of 256 rows, keyed by the
// shadow's geometry (not its position or colour), with the byte total its sweep bounds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace ulvo::paint::effects {

// The geometry that determines a shadow image. Compared and hashed by the bits of its fields.
struct ShadowKey {
  std::uint32_t width = 0;  // the box in device pixels
  std::uint32_t height = 0;
  float radius = 0;    // corner radius, device pixels
  float offset_x = 0;  // CSS pixels
  float offset_y = 0;
  float spread = 0;
  float blur = 0;
  float scale = 1;  // device pixels per CSS pixel
  bool inset = false;

  friend bool operator==(const ShadowKey& a, const ShadowKey& b);
};

// The coverage of up to 256 rows of a shadow image: every row stored, or one row standing for
// all of them.
struct Band {
  enum class Form : std::uint8_t { Rows, OneRow };
  Form form = Form::Rows;
  std::uint32_t rows = 0;
  std::vector<std::uint8_t> bytes;  // width × rows, or width

  // Row i of a band of the given width.
  std::span<const std::uint8_t> row(std::uint32_t width, std::uint32_t i) const;
  std::size_t byte_length() const { return bytes.size(); }
};

struct BandKey {
  ShadowKey key;
  std::int32_t index = 0;
  friend bool operator==(const BandKey&, const BandKey&) = default;
};

struct BandKeyHash {
  std::size_t operator()(const BandKey& k) const noexcept;
};

struct ShadowCache;

// The three box sizes of the blur of a standard deviation (device pixels).
std::array<std::uint32_t, 3> box_sizes(float sigma);
// Blurs a width × height 8-bit mask in place with three box passes approximating a Gaussian of
// standard deviation sigma; nothing below 0.5.
void blur(std::span<std::uint8_t> mask, std::uint32_t width, std::uint32_t height, float sigma);

struct ShadowCache {
  struct Entry {
    std::uint64_t stamp = 0;
    std::shared_ptr<const Band> band;  // none: the band has nothing to draw
  };
  std::unordered_map<BandKey, Entry, BandKeyHash> bands;
  std::uint64_t total_bytes = 0;  // of every band held
  std::uint64_t misses = 0;

  // Band `index` (rows 256·index ..) of the shadow image of the key, whose height is `rows`:
  // from the cache, or computed and stored with the stamp. None: nothing to draw.
  std::shared_ptr<const Band> band(const ShadowKey& key, std::int32_t index, std::uint32_t rows, std::uint64_t stamp);
};

}  // namespace ulvo::paint::effects
