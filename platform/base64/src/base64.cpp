/*
 * Decodes base64 in groups of four characters: a table built at compile time maps each character
 * to six bits, and four of these are packed into three bytes. The first problem ends decoding with
 * an error that records its kind, offset, byte and the text length, and bytes decoded so far are
 * discarded. The two display methods word that same record in different styles.
 */
#include "platform/base64/base64.hpp"

#include <fmt/format.h>

#include <array>

namespace platform::base64 {

namespace {

// Cannot clash with a real value, since those run from 0 to 63.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = kNotInAlphabet;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}
constexpr auto kValues = make_values();

DecodeError error(DecodeError::Kind kind, std::size_t position, std::uint8_t symbol, std::size_t length) {
  return DecodeError{kind, position, symbol, length};
}

}  // namespace

std::string DecodeError::display() const {
  const char* what = "invalid length";
  switch (kind) {
    case Kind::InvalidLength: what = "invalid length"; break;
    case Kind::InvalidSymbol: what = "invalid symbol"; break;
    case Kind::NonZeroTrailingBits: what = "non-zero trailing bits"; break;
    case Kind::InvalidPadding: what = "invalid padding length"; break;
  }
  return fmt::format("{} at {}", what, position);
}

std::string DecodeError::display_detailed() const {
  switch (kind) {
    case Kind::InvalidLength: return fmt::format("Invalid input length: {}", length);
    case Kind::InvalidSymbol: return fmt::format("Invalid symbol {}, offset {}.", symbol, position);
    case Kind::NonZeroTrailingBits: return fmt::format("Invalid last symbol {}, offset {}.", symbol, position);
    case Kind::InvalidPadding: return "Invalid padding";
  }
  return {};
}

Result<Bytes, DecodeError> decode(std::string_view text) {
  const std::size_t n = text.size();
  // A length of 7 gives position 4. No single byte is at fault, so the symbol is 0.
  if (n % 4 != 0) return unexpected(error(DecodeError::Kind::InvalidLength, n - n % 4, 0, n));
  Bytes out;
  out.reserve(n / 4 * 3);
  for (std::size_t i = 0; i < n; i += 4) {
    const bool last = i + 4 == n;
    // Places taken by padding stay zero and add nothing to the group.
    std::uint8_t v[4] = {0, 0, 0, 0};
    std::size_t symbols = 4;
    for (std::size_t j = 0; j < 4; ++j) {
      // Unsigned, so that bytes from 0x80 up index the table instead of turning negative.
      const auto c = static_cast<std::uint8_t>(text[i + j]);
      if (kValues[c] != kNotInAlphabet) {
        v[j] = kValues[c];
        continue;
      }
      // "=" only pads the end of the last group: everything from it to the end must be "=".
      const bool padding = c == '=' && last && text.substr(i + j).find_first_not_of('=') == std::string_view::npos;
      if (!padding) return unexpected(error(DecodeError::Kind::InvalidSymbol, i + j, c, n));
      // One symbol holds only six bits, too few for a byte, so padding may start at the third
      // place at the earliest.
      if (j < 2) return unexpected(error(DecodeError::Kind::InvalidPadding, i + j, c, n));
      symbols = j;
      break;
    }
    // "QUI=" has the values 16, 20 and 8, which make 0x414200. The top two bytes, 0x41 and 0x42,
    // are "AB".
    const std::uint32_t group = (std::uint32_t{v[0]} << 18) | (std::uint32_t{v[1]} << 12) | (std::uint32_t{v[2]} << 6) | v[3];
    // Two symbols carry 12 bits for one byte, so the low four must be zero. In "QR==" the R is 17,
    // which leaves a 1 there. Three symbols carry 18 bits for two bytes, so two must be zero.
    if (symbols == 2 && (v[1] & 0x0F) != 0) {
      return unexpected(error(DecodeError::Kind::NonZeroTrailingBits, i + 1, static_cast<std::uint8_t>(text[i + 1]), n));
    }
    if (symbols == 3 && (v[2] & 0x03) != 0) {
      return unexpected(error(DecodeError::Kind::NonZeroTrailingBits, i + 2, static_cast<std::uint8_t>(text[i + 2]), n));
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (symbols >= 3) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (symbols == 4) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

}  // namespace platform::base64
