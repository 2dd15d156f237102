#include "installer/gui/app.hpp"

namespace pelmoric_installer::gui {

// Until the renderer implements the host's renderer interface, the window cannot be drawn.
platform::Result<void, std::string> run(core::Options) {
  return platform::unexpected(std::string("the window cannot be drawn in this build; run the installer from a terminal"));
}

}  // namespace pelmoric_installer::gui
