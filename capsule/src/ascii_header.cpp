/*
 * Splits an ASCII header into owned key and value strings, giving either all the fields or the
 * first error found. The whole section is scanned for bytes above 0x7F before any line is read, so
 * that error comes ahead of any fault in a line. The scan is also used on its own for the sections
 * of an 'A' Capsule.
 */
#include "capsule/ascii_header.hpp"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <string_view>

#include "non_ascii.hpp"

namespace capsule_lib::ascii_header {

namespace {

bool key_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::optional<std::size_t> first_non_ascii(platform::ByteView bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] & 0x80) return i;
  }
  return std::nullopt;
}

platform::Result<std::vector<HeaderField>, error::CapsuleError> parse_ascii_header_kv(platform::ByteView section) {
  using error::CapsuleError;
  if (auto at = first_non_ascii(section)) return platform::unexpected(CapsuleError::non_ascii("header", *at));
  std::vector<HeaderField> fields;
  // Holds views into the section, which outlives the call; the returned fields have their own
  // strings.
  std::set<std::string_view> seen;
  const std::string_view text = platform::as_text(section);
  std::size_t line_no = 0;
  for (std::size_t start = 0; start < text.size(); ++line_no) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // On a last line without a line feed this goes one past the size, which ends the loop.
    start = end + 1;
    if (line.empty()) continue;
    // Only the first '=' separates, so "a=b=c" gives key "a" and value "b=c". A value may be
    // empty, and a carriage return stays in it.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      return platform::unexpected(
          CapsuleError::invalid_ascii_header(fmt::format("line {} is non-empty but contains no '='", line_no)));
    }
    const std::string_view key = line.substr(0, eq);
    if (key.empty()) {
      return platform::unexpected(CapsuleError::invalid_ascii_header(fmt::format("line {} has empty key", line_no)));
    }
    for (char c : key) {
      if (!key_byte(c)) {
        return platform::unexpected(
            CapsuleError::invalid_ascii_header(fmt::format("line {} key contains invalid characters", line_no)));
      }
    }
    if (!seen.insert(key).second) {
      return platform::unexpected(CapsuleError::invalid_ascii_header(fmt::format("duplicate key '{}'", key)));
    }
    fields.push_back(HeaderField{std::string(key), std::string(line.substr(eq + 1))});
  }
  return fields;
}

}  // namespace capsule_lib::ascii_header
