#pragma once
// The surroundings of a flow test: a temporary user home "<dir>/ada" with zsh as the shell, a
// scripted package library whose default hub is "hub.test", the executable in "<dir>/app" (where
// a label may be put), a clock standing at 1000, and the events the flow reported.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "installer/core/context.hpp"
#include "installer/core/install.hpp"
#include "scripted_library.hpp"
#include "temp_dir.hpp"

class FlowFixture : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<scripted::Library> library = std::make_shared<scripted::Library>();
  pelmoric_installer::core::Context context;
  std::vector<pelmoric_installer::core::Event> events;
  pelmoric_installer::core::EventSink sink = [this](pelmoric_installer::core::Event e) {
    events.push_back(std::move(e));
  };

  void SetUp() override {
    context.env.home = (dir / "ada").string();
    context.env.shell = "/bin/zsh";
    context.env.path = "/usr/bin";
    context.library = library;
    context.default_hub = "hub.test";
    context.executable = dir / "app/installer";
    context.clock = [] { return std::int64_t{1000}; };
  }
};
