#pragma once
// The error of the canvas-surface interfaces: one byte, shown by its snake-case name.
#include <cstdint>
#include <string_view>

namespace ulvo::surfaces {

enum class SurfaceError : std::uint8_t {
  InvalidRequest = 0,
  Unsupported = 1,
  InvalidFormat = 2,
  UnsafeInteger = 3,
  WrongRenderer = 4,
  WrongDocument = 5,
  StaleLayout = 6,
  UnknownNode = 7,
  NotCanvas = 8,
  InvalidView = 9,
  InvalidPoint = 10,
  UnknownSurface = 11,
  SurfaceKeyInUse = 12,
  InvalidSurfaceKey = 13,
  StaleGeneration = 14,
  StaleSequence = 15,
  InvalidExtent = 16,
  InvalidStride = 17,
  InvalidPayload = 18,
  InvalidPixels = 19,
  InvalidRect = 20,
  NotReady = 21,
  LimitExceeded = 22,
  AllocationFailed = 23,
  CounterExhausted = 24,
};

// "invalid_request", "unsupported", ...
std::string_view display(SurfaceError error) noexcept;
// "InvalidRequest", "Unsupported", ...
std::string_view debug(SurfaceError error) noexcept;

}  // namespace ulvo::surfaces
