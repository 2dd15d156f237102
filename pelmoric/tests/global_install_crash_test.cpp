// An install killed (SIGKILL) after each of its steps in turn: the state file is then the old or
// the new one, never a torn one, and once the install lock is removed (the one file that a crash
// leaves blocking) the same install succeeds.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "global_install_steps.hpp"
#include "install_fixture.hpp"
#include "scratch_dir.hpp"

namespace {

namespace gi = pelmoric::global_install;
using install_fixture::app;
using install_fixture::closure_of;
using install_fixture::kOrigin;
using install_fixture::libz;
namespace fs = std::filesystem;

class Recorder final : public gi::detail::StepObserver {
 public:
  void done(std::string_view step) override { steps.emplace_back(step); }
  std::vector<std::string> steps;
};

// Kills its own process from inside the callback for step number step_, counted from 0 to match
// the index into the recorded steps. SIGKILL cannot be caught and runs no destructors, so the lock
// file stays behind.
class KillAfter final : public gi::detail::StepObserver {
 public:
  explicit KillAfter(std::size_t step) : step_(step) {}
  void done(std::string_view) override {
    if (seen_++ == step_) ::kill(::getpid(), SIGKILL);
  }

 private:
  std::size_t step_;
  std::size_t seen_ = 0;
};

std::optional<std::string> read_if_there(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  return file_text(file);
}

struct Scenario {
  const char* name;
  // What is installed before the transaction under test.
  std::optional<pelmoric::application::VerifiedClosure> before;
  pelmoric::application::VerifiedClosure closure;
  // Has to be sorted and not empty: the names found in bin are sorted before the comparison, and
  // the first command is looked up with which().
  std::vector<std::string> commands_after;
};

void run(const Scenario& scenario) {
  SCOPED_TRACE(scenario.name);
  ScratchDir dir;
  std::size_t case_number = 0;
  // A call gives a fresh home in the same starting state, so the recorded steps line up with those
  // of the killed runs. EXPECT is needed here, because ASSERT cannot be used in a lambda that
  // returns a value.
  auto prepare = [&] {
    const fs::path home = dir.path() / std::to_string(case_number++);
    if (scenario.before) {
      EXPECT_TRUE(gi::install_verified(*scenario.before, "demo", kOrigin, home));
    }
    return home;
  };

  // The steps of an uninterrupted run.
  Recorder recorder;
  {
    const fs::path home = prepare();
    ASSERT_TRUE(gi::detail::install_verified(scenario.closure, "demo", kOrigin, home, &recorder));
  }
  const auto& steps = recorder.steps;
  // A name that was not recorded gives steps.size(), which the assertions on locked and committed
  // below turn into a failure.
  const auto position = [&](std::string_view name) {
    return static_cast<std::size_t>(std::find(steps.begin(), steps.end(), name) - steps.begin());
  };
  const std::size_t locked = position("take the install lock");
  const std::size_t committed = position("commit the state");
  ASSERT_LT(locked, committed);
  ASSERT_LT(committed, steps.size());

  for (std::size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("killed after: " + steps[k]);
    const fs::path home = prepare();
    const fs::path state_file = home / "state" / "global-lock.json";
    const auto old_state = read_if_there(state_file);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillAfter killer(k);
      (void)gi::detail::install_verified(scenario.closure, "demo", kOrigin, home, &killer);
      ::_exit(0);  // not reached: the last step kills too
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Also shows that the killer fired: a child that ran fewer steps would leave through _exit(0)
    // and fail here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Old or new, and readable either way.
    auto state = gi::read_state(state_file);
    ASSERT_TRUE(state) << state.error().display();
    // Before the commit step the file must match byte for byte, or be missing as before. From that
    // step on the first command must belong to the new version; in the replacement that is "b",
    // which both versions provide, so the version number tells old from new.
    if (k < committed) {
      EXPECT_EQ(read_if_there(state_file), old_state);
    } else {
      auto owner = gi::which(home, scenario.commands_after.front());
      ASSERT_TRUE(owner) << owner.error().display();
      EXPECT_EQ(owner->version, scenario.closure.packages.at("demo").package.version());
    }

    const fs::path lock = home / "state" / "global-install.lock";
    // This holds for the last step as well, so the lock is released only after the final reported
    // step.
    EXPECT_EQ(fs::exists(lock), k >= locked);
    fs::remove(lock);

    auto again = gi::install_verified(scenario.closure, "demo", kOrigin, home);
    ASSERT_TRUE(again) << again.error().display();
    std::vector<std::string> commands;
    for (const auto& entry : fs::directory_iterator(home / "bin")) {
      const auto name = entry.path().filename().string();
      if (name.front() == '.') continue;  // links staged by the killed run, under its id
      commands.push_back(name);
      EXPECT_EQ(gi::which(home, name).value(), *again);
      EXPECT_TRUE(fs::exists(entry.path())) << "link resolves";
    }
    // directory_iterator yields entries in no fixed order.
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands, scenario.commands_after);
    // Exactly one receipt: what the killed run left behind must not count as a second
    // installation.
    EXPECT_EQ(gi::installed(home).value(), std::vector<gi::InstallationReceipt>{*again});
  }
}

TEST(GlobalInstallCrash, FirstInstallKilledAfterEachStep) {
  run({"first install", std::nullopt, closure_of({app("1.0.0", {"a", "b"}), libz()}), {"a", "b"}});
}

TEST(GlobalInstallCrash, ReplacementKilledAfterEachStep) {
  run({"replacement", closure_of({app("1.0.0", {"a", "b"}), libz()}), closure_of({app("2.0.0", {"b", "c"}), libz()}),
       {"b", "c"}});
}

}  // namespace
