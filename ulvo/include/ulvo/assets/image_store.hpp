#pragma once
// The image store: decoded images by the exact name documents refer to them with (an `img`
// element's `src`), the per-frame check of `img` sources, and the intrinsic sizing of image
// boxes. Bytes are sniffed; PNG and JPEG are decoded (libspng, libjpeg-turbo) within fixed
// limits and kept as shared, immutable, premultiplied RGBA.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/style/diagnostic.hpp"

namespace platform::boxlayout {
struct Style;
}
namespace ulvo::document {
class Document;
}
namespace ulvo::style {
struct ComputedStyle;
}
namespace ulvo::svg::assets {
struct SvgAsset;  // the SVG module's image asset; the store only keeps it by name
}

namespace ulvo::assets {

// The limits of insert: encoded bytes, pixels a side, pixels in all (4 bytes each).
inline constexpr std::size_t max_encoded_bytes = 67108864;
inline constexpr std::uint32_t max_side = 8192;
inline constexpr std::uint64_t max_pixels = 16777216;
inline constexpr std::uint64_t max_decoded_bytes = max_pixels * 4;

// Premultiplied RGBA bytes, rows top to bottom without padding: width × height × 4 bytes.
struct Image {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Why an insert failed. The display is the text the error carries: a message, or for
// UnsupportedFormat the name of the format ("GIF", "WebP", "BMP", "TIFF", "ICO", "AVIF/HEIF",
// "SVG").
class ImageError {
 public:
  enum class Kind : std::uint8_t { Decode, UnsupportedFormat, Limit };

  static ImageError decode(std::string message) { return {Kind::Decode, std::move(message)}; }
  static ImageError unsupported(std::string format) { return {Kind::UnsupportedFormat, std::move(format)}; }
  static ImageError limit(std::string message) { return {Kind::Limit, std::move(message)}; }

  Kind kind() const noexcept { return kind_; }
  const std::string& display() const noexcept { return text_; }

  friend bool operator==(const ImageError&, const ImageError&) = default;

 private:
  ImageError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

class ImageStore {
 public:
  // Decodes the bytes and keeps the image under the name, replacing an earlier image and
  // removing an SVG asset of that name. A failed insert leaves the store as it was.
  platform::Result<Size, ImageError> insert(std::string_view name, std::span<const std::uint8_t> bytes);

  // Exact, case-sensitive lookups.
  std::shared_ptr<const Image> get(std::string_view name) const;
  std::shared_ptr<const svg::assets::SvgAsset> get_svg(std::string_view name) const;

  const std::map<std::string, std::shared_ptr<const Image>, std::less<>>& rasters() const { return rasters_; }
  // Weak references to the images and assets stored so far that are still alive somewhere.
  std::size_t image_generations() const { return image_generations_.size(); }
  std::size_t asset_generations() const { return asset_generations_.size(); }

 private:
  std::map<std::string, std::shared_ptr<const Image>, std::less<>> rasters_;
  std::map<std::string, std::shared_ptr<const svg::assets::SvgAsset>, std::less<>> svg_assets_;
  std::vector<std::weak_ptr<const Image>> image_generations_;
  std::vector<std::weak_ptr<const svg::assets::SvgAsset>> asset_generations_;
};

// Decodes image bytes as insert does, without storing them.
platform::Result<std::shared_ptr<const Image>, ImageError> decode(std::span<const std::uint8_t> bytes);

// The decoded-size check, made before any pixel buffer is allocated.
platform::Result<void, ImageError> check_size(std::uint32_t width, std::uint32_t height);

// The per-frame check of `img` sources: "img: missing src" for each element without one,
// "img: unbound asset \"…\"" once per value that names nothing in the store; property "src",
// category 14. When it added any, the whole list is re-sorted stably by document order of the
// diagnostics' nodes (nodes outside the document last).
void check_images(const document::Document& document, std::vector<style::StyleDiagnostic>& diagnostics,
                  const ImageStore& store);

// Presets the layout engine's size or aspect ratio of a replaced image box of natural size
// width × height (nothing unless both are above 0) and gives the natural size back.
std::pair<float, float> size_intrinsic(platform::boxlayout::Style& engine, const style::ComputedStyle& computed,
                                       float width, float height);

// The record layout keeps for a replaced image box: the image and the box's paddings.
struct ImageBox {
  std::shared_ptr<const Image> image;
  float padding_top = 0;
  float padding_right = 0;
  float padding_bottom = 0;
  float padding_left = 0;
};

}  // namespace ulvo::assets
