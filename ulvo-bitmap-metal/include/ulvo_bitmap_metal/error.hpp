#pragma once
// The presenter's error: one message, shown as it is.
#include <string>
#include <string_view>

namespace ulvo_bitmap_metal {

struct Error {
  std::string message;
  const std::string& display() const { return message; }
};

namespace native {
// The text the compositor wrote into a message buffer: the bytes up to the first zero, as UTF-8
// with each invalid sequence replaced.
Error error(std::string_view buffer);
}  // namespace native

}  // namespace ulvo_bitmap_metal
