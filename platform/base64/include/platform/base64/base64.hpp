#pragma once
// Strict base64 (RFC 4648, standard alphabet): "=" padding to a multiple of four characters is
// required, the bits below the last symbol must be zero, and nothing else (no whitespace, no line
// breaks) is accepted. The empty text decodes to no bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/support/bytes.hpp"
#include "platform/support/result.hpp"

namespace platform::base64 {

struct DecodeError {
  enum class Kind {
    InvalidLength,        // the text length is not a multiple of four
    InvalidSymbol,        // a byte outside the alphabet, or "=" where no padding may stand
    NonZeroTrailingBits,  // the last symbol before the padding carries bits the output drops
    InvalidPadding,       // three or four "=" in the last group
  };
  Kind kind = Kind::InvalidLength;
  std::size_t position = 0;  // zero-based; for a length error the length rounded down to a multiple of 4
  std::uint8_t symbol = 0;   // the offending byte (symbol and trailing-bit errors)
  std::size_t length = 0;    // the length of the text

  // "invalid symbol at 3", "invalid length at 0", "non-zero trailing bits at 1", "invalid padding length at 1".
  std::string display() const;
  // "Invalid symbol 33, offset 3.", "Invalid input length: 2", "Invalid last symbol 82, offset 1.", "Invalid padding".
  std::string display_detailed() const;
};

Result<Bytes, DecodeError> decode(std::string_view text);

}  // namespace platform::base64
