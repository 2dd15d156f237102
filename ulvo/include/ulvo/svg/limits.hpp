#pragma once
// The bounds of every SVG operation and its one error form.
//
// Every SVG operation takes one `SvgLimits` (callers use the defaults) and reports each failure
// as an `Error` of two static texts, a code and a detail: "svg_limit_exceeded" with the limit's
// field name, "svg_invalid_value" with "geometry", and so on. Errors that do not stop a scene
// build stay in the scene as diagnostics (ulvo/svg/scene.hpp).
#include <cstdint>
#include <string>

namespace ulvo::svg {

struct SvgLimits {
  std::uint64_t max_decoded_image_pixels = 16777216;  // kept for image decoding; not checked here
  std::uint64_t max_decoded_image_bytes = 67108864;   // kept for image decoding; not checked here
  std::uint64_t max_nodes = 100000;
  std::uint64_t max_depth = 128;
  std::uint64_t max_attributes_per_element = 64;  // not checked here
  std::uint64_t max_attribute_bytes = 65536;
  std::uint64_t max_total_attribute_bytes = 1000000;  // not checked here
  std::uint64_t max_path_commands_per_path = 65536;
  std::uint64_t max_point_pairs = 65536;
  std::uint64_t max_transforms = 256;
  std::uint64_t max_reference_depth = 32;
  std::uint64_t max_references = 1000000;  // not checked here
  std::uint64_t max_instances_and_draw_records = 1000000;
  std::uint64_t max_text_bytes = 1048576;
  std::uint64_t max_glyphs = 262144;
  std::uint64_t max_gradient_stops = 4096;
  std::uint64_t max_pattern_cells = 65536;
  std::uint64_t max_intermediate_bytes = 268435456;
  std::uint64_t max_surface_side = 16384;
  std::uint64_t max_surface_pixels = 16777216;
  std::uint64_t max_subdivisions = 4000000;
  std::uint64_t max_source_bytes = 134217728;  // not checked here
  double max_number = 1e12;
  double max_length = 1e15;
  std::uint64_t max_export_depth = 10000;          // not checked here
  std::uint64_t max_export_nodes = 16777216;       // not checked here
  std::uint64_t max_export_bytes = 67108864;       // not checked here
  std::uint64_t max_export_path_elements = 4000000;  // not checked here
  std::uint64_t max_render_work_steps = 16000000;
};

struct Error {
  const char* code = "";
  const char* detail = "";

  friend bool operator==(const Error& a, const Error& b);
  std::string display() const;  // "{code}: {detail}"
};

inline Error invalid_geometry() { return {"svg_invalid_value", "geometry"}; }
inline Error limit(const char* name) { return {"svg_limit_exceeded", name}; }
bool is_limit(const Error& e);

}  // namespace ulvo::svg
