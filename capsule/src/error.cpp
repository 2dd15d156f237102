/*
 * Builds the errors that parsing a capsule can end in and turns them into text. Each named factory
 * starts from of(), which sets only the kind, then fills the fields that the kind's message
 * prints. display() reads those same fields back, so a factory and its case in the switch must
 * change together.
 */
#include "capsule/error.hpp"

#include <fmt/format.h>

namespace capsule_lib::error {

std::string CapsuleError::display() const {
  switch (kind) {
    case Kind::FileTooShort: return fmt::format("file too short: expected at least 24 bytes, got {}", byte_count);
    case Kind::InvalidMagic: return "invalid magic";
    case Kind::InvalidVersion: return "invalid version field";
    case Kind::ReservedVersion: return "reserved version 0000 is not allowed";
    case Kind::InvalidEncoding: return "invalid encoding field";
    case Kind::InvalidHeaderLength: return "invalid header length field";
    case Kind::InvalidCrcField: return "invalid body CRC field";
    case Kind::HeaderLengthExceedsData:
      return fmt::format("declared header length {} exceeds available bytes {}", declared, available);
    // Both values print as eight upper-case digits with leading zeros, so a declared CRC of 1
    // reads 00000001, just as the prefix spells it.
    case Kind::CrcMismatch: return fmt::format("CRC mismatch: declared {:08X} computed {:08X}", declared, computed);
    case Kind::NonAscii: return fmt::format("non-ASCII byte found in {} at offset {}", section, offset);
    case Kind::InvalidBase64: return fmt::format("invalid base64 in {}: {}", section, message);
    case Kind::InvalidCbor: return fmt::format("invalid CBOR in {}: {}", section, message);
    case Kind::InvalidAsciiHeader: return fmt::format("invalid ASCII header: {}", message);
  }
  // Reached only when kind holds none of the listed values. Having no default label lets a
  // compiler warn about a new Kind without a case.
  return {};
}

// Enough by itself for the kinds whose message is fixed text; the others need their fields filled
// as well.
CapsuleError CapsuleError::of(Kind kind) {
  CapsuleError e;
  e.kind = kind;
  return e;
}

CapsuleError CapsuleError::file_too_short(std::size_t byte_count) {
  auto e = of(Kind::FileTooShort);
  e.byte_count = byte_count;
  return e;
}

// available counts the bytes after the 24-byte prefix, not the whole file.
CapsuleError CapsuleError::header_length_exceeds_data(std::uint32_t declared, std::size_t available) {
  auto e = of(Kind::HeaderLengthExceedsData);
  e.declared = declared;
  e.available = available;
  return e;
}

CapsuleError CapsuleError::crc_mismatch(std::uint32_t declared, std::uint32_t computed) {
  auto e = of(Kind::CrcMismatch);
  e.declared = declared;
  e.computed = computed;
  return e;
}

// offset counts from the start of the named section, not of the file.
CapsuleError CapsuleError::non_ascii(std::string section, std::size_t offset) {
  auto e = of(Kind::NonAscii);
  e.section = std::move(section);
  e.offset = offset;
  return e;
}

CapsuleError CapsuleError::invalid_base64(std::string section, std::string message) {
  auto e = of(Kind::InvalidBase64);
  e.section = std::move(section);
  e.message = std::move(message);
  return e;
}

CapsuleError CapsuleError::invalid_cbor(std::string section, std::string message) {
  auto e = of(Kind::InvalidCbor);
  e.section = std::move(section);
  e.message = std::move(message);
  return e;
}

CapsuleError CapsuleError::invalid_ascii_header(std::string message) {
  auto e = of(Kind::InvalidAsciiHeader);
  e.message = std::move(message);
  return e;
}

}  // namespace capsule_lib::error
