/*
 * Turns encoded PNG or JPEG bytes into premultiplied RGBA images and keeps them by name. decode
 * tells the format from the leading bytes, runs the matching decoder, checks its result and
 * premultiplies it. ImageStore::insert stores the outcome and drops a vector asset of the same
 * name, so that a name stands for one thing. check_images reports img elements whose src is found
 * in neither map, and size_intrinsic passes an image's natural size or ratio to the layout engine
 * where the style leaves a side open.
 */
#include "ulvo/assets/image_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "assets/decode.hpp"
#include "platform/boxlayout/style.hpp"
#include "platform/support/quote.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/style/computed.hpp"

namespace ulvo::assets {
namespace {

enum class Format { Png, Jpeg };

// The length is tested before memcmp runs, so a short buffer counts as no match and is not read
// past its end.
bool starts(std::span<const std::uint8_t> b, std::size_t at, std::string_view magic) {
  return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

// Formats that are recognised but not decoded get an error with their name, which tells the user
// more than the general decode error at the end.
platform::Result<Format, ImageError> sniff(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  if (starts(b, 0, "\x89PNG\r\n\x1a\n"sv)) return Format::Png;
  if (starts(b, 0, "\xff\xd8\xff"sv)) return Format::Jpeg;
  if (starts(b, 0, "GIF87a"sv) || starts(b, 0, "GIF89a"sv)) return platform::unexpected(ImageError::unsupported("GIF"));
  // RIFF is a container that other media share, so the form type at byte 8 has to match as well.
  if (b.size() >= 12 && starts(b, 0, "RIFF"sv) && starts(b, 8, "WEBP"sv)) {
    return platform::unexpected(ImageError::unsupported("WebP"));
  }
  if (starts(b, 0, "BM"sv)) return platform::unexpected(ImageError::unsupported("BMP"));
  // The sv suffix keeps the NUL bytes as part of the magic; as plain C strings these would end
  // early.
  if (starts(b, 0, "II*\0"sv) || starts(b, 0, "MM\0*"sv)) return platform::unexpected(ImageError::unsupported("TIFF"));
  if (starts(b, 0, "\0\0\1\0"sv)) return platform::unexpected(ImageError::unsupported("ICO"));
  if (b.size() >= 12 && starts(b, 4, "ftyp"sv)) return platform::unexpected(ImageError::unsupported("AVIF/HEIF"));
  // Markup may start with a byte order mark and whitespace, so both are passed over before looking
  // for '<'.
  std::size_t i = starts(b, 0, "\xef\xbb\xbf"sv) ? 3 : 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\f' || b[i] == '\r')) ++i;
  if (i < b.size() && b[i] == '<') return platform::unexpected(ImageError::unsupported("SVG"));
  return platform::unexpected(ImageError::decode("unrecognised image format"));
}

// The lists hold weak pointers, and an entry outlives its object; without this sweep they would
// grow with the inserts.
template <class T>
void drop_dead(std::vector<std::weak_ptr<const T>>& list) {
  std::erase_if(list, [](const std::weak_ptr<const T>& w) { return w.expired(); });
}

}  // namespace

platform::Result<void, ImageError> check_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) {
    return platform::unexpected(ImageError::decode(fmt::format("zero-sized image ({}x{})", width, height)));
  }
  if (width > max_side || height > max_side) {
    return platform::unexpected(
        ImageError::limit(fmt::format("{}x{} exceeds {} px per side", width, height, max_side)));
  }
  // Widened before the multiplication: in 32 bits, 65536 x 65536 would come out as 0 and pass the
  // test.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > max_pixels) {
    return platform::unexpected(ImageError::limit(
        fmt::format("{}x{} decodes to {} bytes, over {}", width, height, pixels * 4, max_decoded_bytes)));
  }
  return {};
}

platform::Result<std::shared_ptr<const Image>, ImageError> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > max_encoded_bytes) {
    return platform::unexpected(
        ImageError::limit(fmt::format("{} encoded bytes, over {}", bytes.size(), max_encoded_bytes)));
  }
  auto format = sniff(bytes);
  if (!format) return platform::unexpected(format.error());
  auto decoded = *format == Format::Png ? detail::decode_png(bytes) : detail::decode_jpeg(bytes);
  if (!decoded) return platform::unexpected(decoded.error());
  if (decoded->width == 0 || decoded->height == 0) {
    return platform::unexpected(ImageError::decode("zero-sized image"));
  }
  // The loop below walks in steps of four and reads p[i + 3], so the buffer must hold whole
  // pixels, exactly as many as the sides say.
  if (decoded->rgba.size() != std::size_t{decoded->width} * decoded->height * 4) {
    return platform::unexpected(ImageError::decode("decoded size mismatch"));
  }
  auto image = std::make_shared<Image>();
  image->width = decoded->width;
  image->height = decoded->height;
  image->pixels = std::move(decoded->rgba);
  std::uint8_t* p = image->pixels.data();
  // An opaque image sets n to 0 and skips the loop, since alpha 255 would give each colour back
  // unchanged.
  for (std::size_t i = 0, n = decoded->opaque ? 0 : image->pixels.size(); i < n; i += 4) {
    const unsigned a = p[i + 3];
    if (a == 255) continue;
    // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives (25600 + 127) / 255 =
    // 100.
    for (std::size_t c = 0; c < 3; ++c) p[i + c] = static_cast<std::uint8_t>((p[i + c] * a + 127) / 255);
  }
  return std::shared_ptr<const Image>(std::move(image));
}

// A failed decode returns before the maps are touched, so an image already stored under the name
// stays.
platform::Result<Size, ImageError> ImageStore::insert(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto image = decode(bytes);
  if (!image) return platform::unexpected(image.error());
  const Size size{(*image)->width, (*image)->height};
  // Recorded as a weak pointer, which follows the image without keeping it alive; this must come
  // before the moves below empty the local pointer.
  image_generations_.push_back(*image);
  if (auto it = rasters_.find(name); it != rasters_.end()) {
    it->second = std::move(*image);
  } else {
    rasters_.emplace(std::string(name), std::move(*image));
  }
  if (auto it = svg_assets_.find(name); it != svg_assets_.end()) svg_assets_.erase(it);
  // Swept after the replacement, so that an old image whose last owner was the map goes from the
  // list in this same call.
  drop_dead(image_generations_);
  drop_dead(asset_generations_);
  return size;
}

// Null means the name is unknown. The caller shares ownership, so its image survives a later
// insert under the same name.
std::shared_ptr<const Image> ImageStore::get(std::string_view name) const {
  auto it = rasters_.find(name);
  return it == rasters_.end() ? nullptr : it->second;
}

std::shared_ptr<const svg::assets::SvgAsset> ImageStore::get_svg(std::string_view name) const {
  auto it = svg_assets_.find(name);
  return it == svg_assets_.end() ? nullptr : it->second;
}

void check_images(const document::Document& document, std::vector<style::StyleDiagnostic>& diagnostics,
                  const ImageStore& store) {
  const auto root = document.root();
  if (!root) return;
  std::vector<style::StyleDiagnostic> found;
  // An unbound name is reported once, at the first element that uses it, while a missing src is
  // reported for each element.
  std::unordered_set<std::string_view> reported;
  auto walk = document.walk_from(*root);
  while (auto id = walk.next()) {
    const document::Node* node = document.node(*id);
    const document::Element* element = node == nullptr ? nullptr : node->element();
    if (element == nullptr || element->name != "img") continue;
    const auto src = element->attribute("src");
    std::optional<std::string> message;
    if (!src) {
      message = "img: missing src";
    } else if (!store.get(*src) && !store.get_svg(*src) && reported.insert(*src).second) {
      message = fmt::format("img: unbound asset {}", platform::quoted(*src));
    }
    if (!message) continue;
    auto d = style::StyleDiagnostic::make(*id, "src", std::move(*message));
    d.code = style::code::IMAGE;
    found.push_back(std::move(d));
  }
  if (found.empty()) return;

  diagnostics.insert(diagnostics.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  // Sorting the whole list puts the new entries among the earlier ones. With nothing found, the
  // caller's list is left untouched.
  style::sort_in_document_order(document, diagnostics);
}

std::pair<float, float> size_intrinsic(platform::boxlayout::Style& engine, const style::ComputedStyle& computed,
                                       float width, float height) {
  using platform::boxlayout::Dimension;
  // Written as a negation so that NaN also leaves here; the ratios below divide by these sides.
  if (!(width > 0 && height > 0)) return {width, height};
  const auto px = [](const style::Length& l) { return l.is_px() ? l.value : 0.0f; };
  const bool border_box = computed.box_sizing == style::BoxSizing::BorderBox;
  // With border-box the engine's size includes padding and border, so they are added to the
  // image's size. Padding that is not in pixels counts as 0.
  const float ph = border_box ? px(computed.padding.left) + px(computed.padding.right) + computed.border_width.left +
                                    computed.border_width.right
                              : 0.0f;
  const float pv = border_box ? px(computed.padding.top) + px(computed.padding.bottom) + computed.border_width.top +
                                    computed.border_width.bottom
                              : 0.0f;
  const style::Length& w = computed.width;
  const style::Length& h = computed.height;
  if (w.is_auto() && h.is_auto()) {
    engine.size.width = Dimension::length(width + ph);
    engine.size.height = Dimension::length(height + pv);
  } else if (w.is_auto() && h.is_px()) {
    // For a 200x100 image with height 60 and 10 of padding and border on each axis, border-box
    // gives inner 50 and width 200 * 50 / 100 + 10 = 110. The max stops thick padding from making
    // the size negative.
    const float inner = border_box ? std::max(h.value - pv, 0.0f) : h.value;
    engine.size.width = Dimension::length(width * inner / height + ph);
  } else if (w.is_px() && h.is_auto()) {
    const float inner = border_box ? std::max(w.value - ph, 0.0f) : w.value;
    engine.size.height = Dimension::length(height * inner / width + pv);
  } else if ((w.is_auto() && h.is_percent()) || (w.is_percent() && h.is_auto())) {
    // A percentage has no pixel value here, so the engine gets the ratio and derives the other
    // side itself.
    engine.aspect_ratio = width / height;
  }
  return {width, height};
}

}  // namespace ulvo::assets
