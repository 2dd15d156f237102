/*
 * Exercises the steps that change a user's computer, on real files in a temporary directory and
 * with real shells and child processes; only the package library is scripted. The tests go from
 * the parts to the whole: the PATH block for a shell profile, the moving aside of a stray
 * pelmoric, the choice and start of the login program, and then install(). That function takes the
 * package manager first, then the application, the login and the PATH step, reports its progress
 * as events and stops at the first failure. Most tests script the library and the context, make
 * one call and then compare files, events or the library's log.
 */
#include "installer/core/install.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "core/child.hpp"
#include "platform/support/quote.hpp"
#include "flow_fixture.hpp"

#include "profile_block.hpp"

using namespace pelmoric_installer::core;
namespace fs = std::filesystem;
using installer_test::block_for;
using installer_test::kMarker;

namespace {

// Replaces the whole mode with 0744, so the owner, as whom the tests run, may execute the file.
void make_executable(const fs::path& file) {
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Runs `command` through /bin/sh and returns its standard output.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  // A pipe that cannot be opened yields empty text, so the caller's comparison fails instead of
  // the read.
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  // The command's exit status is dropped; callers judge by the output alone.
  return out;
}

// Inside single quotes a shell takes every character literally except the quote itself. Each one
// therefore closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string single_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

TEST(PathBlock, Lines) {
  struct Case {
    std::optional<std::string> home, userprofile;
    std::string dir;
    std::string dir_text;
  };
  // A leading home directory becomes $HOME, again only at a component boundary, and the rest is
  // escaped for double quotes: dollar, backquote, double quote and backslash get a backslash,
  // while a space or an apostrophe needs none. The home is matched as it stands, before any
  // escaping, so "/home/$USER" is replaced as a whole and its dollar never reaches the block.
  const Case cases[] = {
      {"/home/ada", {}, "/home/ada/.quenmoss/pelmoric/bin", "$HOME/.quenmoss/pelmoric/bin"},
      {"/home/ada/", {}, "/home/ada/.quenmoss/pelmoric/bin", "$HOME/.quenmoss/pelmoric/bin"},
      {{}, "/home/ada", "/home/ada/p/bin", "$HOME/p/bin"},
      {"/home/ada", {}, "/home/adam/bin", "/home/adam/bin"},
      {"", {}, "/srv/pelmoric/bin", "/srv/pelmoric/bin"},
      {"/home/ada", {}, "/home/ada/my apps/bin", "$HOME/my apps/bin"},
      {"/home/ada", {}, "/home/ada/it's/bin", "$HOME/it's/bin"},
      {"/home/ada", {}, "/srv/a$b/`c`/\"d\"/e\\f/bin", "/srv/a\\$b/\\`c\\`/\\\"d\\\"/e\\\\f/bin"},
      {"/home/$USER", {}, "/home/$USER/bin", "$HOME/bin"},
  };
  for (const auto& c : cases) {
    Environment env;
    env.home = c.home;
    env.userprofile = c.userprofile;
    auto block = path_block(c.dir, env);
    ASSERT_TRUE(block) << c.dir << ": " << block.error();
    EXPECT_EQ(*block, block_for(c.dir_text)) << c.dir;
  }

  Environment env;
  env.home = "/home/ada";
  // Both a line feed and a carriage return are refused, under the home and outside it.
  for (const char* dir : {"/home/ada/a\nb/bin", "/srv/x\r/bin"}) {
    auto refused = path_block(dir, env);
    ASSERT_FALSE(refused) << dir;
    EXPECT_EQ(refused.error(), "the command directory " + platform::quoted(dir) +
                                   " holds a line break, which a shell profile cannot carry");
  }
}

// The block, sourced by real shells, puts exactly the directory first on PATH and runs nothing
// that the path holds.
TEST(PathBlock, ShellsReadThePathAsItIs) {
  TempDir dir;
  // Each name but the first holds a character that a shell may treat specially. The two with touch
  // would leave a file behind if the shell ran them.
  const std::string names[] = {"plain",   "with space", "dollar$HOME", "back`touch ran-backquote`",
                               "quote\"s", "back\\slash", "sub$(touch ran-subst)", "it's", "star*", "semi;colon"};
  std::vector<std::string> shells;
  for (const char* shell : {"/bin/sh", "/bin/bash", "/usr/bin/zsh", "/bin/dash"}) {
    // Only the shells present on this machine are tried, and the assertion below keeps the test
    // from passing without having run one.
    if (::access(shell, X_OK) == 0) shells.push_back(shell);
  }
  ASSERT_FALSE(shells.empty());
  for (const auto& name : names) {
    for (bool under_home : {true, false}) {
      // The two places test different things. Under the home, the odd characters sit in the value
      // of HOME and arrive when the shell expands $HOME; outside it, they are written into the
      // block and depend on its escaping.
      fs::path user = dir / ("home " + name);
      fs::path bin = under_home ? user / ".quenmoss/pelmoric/bin" : dir / name / "bin";
      Environment env;
      env.home = user.string();
      auto block = path_block(bin, env);
      ASSERT_TRUE(block) << name;
      // The profile first sets PATH to a fixed value, so the expected result does not depend on
      // the PATH of the test run.
      fs::path profile = dir.write("profile", "PATH=/usr/bin:/bin\n" + *block);
      for (const auto& shell : shells) {
        // The argument after the script becomes its $0, which hands over the profile's path
        // without quoting it a second time inside the script. The cd matters for the checks below:
        // a touch that did run would create its file in the current directory, and that is where
        // they look.
        std::string got = output_of("cd " + single_quoted(dir.path().string()) + " && HOME=" +
                                    single_quoted(user.string()) + " " + shell + " -c '. \"$0\"; printf %s \"$PATH\"' " +
                                    single_quoted(profile.string()));
        EXPECT_EQ(got, bin.string() + ":/usr/bin:/bin") << shell << " with " << name;
      }
      EXPECT_FALSE(fs::exists(dir / "ran-backquote"));
      EXPECT_FALSE(fs::exists(dir / "ran-subst"));
    }
  }
}

class SetAside : public FlowFixture {
 protected:
  // Lies inside the user's home "ada", so messages show it as ~/home. The base class has already
  // built dir when this initialiser runs.
  fs::path home = dir / "ada/home";
};

TEST_F(SetAside, MovesAStrayUnderAFreeName) {
  struct Case {
    std::vector<std::string> taken;
    std::string target;
  };
  // The plain name is tried first, then numbers from 2 upwards until one is free. A gap is filled:
  // with "pelmoric" and "pelmoric-3" taken, the file becomes "pelmoric-2".
  const Case cases[] = {
      {{}, "pelmoric"},
      {{"pelmoric"}, "pelmoric-2"},
      {{"pelmoric", "pelmoric-2"}, "pelmoric-3"},
      {{"pelmoric", "pelmoric-3"}, "pelmoric-2"},
  };
  for (const auto& c : cases) {
    // Removes what the case before moved, which would otherwise take up a name.
    fs::remove_all(home);
    for (const auto& name : c.taken) dir.write("ada/home/replaced/" + name, "older");
    dir.write("ada/home/bin/pelmoric", "hand-copied");
    events.clear();
    auto moved = set_aside_stray_pelmoric(home, sink, context);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_FALSE(fs::exists(home / "bin/pelmoric"));
    // Files already there hold "older", so this text proves that the stray itself arrived under
    // the expected name.
    EXPECT_EQ(slurp(home / "replaced" / c.target), "hand-copied") << c.target;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{Event::Note{"Moved the pelmoric that was copied into ~/home/bin by hand to ~/home/replaced/" + c.target}}));
  }
}

TEST_F(SetAside, LeavesWhatItMustNotMove) {
  // Nothing there.
  EXPECT_TRUE(set_aside_stray_pelmoric(home, sink, context));
  // With nothing to move, not even an empty directory is left behind.
  EXPECT_FALSE(fs::exists(home / "replaced"));

  // The global install's own command.
  dir.write("ada/home/bin/pelmoric", "managed");
  // The library reports the command as belonging to the package pelmoric, which is what tells a
  // managed file from a stray; the file's content has no say.
  library->owned_commands["pelmoric"] = "pelmoric";
  EXPECT_TRUE(set_aside_stray_pelmoric(home, sink, context));
  EXPECT_EQ(slurp(home / "bin/pelmoric"), "managed");
  EXPECT_TRUE(events.empty());

  // A dangling link is still something there, and it is moved as a link.
  library->owned_commands.clear();
  fs::remove(home / "bin/pelmoric");
  // The link's target does not exist, so a check that follows links would find nothing here.
  // Finding a link at the new place shows that the link was renamed, not what it points to.
  fs::create_symlink(dir / "nowhere", home / "bin/pelmoric");
  ASSERT_TRUE(set_aside_stray_pelmoric(home, sink, context));
  EXPECT_TRUE(fs::is_symlink(home / "replaced/pelmoric"));

  // No room for the replaced directory.
  dir.write("ada/home/bin/pelmoric", "stray");
  fs::remove_all(home / "replaced");
  // A plain file under the directory's name makes creating the directory fail.
  dir.write("ada/home/replaced", "a file");
  auto blocked = set_aside_stray_pelmoric(home, sink, context);
  ASSERT_FALSE(blocked);
  // Only the start is compared, as the rest is the system's own reason.
  EXPECT_TRUE(blocked.error().starts_with("cannot create " + (home / "replaced").string() + ": ")) << blocked.error();
}

TEST(LoginChild, ExitStatusText) {
  // These are raw wait statuses: an exit code sits in the second byte, so 3 is passed as 3 << 8,
  // while a bare low value such as 9 means death by that signal.
  EXPECT_EQ(exit_status_text(3 << 8), "exit status: 3");
  EXPECT_EQ(exit_status_text(9), "signal: 9 (SIGKILL)");
}

class Login : public ::testing::Test {
 protected:
  // Only the library is set. A test that needs PATH or an owned command adds it, so by default
  // there is no login program to find.
  Login() { context.library = library; }

  TempDir dir;
  fs::path home = dir / "home";
  Invitation invitation{"ada@example.com", "https://id.example", "hub.example:8443", "work",
                        "c0de-XYZ-secret", std::nullopt};
  std::shared_ptr<scripted::Library> library = std::make_shared<scripted::Library>();
  Context context;
  // A second name for the environment inside context, so that changing env.path changes what
  // log_in() searches.
  Environment& env = context.env;

  // <home>/bin/pelmoric as the package manager's own command.
  void own_manager() { library->owned_commands["pelmoric"] = "pelmoric"; }

  // A pelmoric that records its arguments, environment and standard input, then runs `tail`.
  fs::path tool(const fs::path& where, const std::string& tail) {
    // The path is made relative because dir.write() takes names below the temporary directory. In
    // the script, $0 and the arguments go to one file, one per line, and $$ is the script's own
    // process, so the link read under /proc is its own standard input, not that of readlink. The
    // line on standard output is there on purpose: it must not turn up in an error message.
    fs::path file = dir.write(fs::relative(where, dir.path()).string(),
                              "#!/bin/sh\n"
                              "rec=" + single_quoted((dir / "rec").string()) + "\n"
                              "printf '%s\\n' \"$0\" \"$@\" > \"$rec.args\"\n"
                              "env > \"$rec.env\"\n"
                              "readlink /proc/$$/fd/0 > \"$rec.stdin\"\n"
                              "echo 'to standard output'\n" + tail + "\n");
    make_executable(file);
    return file;
  }
};

TEST_F(Login, ChildGetsTheCodeOnlyInItsEnvironment) {
  // Without this, a pelmoric in <home>/bin is passed over and the search goes on to PATH.
  own_manager();
  ::setenv("PELMORIC_HOME", "/stale/home", 1);
  ::setenv("PELMORIC_ENROLLMENT_CODE", "stale", 1);
  // The two stale variables set above are in this process's environment, which the child inherits,
  // so the login has to replace them and not merely add its own.
  fs::path program = tool(home / "bin/pelmoric", "exit 0");
  auto result = log_in(invitation, home, context);
  ::unsetenv("PELMORIC_HOME");
  ::unsetenv("PELMORIC_ENROLLMENT_CODE");
  ASSERT_TRUE(result) << result.error();

  // The first line is $0, which shows that the program was started by its full path.
  EXPECT_EQ(slurp(dir / "rec.args"), program.string() +
                                         "\nlogin\n--profile\nwork\n--email\nada@example.com\n--server\n"
                                         "https://id.example\n--package-server\nhub.example:8443\n");
  // Arguments can be read by other users in the process list, so the code must not be among them.
  EXPECT_EQ(slurp(dir / "rec.args").find("c0de"), std::string::npos);
  std::string environment = slurp(dir / "rec.env");
  // The line breaks on both sides make the search match a whole line, not the tail of another
  // variable.
  EXPECT_NE(environment.find("\nPELMORIC_ENROLLMENT_CODE=c0de-XYZ-secret\n"), std::string::npos) << environment;
  EXPECT_NE(environment.find("\nPELMORIC_HOME=" + home.string() + "\n"), std::string::npos);
  // A leftover entry next to the new one would be found here, even though the searches above
  // succeed.
  EXPECT_EQ(environment.find("stale"), std::string::npos);
  EXPECT_NE(environment.find("\nPATH="), std::string::npos) << "the installer's own environment is kept";
  // A program that asks for input then meets the end of the file at once instead of waiting on the
  // installer's terminal.
  EXPECT_EQ(slurp(dir / "rec.stdin"), "/dev/null\n");
}

// The installer ignores SIGPIPE, which an exec would hand on: the login program starts with the
// default, as it would from a shell.
TEST_F(Login, ChildGetsTheDefaultSignals) {
  own_manager();
  // The script reads the signals its own shell ignores, which are the ones it was started with,
  // from /proc.
  tool(home / "bin/pelmoric", "grep '^SigIgn:' /proc/$$/status > " + single_quoted((dir / "ignored").string()));
  struct sigaction ignore {}, before {};
  // Puts this process into the installer's state. The former handling is restored before the first
  // assertion, since a failing one leaves the test at once.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  auto result = log_in(invitation, home, context);
  ::sigaction(SIGPIPE, &before, nullptr);
  ASSERT_TRUE(result) << result.error();
  std::string line = slurp(dir / "ignored");
  ASSERT_TRUE(line.starts_with("SigIgn:")) << line;
  // The name "SigIgn:" has 7 characters and a hexadecimal mask follows it. Signal n is bit n - 1,
  // so SIGPIPE, which is 13 on Linux, is bit 12.
  unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
}

TEST_F(Login, FailureTexts) {
  own_manager();
  struct Case {
    std::string tail;
    std::string error;
  };
  // The message is what the program wrote to standard error, with the white space around it
  // removed. If nothing but white space is left, the exit status or the signal is given in
  // brackets instead. The byte \377 is not valid UTF-8 and is shown as the replacement character,
  // whose bytes are EF BF BD. Standard output is never quoted, although the script prints a line
  // there each time.
  const Case cases[] = {
      {"exit 3", "logging in failed (exit status: 3)"},
      {"printf '\\n  \\n\\t\\n' >&2; exit 1", "logging in failed (exit status: 1)"},
      {"printf '  the code was used already \\n' >&2; exit 1", "logging in failed: the code was used already"},
      {"printf 'bad \\377 byte' >&2; exit 4", "logging in failed: bad \xEF\xBF\xBD byte"},
      {"kill -9 $$", "logging in failed (signal: 9 (SIGKILL))"},
      {"echo 'only noise' ; exit 2", "logging in failed (exit status: 2)"},
  };
  for (const auto& c : cases) {
    // Writes the script anew at the same path, so only its last lines differ between the cases.
    tool(home / "bin/pelmoric", c.tail);
    auto result = log_in(invitation, home, context);
    ASSERT_FALSE(result) << c.tail;
    EXPECT_EQ(result.error(), c.error) << c.tail;
  }
}

TEST_F(Login, WhichProgramRuns) {
  // None anywhere.
  env.path = (dir / "empty").string();
  EXPECT_EQ(log_in(invitation, home, context).error(), "no pelmoric to log in with");

  // Found on PATH, never through an empty or relative entry.
  fs::path on_path = tool(dir / "tools/pelmoric", "exit 0");
  fs::path cwd = fs::current_path();
  // From this directory "tools" and "./tools" do lead to a working program, so finding none proves
  // that relative entries are skipped and not that they miss. An empty entry traditionally stands
  // for the current directory.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  env.path = ":tools:./tools";
  auto relative = log_in(invitation, home, context);
  // The skipped entries do not end the search: the absolute one after them is still reached.
  env.path = "::tools:" + (dir / "tools").string();
  auto absolute = log_in(invitation, home, context);
  // The directory is changed back before anything is asserted. A failed assertion would otherwise
  // leave later tests in a temporary directory that is about to go.
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_EQ(relative.error(), "no pelmoric to log in with");
  ASSERT_TRUE(absolute) << absolute.error();
  EXPECT_TRUE(slurp(dir / "rec.args").starts_with(on_path.string() + "\n"));

  // <home>/bin/pelmoric comes first, also as a link, when it is the package manager's own; a
  // directory there does not count.
  own_manager();
  // Owned by name but not a file, so the program on PATH is used.
  fs::create_directories(home / "bin/pelmoric");
  ASSERT_TRUE(log_in(invitation, home, context));
  EXPECT_TRUE(slurp(dir / "rec.args").starts_with(on_path.string() + "\n"));
  fs::remove(home / "bin/pelmoric");
  fs::create_symlink(on_path, home / "bin/pelmoric");
  ASSERT_TRUE(log_in(invitation, home, context));
  // The link's own path is run, not its target, though both lead to the same script.
  EXPECT_TRUE(slurp(dir / "rec.args").starts_with((home / "bin/pelmoric").string() + "\n"));

  // A file that cannot be run.
  fs::remove(home / "bin/pelmoric");
  dir.write("home/bin/pelmoric", "not a program");
  // PATH still names a working pelmoric here. Once the file in <home>/bin has been chosen, failing
  // to start it is an error and does not lead to the next candidate.
  EXPECT_EQ(log_in(invitation, home, context).error(),
            "cannot run " + (home / "bin/pelmoric").string() + ": Permission denied (os error 13)");
}

// An application may ship a command named pelmoric. Linked into <home>/bin, it is never the
// login program, not even through PATH: the enrolment code goes only to the package manager.
TEST_F(Login, NeverAnApplicationsCommand) {
  fs::path tool_on_path = tool(dir / "tools/pelmoric", "exit 0");
  // If this command were run, it would leave its environment, the code included, in "stolen"; that
  // file's absence shows that it never started.
  dir.write("home/bin/pelmoric", "#!/bin/sh\nenv > " + single_quoted((dir / "stolen").string()) + "\n");
  make_executable(home / "bin/pelmoric");
  library->owned_commands["pelmoric"] = "@evil/app";
  struct Case {
    std::string path;
    std::optional<fs::path> program;
  };
  // <home>/bin is passed over as a PATH entry, also when written with a trailing slash, and the
  // search moves on to the next entry. When it is the only entry, there is no login program at
  // all.
  const Case cases[] = {
      {(dir / "tools").string(), tool_on_path},
      {(home / "bin").string() + ":" + (dir / "tools").string(), tool_on_path},
      {(home / "bin/").string() + ":" + (dir / "tools").string(), tool_on_path},
      {(home / "bin").string(), std::nullopt},
  };
  for (const auto& c : cases) {
    env.path = c.path;
    // The choice is checked by itself first and then through log_in(), which must succeed exactly
    // when a program was chosen.
    EXPECT_EQ(login_program(home, context), c.program) << c.path;
    auto result = log_in(invitation, home, context);
    EXPECT_EQ(result.has_value(), c.program.has_value()) << c.path;
    EXPECT_FALSE(fs::exists(dir / "stolen")) << c.path;
  }
  // Unowned, it is not taken either.
  library->owned_commands.clear();
  env.path = (home / "bin").string();
  EXPECT_EQ(login_program(home, context), std::nullopt);
}

class InstallFlow : public FlowFixture {
 protected:
  fs::path home = dir / "ada/.quenmoss/pelmoric";

  void SetUp() override {
    // Has to run first: it gives the context its library, home directory and default hub.
    FlowFixture::SetUp();
    auto& hub = library->hubs["hub.test:443"];
    hub.commands["@q/brae"] = {{"brae", "#!/bin/sh\n"}, {"brae-fmt", "#!/bin/sh\n"}};
    // The scripted manager is a working script that records its arguments and the code it was
    // given, so a login can be observed without a server.
    hub.commands["pelmoric"] = {{"pelmoric", "#!/bin/sh\n"
                                             "printf '%s\\n' \"$@\" > " + single_quoted((dir / "login.args").string()) +
                                             "\nprintf '%s' \"$PELMORIC_ENROLLMENT_CODE\" > " +
                                             single_quoted((dir / "login.code").string()) + "\n"}};
  }

  // The first candidate becomes the root and the others its dependencies, so the list must not be
  // empty. The root's name is taken before the loop moves the candidates away.
  pelmoric::resolver::Resolution resolution_of(std::vector<pelmoric::resolver::PackageCandidate> candidates) {
    pelmoric::resolver::Resolution r;
    r.roots.insert(candidates.front().name);
    for (auto& c : candidates) r.packages.emplace(c.name, std::move(c));
    return r;
  }

  // Builds an offer that is complete but for an invitation. By default the commands count as being
  // on PATH already, so no PATH step follows. The manager, when wanted, gets an application and a
  // resolution of its own, as it is fetched separately from the package.
  Offer offer(bool with_manager, PathPlan plan = PathPlan{PathPlan::OnPath{}}) {
    Offer o;
    o.package = "@q/brae";
    o.title = "Brae";
    o.version = "1.4.0";
    o.hub = "hub.test";
    o.downloads = {"@q/brae 1.4.0", "zlib 1.3.1"};
    o.home = home;
    o.application = std::make_unique<scripted::Application>(*library, "hub.test:443");
    o.resolution = resolution_of({scripted::candidate("@q/brae", "1.4.0"), scripted::candidate("zlib", "1.3.1")});
    if (with_manager) {
      o.manager_version = "0.9.2";
      o.manager.emplace(std::make_unique<scripted::Application>(*library, "hub.test:443"),
                        resolution_of({scripted::candidate("pelmoric", "0.9.2")}));
    }
    o.path = std::move(plan);
    return o;
  }

  static Event started(std::string t) { return Event{Event::Started{std::move(t)}}; }
  static Event finished(std::string w) { return Event{Event::Finished{std::move(w)}}; }
  static Event note(std::string t) { return Event{Event::Note{std::move(t)}}; }
};

TEST_F(InstallFlow, ManagerFirstThenTheApplication) {
  dir.write("ada/.quenmoss/pelmoric/bin/pelmoric", "hand-copied");
  auto outcome = install(offer(true), true, sink, context);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->commands, (std::vector<std::string>{"brae", "brae-fmt"}));
  // The move is reported between the start and the end of the manager's step, before the managed
  // command takes that place. The manager's download has no event of its own, unlike that of the
  // application.
  EXPECT_EQ(events, (std::vector<Event>{
                        started("Installing Pelmoric 0.9.2, which keeps Brae up to date"),
                        note("Moved the pelmoric that was copied into ~/.quenmoss/pelmoric/bin by hand to "
                             "~/.quenmoss/pelmoric/replaced/pelmoric"),
                        finished("ok"),
                        started("Downloading @q/brae 1.4.0, zlib 1.3.1"),
                        finished("verified"),
                        started("Installing Brae"),
                        finished("ok"),
                    }));
  // The manager is completely installed before anything of the application is fetched. Both
  // packages of the resolution are acquired in one go, but only the root is installed.
  EXPECT_EQ(library->log, (std::vector<std::string>{
                              "acquire hub.test:443 pelmoric",
                              "install pelmoric source=https://hub.test:443",
                              "acquire hub.test:443 @q/brae,zlib",
                              "install @q/brae source=https://hub.test:443",
                          }));
}

TEST_F(InstallFlow, CurrentWithAnInvitationOnlyLogsIn) {
  library->owned_commands["pelmoric"] = "pelmoric";
  dir.write("ada/.quenmoss/pelmoric/bin/pelmoric", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " +
                                                       single_quoted((dir / "login.args").string()) + "\n");
  make_executable(home / "bin/pelmoric");
  Offer o = offer(false, PathPlan{PathPlan::InProfile{"~/.zprofile"}});
  // Marks the application as up to date. Download and installation are both skipped, which is why
  // the outcome lists no commands and the library's log stays empty; the login and the PATH note
  // still follow.
  o.current = true;
  o.invitation = Invitation{"ada@example.com", "https://id.example", "hub.example:8443", "work", "code", std::nullopt};
  auto outcome = install(std::move(o), true, sink, context);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->commands.empty());
  EXPECT_EQ(events, (std::vector<Event>{
                        started("Logging in to id.example as ada@example.com"),
                        finished("ok"),
                        note("Open a new terminal to use the commands (~/.zprofile adds them to PATH)"),
                    }));
  EXPECT_TRUE(library->log.empty());
  EXPECT_TRUE(slurp(dir / "login.args").starts_with("login\n"));
}

TEST_F(InstallFlow, TheManagerJustInstalledLogsIn) {
  // There is no pelmoric on disk at the start, so this login can only succeed because the manager
  // is installed before it.
  Offer o = offer(true);
  o.invitation = Invitation{"ada@example.com", "https://id", "hub.example", "work", "c0de", std::nullopt};
  auto outcome = install(std::move(o), false, sink, context);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(slurp(dir / "login.code"), "c0de");
  EXPECT_EQ(slurp(dir / "login.args"), "login\n--profile\nwork\n--email\nada@example.com\n--server\nhttps://id\n"
                                       "--package-server\nhub.example\n");
}

TEST_F(InstallFlow, FailuresStopTheFlow) {
  struct Case {
    const char* what;
    std::function<void(scripted::Hub&, Offer&)> arrange;
    std::string error;
    std::size_t events;
  };
  // The event count tells how far the flow got, since a failing step has a start but no end. With
  // the manager removed, 1 is a failed download, 3 a finished download and a failed installation,
  // and 5 a login that failed after both. Where the manager stays in the offer, its step fails
  // first and the application is not reached.
  const Case cases[] = {
      {"manager download", [](scripted::Hub& h, Offer&) { h.acquire_failure = "capsule digest mismatch"; },
       "downloading pelmoric failed: capsule digest mismatch", 1},
      {"application download", [](scripted::Hub& h, Offer& o) { h.acquire_failure = "hub answered 404"; o.manager.reset(); },
       "downloading @q/brae failed: hub answered 404", 1},
      {"no origin", [](scripted::Hub&, Offer& o) { o.manager.reset(); o.resolution.packages.at("@q/brae").source.reset(); },
       "@q/brae has no registry origin", 3},
      {"unmanaged command", [this](scripted::Hub& h, Offer& o) {
         o.manager.reset();
         // This failure names the command's path, and the user gets advice about that file instead
         // of the library's text. The next case has no path and passes the text on.
         h.install_failure = GlobalInstallFailure{home / "bin/brae", "global command path is unmanaged: x"};
       },
       (dir / "ada/.quenmoss/pelmoric/bin/brae").string() +
           " was not installed by Pelmoric, so it is left alone; move it elsewhere, then run the installer again", 3},
      {"other install failure", [](scripted::Hub& h, Offer&) { h.install_failure = GlobalInstallFailure{std::nullopt, "lock held"}; },
       "installing pelmoric failed: lock held", 1},
      {"no login program", [](scripted::Hub&, Offer& o) {
         o.manager.reset();
         o.invitation = Invitation{"e", "s", "p", "w", "c", std::nullopt};
       },
       "no pelmoric to log in with", 5},
  };
  for (const auto& c : cases) {
    // The hub is shared by all cases, so a failure left from the one before would strike again;
    // the offer is built anew each time.
    library->hubs["hub.test:443"].acquire_failure.reset();
    library->hubs["hub.test:443"].install_failure.reset();
    events.clear();
    Offer o = offer(true);
    c.arrange(library->hubs["hub.test:443"], o);
    auto outcome = install(std::move(o), true, sink, context);
    ASSERT_FALSE(outcome) << c.what;
    EXPECT_EQ(outcome.error(), c.error) << c.what;
    EXPECT_EQ(events.size(), c.events) << c.what;
  }
}

TEST_F(InstallFlow, PathStep) {
  fs::path profile = dir / "ada/.zprofile";
  PathPlan edit{PathPlan::Edit{profile, "~/.zprofile", "~/.quenmoss/pelmoric/bin"}};
  const std::string block = block_for("$HOME/.quenmoss/pelmoric/bin");

  auto created = install(offer(false, edit), true, sink, context);
  ASSERT_TRUE(created) << created.error();
  // A missing profile is created and holds the block alone.
  EXPECT_EQ(slurp(profile), block);
  EXPECT_EQ(std::vector<Event>(events.end() - 3, events.end()),
            (std::vector<Event>{started("Adding ~/.quenmoss/pelmoric/bin to PATH in ~/.zprofile"), finished("ok"),
                                note("Open a new terminal to use the commands")}));

  dir.write("ada/.zprofile", "export EDITOR=vi");
  ASSERT_TRUE(install(offer(false, edit), true, sink, context));
  // The old text has no line break at its end. It is kept as it is, and the block follows it
  // unchanged.
  EXPECT_EQ(slurp(profile), "export EDITOR=vi" + block);

  events.clear();
  dir.write("ada/.zprofile", "untouched\n");
  // With false as the second argument the profile must not be edited. The flow still succeeds, and
  // the user is told which directory to add.
  ASSERT_TRUE(install(offer(false, edit), false, sink, context));
  EXPECT_EQ(slurp(profile), "untouched\n");
  EXPECT_EQ(events.back(), note("Add ~/.quenmoss/pelmoric/bin to PATH to run the commands by name"));

  events.clear();
  ASSERT_TRUE(install(offer(false, PathPlan{PathPlan::Manual{".quenmoss/pelmoric/bin"}}), true, sink, context));
  // The text of a manual plan is shown as given, here without "~/".
  EXPECT_EQ(events.back(), note("Add .quenmoss/pelmoric/bin to PATH to run the commands by name"));

  events.clear();
  ASSERT_TRUE(install(offer(false, PathPlan{PathPlan::OnPath{}}), true, sink, context));
  // Nothing is left to do or to say, so the end of the installation is the last event.
  EXPECT_EQ(events.back(), finished("ok"));

  fs::remove(profile);
  // A directory in the profile's place cannot be written to. By this time the application is
  // installed, yet the flow reports an error and not a note.
  fs::create_directories(profile);
  auto unwritable = install(offer(false, edit), true, sink, context);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), "cannot update ~/.zprofile: Is a directory (os error 21)");
}

// bash reads only the first of ~/.bash_profile, ~/.bash_login and ~/.profile: a ~/.bash_profile
// that the installer creates reads the one bash read before, so no setting there is lost.
TEST_F(InstallFlow, ANewBashProfileReadsWhatBashReadBefore) {
  fs::path profile = dir / "ada/.bash_profile";
  PathPlan edit{PathPlan::Edit{profile, "~/.bash_profile", "~/.quenmoss/pelmoric/bin"}};
  const std::string block = block_for("$HOME/.quenmoss/pelmoric/bin");
  // The lines expected ahead of the block. Their test for the file keeps bash from complaining if
  // it is removed later.
  auto reads = [](const std::string& name) {
    return "# bash reads ~/" + name + " no more once ~/.bash_profile exists, so it is read from here\n"
           "if [ -f \"$HOME/" + name + "\" ]; then . \"$HOME/" + name + "\"; fi\n";
  };
  struct Case {
    const char* what;
    std::vector<std::string> existing;
    std::string sourced;  // the file the new ~/.bash_profile reads; "" for none
    std::string profile;  // what ~/.bash_profile holds afterwards
  };
  // When both older files exist, only ~/.bash_login is read, as bash itself would have done. A
  // ~/.bash_profile that was there already gets no such lines, since bash was not reading the
  // others anyway.
  const Case cases[] = {
      {"neither", {}, "", block},
      {"~/.profile", {".profile"}, ".profile", reads(".profile") + block},
      {"~/.bash_login comes first", {".profile", ".bash_login"}, ".bash_login", reads(".bash_login") + block},
      {"an existing ~/.bash_profile is only appended to", {".profile", ".bash_profile"}, "", "mine\n" + block},
  };
  for (const auto& c : cases) {
    // Clears the profiles and the installation of the case before, so that each case starts from
    // its own files only.
    fs::remove_all(dir / "ada");
    for (const auto& name : c.existing) dir.write("ada/" + name, "mine\n");
    ASSERT_TRUE(install(offer(false, edit), true, sink, context)) << c.what;
    EXPECT_EQ(slurp(profile), c.profile) << c.what;
    if (c.sourced.empty()) continue;
    // bash runs what the file it reads holds.
    dir.write("ada/" + c.sourced, "echo read it\n");
    // Comparing the text is not enough: here a real bash reads the new profile, which must pass on
    // to the older file and run the line just written there.
    EXPECT_EQ(output_of("HOME=" + single_quoted((dir / "ada").string()) + " bash -c '. \"$HOME/.bash_profile\"'"),
              "read it\n")
        << c.what;
  }
  // Another profile gets no such lines.
  fs::remove_all(dir / "ada");
  dir.write("ada/.profile", "mine\n");
  fs::path zprofile = dir / "ada/.zprofile";
  ASSERT_TRUE(install(offer(false, PathPlan{PathPlan::Edit{zprofile, "~/.zprofile", "~/.quenmoss/pelmoric/bin"}}), true,
                      sink, context));
  EXPECT_EQ(slurp(zprofile), block);
}

TEST_F(InstallFlow, AHomeWithALineBreakIsNotWrittenToTheProfile) {
  // offer() takes its home from this member, so the command directory contains the line break as
  // well.
  home = dir / "ada/line\nbreak";
  fs::path profile = dir / "ada/.zprofile";
  dir.write("ada/.zprofile", "kept\n");
  PathPlan edit{PathPlan::Edit{profile, "~/.zprofile", "~/line\nbreak/bin"}};
  auto refused = install(offer(false, edit), true, sink, context);
  ASSERT_FALSE(refused);
  // The refusal of path_block() is passed on behind the name of the profile.
  EXPECT_EQ(refused.error(), "cannot update ~/.zprofile: the command directory " +
                                 platform::quoted((home / "bin").string()) +
                                 " holds a line break, which a shell profile cannot carry");
  // The block is refused before the profile is touched.
  EXPECT_EQ(slurp(profile), "kept\n");
}
