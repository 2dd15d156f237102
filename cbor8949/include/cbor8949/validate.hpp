#pragma once
#include "cbor8949/error.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/result.hpp"

namespace cbor8949 {

struct Options {
  bool allow_sequence = false;  // zero or more top-level items instead of exactly one
  bool preferred = false;       // preferred serialization required
  bool deterministic = false;   // deterministic encoding (bytewise key order) required
};

// Checks that `bytes` are well-formed CBOR with every text string valid UTF-8, plus what the
// options ask for.
platform::Result<void, error::Error> validate_with(platform::ByteView bytes, const Options& options);

}  // namespace cbor8949
