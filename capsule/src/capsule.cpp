#include "capsule/capsule.hpp"

#include <optional>

#include "cbor8949/validate.hpp"
#include "non_ascii.hpp"
#include "platform/base64/base64.hpp"
#include "platform/support/digest.hpp"

namespace capsule_lib::capsule {

namespace {

using error::CapsuleError;
using Kind = CapsuleError::Kind;

constexpr std::size_t kPrefixSize = 24;
constexpr std::string_view kMagic = "CAPSULE";

// Reads upper-case hexadecimal digits; nullopt for any other byte.
std::optional<std::uint32_t> hex_field(platform::ByteView digits) {
  std::uint32_t value = 0;
  for (std::uint8_t c : digits) {
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = (value << 4) | digit;
  }
  return value;
}

}  // namespace

platform::Result<platform::Bytes, CapsuleError> decode_base64(std::string_view section_name, platform::ByteView section) {
  auto decoded = platform::base64::decode(platform::as_text(section));
  if (!decoded) return platform::unexpected(CapsuleError::invalid_base64(std::string(section_name), decoded.error().display()));
  return std::move(*decoded);
}

platform::Result<void, CapsuleError> validate_cbor(std::string_view section_name, platform::ByteView section) {
  auto valid = cbor8949::validate_with(section, cbor8949::Options{.allow_sequence = true});
  if (!valid) return platform::unexpected(CapsuleError::invalid_cbor(std::string(section_name), valid.error().display()));
  return {};
}

platform::Result<CapsuleDecoded, CapsuleError> Capsule::parse(platform::ByteView bytes) {
  return parse_with_options(bytes, true, true);
}

platform::Result<CapsuleDecoded, CapsuleError> Capsule::parse_with_options(platform::ByteView bytes, bool check_crc,
                                                                           bool strict) {
  if (bytes.size() < kPrefixSize) return platform::unexpected(CapsuleError::file_too_short(bytes.size()));
  if (platform::as_text(bytes.subspan(0, 7)) != kMagic) return platform::unexpected(CapsuleError::of(Kind::InvalidMagic));
  const auto version = hex_field(bytes.subspan(7, 4));
  if (!version) return platform::unexpected(CapsuleError::of(Kind::InvalidVersion));
  if (*version == 0) return platform::unexpected(CapsuleError::of(Kind::ReservedVersion));
  CapsuleEncoding encoding;
  switch (bytes[11]) {
    case 'A': encoding = CapsuleEncoding::Ascii; break;
    case 'B': encoding = CapsuleEncoding::Base64; break;
    case 'C': encoding = CapsuleEncoding::Cbor; break;
    default: return platform::unexpected(CapsuleError::of(Kind::InvalidEncoding));
  }
  const auto header_len = hex_field(bytes.subspan(12, 4));
  if (!header_len) return platform::unexpected(CapsuleError::of(Kind::InvalidHeaderLength));
  const auto crc = hex_field(bytes.subspan(16, 8));
  if (!crc) return platform::unexpected(CapsuleError::of(Kind::InvalidCrcField));
  const std::size_t available = bytes.size() - kPrefixSize;
  if (*header_len > available) return platform::unexpected(CapsuleError::header_length_exceeds_data(*header_len, available));

  const auto body = bytes.subspan(kPrefixSize);
  const auto header_section = body.subspan(0, *header_len);
  const auto payload_section = body.subspan(*header_len);
  CapsuleDecoded out;
  out.version = static_cast<std::uint16_t>(*version);
  out.encoding = encoding;
  out.header_len = static_cast<std::uint16_t>(*header_len);
  out.crc = *crc;
  out.header_raw.assign(header_section.begin(), header_section.end());
  out.payload_raw.assign(payload_section.begin(), payload_section.end());

  if (check_crc) {
    const std::uint32_t computed = platform::digest::crc32(body);
    if (computed != *crc) return platform::unexpected(CapsuleError::crc_mismatch(*crc, computed));
  }

  switch (encoding) {
    case CapsuleEncoding::Ascii: {
      if (strict) {
        if (auto at = ascii_header::first_non_ascii(header_section)) {
          return platform::unexpected(CapsuleError::non_ascii("header", *at));
        }
        if (auto at = ascii_header::first_non_ascii(payload_section)) {
          return platform::unexpected(CapsuleError::non_ascii("payload", *at));
        }
      }
      auto fields = ascii_header::parse_ascii_header_kv(header_section);
      if (!fields) return platform::unexpected(std::move(fields.error()));
      out.ascii_fields = std::move(*fields);
      out.header = out.header_raw;
      out.payload = out.payload_raw;
      break;
    }
    case CapsuleEncoding::Base64: {
      auto header = decode_base64("header", header_section);
      if (!header) return platform::unexpected(std::move(header.error()));
      auto payload = decode_base64("payload", payload_section);
      if (!payload) return platform::unexpected(std::move(payload.error()));
      out.header = std::move(*header);
      out.payload = std::move(*payload);
      break;
    }
    case CapsuleEncoding::Cbor: {
      if (strict) {
        if (!header_section.empty()) {
          if (auto valid = validate_cbor("header", header_section); !valid) return platform::unexpected(std::move(valid.error()));
        }
        if (!payload_section.empty()) {
          if (auto valid = validate_cbor("payload", payload_section); !valid) {
            return platform::unexpected(std::move(valid.error()));
          }
        }
      }
      out.header = out.header_raw;
      out.payload = out.payload_raw;
      break;
    }
  }
  return out;
}

}  // namespace capsule_lib::capsule
