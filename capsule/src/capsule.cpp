/*
 * Parses a Capsule in one routine, parse_sections, which reads the fixed prefix, splits the rest
 * into header and payload views, compares the CRC and then treats the sections by their encoding.
 * The view entry points return that result directly, while the decoded ones copy its sections into
 * owned storage, so both kinds accept and refuse the same input. The first failed check ends the
 * parse, and the order of the checks decides which error a caller sees.
 */
#include "capsule/capsule.hpp"

#include <zlib.h>

#include <algorithm>
#include <future>
#include <optional>
#include <vector>

#include "cbor8949/validate.hpp"
#include "non_ascii.hpp"
#include "platform/base64/base64.hpp"
#include "platform/support/cores.hpp"
#include "platform/support/digest.hpp"

namespace capsule_lib::capsule {

namespace {

using error::CapsuleError;
using Kind = CapsuleError::Kind;

// Magic at 0 to 6, version at 7 to 10, encoding letter at 11, header length at 12 to 15, CRC at 16
// to 23.
constexpr std::size_t kPrefixSize = 24;
constexpr std::string_view kMagic = "CAPSULE";

// Reads upper-case hexadecimal digits; nullopt for any other byte.
std::optional<std::uint32_t> hex_field(platform::ByteView digits) {
  // Each digit shifts the value by four bits: "001F" gives 31. Eight digits just fill the 32 bits,
  // and longer fields would lose their leading digits.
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

// The CRC-32 of the two sections. A large body is summed in pieces on a few threads at once and
// the pieces' sums joined with zlib's crc32_combine, which gives the sum of the whole.
std::uint32_t body_crc(platform::ByteView body) {
  // A thread has to be worth at least 4 MiB of work: a 10 MiB body makes two pieces when two or
  // more cores are usable, and anything under 8 MiB is summed on the calling thread.
  constexpr std::size_t kPieceAtLeast = std::size_t{1} << 22;
  const std::size_t threads = std::clamp<std::size_t>(platform::usable_cores(), 1, 4);
  const std::size_t pieces = std::clamp<std::size_t>(body.size() / kPieceAtLeast, 1, threads);
  if (pieces == 1) return platform::digest::crc32(body);
  const std::size_t piece_size = body.size() / pieces;
  const auto piece = [&](std::size_t i) {
    // The last piece also takes the remainder of the division, so no byte is left out.
    return i + 1 < pieces ? body.subspan(i * piece_size, piece_size) : body.subspan(i * piece_size);
  };
  std::vector<std::future<std::uint32_t>> others;
  for (std::size_t i = 1; i < pieces; ++i) {
    // The async policy forces a real thread; the default could put the work off until get(). The
    // view is captured by value because i changes while the threads run.
    others.push_back(std::async(std::launch::async, [bytes = piece(i)] { return platform::digest::crc32(bytes); }));
  }
  // The calling thread sums the first piece itself, so one thread fewer is started than there are
  // pieces.
  uLong crc = platform::digest::crc32(piece(0));
  for (std::size_t i = 1; i < pieces; ++i) {
    // The pieces must be joined from left to right, each with its own length, because
    // crc32_combine depends on the order and on the size of the second part.
    crc = crc32_combine(crc, others[i - 1].get(), static_cast<z_off_t>(piece(i).size()));
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

platform::Result<platform::Bytes, CapsuleError> decode_base64(std::string_view section_name, platform::ByteView section) {
  auto decoded = platform::base64::decode(platform::as_text(section));
  if (!decoded) return platform::unexpected(CapsuleError::invalid_base64(std::string(section_name), decoded.error().display()));
  return std::move(*decoded);
}

platform::Result<void, CapsuleError> validate_cbor(std::string_view section_name, platform::ByteView section) {
  // Allowing a sequence lets a section hold several items one after another, or none.
  auto valid = cbor8949::validate_with(section, cbor8949::Options{.allow_sequence = true});
  if (!valid) return platform::unexpected(CapsuleError::invalid_cbor(std::string(section_name), valid.error().display()));
  return {};
}

namespace {

// With `check_crc` or `strict` off, the prefix checks, the base64 decoding and the key=value parse
// of an 'A' header still apply.
platform::Result<CapsuleView, CapsuleError> parse_sections(platform::ByteView bytes, bool check_crc, bool strict) {
  if (bytes.size() < kPrefixSize) return platform::unexpected(CapsuleError::file_too_short(bytes.size()));
  if (platform::as_text(bytes.subspan(0, 7)) != kMagic) return platform::unexpected(CapsuleError::of(Kind::InvalidMagic));
  const auto version = hex_field(bytes.subspan(7, 4));
  if (!version) return platform::unexpected(CapsuleError::of(Kind::InvalidVersion));
  // Any other version, 1 to 65535, is accepted and passed on to the caller.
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
  // Must come before the split below, which relies on the header lying within the body. A 30-byte
  // file has 6 bytes available, so a length of 0008 is refused, while 0006 leaves an empty
  // payload.
  if (*header_len > available) return platform::unexpected(CapsuleError::header_length_exceeds_data(*header_len, available));

  const auto body = bytes.subspan(kPrefixSize);
  CapsuleView out;
  // Four hexadecimal digits reach at most 0xFFFF, so this cast and that of the header length lose
  // nothing.
  out.version = static_cast<std::uint16_t>(*version);
  out.encoding = encoding;
  out.header_len = static_cast<std::uint16_t>(*header_len);
  out.crc = *crc;
  out.header_raw = body.subspan(0, *header_len);
  out.payload_raw = body.subspan(*header_len);

  // The sum covers header and payload but not the prefix, and is compared before either section is
  // interpreted, so damaged data shows up as a CRC mismatch and not as a decoding error.
  if (check_crc) {
    const std::uint32_t computed = body_crc(body);
    if (computed != *crc) return platform::unexpected(CapsuleError::crc_mismatch(*crc, computed));
  }

  switch (encoding) {
    case CapsuleEncoding::Ascii: {
      // The field parser below refuses a non-ASCII header in any case, so what `strict` really
      // adds is the payload test.
      if (strict) {
        if (auto at = ascii_header::first_non_ascii(out.header_raw)) {
          return platform::unexpected(CapsuleError::non_ascii("header", *at));
        }
        if (auto at = ascii_header::first_non_ascii(out.payload_raw)) {
          return platform::unexpected(CapsuleError::non_ascii("payload", *at));
        }
      }
      auto fields = ascii_header::parse_ascii_header_kv(out.header_raw);
      if (!fields) return platform::unexpected(std::move(fields.error()));
      out.ascii_fields = std::move(*fields);
      break;
    }
    case CapsuleEncoding::Base64: {
      // Both sections are decoded regardless of `strict`, since the result has to hold the decoded
      // bytes.
      auto header = decode_base64("header", out.header_raw);
      if (!header) return platform::unexpected(std::move(header.error()));
      auto payload = decode_base64("payload", out.payload_raw);
      if (!payload) return platform::unexpected(std::move(payload.error()));
      out.base64_header = std::move(*header);
      out.base64_payload = std::move(*payload);
      break;
    }
    case CapsuleEncoding::Cbor: {
      // An empty section is a sequence of no items, and so valid.
      if (strict) {
        if (auto valid = validate_cbor("header", out.header_raw); !valid) return platform::unexpected(std::move(valid.error()));
        if (auto valid = validate_cbor("payload", out.payload_raw); !valid) return platform::unexpected(std::move(valid.error()));
      }
      break;
    }
  }
  return out;
}

platform::Bytes copy_of(platform::ByteView bytes) {
  return platform::Bytes(bytes.begin(), bytes.end());
}

}  // namespace

// For a 'B' Capsule the result points into this object's own storage and is valid only as long as
// that is; otherwise it points into the parsed bytes.
platform::ByteView CapsuleView::header() const {
  return encoding == CapsuleEncoding::Base64 ? platform::ByteView(base64_header) : header_raw;
}

platform::ByteView CapsuleView::payload() const {
  return encoding == CapsuleEncoding::Base64 ? platform::ByteView(base64_payload) : payload_raw;
}

platform::Result<CapsuleDecoded, CapsuleError> Capsule::parse(platform::ByteView bytes) {
  return parse_with_options(bytes, true, true);
}

platform::Result<CapsuleDecoded, CapsuleError> Capsule::parse_with_options(platform::ByteView bytes, bool check_crc,
                                                                           bool strict) {
  auto view = parse_sections(bytes, check_crc, strict);
  if (!view) return platform::unexpected(std::move(view.error()));
  // From here on everything is copied, so the result doesn't depend on `bytes`. For 'A' and 'C'
  // the raw and decoded members hold equal bytes, each in its own copy.
  CapsuleDecoded out;
  out.version = view->version;
  out.encoding = view->encoding;
  out.header_len = view->header_len;
  out.crc = view->crc;
  out.header_raw = copy_of(view->header_raw);
  out.payload_raw = copy_of(view->payload_raw);
  out.header = copy_of(view->header());
  out.payload = copy_of(view->payload());
  out.ascii_fields = std::move(view->ascii_fields);
  return out;
}

platform::Result<CapsuleView, CapsuleError> Capsule::parse_view(platform::ByteView bytes) {
  return parse_sections(bytes, true, true);
}

platform::Result<CapsuleView, CapsuleError> Capsule::parse_view_with_options(platform::ByteView bytes, bool check_crc,
                                                                             bool strict) {
  return parse_sections(bytes, check_crc, strict);
}

}  // namespace capsule_lib::capsule
