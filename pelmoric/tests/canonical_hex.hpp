#pragma once
// The canonical CBOR encoding of a value, in lower-case hex, for comparing with expected bytes.
#include <string>

#include "pelmoric/canonical_cbor.hpp"
#include "platform/support/hex.hpp"

inline std::string encoded(const pelmoric::canonical_cbor::Value& value) {
  platform::Bytes out;
  pelmoric::canonical_cbor::encode_into(value, out);
  return platform::hex::encode(out);
}
