// libFuzzer target of the container parser. Each input is parsed as it is and, when it has a
// prefix, once more with its CRC field set to the CRC of its body, so that the section checks
// are reached; every combination of options is tried.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>

#include "capsule/capsule.hpp"
#include "platform/support/digest.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void parse_all_ways(platform::ByteView bytes) {
  using capsule_lib::capsule::Capsule;
  bool passed[2][2];
  for (int check_crc = 0; check_crc < 2; ++check_crc) {
    for (int strict = 0; strict < 2; ++strict) {
      auto parsed = Capsule::parse_with_options(bytes, check_crc, strict);
      passed[check_crc][strict] = bool(parsed);
      if (!parsed) {
        require(!parsed.error().display().empty());
        continue;
      }
      require(parsed->header_raw.size() == parsed->header_len);
      require(parsed->header_raw.size() + parsed->payload_raw.size() + 24 == bytes.size());
      require(parsed->ascii_fields.has_value() == (parsed->encoding == capsule_lib::capsule::CapsuleEncoding::Ascii));
    }
  }
  // Fewer checks never refuse what more checks accept.
  require(!passed[1][1] || (passed[0][1] && passed[1][0]));
  require(!passed[0][1] || passed[0][0]);
  require(!passed[1][0] || passed[0][0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::ByteView input(data, size);
  parse_all_ways(input);
  if (size >= 24) {
    platform::Bytes fixed(input.begin(), input.end());
    const auto crc = fmt::format("{:08X}", platform::digest::crc32(input.subspan(24)));
    std::copy(crc.begin(), crc.end(), fixed.begin() + 16);
    parse_all_ways(fixed);
  }
  (void)capsule_lib::ascii_header::parse_ascii_header_kv(input);
  return 0;
}
