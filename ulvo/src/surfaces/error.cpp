/*
 * Gives each SurfaceError a fixed text in two spellings, using the error's numeric value as the
 * index into one table.
 */
#include "ulvo/surfaces/error.hpp"

#include <array>

namespace ulvo::surfaces {
namespace {

struct Names {
  std::string_view display, debug;
};

// Rows must follow the order of the enum's values from 0, because lookup goes by position alone:
// value 2 gives invalid_format. A new error needs a row at its own position and a larger size, and
// a size without its row would give empty names.
constexpr std::array<Names, 25> names{{
    {"invalid_request", "InvalidRequest"},
    {"unsupported", "Unsupported"},
    {"invalid_format", "InvalidFormat"},
    {"unsafe_integer", "UnsafeInteger"},
    {"wrong_renderer", "WrongRenderer"},
    {"wrong_document", "WrongDocument"},
    {"stale_layout", "StaleLayout"},
    {"unknown_node", "UnknownNode"},
    {"not_canvas", "NotCanvas"},
    {"invalid_view", "InvalidView"},
    {"invalid_point", "InvalidPoint"},
    {"unknown_surface", "UnknownSurface"},
    {"surface_key_in_use", "SurfaceKeyInUse"},
    {"invalid_surface_key", "InvalidSurfaceKey"},
    {"stale_generation", "StaleGeneration"},
    {"stale_sequence", "StaleSequence"},
    {"invalid_extent", "InvalidExtent"},
    {"invalid_stride", "InvalidStride"},
    {"invalid_payload", "InvalidPayload"},
    {"invalid_pixels", "InvalidPixels"},
    {"invalid_rect", "InvalidRect"},
    {"not_ready", "NotReady"},
    {"limit_exceeded", "LimitExceeded"},
    {"allocation_failed", "AllocationFailed"},
    {"counter_exhausted", "CounterExhausted"},
}};

}  // namespace

// A value of 25 or more makes at throw, which inside noexcept ends the program.
std::string_view display(SurfaceError error) noexcept { return names.at(static_cast<std::size_t>(error)).display; }
std::string_view debug(SurfaceError error) noexcept { return names.at(static_cast<std::size_t>(error)).debug; }

}  // namespace ulvo::surfaces
