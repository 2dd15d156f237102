#pragma once
#include <string>
#include <vector>

#include "capsule/error.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/result.hpp"

namespace capsule_lib::ascii_header {

// One key=value line of an ASCII ("A") header.
struct HeaderField {
  std::string key;
  std::string value;

  friend bool operator==(const HeaderField&, const HeaderField&) = default;
};

// Splits an ASCII header section into its key=value lines, in file order. Lines end at a line
// feed only; empty lines are skipped; keys are [A-Za-z0-9._-]+ and may not repeat.
platform::Result<std::vector<HeaderField>, error::CapsuleError> parse_ascii_header_kv(platform::ByteView section);

}  // namespace capsule_lib::ascii_header
