#pragma once
// The entry point: the command line, the choice of face and the exit status.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "installer/core/flow.hpp"
#include "platform/support/result.hpp"

namespace installer {

struct Args {
  std::optional<std::string> package;
  std::optional<std::string> hub;
  bool yes = false;
  std::optional<std::filesystem::path> home;  // --home, else PELMORIC_HOME
  bool no_modify_path = false;
  std::optional<std::filesystem::path> ca;  // --ca, else PELMORIC_CA
  bool gui = false;
  bool home_from_environment = false;  // `home` is PELMORIC_HOME's, not --home's

  friend bool operator==(const Args&, const Args&) = default;
};

// The parsed command line, or the exit status after the parser printed its help or version
// (status 0, on `out`) or a usage error (status 2, on `err`).
std::variant<Args, int> parse_args(int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err);

enum class Face { Terminal, Window };

// The window with --gui, or when standard input is not a terminal and --yes was not given;
// the terminal otherwise.
Face choose_face(bool gui, bool stdin_is_terminal, bool yes);

// Added to the error of a window face that was chosen because standard input is not a terminal
// and could not open its window.
inline constexpr std::string_view kTerminalHint =
    "; standard input is not a terminal, so the installer chose its window: run it with --yes to install in the "
    "terminal instead";

// The window face, which the executable links in apart from the core.
using WindowFace = std::function<platform::Result<void, std::string>(const pelmoric_installer::core::Options&)>;

// The whole program: watch for interruptions, parse, choose the face, run it, and turn its result
// into the exit status: 0, 1 with "installer: <error>", 2 for a usage error, or 128 plus the
// signal's number with "installer: interrupted" after SIGINT, SIGTERM or SIGHUP.
int main(int argc, char** argv, const WindowFace& window);

}  // namespace installer
