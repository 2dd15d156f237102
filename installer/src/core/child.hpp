#pragma once
// Runs a program without a shell: standard input from the null device, standard output and
// standard error captured, extra variables added to (or replacing those in) the environment.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/support/fs.hpp"

namespace pelmoric_installer::core {

struct ChildResult {
  int wait_status = 0;     // as waitpid reports it
  std::string out;         // what the child wrote to standard output
  std::string err;         // what the child wrote to standard error

  bool succeeded() const;
};

using EnvironmentAddition = std::vector<std::pair<std::string, std::string>>;

// Starts `program` (taken as it is: no PATH search) with argv[0] the program's path, then `args`,
// waits for it and returns what it wrote. The error is the reason it could not be started.
platform::fs::IoResult<ChildResult> run_captured(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 const EnvironmentAddition& environment);

// The status of a child as people read it: "exit status: 3", "signal: 9 (SIGKILL)".
std::string exit_status_text(int wait_status);

}  // namespace pelmoric_installer::core
