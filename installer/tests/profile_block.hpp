#pragma once
// The block the installer appends to a shell profile, as the tests expect to find it.
#include <string>

namespace installer_test {

inline const std::string kMarker = "# Added by the Pelmoric installer";

inline std::string block_for(const std::string& dir_text) {
  return "\n" + kMarker + "\nexport PATH=\"" + dir_text + ":$PATH\"\n";
}

}  // namespace installer_test
