#pragma once
// The Capsule container: a 24-byte ASCII prefix (magic "CAPSULE", version, encoding letter,
// header length and CRC-32, all numbers as four or eight upper-case hexadecimal digits), then
// the header section and the payload section, which runs to the end of the file.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "capsule/ascii_header.hpp"
#include "capsule/error.hpp"
#include "platform/support/bytes.hpp"
#include "platform/support/result.hpp"

namespace capsule_lib::capsule {

enum class CapsuleEncoding {
  Ascii,   // 'A': key=value header lines
  Base64,  // 'B': both sections in base64
  Cbor,    // 'C': both sections CBOR
};

// A parsed Capsule; it owns copies of everything it holds.
struct CapsuleDecoded {
  std::uint16_t version = 0;
  CapsuleEncoding encoding = CapsuleEncoding::Cbor;
  std::uint16_t header_len = 0;
  std::uint32_t crc = 0;  // as declared in the prefix
  platform::Bytes header_raw;
  platform::Bytes payload_raw;
  platform::Bytes header;   // base64-decoded for 'B', else a copy of header_raw
  platform::Bytes payload;  // likewise
  std::optional<std::vector<ascii_header::HeaderField>> ascii_fields;  // 'A' only
};

// The same parse without the copies: the sections are views of the parsed bytes, which must
// outlive it; only the base64-decoded sections of a 'B' Capsule are held here.
struct CapsuleView {
  std::uint16_t version = 0;
  CapsuleEncoding encoding = CapsuleEncoding::Cbor;
  std::uint16_t header_len = 0;
  std::uint32_t crc = 0;  // as declared in the prefix
  platform::ByteView header_raw;
  platform::ByteView payload_raw;
  std::optional<std::vector<ascii_header::HeaderField>> ascii_fields;  // 'A' only
  platform::Bytes base64_header;   // 'B' only: the decoded sections
  platform::Bytes base64_payload;

  // The decoded sections: base64_header and base64_payload for 'B', else the raw sections.
  platform::ByteView header() const;
  platform::ByteView payload() const;
};

class Capsule {
 public:
  // parse_with_options with the CRC and the strict section checks on.
  static platform::Result<CapsuleDecoded, error::CapsuleError> parse(platform::ByteView bytes);

  // `check_crc` false skips the CRC comparison; `strict` false skips the ASCII test of an 'A'
  // Capsule's sections and the CBOR validation of a 'C' Capsule's sections.
  static platform::Result<CapsuleDecoded, error::CapsuleError> parse_with_options(platform::ByteView bytes,
                                                                                  bool check_crc, bool strict);

  // parse, with the same checks in the same order, into views of `bytes`.
  static platform::Result<CapsuleView, error::CapsuleError> parse_view(platform::ByteView bytes);

  // parse_with_options into views of `bytes`.
  static platform::Result<CapsuleView, error::CapsuleError> parse_view_with_options(platform::ByteView bytes,
                                                                                    bool check_crc, bool strict);
};

// Base64 of one section ("header" or "payload"), or InvalidBase64 naming it.
platform::Result<platform::Bytes, error::CapsuleError> decode_base64(std::string_view section_name,
                                                                     platform::ByteView section);

// Well-formed CBOR (a sequence of zero or more items, text strings valid UTF-8), or InvalidCbor.
platform::Result<void, error::CapsuleError> validate_cbor(std::string_view section_name, platform::ByteView section);

}  // namespace capsule_lib::capsule
