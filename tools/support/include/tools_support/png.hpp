#pragma once
// PNG files of painted pixels, for the tools that draw what the framework computes, and the
// reader their tests check those files with.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/support/bytes.hpp"
#include "platform/support/result.hpp"

namespace tools_support {

// How the alpha byte of the 0xAARRGGBB premultiplied pixels is written.
enum class PngAlpha : std::uint8_t {
  Keep,    // unpremultiplied: each colour channel becomes round(c · 255 / a), 0 where a is 0
  Opaque,  // alpha 255 and the colour channels as they are (software targets write alpha 0)
};

struct PngError {
  std::string message;
  const std::string& display() const { return message; }
};

// An 8-bit RGBA PNG of width × height pixels, rows top to bottom.
platform::Result<platform::Bytes, PngError> encode_png(std::span<const std::uint32_t> pixels, std::uint32_t width,
                                                       std::uint32_t height, PngAlpha alpha);

// The same, written to path (through a temporary file renamed over it).
platform::Result<void, PngError> write_png(const std::filesystem::path& path, std::span<const std::uint32_t> pixels,
                                           std::uint32_t width, std::uint32_t height, PngAlpha alpha);

// A decoded PNG: straight (not premultiplied) 8-bit RGBA, rows top to bottom.
struct PngImage {
  std::uint32_t width = 0, height = 0;
  platform::Bytes rgba;
};

// Decodes any PNG (every colour type and depth) to 8-bit RGBA.
platform::Result<PngImage, PngError> decode_png(std::span<const std::uint8_t> png);

}  // namespace tools_support
