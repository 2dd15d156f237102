#pragma once
// PNG files of painted pixels, for the tools that draw what the framework computes.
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

}  // namespace tools_support
