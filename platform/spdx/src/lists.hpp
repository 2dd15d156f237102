#pragma once
// The SPDX identifier tables, sorted by bytes (generated into lists.cpp).
#include <string_view>

#include "lists_size.hpp"

namespace platform::spdx::lists {

struct LicenseEntry {
  std::string_view id;
  bool deprecated;
};

extern const LicenseEntry kLicenses[kLicenseCount];
extern const std::string_view kExceptions[kExceptionCount];

}  // namespace platform::spdx::lists
