#include "installer/core/interruption.hpp"
#include "installer/gui/app.hpp"
#include "ulvo/renderer.hpp"
#include "ulvo_host/renderer_adapter.hpp"

namespace pelmoric_installer::gui {

platform::Result<void, std::string> run(core::Options options) {
  return run_with(options, Jobs::flow(), [](ulvo_host::HostConfig config, ulvo_host::HostApp& app) {
    ulvo::Renderer renderer;
    ulvo_host::RendererAdapter adapter(renderer);
    // Metal when there is a device, else the software surface.
    return ulvo_host::run_with_backend(std::move(config), app, adapter, 0);
  }, core::interruption_descriptor());
}

}  // namespace pelmoric_installer::gui
