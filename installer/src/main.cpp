// The installer's entry point. Until the install flow lands it answers --version and --help.
#include <fmt/format.h>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version" || arg == "-V") {
      fmt::print("installer {}\n", PELMORIC_INSTALLER_VERSION);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      fmt::print("Install an application, and Pelmoric when it is missing\n\nUsage: installer [OPTIONS]\n");
      return 0;
    }
  }
  fmt::print(stderr, "installer: the install flow is not in this build yet; try --version\n");
  return 1;
}
