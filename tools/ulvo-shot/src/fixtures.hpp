#pragma once
// Built-in drawings of ulvo-shot: each paints a fixed scene with the painter's primitives into a
// software target (alpha 0, as the window's pixels are) or, the GPU way, into a composition plan
// that the presenter draws on the CPU reference compositor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace ulvo_shot {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
};

// The named fixture drawn at the scale (device pixels per CSS pixel), in software or through a
// composition plan; an unknown name, or a plan the presenter refused, is an error.
tl::expected<Picture, std::string> draw_fixture(std::string_view name, float scale, bool composition);

// The fixtures that are documents (boxes, controls, shadows, text): the page's XML, drawn like any
// document at 360 × 240 CSS pixels; none for another name.
std::optional<std::string_view> fixture_page(std::string_view name);

// The names draw_fixture and fixture_page know, for messages.
std::string_view fixture_names();

}  // namespace ulvo_shot
