#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace capsule_lib::error {

// The one error of the container layer. `display()` gives its message; which fields are set
// depends on the kind.
struct CapsuleError {
  enum class Kind {
    FileTooShort,
    InvalidMagic,
    InvalidVersion,
    ReservedVersion,
    InvalidEncoding,
    InvalidHeaderLength,
    InvalidCrcField,
    HeaderLengthExceedsData,
    CrcMismatch,
    NonAscii,
    InvalidBase64,
    InvalidCbor,
    InvalidAsciiHeader,
  };

  Kind kind = Kind::InvalidMagic;
  std::size_t byte_count = 0;   // FileTooShort
  std::uint32_t declared = 0;   // HeaderLengthExceedsData: the header length; CrcMismatch: the prefix's CRC
  std::size_t available = 0;    // HeaderLengthExceedsData: the bytes after the prefix
  std::uint32_t computed = 0;   // CrcMismatch
  std::string section;          // NonAscii, InvalidBase64, InvalidCbor: "header" or "payload"
  std::size_t offset = 0;       // NonAscii: position within the section
  std::string message;          // InvalidBase64, InvalidCbor, InvalidAsciiHeader

  std::string display() const;

  static CapsuleError of(Kind kind);
  static CapsuleError file_too_short(std::size_t byte_count);
  static CapsuleError header_length_exceeds_data(std::uint32_t declared, std::size_t available);
  static CapsuleError crc_mismatch(std::uint32_t declared, std::uint32_t computed);
  static CapsuleError non_ascii(std::string section, std::size_t offset);
  static CapsuleError invalid_base64(std::string section, std::string message);
  static CapsuleError invalid_cbor(std::string section, std::string message);
  static CapsuleError invalid_ascii_header(std::string message);
};

}  // namespace capsule_lib::error
