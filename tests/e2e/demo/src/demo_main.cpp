// The installer's demo: the test hub on 127.0.0.1 with the demo application "@demo/brae" and the
// stand-in package manager, and the installer given on the command line installing the
// application into a temporary home, in the terminal face, answering yes. The installer must be
// built with the default hub "127.0.0.1": the package manager then comes from the demo hub too
// (through a proxy that tunnels the default hub's port 443 to the hub's own port).
//
//   pel-demo INSTALLER [more installer options]
//
// With --help or --version (-h, -V) only the installer runs, to print its text. With
// --no-modify-path the commands run in a plain shell with the command directory put on PATH by
// hand, since the installer left the shell profile alone. With --gui the install runs in the
// installer's window on the user's display (which still finds its X authority file, though the
// home changes), and the commands run once the window is closed.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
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
  std::vector<std::string> extra(argv + 2, argv + argc);
  bool modify_path = true;
  std::optional<std::filesystem::path> chosen_home;
  for (std::size_t i = 0; i < extra.size(); ++i) {
    const std::string& word = extra[i];
    if (word == "--help" || word == "-h" || word == "--version" || word == "-V") {
      std::vector<std::string> command = {installer.string()};
      command.insert(command.end(), extra.begin(), extra.end());
      return run(command);
    }
    if (word == "--no-modify-path") modify_path = false;
    if (word == "--home" && i + 1 < extra.size()) chosen_home = std::filesystem::absolute(extra[i + 1]);
    if (word.starts_with("--home=")) chosen_home = std::filesystem::absolute(word.substr(7));
  }

  e2e::ScopedEnv env;
  e2e::unset_proxy_variables(env);
  e2e::Certificates certificates = e2e::Certificates::make();
  e2e::TestHub hub(certificates);
  std::vector<e2e::demo::Package> packages = e2e::demo::brae();
  packages.push_back(e2e::demo::manager());
  e2e::demo::publish(hub, e2e::demo::build(packages));
  e2e::TunnelProxy proxy(hub.port());

  // The display's authority file is found through the user's own home, which is about to change.
  if (std::getenv("XAUTHORITY") == nullptr && std::getenv("HOME") != nullptr) {
    const std::filesystem::path authority = std::filesystem::path(std::getenv("HOME")) / ".Xauthority";
    if (std::filesystem::exists(authority)) env.set("XAUTHORITY", authority.string());
  }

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
  command.insert(command.end(), extra.begin(), extra.end());
  int status = run(command);
  if (status != 0) return status;

  std::string shell_line = "brae-count; brae a first note; brae-count; command -v brae";
  if (modify_path) {
    std::printf("\n$ bash -l -c '%s'\n", shell_line.c_str());
    std::fflush(stdout);
    return run({"bash", "-l", "-c", shell_line});
  }
  // A login shell would not find the commands: the profile was left alone.
  std::filesystem::path bin = chosen_home.value_or(home / ".quenmoss/pelmoric") / "bin";
  std::string path = bin.string() + ":" + std::getenv("PATH");
  std::printf("\n$ PATH=%s bash -c '%s'\n", path.c_str(), shell_line.c_str());
  std::fflush(stdout);
  return run({"env", "PATH=" + path, "bash", "-c", shell_line});
}
