#pragma once
// Runs a tool's command line through the shell for the tools' tests: its exit status and what
// it wrote to standard output and standard error.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace tools_support {

struct RunOutcome {
  int status = -1;
  std::string out;
};

inline RunOutcome run_command(const std::string& command) {
  std::string line = command + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
  RunOutcome r;
  if (!pipe) return r;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) r.out.append(buf.data(), n);
  int status = pclose(pipe.release());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace tools_support
