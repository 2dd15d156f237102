#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/support/bytes.hpp"

namespace platform::hex {

// Lower-case hexadecimal, two characters per byte.
std::string encode(ByteView bytes);

// True when `text` is exactly `length` characters of 0-9 and a-f.
bool is_lower_hex(std::string_view text, std::size_t length);

// Decodes hexadecimal of either case; nullopt for an odd length or another character.
std::optional<Bytes> decode(std::string_view text);

}  // namespace platform::hex
