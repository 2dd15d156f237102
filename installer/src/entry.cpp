/*
 * Runs the installer from command line to exit status. parse_args turns the words into Args or a
 * status to leave with, choose_face picks window or terminal, and main hands the same core options
 * to either face. The window face comes in as a callable, so this code does not depend on the GUI
 * itself. Both faces report through one result, which main turns into 0, 1 or 128 plus a signal
 * number.
 */
#include "installer/entry.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "installer/cli/terminal.hpp"
#include "installer/core/context.hpp"
#include "installer/core/interruption.hpp"
#include "platform/support/quote.hpp"

namespace installer {

namespace {

// Whether --home stands among the options (before a "--"); otherwise its value is the
// environment's.
bool home_on_command_line(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    // Words after "--" are positional, so a "--home" there is not the option.
    if (word == "--") return false;
    if (word == "--home" || word.starts_with("--home=")) return true;
  }
  return false;
}

// Whether a window face's error says that no window could be opened: the host's event loop or
// its window could not start.
bool window_not_opened(std::string_view error) {
  // The match is on the beginning of the text, so rewording those errors in the window face would
  // silently drop the terminal hint.
  return error.starts_with("event loop: ") || error.starts_with("window: ");
}

}  // namespace

std::variant<Args, int> parse_args(int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err) {
  CLI::App app("Install an application, and Pelmoric when it is missing", "installer");
  app.set_version_flag("-V,--version", "installer " PELMORIC_INSTALLER_VERSION);

  std::string package, hub, home, ca;
  bool yes = false, no_modify_path = false, gui = false;
  auto* package_opt =
      app.add_option("PACKAGE", package, "Application to install; read from the installer's label when omitted")
          ->type_name("");
  auto* hub_opt = app.add_option("--hub", hub,
                                 fmt::format("Hub to install from, as host or host:port; default the label's, else {}",
                                             pelmoric_installer::core::default_hub_host()))
                      ->type_name("HUB");
  app.add_flag("-y,--yes", yes, "Answer yes to every question, for unattended installation");
  auto* home_opt = app.add_option("--home", home, "Per-user Pelmoric home; default ~/.quenmoss/pelmoric")
                       ->type_name("HOME")
                       ->envname("PELMORIC_HOME");
  app.add_flag("--no-modify-path", no_modify_path, "Do not add the command directory to PATH");
  auto* ca_opt = app.add_option("--ca", ca, "Certificate authority for a hub whose certificate the system does not trust")
                     ->type_name("CA")
                     ->envname("PELMORIC_CA");
  app.add_flag("--gui", gui, "Open the window even from a terminal (builds with the window only)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help and --version by throwing; exit prints them to `out` and gives 0.
    // Its various codes for real errors all become 2, which keeps them apart from the 1 of a
    // failed install.
    int status = app.exit(e, out, err);
    return status == 0 ? 0 : 2;
  }

  Args args;
  // An option tests true once it has a value, from the command line or its environment variable.
  // Otherwise the field stays unset, so that later code can tell "not given" from an empty string.
  if (*package_opt) args.package = package;
  if (*hub_opt) args.hub = hub;
  args.yes = yes;
  if (*home_opt) {
    args.home = home;
    // CLI11 fills the value the same way from either source, so the words are searched again to
    // let home_fault name the right one.
    args.home_from_environment = !home_on_command_line(argc, argv);
  }
  args.no_modify_path = no_modify_path;
  if (*ca_opt) args.ca = ca;
  args.gui = gui;
  return args;
}

// An explicit --gui wins over --yes. Without it, the window opens only when stdin is no terminal
// and questions would still need answers: a piped run with --yes stays in the terminal face.
Face choose_face(bool gui, bool stdin_is_terminal, bool yes) {
  if (gui) return Face::Window;
  if (!stdin_is_terminal && !yes) return Face::Window;
  return Face::Terminal;
}

int main(int argc, char** argv, const WindowFace& window) {
  // Comes first so that a signal during parsing or any later step is already watched for.
  pelmoric_installer::core::watch_interruptions();
  auto parsed = parse_args(argc, argv, std::cout, std::cerr);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Args& args = std::get<Args>(parsed);

  pelmoric_installer::core::Options options{args.package, args.hub, args.home, args.ca,
                                            args.home_from_environment};
  platform::Result<void, std::string> result;
  const Face face = choose_face(args.gui, ::isatty(0) == 1, args.yes);
  switch (face) {
    case Face::Window:
      result = window(options);
      break;
    case Face::Terminal:
      result = pelmoric_installer::cli::run(options, args.yes, !args.no_modify_path);
      break;
  }
  std::fflush(stdout);
  if (!result) {
    // Asked only after a failure: a run that finished in spite of a signal still returns 0.
    // SIGINT, number 2, gives 130.
    if (int signal = pelmoric_installer::core::interruption()) {
      std::fputs("installer: interrupted\n", stderr);
      return 128 + signal;
    }
    std::string text = result.error();
    // A window that was not asked for and cannot open: say how to install in the terminal.
    if (face == Face::Window && !args.gui && window_not_opened(text)) text += std::string(kTerminalHint);
    std::string line = fmt::format("installer: {}\n", platform::terminal_safe(text));
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace installer
