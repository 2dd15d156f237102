#pragma once
// The rules on a package's presentation metadata: description, keywords, README reference,
// licence expression (strict SPDX) and licence files. Every refusal is the free-text form of
// PackageError.
#include <string_view>

#include "pelmoric/package.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::package {

inline constexpr std::size_t kMaxDescriptionBytes = 512;
inline constexpr std::size_t kMaxKeywords = 32;
inline constexpr std::size_t kMaxKeywordBytes = 64;
inline constexpr std::size_t kMaxReadmeBytes = 131072;
inline constexpr std::size_t kMaxLicenseBytes = 256;
inline constexpr std::size_t kMaxLicenseFiles = 8;

platform::Result<void, PackageError> validate_package_metadata(const PackageMetadata& metadata);

// Unicode white space (White_Space=yes).
bool is_unicode_space(char32_t c);
// Whether the UTF-8 text neither begins nor ends with Unicode white space.
bool is_trimmed(std::string_view text);

}  // namespace pelmoric::package
