/*
 * Checks the descriptive fields of a package: description, keywords, readme, license and license
 * files. One template holds the rules, and the two public functions apply it to a PackageMetadata
 * and to a Manifest, so both obey the same limits. The first broken rule ends the check and
 * becomes the error.
 */
#include "pelmoric/package_metadata.hpp"

#include <fmt/format.h>

#include "pelmoric/package_names.hpp"
#include "package_rules.hpp"
#include "platform/spdx/spdx.hpp"
#include "platform/support/utf8.hpp"

namespace pelmoric::package {

namespace {

using platform::unexpected;

unexpected<PackageError> refuse(std::string reason) {
  return unexpected(PackageError::invalid(std::move(reason)));
}

// The code points of valid UTF-8 text, one at a time.
template <class F>
bool all_code_points(std::string_view text, F&& accept) {
  // Advances by the length of each decoded character and stops at the first one refused. Empty
  // text gives true, so callers for whom that matters must deal with it themselves.
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = platform::utf8::decode(text, i, cp);
    if (n == 0 || !accept(cp)) return false;
    i += n;
  }
  return true;
}

bool valid_description(std::string_view text) {
  if (text.empty() || text.size() > kMaxDescriptionBytes || !is_trimmed(text)) return false;
  // Refuses U+0000 to U+001F and U+007F to U+009F, which includes tabs and line breaks, so a
  // description is a single line.
  return all_code_points(text, [](char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); });
}

bool valid_keyword(std::string_view keyword) {
  if (keyword.empty() || keyword.size() > kMaxKeywordBytes) return false;
  for (char c : keyword) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool valid_readme_text(std::string_view text) {
  if (text.size() > kMaxReadmeBytes || text.find('\0') != std::string_view::npos) return false;
  // Refuses a readme of nothing but whitespace, and an empty one too, since all_code_points is
  // true for empty text.
  return !all_code_points(text, is_unicode_space);
}

}  // namespace

// A fixed list of code points, so the answer does not depend on the locale. U+200B, the zero width
// space, lies just outside the range and does not count.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Looks only at the first and last characters. For text ending in U+3000, bytes E3 80 80, the
// search for the last one steps back over both 80 bytes to E3 and decodes from there.
bool is_trimmed(std::string_view text) {
  if (text.empty()) return true;
  char32_t first = 0;
  if (platform::utf8::decode(text, 0, first) != 0 && is_unicode_space(first)) return false;
  // The last character starts at the last byte that is not a continuation byte.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  char32_t last = 0;
  return !(platform::utf8::decode(text, start, last) != 0 && is_unicode_space(last));
}

namespace {

// The rules over the five fields, which a manifest holds under the same names.
template <class M>
platform::Result<void, PackageError> check_metadata(const M& metadata) {
  if (metadata.description && !valid_description(*metadata.description)) {
    return refuse(fmt::format("description must contain 1 to {} bytes without control characters", kMaxDescriptionBytes));
  }
  if (metadata.keywords.size() > kMaxKeywords) {
    return refuse(fmt::format("package contains more than {} keywords", kMaxKeywords));
  }
  for (std::size_t i = 0; i < metadata.keywords.size(); ++i) {
    if (!valid_keyword(metadata.keywords[i])) {
      return refuse(fmt::format("keywords must be lowercase ASCII tokens of at most {} bytes", kMaxKeywordBytes));
    }
    // The strict comparison with the previous entry enforces order and uniqueness together: "b",
    // "a" fails, and so does "a", "a".
    if (i > 0 && !(metadata.keywords[i - 1] < metadata.keywords[i])) return refuse("keywords must be uniquely sorted");
  }
  if (metadata.readme) {
    if (auto ok = validate_metadata_path("README", metadata.readme->path); !ok) return ok;
    if (!valid_readme_text(metadata.readme->markdown)) {
      return refuse(fmt::format("README must contain 1 to {} bytes of non-NUL UTF-8 text", kMaxReadmeBytes));
    }
  }
  if (metadata.license) {
    const std::string& license = *metadata.license;
    if (license.empty() || license.size() > kMaxLicenseBytes || !is_trimmed(license)) {
      return refuse(fmt::format("license must contain 1 to {} bytes", kMaxLicenseBytes));
    }
    // Runs after the length check, so the parser is given at most kMaxLicenseBytes.
    if (auto parsed = platform::spdx::parse_strict(license); !parsed) {
      return refuse(fmt::format("license must be a valid SPDX expression: {}", parsed.error().display()));
    }
  }
  if (metadata.license_files.size() > kMaxLicenseFiles) {
    return refuse(fmt::format("package contains more than {} license files", kMaxLicenseFiles));
  }
  for (std::size_t i = 0; i < metadata.license_files.size(); ++i) {
    if (auto ok = validate_metadata_path("license file", metadata.license_files[i]); !ok) return ok;
    if (i > 0 && !(metadata.license_files[i - 1] < metadata.license_files[i])) {
      return refuse("license files must be uniquely sorted");
    }
  }
  return {};
}

}  // namespace

platform::Result<void, PackageError> validate_package_metadata(const PackageMetadata& metadata) {
  return check_metadata(metadata);
}

platform::Result<void, PackageError> validate_manifest_metadata(const Manifest& manifest) {
  return check_metadata(manifest);
}

}  // namespace pelmoric::package
