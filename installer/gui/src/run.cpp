#include "installer/core/interruption.hpp"
#include "installer/gui/app.hpp"
#include "platform/support/late_library.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_host/renderer_adapter.hpp"

namespace pelmoric_installer::gui {

platform::Result<void, std::string> run(core::Options options) {
  return run_with(options, Jobs::flow(), [](ulvo_host::HostConfig config, ulvo_host::HostApp& app) {
    ulvo::Renderer renderer;
    ulvo_host::RendererAdapter adapter(renderer);
    // The prepare worker runs while the window is made, but opens the network libraries (libcurl
    // and the two dozen under it) only once the first frame shows: an opening keeps the dynamic
    // loader's lock while it maps and relocates them, and SDL needs that lock to make the window.
    platform::late_library::hold();
    // Metal when there is a device, else the software surface.
    auto ran = ulvo_host::run_with_backend(std::move(config), app, adapter, 0);
    platform::late_library::release();
    return ran;
  }, core::interruption_descriptor());
}

}  // namespace pelmoric_installer::gui
