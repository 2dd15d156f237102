#include "installer/entry.hpp"
#include "installer/gui/app.hpp"
#include "platform/support/memory.hpp"

int main(int argc, char** argv) {
  // The download workers validate capsules of a few megabytes each, one after another: memory one
  // of them used serves the next.
  platform::memory::keep_freed_blocks_for_reuse();
  return installer::main(argc, argv, [](const pelmoric_installer::core::Options& options) {
    return pelmoric_installer::gui::run(options);
  });
}
