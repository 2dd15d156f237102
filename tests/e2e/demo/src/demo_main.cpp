// The installer's demo: the test hub on 127.0.0.1 with the demo application "@demo/brae" and the
// stand-in package manager, and the installer given on the command line installing the
// application into a temporary home, in the terminal face, answering yes. The installer must be
// built with the default hub "127.0.0.1": the package manager then comes from the demo hub too
// (through a proxy that tunnels the default hub's port 443 to the hub's own port).
//
//   pel-demo INSTALLER [more installer options]
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "e2e/demo_hub.hpp"
#include "e2e/hub.hpp"
#include "e2e/tunnel_proxy.hpp"

extern char** environ;

namespace {

int run(std::vector<std::string> argv_text) {
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); rc != 0) {
    std::fprintf(stderr, "pel-demo: cannot run %s\n", argv[0]);
    return 127;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pel-demo INSTALLER [installer options]\n");
    return 2;
  }
  std::filesystem::path installer = std::filesystem::absolute(argv[1]);

  e2e::ScopedEnv env;
  e2e::unset_proxy_variables(env);
  e2e::Certificates certificates = e2e::Certificates::make();
  e2e::TestHub hub(certificates);
  std::vector<e2e::demo::Package> packages = e2e::demo::brae();
  packages.push_back(e2e::demo::manager());
  e2e::demo::publish(hub, e2e::demo::build(packages));
  e2e::TunnelProxy proxy(hub.port());

  e2e::TempDir scratch;
  std::filesystem::path home = scratch.path() / "home";
  std::filesystem::create_directories(home);
  env.set("HOME", home.string())
      .set("SHELL", "/bin/bash")
      .set("PATH", "/usr/local/bin:/usr/bin:/bin")
      .set("HTTPS_PROXY", proxy.url())
      .unset("PELMORIC_HOME")
      .unset("PELMORIC_CA")
      .unset("QUENMOSS_HOME")
      .unset("USERPROFILE");

  std::printf("demo hub on %s, user home %s\n\n", hub.address().c_str(), home.c_str());
  std::fflush(stdout);
  std::vector<std::string> command = {installer.string(), "--yes", "--hub", "127.0.0.1", "--ca",
                                      certificates.hub_ca.string(), std::string(e2e::demo::kApplication)};
  for (int i = 2; i < argc; ++i) command.emplace_back(argv[i]);
  int status = run(command);
  if (status != 0) return status;

  std::string shell_line = "brae-count; brae a first note; brae-count; command -v brae";
  std::printf("\n$ bash -l -c '%s'\n", shell_line.c_str());
  std::fflush(stdout);
  return run({"bash", "-l", "-c", shell_line});
}
