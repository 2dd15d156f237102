#pragma once
#include <string_view>

namespace ulvo::xml {

// The Name production of XML 1.0 (Fifth Edition) on UTF-8 text; invalid UTF-8 is no name.
bool is_xml_name(std::string_view text) noexcept;

}  // namespace ulvo::xml
