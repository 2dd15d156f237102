#pragma once
#include <cstddef>
#include <optional>

#include "platform/support/bytes.hpp"

namespace capsule_lib::ascii_header {

// The offset of the first byte with its top bit set, if any.
std::optional<std::size_t> first_non_ascii(platform::ByteView bytes);

}  // namespace capsule_lib::ascii_header
