/*
 * Connects the C-style validator to the C++ result type. The options become flag bits,
 * cbor_validate runs once over the whole view, and a failing code is paired with its text and byte
 * offset in an Error, which display() turns into one line.
 */
#include "cbor8949/validate.hpp"

#include <fmt/format.h>

#include "cbor8949/core.hpp"

namespace cbor8949 {

namespace error {

// The views point at string literals, so they stay valid after the call. A code without a case,
// CBOR_OK included, gives "unknown error".
std::string_view message_for(int code) {
  switch (code) {
    case CBOR_ERR_EOF: return "unexpected end of input";
    case CBOR_ERR_TRAILING: return "trailing bytes after data item";
    case CBOR_ERR_RESERVED_AI: return "reserved additional information value (28..30)";
    case CBOR_ERR_SIMPLE_BELOW_32: return "two-byte simple value below 32";
    case CBOR_ERR_BAD_CHUNK: return "invalid chunk in indefinite-length string";
    case CBOR_ERR_UNEXPECTED_BREAK: return "unexpected break stop code";
    case CBOR_ERR_BAD_INDEFINITE: return "indefinite length not allowed for this major type";
    case CBOR_ERR_DEPTH: return "nesting depth limit exceeded";
    case CBOR_ERR_UTF8: return "text string is not valid UTF-8";
    case CBOR_ERR_DUPLICATE_KEY: return "duplicate map key";
    case CBOR_ERR_NOT_PREFERRED: return "not preferred serialization";
    case CBOR_ERR_NOT_DETERMINISTIC: return "not deterministically encoded";
    default: return "unknown error";
  }
}

std::string Error::display() const {
  return fmt::format("{} at offset {}", message, offset);
}

}  // namespace error

platform::Result<void, error::Error> validate_with(platform::ByteView bytes, const Options& options) {
  // UTF-8 checking is on in every call; the options only add flags to it. The bytes 62 c3 28
  // therefore fail here, though cbor_validate accepts them with flags 0.
  std::uint32_t flags = CBOR_UTF8;
  if (options.allow_sequence) flags |= CBOR_SEQUENCE;
  if (options.preferred) flags |= CBOR_PREFERRED;
  if (options.deterministic) flags |= CBOR_DETERMINISTIC;
  std::size_t offset = 0;
  const int code = cbor_validate(bytes.data(), bytes.size(), flags, &offset);
  if (code == CBOR_OK) return {};
  return platform::unexpected(error::Error{error::message_for(code), code, offset});
}

}  // namespace cbor8949
