/*
 * Tests the installer's entry from two sides. Argument parsing and the choice of face are called
 * directly in the test process, while a real executable is started for what shows only from
 * outside: exit status, standard output and the exact text on standard error. The process tests
 * share a fixture whose temporary directory holds the home, the labels and the copied executables,
 * and whose environment changes are laid over each run. Their inputs are chosen so that a run
 * stops early, at a usage error, a refused setting, a faulty label, a window that cannot open or a
 * hub address where nothing answers. Message texts are mostly compared whole, so rewording a
 * message in the installer means changing it here too.
 */
#include "installer/entry.hpp"

#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "installer/core/interruption.hpp"
#include "process_run.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using installer::Args;
using installer::Face;

namespace {

// Calls parse_args as main would, with the program name put in front, and catches both streams in
// strings. The variant holds either the parsed Args or the status to exit with. A string passed in
// through `out` or `err` is overwritten, so one pair can serve several calls.
std::variant<Args, int> parse(std::vector<std::string> words, std::string* out = nullptr,
                              std::string* err = nullptr) {
  // The name has to go in before any pointer is taken: inserting moves the strings and may
  // reallocate the vector, which would leave earlier c_str() pointers dangling.
  words.insert(words.begin(), "installer");
  // Borrows from `words`, which is this function's own copy and outlives the call. No null pointer
  // is appended, so the count passed along is the only bound on the array.
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  std::ostringstream o, e;
  auto result = installer::parse_args(static_cast<int>(argv.size()), argv.data(), o, e);
  if (out) *out = o.str();
  if (err) *err = e.str();
  return result;
}

// For command lines that must parse. EXPECT_TRUE does not stop the test, so on a failure a default
// Args is returned instead of letting std::get throw; the comparisons that follow then fail as
// well.
Args args_of(std::vector<std::string> words) {
  auto parsed = parse(std::move(words));
  EXPECT_TRUE(std::holds_alternative<Args>(parsed));
  return std::holds_alternative<Args>(parsed) ? std::get<Args>(parsed) : Args{};
}

// Runs the installer at `program` with `env` laid over the test's environment.
ProcessRun run_installer(const fs::path& program, const std::vector<std::string>& args, const EnvChanges& env,
                         Stdin in, const fs::path& input_file = {}) {
  ProcessInput input;
  input.kind = in;
  input.file = input_file;
  return run_process(program, args, env, input);
}

// The window face's line when no display can be opened (the tests name a video driver that does
// not exist): the window's event loop cannot start.
const std::string kWindowLine = "installer: event loop: ";

// True when the text has the installer's prefix and its first line break is also its last
// character. The prefix test must come first: on an empty string size() - 1 wraps round to npos,
// which is also what the failed find returns, and the comparison would hold.
bool one_error_line(const std::string& err) {
  return err.starts_with("installer: ") && err.find('\n') == err.size() - 1;
}

}  // namespace

// The environment belongs to the whole test process, so both variables are cleared at the start,
// in case the caller's shell sets them, and again before the test ends.
TEST(EntryArgs, OptionsAndEnvironmentDefaults) {
  ::unsetenv("PELMORIC_HOME");
  ::unsetenv("PELMORIC_CA");
  EXPECT_EQ(args_of({}), Args{});
  // Mixes the accepted spellings: a short flag, values as separate words, a value joined with "=",
  // and the positional name between options.
  Args all = args_of({"-y", "@q/brae", "--hub", "hub.x:9", "--home", "/h", "--no-modify-path", "--ca=/ca.pem", "--gui"});
  // The braces fill Args by position, so the order of its members matters here: the third value is
  // -y, the fifth --no-modify-path and the last --gui.
  EXPECT_EQ(all, (Args{"@q/brae", "hub.x:9", true, fs::path("/h"), true, fs::path("/ca.pem"), true}));
  EXPECT_TRUE(args_of({"--yes"}).yes);

  ::setenv("PELMORIC_HOME", "/env/home", 1);
  ::setenv("PELMORIC_CA", "/env/ca.pem", 1);
  // Both parses run while the variables are set, and the results are compared only after they are
  // cleared again. The second shows that an option on the command line beats its variable.
  Args from_env = args_of({});
  Args explicit_wins = args_of({"--home", "/h", "--ca", "/c"});
  ::unsetenv("PELMORIC_HOME");
  ::unsetenv("PELMORIC_CA");
  EXPECT_EQ(from_env.home, fs::path("/env/home"));
  EXPECT_EQ(from_env.ca, fs::path("/env/ca.pem"));
  EXPECT_EQ(explicit_wins.home, fs::path("/h"));
  EXPECT_EQ(explicit_wins.ca, fs::path("/c"));
}

TEST(EntryArgs, HelpVersionAndUsageErrors) {
  std::string out, err;
  // An int in the variant means that there is nothing to install and the process should exit with
  // that status: 0 after version or help, 2 after a usage error.
  EXPECT_EQ(parse({"--version"}, &out, &err), (std::variant<Args, int>(0)));
  EXPECT_EQ(out, "installer 1.2.44\n");
  EXPECT_EQ(parse({"-V"}, &out, &err), (std::variant<Args, int>(0)));

  EXPECT_EQ(parse({"--help"}, &out, &err), (std::variant<Args, int>(0)));
  // Each phrase is searched for by itself, so order and spacing of the help may change, but a
  // phrase broken across two lines would not be found. PEL_DEFAULT_HUB is joined to its neighbour
  // by the compiler and must therefore expand to a string literal.
  for (const std::string text : {
           "Install an application, and Pelmoric when it is missing",
           "Application to install; read from the installer's label when omitted",
           "Hub to install from, as host or host:port; default the label's, else " PEL_DEFAULT_HUB,
           "Answer yes to every question, for unattended installation",
           "Per-user Pelmoric home; default ~/.quenmoss/pelmoric",
           "Do not add the command directory to PATH",
           "Certificate authority for a hub whose certificate the system does not trust",
           "Open the window even from a terminal (builds with the window only)",
           "PELMORIC_HOME", "PELMORIC_CA", "--no-modify-path", "-y,--yes"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text;
  }

  // In turn: an unknown option, a second positional, an option without its value, an unknown short
  // option, and a flag given a value that is not a boolean. Each must leave standard output empty
  // and explain itself on standard error.
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"a", "b"}, {"--hub"}, {"-x"}, {"--yes=maybe"}}) {
    out.clear();
    err.clear();
    EXPECT_EQ(parse(bad, &out, &err), (std::variant<Args, int>(2))) << bad[0];
    EXPECT_EQ(out, "") << bad[0];
    EXPECT_FALSE(err.empty()) << bad[0];
  }
}

// Once watched, the first SIGINT, SIGTERM or SIGHUP is recorded for the flow to notice and turns
// the interruption descriptor readable for good; a second one ends the process as the signal
// would have; SIGPIPE is ignored.
static bool interruption_readable() {
  // With a timeout of 0 poll only looks and does not wait, and nothing is read from the
  // descriptor. Two calls in a row can therefore show that it stays readable.
  pollfd fd{pelmoric_installer::core::interruption_descriptor(), POLLIN, 0};
  return ::poll(&fd, 1, 0) == 1;
}

TEST(EntryInterruption, FirstSignalRecordedSecondEndsTheProcess) {
  namespace core = pelmoric_installer::core;
  // The block runs in a child process, since its last signal is meant to kill it. Each failed
  // check leaves with its own exit status, from 2 to 7, which tells which step went wrong; 5 means
  // that the second signal did not end the process. raise() returns only after a handler has run,
  // so each check sees the effect of the signal before it. SIGPIPE comes before SIGHUP to show
  // that it neither kills the process nor takes the place of the first recorded signal.
  EXPECT_EXIT(
      {
        if (core::interruption_descriptor() != -1) std::_Exit(2);
        core::watch_interruptions();
        if (core::interruption() != 0) std::_Exit(3);
        if (interruption_readable()) std::_Exit(6);
        ::raise(SIGPIPE);
        ::raise(SIGHUP);
        if (core::interruption() != SIGHUP) std::_Exit(4);
        if (!interruption_readable() || !interruption_readable()) std::_Exit(7);
        ::raise(SIGINT);
        std::_Exit(5);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST(EntryFace, Choice) {
  struct Case {
    bool gui, terminal, yes;
    Face face;
  };
  // The window is expected when asked for with --gui, or when there is neither a terminal nor
  // --yes; the other rows expect the terminal face. With --yes no question needs answering, so
  // {false, false, true} does without a window.
  const Case cases[] = {
      {true, true, true, Face::Window},      {true, false, false, Face::Window},
      {false, false, false, Face::Window},   {false, false, true, Face::Terminal},
      {false, true, false, Face::Terminal},  {false, true, true, Face::Terminal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installer::choose_face(c.gui, c.terminal, c.yes), c.face) << c.gui << c.terminal << c.yes;
  }
}

// Gives each process test a fresh directory and an environment that does not depend on the
// machine's own settings. Tests that need a label copy the executable into the directory first,
// and change `env` or a copy of it for single variables.
class EntryProcess : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path program = PEL_INSTALLER_BINARY;
  EnvChanges env;

  void SetUp() override {
    // HOME names a directory that is not created, so a test can tell from its absence afterwards
    // that nothing was written there. std::nullopt takes a variable out of the child's
    // environment, which differs from setting it to an empty string.
    env = {{"HOME", (dir / "ada").string()}, {"PELMORIC_HOME", std::nullopt}, {"PELMORIC_CA", std::nullopt},
           {"QUENMOSS_HOME", std::nullopt}, {"SHELL", "/bin/bash"}, {"SDL_VIDEODRIVER", "pel-no-display"}};
  }

  // A copy of the executable in `rel` below the fixture, so that a label can lie beside it.
  fs::path copy_to(const std::string& rel) {
    // copy_file carries the permissions over, so the copy can be executed. It throws when the
    // target exists, so a test can use each `rel` only once.
    fs::path target = dir / rel;
    fs::create_directories(target.parent_path());
    fs::copy_file(program, target);
    return target;
  }
};

TEST_F(EntryProcess, ExitStatusesAndTheErrorLine) {
  // Serves as standard input for the Stdin::File case. It holds a usable answer, yet a file is not
  // a terminal, so that run must still choose the window.
  dir.write("answers", "y\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Stdin in;
    int status;
    std::string err;  // exact, or "*" for one "installer: " line that is not the window's
  };
  // Besides the forms named above, "?" asks for some text on standard error without fixing it, and
  // kWindowLine, alone or with "+", stands for a line that begins with it. An empty `err` is an
  // exact value: the version run must leave standard error empty.
  const Case cases[] = {
      {"version", {"--version"}, Stdin::DevNull, 0, ""},
      {"unknown option", {"--bogus"}, Stdin::Terminal, 2, "?"},
      {"gui from a terminal", {"--gui", "--yes", "x"}, Stdin::Terminal, 1, kWindowLine},
      {"gui, no terminal", {"--gui", "x"}, Stdin::DevNull, 1, kWindowLine},
      {"no terminal, no --yes", {"x"}, Stdin::DevNull, 1, kWindowLine + "+"},
      {"input from a file, no --yes", {"x"}, Stdin::File, 1, kWindowLine + "+"},
      {"no terminal with --yes", {"--yes", "--hub", "127.0.0.1:9", "x"}, Stdin::DevNull, 1, "*"},
      {"terminal", {"--hub", "127.0.0.1:9", "x"}, Stdin::Terminal, 1, "*"},
      {"no package anywhere", {"-y", "--no-modify-path"}, Stdin::DevNull, 1,
       "installer: name the application to install, for example `installer @quenmoss/brae`\n"},
  };
  for (const auto& c : cases) {
    ProcessRun run = run_installer(program, c.args, env, c.in, dir / "answers");
    EXPECT_EQ(run.status, c.status) << c.what;
    if (c.err == "*") {
      EXPECT_TRUE(one_error_line(run.err)) << c.what << ": " << run.err;
      // With --yes or a terminal the run must get past the choice of face and fail for another
      // reason, here the hub that cannot be reached.
      EXPECT_FALSE(run.err.starts_with(kWindowLine)) << c.what;
    } else if (c.err.starts_with(kWindowLine)) {
      // A window chosen for want of a terminal says how to get the terminal face ("+").
      EXPECT_TRUE(one_error_line(run.err)) << c.what << ": " << run.err;
      EXPECT_TRUE(run.err.starts_with(kWindowLine)) << c.what << ": " << run.err;
      // Compares two truth values, so the hint must be there with "+" and must be absent without
      // it: whoever passed --gui chose the window and is not told how to avoid it.
      EXPECT_EQ(run.err.ends_with(std::string(installer::kTerminalHint) + "\n"), c.err.ends_with("+"))
          << c.what << ": " << run.err;
      EXPECT_EQ(run.out, "") << c.what;
    } else if (c.err == "?") {
      EXPECT_FALSE(run.err.empty()) << c.what;
      EXPECT_EQ(run.out, "") << c.what;
    } else {
      EXPECT_EQ(run.err, c.err) << c.what;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "ada")) << "a failed prepare writes nothing";
}

// Without any display and without a video driver named, the drivers SDL tries say nothing of
// their own: the installer's line is all of standard error.
TEST_F(EntryProcess, WithoutADisplayStandardErrorHoldsOneLine) {
  // Takes away the fixture's made-up driver as well, so that SDL goes through its own list.
  // XDG_RUNTIME_DIR has to go too, because a Wayland client can find a default socket there even
  // when WAYLAND_DISPLAY is unset.
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) env[name] = std::nullopt;
  struct Case {
    std::vector<std::string> args;
    Stdin in;
    std::string err;
  };
  const std::string line = "installer: event loop: no display to open a window on";
  const Case cases[] = {
      {{"x"}, Stdin::DevNull, line + std::string(installer::kTerminalHint) + "\n"},
      {{"--gui", "x"}, Stdin::Terminal, line + "\n"},
  };
  for (const auto& c : cases) {
    ProcessRun run = run_installer(program, c.args, env, c.in);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

// A hub or a home that cannot work is refused before anything is asked of a hub or written, and
// the message names what was given.
TEST_F(EntryProcess, HubAndHomeAreCheckedFirst) {
  // An empty working directory for the runs. A relative home such as "rel/home" that was wrongly
  // accepted would be created in here, and the check after the loop would find it.
  fs::path cwd = dir / "cwd";
  fs::create_directories(cwd);
  // Ends the message for a value of the wrong shape altogether, with a scheme, a path or a query.
  // The shorter `example` below follows a message that has already named the faulty part, such as
  // the port.
  const std::string form = " is not a host or host:port; give it without a scheme or path, for example "
                           "hub.example.org or 127.0.0.1:8443\n";
  const std::string example = "; give it, for example, as hub.example.org or 127.0.0.1:8443\n";
  const fs::path file = dir / "a-file";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before any run looks at it.
  std::ofstream(file) << "not a directory\n";
  struct Case {
    std::vector<std::string> args;
    EnvChanges env;
    std::string err;
  };
  const Case cases[] = {
      {{"--hub", "https://127.0.0.1/"}, {}, "installer: the hub \"https://127.0.0.1/\"" + form},
      {{"--hub", "http://hub.example:80"}, {}, "installer: the hub \"http://hub.example:80\"" + form},
      {{"--hub", "hub.example/pel"}, {}, "installer: the hub \"hub.example/pel\"" + form},
      {{"--hub", "hub.example?x=1"}, {}, "installer: the hub \"hub.example?x=1\"" + form},
      {{"--hub", ""}, {}, "installer: the hub is empty; give a host or host:port, for example hub.example.org or "
                          "127.0.0.1:8443\n"},
      {{"--hub", "hub example"}, {},
       "installer: the hub \"hub example\" is not a host or host:port: its host holds a character that no host name "
       "has" + example},
      {{"--hub", "ada@hub.example"}, {},
       "installer: the hub \"ada@hub.example\" is not a host or host:port: its host holds a character that no host "
       "name has" + example},
      {{"--hub", ":8443"}, {}, "installer: the hub \":8443\" is not a host or host:port: it names no host" + example},
      {{"--hub", "hub.example:"}, {}, "installer: the hub \"hub.example:\" is not a host or host:port: its port is empty" + example},
      {{"--hub", "hub.example:https"}, {},
       "installer: the hub \"hub.example:https\" is not a host or host:port: its port is not a number" + example},
      {{"--hub", "hub.example:70000"}, {},
       "installer: the hub \"hub.example:70000\" is not a host or host:port: its port is not from 1 to 65535" + example},
      {{"--hub", "[::1"}, {},
       "installer: the hub \"[::1\" is not a host or host:port: its IPv6 address has no closing \"]\"" + example},
      {{"--home", file.string()}, {},
       "installer: the Pelmoric home \"" + file.string() +
           "\" exists and is not a directory; give a directory, or a path where one can be made, with --home\n"},
      {{"--home", (file / "pel").string()}, {},
       "installer: the Pelmoric home \"" + (file / "pel").string() + "\" cannot be made, since \"" + file.string() +
           "\" is not a directory; give another with --home\n"},
      {{"--home", ""}, {}, "installer: the home given with --home must be an absolute path, not \"\"\n"},
      {{"--home", "rel/home"}, {}, "installer: the home given with --home must be an absolute path, not \"rel/home\"\n"},
      {{"--home=rel/home"}, {}, "installer: the home given with --home must be an absolute path, not \"rel/home\"\n"},
      {{}, {{"PELMORIC_HOME", "rel/home"}}, "installer: PELMORIC_HOME must resolve to an absolute path, not \"rel/home\"\n"},
      {{}, {{"QUENMOSS_HOME", "q"}}, "installer: QUENMOSS_HOME must be an absolute path, not \"q\"\n"},
      {{}, {{"HOME", "ada"}}, "installer: HOME must be an absolute path, not \"ada\"\n"},
      {{}, {{"HOME", ""}}, "installer: no home directory is known (HOME is empty); give the Pelmoric home with --home\n"},
  };
  for (const auto& c : cases) {
    // Nothing listens on port 9: a check that came after the first request would not be reached.
    std::vector<std::string> args = {"--yes"};
    if (c.args.empty() || c.args[0] != "--hub") args.insert(args.end(), {"--hub", "127.0.0.1:9"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("@q/brae");
    EnvChanges changes = env;
    // The case's variables replace the fixture's in a copy, so a changed HOME does not carry over
    // into the next case.
    for (const auto& [name, value] : c.env) changes[name] = value;
    ProcessInput elsewhere;
    elsewhere.cwd = cwd;
    ProcessRun run = run_process(program, args, changes, elsewhere);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "") << c.err;
  }
  EXPECT_TRUE(fs::is_empty(cwd)) << "nothing is written into the working directory";
  EXPECT_FALSE(fs::exists(dir / "ada"));
}

// Only a regular file is a label: a link to a device, a FIFO or a directory counts as no label
// (and is never waited for), and a label too large to be one is refused.
TEST_F(EntryProcess, LabelCandidatesThatAreNoFiles) {
  // Hides the fixture's `program` on purpose of place: labels are looked for beside the
  // executable, so the runs below must start this copy.
  fs::path program = copy_to("app/installer");
  const std::string no_package = "installer: name the application to install, for example `installer @quenmoss/brae`\n";
  fs::path label = dir / "app/install.toml";
  auto run = [&] { return run_installer(program, {"--yes"}, env, Stdin::DevNull); };

  // Reading this device never reaches an end, so a run that took it for a label could not finish
  // normally.
  fs::create_symlink("/dev/zero", label);
  ProcessRun zeros = run();
  EXPECT_EQ(zeros.status, 1);
  EXPECT_EQ(zeros.err, no_package);
  fs::remove(label);

  // Opening a FIFO for reading blocks until a writer comes, and there is none here. ASSERT is
  // needed because without the FIFO there would be no label at all, which gives the same message,
  // and the test would pass without testing anything.
  ASSERT_EQ(::mkfifo(label.c_str(), 0600), 0);
  ProcessRun fifo = run();
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err, no_package);
  fs::remove(label);

  fs::create_directories(label);
  EXPECT_EQ(run().err, no_package);
  // The directory must be gone before the next step writes a file under the same name.
  fs::remove(label);

  // The padding alone is 1 << 20 = 1048576 bytes, exactly the limit, and the two lines before it
  // push the file over. As "#" starts a TOML comment, the label would otherwise be valid, so only
  // its size can be the reason for refusal.
  dir.write("app/install.toml", "schema = \"pelmoric/installer-label@1\"\npackage = \"@q/brae\"\n" +
                                     std::string(1 << 20, '#'));
  ProcessRun large = run();
  EXPECT_EQ(large.status, 1);
  EXPECT_EQ(large.err, "installer: " + label.string() + " is not a valid label: it holds more than 1048576 bytes\n\n");
}

TEST_F(EntryProcess, LabelBesideTheExecutable) {
  fs::path beside = copy_to("plain/installer");
  dir.write("plain/install.toml", "schema = \"pelmoric/installer-label@1\"\npackage = 7\n");
  // An application is named on the command line, and the faulty label beside the executable still
  // ends the run.
  ProcessRun malformed = run_installer(beside, {"--yes", "other"}, env, Stdin::DevNull);
  EXPECT_EQ(malformed.status, 1);
  EXPECT_TRUE(malformed.err.starts_with("installer: " + (dir / "plain/install.toml").string() +
                                        " is not a valid label: TOML parse error at line 2, column 11\n"))
      << malformed.err;
  EXPECT_NE(malformed.err.find("invalid type: integer `7`, expected a string\n"), std::string::npos);

  // Here the invitation is an array, whose values are taken in field order: email, server,
  // package_server, profile, code, expires_at. The last one, 1000000000 seconds after the Unix
  // epoch, is 2001-09-09 01:46:40 UTC; the message leaves out the seconds.
  dir.write("plain/install.toml",
            "schema = \"pelmoric/installer-label@1\"\npackage = \"@q/brae\"\n"
            "invitation = [\"e\", \"s\", \"p\", \"w\", \"code\", 1000000000]\n");
  ProcessRun expired = run_installer(beside, {"--yes"}, env, Stdin::DevNull);
  EXPECT_EQ(expired.status, 1);
  EXPECT_EQ(expired.err, "installer: this invitation expired on 2001-09-09 01:46 UTC; ask for a new one\n");
  // The invitation's code must not appear in what is printed.
  EXPECT_EQ(expired.err.find("code"), std::string::npos);

  // In a macOS bundle the label lies in Resources, next to the executable's own directory. The
  // message shows the path as it was put together, with "MacOS/.." still in it, so the expected
  // text must not be normalised.
  fs::path bundled = copy_to("Brae.app/Contents/MacOS/installer");
  dir.write("Brae.app/Contents/Resources/install.toml", "schema = \"pelmoric/installer-label@0\"\npackage = \"x\"\n");
  ProcessRun resources = run_installer(bundled, {"--yes"}, env, Stdin::DevNull);
  EXPECT_EQ(resources.status, 1);
  EXPECT_EQ(resources.err, "installer: " + (dir / "Brae.app/Contents/MacOS/../Resources/install.toml").string() +
                               " has schema \"pelmoric/installer-label@0\"; this installer reads "
                               "pelmoric/installer-label@1\n");
}

// Each fault of a label beside the executable ends the run with its text and status 1, before
// anything else happens. The reader's text ends with its own line break.
TEST_F(EntryProcess, LabelFaults) {
  fs::path program = copy_to("app/installer");
  const std::string head = "schema = \"pelmoric/installer-label@1\"\npackage = \"@q/brae\"\n";
  const std::string invitation =
      "[invitation]\nemail = \"a@b\"\nserver = \"s\"\npackage_server = \"p\"\nprofile = \"w\"\n";
  const std::string place = "TOML parse error at line ";
  struct Case {
    std::string label;
    std::string fault;  // after "<path> is not a valid label: "; empty for the schema text
  };
  const Case cases[] = {
      {"", "missing field `schema`\n"},
      {"schema = \"pelmoric/installer-label@1\"\n", "missing field `package`\n"},
      {"Schema = 1\n", place + "1, column 1\nunknown field `Schema`, expected one of `schema`, `package`, `hub`, "
                               "`title`, `invitation`\n"},
      {head + "hub = 443\n", place + "3, column 7\ninvalid type: integer `443`, expected a string\n"},
      {head + invitation + "code = \"c\"\nextra = 1\n",
       place + "9, column 1\nunknown field `extra`, expected one of `email`, `server`, `package_server`, `profile`, "
               "`code`, `expires_at`\n"},
      {head + invitation, place + "3, column 1\nmissing field `code`\n"},
      {head + invitation + "code = \"c\"\nexpires_at = 2031-07-04T09:05:00Z\n",
       place + "9, column 14\ninvalid type: map, expected i64\n"},
      {head + "invitation = [\"a\", \"b\", \"c\"]\n",
       place + "3, column 14\ninvalid length 3, expected struct Invitation with 6 elements\n"},
      {"schema = \n", place + "1, column 10\nError while parsing key-value pair: expected value, saw '\\n'\n"},
      {"schema = \"pelmoric/installer-label@2\"\npackage = \"x\"\n", ""},
  };
  const std::string path = (dir / "app/install.toml").string();
  for (const auto& c : cases) {
    dir.write("app/install.toml", c.label);
    // The hub and the application given here would be enough to go on without a label, so a fault
    // that was passed over would show up as a different error.
    ProcessRun run = run_installer(program, {"--yes", "--hub", "127.0.0.1:9", "other"}, env, Stdin::DevNull);
    EXPECT_EQ(run.status, 1) << c.label;
    EXPECT_EQ(run.out, "") << c.label;
    // Chosen by the fault, not by the label: the first case has an empty label but does expect a
    // fault text. That text ends with a line break and the error line adds its own, so the output
    // closes with two.
    std::string want = c.fault.empty()
                           ? "installer: " + path + " has schema \"pelmoric/installer-label@2\"; this installer reads "
                                                    "pelmoric/installer-label@1\n"
                           : "installer: " + path + " is not a valid label: " + c.fault + "\n";
    EXPECT_EQ(run.err, want) << c.label;
  }
}
