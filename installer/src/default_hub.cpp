// The default hub host, a build setting. It stands apart from the rest of the installer so that
// one build can link it twice with different values (the end-to-end tests' installer has the
// loopback address).
#include "installer/core/context.hpp"

namespace pelmoric_installer::core {

std::string_view default_hub_host() { return PELMORIC_DEFAULT_HUB; }

}  // namespace pelmoric_installer::core
