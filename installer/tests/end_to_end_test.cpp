// The installer as a user runs it: a separate process in a temporary user home, installing the
// demo application from the test hub on 127.0.0.1.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/demo_hub.hpp"
#include "e2e/hub.hpp"
#include "e2e/tunnel_proxy.hpp"
#include "e2e/fixtures.hpp"
#include "installer/core/prepare.hpp"
#include "pelmoric/global_install.hpp"
#include "pelmoric/package_validation.hpp"
#include "platform/support/digest.hpp"
#include "process_run.hpp"
#include "profile_block.hpp"
#include "temp_dir.hpp"
#include "ulvo/layout/tree.hpp"
#include "window_twin.hpp"

namespace fs = std::filesystem;
using installer_test::block_for;
using installer_test::kMarker;
namespace demo = e2e::demo;
namespace gi = pelmoric::global_install;

namespace {

const std::string kEllipsis = " \u2026 ";
// Everything below `root`, one line per entry in path order: "p/" for a directory, "p -> t" for
// a symbolic link, "p <mode> <sha256>" for a file.
std::vector<std::string> snapshot(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      out.push_back(rel + " -> " + fs::read_symlink(entry.path()).string());
    } else if (entry.is_directory()) {
      out.push_back(rel + "/");
    } else {
      auto mode = static_cast<unsigned>(fs::status(entry.path()).permissions());
      out.push_back(fmt::format("{} {:o} {}", rel, mode, platform::digest::sha256_hex(platform::as_bytes(slurp(entry.path())))));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

const demo::Published& published_of(const std::vector<demo::Published>& all, std::string_view name,
                                    std::string_view version) {
  for (const auto& p : all) {
    if (p.package.description.name == name && p.package.description.version == version) return p;
  }
  ADD_FAILURE() << "no demo package " << name << " " << version;
  std::abort();
}

std::string capsule_digest(const demo::Published& p) { return platform::digest::sha256_hex(p.capsule); }

}  // namespace

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certificates_ = new e2e::Certificates(e2e::Certificates::make());
    std::vector<demo::Package> packages = demo::brae();
    packages.push_back(demo::manager());
    published_ = new std::vector<demo::Published>(demo::build(packages));
  }
  static void TearDownTestSuite() {
    delete certificates_;
    delete published_;
  }

  void SetUp() override {
    hub_.emplace(*certificates_);
    demo::publish(*hub_, *published_);
    // The stand-in tool on PATH: with it, the installer plans no install of the package manager.
    fs::path tool = dir.write("tools/pelmoric", slurp_manager());
    fs::permissions(tool, fs::perms::owner_all);
    env = {{"HOME", user.string()},
           {"SHELL", "/bin/bash"},
           {"PATH", (dir / "tools").string() + ":/usr/bin:/bin"},
           {"USERPROFILE", std::nullopt},
           {"PELMORIC_HOME", std::nullopt},
           {"PELMORIC_CA", std::nullopt},
           {"QUENMOSS_HOME", std::nullopt}};
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "PELMORIC_DEMO_RECORD", "PELMORIC_DEMO_FAIL",
                             "PELMORIC_DEMO_STATUS"}) {
      env[name] = std::nullopt;
    }
  }

  static std::string slurp_manager() {
    for (const auto& file : demo::manager().description.files) {
      if (file.path == "bin/pelmoric") return file.content;
    }
    std::abort();
  }

  e2e::TestHub& hub() { return *hub_; }
  // The path of a capsule's download, and its partial file in the cache under `home`.
  static std::string capsule_request(const demo::Published& p) { return "/v1/packages/" + p.package.storage_id + "/capsule"; }
  static fs::path partial_in(const fs::path& home, const demo::Published& p) {
    const std::string digest = capsule_digest(p);
    return home / "cache/sha256" / digest.substr(0, 2) / (digest.substr(2) + ".partial");
  }
  std::string ca() const { return certificates_->hub_ca.string(); }
  const demo::Published& package(std::string_view name, std::string_view version) const {
    return published_of(*published_, name, version);
  }

  ProcessRun installer(const std::vector<std::string>& args, const ProcessInput& input = {}) {
    return run_process(PEL_INSTALLER_BINARY, args, env, input);
  }
  // `installer --yes --hub <hub> --ca <ca> --home <home> @demo/brae`, and `more`.
  ProcessRun install_brae(const fs::path& home, std::vector<std::string> more = {}, const ProcessInput& input = {}) {
    std::vector<std::string> args = {"--hub", hub().address(), "--ca", ca(), "--home", home.string()};
    if (input.kind != Stdin::Terminal) args.insert(args.begin(), "--yes");
    args.insert(args.end(), more.begin(), more.end());
    args.emplace_back(demo::kApplication);
    return installer(args, input);
  }

  std::string question() const {
    return fmt::format("Install brae 1.4.0 from {}?\n  {}\n", hub_->address(), demo::kSummary);
  }
  static std::string downloads() {
    return "Downloading @demo/brae 1.4.0, @demo/brae-words 2.1.0" + kEllipsis + "verified\nInstalling brae" + kEllipsis +
           "ok\n";
  }
  static std::string ready() { return "brae is ready: run `brae`, `brae-count`\n"; }

  static e2e::Certificates* certificates_;
  static std::vector<demo::Published>* published_;
  TempDir dir;
  fs::path user = dir / "ada";
  std::optional<e2e::TestHub> hub_;
  EnvChanges env;
};

e2e::Certificates* EndToEnd::certificates_ = nullptr;
std::vector<demo::Published>* EndToEnd::published_ = nullptr;

TEST_F(EndToEnd, UnattendedInstallThenNothingToDo) {
  fs::path home = user / "pel";
  ProcessRun first = install_brae(home);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, question() + downloads() + "Adding ~/pel/bin to PATH in ~/.bash_profile" + kEllipsis + "ok\n" +
                           "Open a new terminal to use the commands\n" + ready());

  // The commands link into the store, where the payload of the resolved capsule lies.
  const std::string brae = capsule_digest(package(demo::kApplication, demo::kApplicationVersion));
  const std::string words = capsule_digest(package(demo::kWords, demo::kWordsVersion));
  for (const char* command : {"brae", "brae-count"}) {
    EXPECT_EQ(fs::read_symlink(home / "bin" / command), home / "store/sha256" / brae / "bin" / command);
  }
  EXPECT_TRUE(fs::is_regular_file(home / "store/sha256" / words / "share/words.txt"));
  ProcessRun version = run_process(home / "bin/brae", {"--version"}, env);
  EXPECT_EQ(version.out, "brae 1.4.0\n");
  for (const auto& digest : {brae, words}) {
    EXPECT_TRUE(fs::is_regular_file(home / "cache/sha256" / digest.substr(0, 2) / (digest.substr(2) + ".capsule")))
        << digest;
  }

  // The receipt and the committed state.
  auto receipts = gi::installed(home);
  ASSERT_TRUE(receipts) << receipts.error().display();
  ASSERT_EQ(receipts->size(), 1u);
  const gi::InstallationReceipt& receipt = receipts->front();
  EXPECT_EQ(receipt.package, "@demo/brae");
  EXPECT_EQ(receipt.version, "1.4.0");
  EXPECT_EQ(receipt.capsule_sha256, brae);
  EXPECT_EQ(receipt.origin, hub().url());
  EXPECT_EQ(receipt.closure, (std::vector<gi::InstalledPayload>{{"@demo/brae", "1.4.0", brae},
                                                                {"@demo/brae-words", "2.1.0", words}}));
  auto state = gi::read_state(home / "state/global-lock.json");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->commands, (std::map<std::string, std::string>{{"brae", "@demo/brae"}, {"brae-count", "@demo/brae"}}));
  EXPECT_EQ(slurp(user / ".bash_profile"), block_for("$HOME/pel/bin"));

  // A second run finds it current, asks nothing, downloads nothing and changes nothing.
  std::vector<std::string> before = snapshot(user);
  hub().clear_requests();
  ProcessRun second = install_brae(home);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, "brae 1.4.0 is installed and current\n");
  EXPECT_EQ(snapshot(user), before);
  for (const auto& request : hub().requests()) {
    EXPECT_FALSE(request.path().ends_with("/capsule")) << request.target;
  }
}

TEST_F(EndToEnd, LabelWithAnInvitationInstallsTheManagerAndLogsIn) {
  // A copy of the installer whose default hub is the loopback address, with a label beside it;
  // the default hub's port 443 is tunnelled to the test hub.
  fs::path program = dir / "app/installer";
  fs::create_directories(program.parent_path());
  fs::copy_file(PEL_LOOPBACK_INSTALLER, program);
  auto label = [&](std::int64_t expires_at) {
    dir.write("app/install.toml", fmt::format("schema = \"pelmoric/installer-label@1\"\n"
                                              "package = \"@demo/brae\"\nhub = \"127.0.0.1\"\ntitle = \"Brae Notes\"\n"
                                              "[invitation]\nemail = \"ada@example.com\"\nserver = \"https://id.example\"\n"
                                              "package_server = \"127.0.0.1:8443\"\nprofile = \"work\"\n"
                                              "code = \"enrol-7Hq2\"\nexpires_at = {}\n",
                                              expires_at));
  };
  label(4102444800);  // 2100-01-01 00:00 UTC
  e2e::TunnelProxy proxy(hub().port());
  env["HTTPS_PROXY"] = proxy.url();
  env["PATH"] = "/usr/bin:/bin";
  fs::path record = dir / "login-record";
  env["PELMORIC_DEMO_RECORD"] = record.string();
  fs::path home = user / ".quenmoss/pelmoric";

  const std::string asked =
      "Join id.example as ada@example.com?\n"
      "  This computer gets a login of its own, which can be revoked. The invitation works once, until 2100-01-01 "
      "00:00 UTC.\n";
  const std::string logging_in = "Logging in to id.example as ada@example.com" + kEllipsis;
  ProcessRun run = run_process(program, {"--yes", "--ca", ca()}, env);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, asked + "Installing Pelmoric 3.0.0, which keeps Brae Notes up to date" + kEllipsis + "ok\n" +
                         "Downloading @demo/brae 1.4.0, @demo/brae-words 2.1.0" + kEllipsis + "verified\n" +
                         "Installing Brae Notes" + kEllipsis + "ok\n" + logging_in + "ok\n" +
                         "Adding ~/.quenmoss/pelmoric/bin to PATH in ~/.bash_profile" + kEllipsis + "ok\n" +
                         "Open a new terminal to use the commands\n" +
                         "This computer is logged in to id.example as ada@example.com, with a credential of its own\n");
  EXPECT_FALSE(proxy.targets().empty());
  for (const auto& target : proxy.targets()) EXPECT_EQ(target, "127.0.0.1:443");

  // The package manager is the global install's own, and it was run with the invitation.
  auto owner = gi::which(home, "pelmoric");
  ASSERT_TRUE(owner) << owner.error().display();
  EXPECT_EQ(owner->package, "pelmoric");
  EXPECT_EQ(owner->origin, "https://127.0.0.1:443");
  std::string called = slurp(record);
  EXPECT_TRUE(called.starts_with("arg login\narg --profile\narg work\narg --email\narg ada@example.com\n"
                                 "arg --server\narg https://id.example\narg --package-server\narg 127.0.0.1:8443\n"
                                 "env "))
      << called;
  EXPECT_NE(called.find("\nenv PELMORIC_ENROLLMENT_CODE=enrol-7Hq2\n"), std::string::npos);
  EXPECT_NE(called.find("\nenv PELMORIC_HOME=" + home.string() + "\n"), std::string::npos);
  // The code reaches the child only through its environment: it is nowhere else.
  EXPECT_EQ(called.substr(0, called.find("env ")).find("enrol-7Hq2"), std::string::npos);
  EXPECT_EQ(run.out.find("enrol-7Hq2"), std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(user)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      EXPECT_EQ(slurp(entry.path()).find("enrol-7Hq2"), std::string::npos) << entry.path();
    }
  }

  // Once the application is current, a run only logs in; a failing login gives one line.
  struct Case {
    std::optional<std::string> fail, status;
    std::string err;
  };
  const Case cases[] = {
      {"invitation \x1b[31mrevoked\x1b[0m\n", std::nullopt,
       "installer: logging in failed: invitation \\u{1b}[31mrevoked\\u{1b}[0m\n"},
      {" \n\t\n", std::nullopt, "installer: logging in failed (exit status: 1)\n"},
      {std::nullopt, "3", "installer: logging in failed (exit status: 3)\n"},
  };
  for (const auto& c : cases) {
    env["PELMORIC_DEMO_FAIL"] = c.fail;
    env["PELMORIC_DEMO_STATUS"] = c.status;
    ProcessRun failed = run_process(program, {"--yes", "--ca", ca()}, env);
    EXPECT_EQ(failed.status, 1) << c.err;
    EXPECT_EQ(failed.err, c.err);
    EXPECT_EQ(failed.out, asked + logging_in + "\n") << c.err;
  }

  label(1000000000);
  ProcessRun expired = run_process(program, {"--yes", "--ca", ca()}, env);
  EXPECT_EQ(expired.status, 1);
  EXPECT_EQ(expired.err, "installer: this invitation expired on 2001-09-09 01:46 UTC; ask for a new one\n");
  EXPECT_EQ(expired.out, "");
}

TEST_F(EndToEnd, QuestionsAnsweredAtATerminal) {
  struct Case {
    const char* what;
    std::string typed;
    std::string after_question;  // what follows the question and the description
    bool installed, profile;
  };
  const std::string path_question = "Add ~/pel/bin to PATH in ~/.bash_profile? [Y/n] ";
  const Case cases[] = {
      {"declined", "n\n", "  [Y/n] nothing installed\n", false, false},
      {"declined in words", "  No thanks\n", "  [Y/n] nothing installed\n", false, false},
      {"PATH declined", "Y\nn\n",
       "  [Y/n] " + path_question + downloads() + "Add ~/pel/bin to PATH to run the commands by name\n" + ready(), true,
       false},
      {"end of input accepts", "\x04",
       "  [Y/n] " + path_question + downloads() + "Adding ~/pel/bin to PATH in ~/.bash_profile" + kEllipsis + "ok\n" +
           "Open a new terminal to use the commands\n" + ready(),
       true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    user = dir / fmt::format("user{}", n++);
    env["HOME"] = user.string();
    fs::path home = user / "pel";
    ProcessInput terminal;
    terminal.kind = Stdin::Terminal;
    terminal.typed = c.typed;
    ProcessRun run = install_brae(home, {}, terminal);
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_EQ(run.out, question() + c.after_question) << c.what;
    EXPECT_EQ(fs::exists(home / "bin/brae"), c.installed) << c.what;
    EXPECT_EQ(fs::exists(user / ".bash_profile"), c.profile) << c.what;
    if (!c.installed) {
      EXPECT_FALSE(fs::exists(user)) << c.what;
    }
  }
}

TEST_F(EndToEnd, PathPlans) {
  struct Case {
    const char* what;
    std::optional<std::string> shell;
    std::string path_entry;  // added to PATH; "{bin}" stands for <home>/bin, "{link}" for a link to it
    std::optional<std::string> home_variable;  // HOME; the user's home when absent
    std::string existing_profile;              // ".bash_profile" with the marker already in it
    std::string path_lines;                    // the output between the install and the ready line
    std::string profile;                       // the profile that gets the block
  };
  const std::string added = kEllipsis + "ok\nOpen a new terminal to use the commands\n";
  const Case cases[] = {
      {"zsh", "/bin/zsh", "", {}, "", "Adding ~/pel/bin to PATH in ~/.zprofile" + added, ".zprofile"},
      {"no SHELL", std::nullopt, "", {}, "", "Adding ~/pel/bin to PATH in ~/.zprofile" + added, ".zprofile"},
      {"bash elsewhere", "/usr/local/bin/bash", "", {}, "", "Adding ~/pel/bin to PATH in ~/.bash_profile" + added,
       ".bash_profile"},
      {"bare bash", "bash", "", {}, "", "Adding ~/pel/bin to PATH in ~/.profile" + added, ".profile"},
      {"sh", "/bin/sh", "", {}, "", "Adding ~/pel/bin to PATH in ~/.profile" + added, ".profile"},
      {"on PATH with a trailing slash", "/bin/bash", "{bin}/", {}, "", "", ""},
      {"on PATH through a link", "/bin/bash", "{link}", {}, "", "", ""},
      {"profile already edited", "/bin/bash", "", {}, ".bash_profile",
       "Open a new terminal to use the commands (~/.bash_profile adds them to PATH)\n", ""},
      {"no user home", "/bin/bash", "", "", "", "Add {bin} to PATH to run the commands by name\n", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    user = dir / fmt::format("user{}", n++);
    fs::path home = user / "pel";
    fs::path bin = home / "bin";
    auto filled = [&](std::string text) {
      for (auto [key, value] : {std::pair<std::string, std::string>{"{bin}", bin.string()},
                                std::pair<std::string, std::string>{"{link}", (user / "link").string()}}) {
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
      }
      return text;
    };
    fs::create_directories(bin);  // so that a link to it resolves
    fs::create_symlink(bin, user / "link");
    std::string existing = "export EDITOR=vi\n" + block_for("$HOME/pel/bin");
    if (!c.existing_profile.empty()) dir.write(fmt::format("user{}/{}", n - 1, c.existing_profile), existing);
    env["SHELL"] = c.shell;
    env["HOME"] = c.home_variable.value_or(user.string());
    env["PATH"] = (dir / "tools").string() + ":/usr/bin:/bin" + (c.path_entry.empty() ? "" : ":" + filled(c.path_entry));
    ProcessRun run = install_brae(home);
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out, question() + downloads() + filled(c.path_lines) + ready()) << c.what;
    for (const char* profile : {".zprofile", ".bash_profile", ".profile"}) {
      std::string want = profile == c.profile ? block_for("$HOME/pel/bin")
                         : profile == c.existing_profile ? existing
                                                         : "";
      EXPECT_EQ(fs::exists(user / profile) ? slurp(user / profile) : "", want) << c.what << ": " << profile;
    }
  }
}

TEST_F(EndToEnd, LoginShellsFindTheCommands) {
  struct Case {
    std::string shell;
    std::string user_dir;
  };
  const Case cases[] = {
      {"/bin/bash", "ada"}, {"/bin/bash", "ada lovelace"}, {"/usr/bin/zsh", "ada"}, {"/usr/bin/zsh", "ada lovelace"}};
  int n = 0;
  for (const auto& c : cases) {
    user = dir / fmt::format("{}", n++) / c.user_dir;
    fs::create_directories(user);
    // The user's settings in ~/.profile, which bash read while there was no ~/.bash_profile.
    dir.write(fs::relative(user / ".profile", dir.path()).string(), "export BRAE_EDITOR=ed\n");
    env["HOME"] = user.string();
    env["SHELL"] = c.shell;
    ProcessRun run = installer({"--yes", "--hub", hub().address(), "--ca", ca(), std::string(demo::kApplication)});
    ASSERT_EQ(run.status, 0) << run.err;
    fs::path command = user / ".quenmoss/pelmoric/bin/brae";
    ProcessRun shell = run_process("/usr/bin/env",
                                   {"-i", "HOME=" + user.string(), "PATH=/usr/bin:/bin", c.shell, "-l", "-c",
                                    "command -v brae && brae --version && echo \"editor: $BRAE_EDITOR\""},
                                   {});
    // bash still reads ~/.profile once the installer made ~/.bash_profile; zsh never read it.
    std::string editor = c.shell.ends_with("bash") ? "ed" : "";
    EXPECT_EQ(shell.out, command.string() + "\nbrae 1.4.0\neditor: " + editor + "\n")
        << c.shell << " in " << user << ": " << shell.err;
  }
}

TEST_F(EndToEnd, AFailedFlowPrintsOneErrorLine) {
  fs::path home = user / "pel";
  const std::string search = "/v1/packages";
  const demo::Published& brae = package(demo::kApplication, demo::kApplicationVersion);
  const std::string capsule = "/v1/packages/" + brae.package.storage_id + "/capsule";
  const demo::Published& words = package(demo::kWords, demo::kWordsVersion);
  const std::string downloading = "{question}Downloading @demo/brae 1.4.0, @demo/brae-words 2.1.0" + kEllipsis + "\n";
  // The search reply with brae's publication under another storage id.
  auto stored_as = [&](const std::string& id) {
    std::string record = brae.publication;
    const std::string field = "\"" + brae.package.storage_id + "\"";
    record.replace(record.find(field), field.size(), "\"" + id + "\"");
    return e2e::search_page_json({record, words.publication});
  };
  const std::string storage_rule =
      " is not one plain path segment: it must not be empty, \".\" or \"..\", and may hold only letters, digits and "
      "-._~!$&'()*+,;=:@\n";
  // The same records from servers whose certificates no other authority bundle would mend.
  e2e::TestHub expired(*certificates_, {e2e::Identity::Expired, hub().fixtures()});
  e2e::TestHub other_host(*certificates_, {e2e::Identity::OtherHost, hub().fixtures()});
  const auto search_of = [](const e2e::TestHub& at) {
    return "installer: cannot find @demo/brae for this platform: package API request failed: error sending request "
           "for url (" + at.url() + "/v1/packages?query=%40demo%2Fbrae&limit=100): ";
  };
  struct Case {
    const char* what;
    std::vector<e2e::Fault> faults;
    std::string hub;     // "" for the test hub
    std::string err;     // exact, or the beginning of the line when `ending` is set
    std::string ending;  // how the line ends
    std::string out;
    std::string search = {};  // the search reply for brae, when not the published one
    std::string ca = {};      // the --ca bundle, when not the hub's authority
  };
  const Case cases[] = {
      {"hub answers 500", {e2e::Fault::reply(search, 500, "maintenance \x1b[2J")}, "",
       "installer: cannot find @demo/brae for this platform: package API returned HTTP 500: maintenance \\u{1b}[2J\n",
       "", ""},
      {"hub wants a login", {e2e::Fault::reply(search, 401, "login first")}, "",
       "installer: @demo/brae needs a login to this hub; install Pelmoric and run `pelmoric login`\n", "", ""},
      {"hub refuses", {e2e::Fault::reply(search, 403, "")}, "",
       "installer: @demo/brae needs a login to this hub; install Pelmoric and run `pelmoric login`\n", "", ""},
      // Only the reply's status decides: a 403 in a failure's text is no refusal.
      {"a 403 in the text", {e2e::Fault::reply(search, 500, "the store said 403")}, "",
       "installer: cannot find @demo/brae for this platform: package API returned HTTP 500: the store said 403\n", "",
       ""},
      {"no hub there", {}, fmt::format("127.0.0.1:{}", e2e::unused_port()),
       "installer: cannot find @demo/brae for this platform: package API request failed: error sending request for url "
       "(https://127.0.0.1:",
       ": Couldn't connect to server (Connection refused)\n", ""},
      // An internationalised host name this build cannot look up, caught before any lookup.
      {"host outside ASCII", {}, "h\u00fcb.example",
       "installer: cannot find @demo/brae for this platform: package API request failed: error sending request for url "
       "(https://h\u00fcb.example:443/v1/packages?query=%40demo%2Fbrae&limit=100): URL using bad/illegal format or "
       "missing URL; the host name holds characters outside ASCII, which are not looked up here: give its ASCII form "
       "(punycode, labels beginning with xn--)\n",
       "", ""},
      {"capsule cut short", {e2e::Fault::reply(capsule, 200, "CAPSULE")}, "",
       fmt::format("installer: downloading @demo/brae failed: Capsule transfer is incomplete: received 7 of {} bytes\n",
                   brae.capsule.size()),
       "", downloading},
      // A package of the closure other than the application is named.
      {"dependency cut short", {e2e::Fault::reply(capsule_request(words), 200, "CAPSULE")}, "",
       fmt::format("installer: downloading @demo/brae failed: @demo/brae-words: Capsule transfer is incomplete: "
                   "received 7 of {} bytes\n",
                   words.capsule.size()),
       "", downloading},
      {"storage id with dot segments", {}, "",
       "installer: downloading @demo/brae failed: package API request failed: builder error for url (" + hub().url() +
           "/v1/packages/../../x): the storage id \"../../x\"" + storage_rule,
       "", downloading, stored_as("../../x")},
      {"storage id with escapes", {}, "",
       "installer: downloading @demo/brae failed: package API request failed: builder error for url (" + hub().url() +
           "/v1/packages/a%2F..%2Fb): the storage id \"a%2F..%2Fb\"" + storage_rule,
       "", downloading, stored_as("a%2F..%2Fb")},
      {"redirect to plain http", {e2e::Fault::redirect(capsule, 307, "http://127.0.0.1:9/x")}, "",
       "installer: downloading @demo/brae failed: package API request failed: builder error for url "
       "(http://127.0.0.1:9/x): the hub redirected the download to an insecure address; only https:// addresses are "
       "followed\n",
       "", downloading},
      {"redirect to a path", {e2e::Fault::redirect(capsule, 307, "/v1/elsewhere")}, "",
       "installer: downloading @demo/brae failed: package API request failed: builder error for url (/v1/elsewhere): "
       "the hub redirected the download to a relative address; only whole https:// addresses are followed\n",
       "", downloading},
      {"certificate of another authority", {}, "",
       "installer: cannot find @demo/brae for this platform: package API request failed: error sending request for "
       "url (" + hub().url() + "/v1/packages?query=%40demo%2Fbrae&limit=100): SSL certificate problem: ",
       "; the hub's certificate is not trusted: give the certificate authority that issued it with --ca or "
       "PELMORIC_CA\n",
       "", {}, certificates_->system_ca.string()},
      // Trusted issuers: the certificate's own fault is the cause, and another bundle is no help.
      {"expired certificate", {}, expired.address(), search_of(expired) + "SSL certificate problem: certificate has expired\n",
       "", ""},
      {"certificate of another host", {}, other_host.address(),
       search_of(other_host) + "SSL: no alternative certificate subject name matches target host name '127.0.0.1'\n",
       "", ""},
  };
  int serial = 0;
  for (const auto& c : cases) {
    hub().set_faults(c.faults);
    if (!c.search.empty()) hub().put_search_page(demo::kApplication, std::nullopt, c.search);
    // A home of its own, so that no case finds what another left in its cache.
    const fs::path fresh = user / fmt::format("pel-{}", serial++);
    std::vector<std::string> args = {"--yes", "--hub", c.hub.empty() ? hub().address() : c.hub,
                                     "--ca", c.ca.empty() ? ca() : c.ca,
                                     "--home", fresh.string(), std::string(demo::kApplication)};
    ProcessRun run = installer(args);
    EXPECT_EQ(run.status, 1) << c.what;
    if (!c.ending.empty()) {
      EXPECT_TRUE(run.err.starts_with(c.err)) << c.what << ": " << run.err;
      EXPECT_TRUE(run.err.ends_with(c.ending)) << c.what << ": " << run.err;
    } else {
      EXPECT_EQ(run.err, c.err) << c.what;
    }
    EXPECT_TRUE(run.err.find('\n') == run.err.size() - 1) << c.what << ": " << run.err;
    std::string out = c.out;
    if (out.starts_with("{question}")) out = question() + out.substr(10);
    EXPECT_EQ(run.out, out) << c.what;
    if (!c.search.empty()) demo::publish(hub(), *published_);
  }
  hub().clear_faults();

  // A command file that the global install does not own is left alone.
  dir.write("ada/pel/bin/brae", "#!/bin/sh\necho mine\n");
  ProcessRun run = installer({"--yes", "--hub", hub().address(), "--ca", ca(), "--home", home.string(),
                              std::string(demo::kApplication)});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "installer: " + (home / "bin/brae").string() +
                         " was not installed by Pelmoric, so it is left alone; move it elsewhere, then run the "
                         "installer again\n");
  EXPECT_EQ(slurp(home / "bin/brae"), "#!/bin/sh\necho mine\n");
}

TEST_F(EndToEnd, AHandCopiedManagerIsSetAsideBeforeTheManagerIsInstalled) {
  e2e::TunnelProxy proxy(hub().port());
  env["HTTPS_PROXY"] = proxy.url();
  env["PATH"] = "/usr/bin:/bin";
  fs::path home = user / ".quenmoss/pelmoric";
  dir.write("ada/.quenmoss/pelmoric/bin/pelmoric", "#!/bin/sh\necho copied by hand\n");
  dir.write("ada/.quenmoss/pelmoric/replaced/pelmoric", "an earlier one\n");
  ProcessRun run = run_process(PEL_LOOPBACK_INSTALLER,
                               {"--yes", "--no-modify-path", "--hub", "127.0.0.1", "--ca", ca(),
                                std::string(demo::kApplication)},
                               env);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Install brae 1.4.0 from 127.0.0.1?\n  " + std::string(demo::kSummary) + "\n" +
                         "Installing Pelmoric 3.0.0, which keeps brae up to date" + kEllipsis +
                         "Moved the pelmoric that was copied into ~/.quenmoss/pelmoric/bin by hand to "
                         "~/.quenmoss/pelmoric/replaced/pelmoric-2\nok\n" +
                         downloads() + "Add ~/.quenmoss/pelmoric/bin to PATH to run the commands by name\n" + ready());
  EXPECT_EQ(slurp(home / "replaced/pelmoric-2"), "#!/bin/sh\necho copied by hand\n");
  EXPECT_EQ(slurp(home / "replaced/pelmoric"), "an earlier one\n");
  auto owner = gi::which(home, "pelmoric");
  ASSERT_TRUE(owner) << owner.error().display();
  EXPECT_EQ(fs::read_symlink(home / "bin/pelmoric"),
            home / "store/sha256" / capsule_digest(package(demo::kManager, demo::kManagerVersion)) / "bin/pelmoric");
}

// What a hub sends cannot make the installer hold more than a bound, or go on for ever.
TEST_F(EndToEnd, HostileHubsAreBounded) {
  fs::path home = user / "pel";
  const demo::Published& brae = package(demo::kApplication, demo::kApplicationVersion);
  const std::string capsule = capsule_request(brae);
  fs::path partial = partial_in(home, brae);
  const std::string downloading = question() + "Downloading @demo/brae 1.4.0, @demo/brae-words 2.1.0" + kEllipsis + "\n";
  std::vector<std::string> args = {"--yes", "--hub", hub().address(), "--ca", ca(), "--home", home.string(),
                                   std::string(demo::kApplication)};

  // A search reply that never ends.
  e2e::Fault endless;
  endless.path = "/v1/packages";
  endless.endless = "{\"packages\": [";
  hub().set_faults({endless});
  ProcessRun unending = installer(args);
  EXPECT_EQ(unending.status, 1);
  EXPECT_EQ(unending.err, "installer: cannot find @demo/brae for this platform: invalid package API response: request "
                          "or response body error for url (" +
                              hub().url() +
                              "/v1/packages?query=%40demo%2Fbrae&limit=100): the reply holds more than 67108864 bytes\n");

  // A capsule body longer than its record says: refused, and what it left is gone.
  e2e::Fault longer;
  longer.path = capsule;
  longer.body_size = brae.capsule.size() + 1000;
  hub().set_faults({longer});
  ProcessRun too_long = installer(args);
  EXPECT_EQ(too_long.status, 1);
  EXPECT_EQ(too_long.err, fmt::format("installer: downloading @demo/brae failed: Capsule response body transfer failed: "
                                      "the hub sent more than the {} bytes it advertised\n",
                                      brae.capsule.size()));
  EXPECT_EQ(too_long.out, downloading);
  EXPECT_FALSE(fs::exists(partial));
  hub().clear_faults();

  // A hub whose second page names itself as the next.
  hub().put_search_page(demo::kApplication, std::nullopt, e2e::search_page_json({brae.publication}, "c1"));
  hub().put_search_page(demo::kApplication, "c1", e2e::search_page_json({}, "c1"));
  ProcessRun looped = installer(args);
  EXPECT_EQ(looped.status, 1);
  EXPECT_EQ(looped.err, "installer: cannot find @demo/brae for this platform: invalid package API response: error "
                        "decoding response body for url (" +
                            hub().url() +
                            "/v1/packages?query=%40demo%2Fbrae&cursor=c1&limit=100): the search for \"@demo/brae\" "
                            "repeated the cursor \"c1\"\n");
  demo::publish(hub(), *published_);

  // A publication that advertises a capsule over the size limit: refused before its download,
  // and a partial file an earlier run left of it is deleted.
  std::string record = brae.publication;
  const std::string size_field = fmt::format("\"capsule_size\": {}", brae.capsule.size());
  ASSERT_NE(record.find(size_field), std::string::npos) << record;
  record.replace(record.find(size_field), size_field.size(), "\"capsule_size\": 134221721");
  hub().put_publication(brae.package.storage_id, record);
  dir.write(fs::relative(partial, dir.path()).string(), std::string(4096, 'x'));
  hub().clear_requests();
  ProcessRun over = installer(args);
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "installer: downloading @demo/brae failed: package acquisition exceeds the per-Capsule bytes "
                      "limit of 134217728\n");
  EXPECT_EQ(over.out, downloading);
  for (const auto& request : hub().requests()) EXPECT_NE(request.path(), capsule);
  EXPECT_FALSE(fs::exists(partial));
}

TEST_F(EndToEnd, ARefusedCapsuleSaysWhy) {
  // A newer brae whose capsule holds a link out of its package: the hub's records describe it
  // faithfully, and validation refuses it when its download is committed.
  demo::Package evil = demo::brae_at("1.5.0");
  evil.storage_id = "demo-brae-1.5.0";
  evil.description.files.push_back({"share/evil", "/etc/passwd", false, true});
  std::sort(evil.description.files.begin(), evil.description.files.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  std::vector<demo::Published> all = *published_;
  auto unchecked = demo::build_unchecked({evil});
  all.insert(all.begin(), unchecked.front());
  demo::publish(hub(), all);
  auto refusal = pelmoric::package::validate_capsule(unchecked.front().capsule);
  ASSERT_FALSE(refusal);
  EXPECT_NE(refusal.error().display().find("unsafe"), std::string::npos) << refusal.error().display();

  fs::path home = user / "pel";
  ProcessRun run = install_brae(home);
  fs::path partial = partial_in(home, unchecked.front());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "installer: downloading @demo/brae failed: Capsule cache object failed integrity validation: " +
                         partial.string() + ": " + refusal.error().display() + "\n");
}

// SIGINT, SIGTERM and SIGHUP during a download stop it within a moment: the locks go, the
// partial file stays for the next run to resume, and the installer says so with 128 + signal.
TEST_F(EndToEnd, InterruptionsReleaseLocksAndKeepPartials) {
  fs::path home = user / "pel";
  const demo::Published& brae = package(demo::kApplication, demo::kApplicationVersion);
  const std::string capsule = capsule_request(brae);
  fs::path partial = partial_in(home, brae);
  e2e::Fault stall;
  stall.path = capsule;
  stall.stall_after = 100;
  stall.stall = 60;
  hub().set_faults({stall});
  ASSERT_GT(brae.capsule.size(), 300u);
  auto locks = [&] {
    std::vector<std::string> found;
    if (!fs::exists(home)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      if (entry.path().extension() == ".lock") found.push_back(entry.path().string());
    }
    return found;
  };
  std::uint64_t kept = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    hub().clear_requests();
    ProcessInput patient;
    patient.timeout = std::chrono::seconds(60);
    auto running = start_process(PEL_INSTALLER_BINARY,
                                 {"--yes", "--hub", hub().address(), "--ca", ca(), "--home", home.string(),
                                  std::string(demo::kApplication)},
                                 env, patient);
    // Once the capsule's first bytes have arrived, the body stalls.
    auto waited = std::chrono::steady_clock::now();
    auto asked = [&] {
      auto log = hub().requests();
      return std::any_of(log.begin(), log.end(), [&](const e2e::LoggedRequest& r) { return r.path() == capsule; });
    };
    while (!asked()) {
      ASSERT_LT(std::chrono::steady_clock::now() - waited, std::chrono::seconds(50));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    auto signalled = std::chrono::steady_clock::now();
    running->signal(signal);
    ProcessRun run = running->finish();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_EQ(run.err, "installer: interrupted\n");
    EXPECT_EQ(run.out, question() + "Downloading @demo/brae 1.4.0, @demo/brae-words 2.1.0" + kEllipsis + "\n");
    EXPECT_EQ(locks(), std::vector<std::string>{});
    ASSERT_TRUE(fs::exists(partial));
    EXPECT_EQ(fs::file_size(partial), kept + 100);
    kept = fs::file_size(partial);
  }
  // The next run resumes where the last one stopped and installs.
  hub().clear_faults();
  hub().clear_requests();
  ProcessRun resumed = install_brae(home);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  std::optional<std::string> range;
  for (const auto& request : hub().requests()) {
    if (request.path() == capsule) range = request.header("Range");
  }
  EXPECT_EQ(range, fmt::format("bytes={}-", kept));
  EXPECT_TRUE(fs::is_symlink(home / "bin/brae"));
}

TEST_F(EndToEnd, OutputToAClosedPipeIsDropped) {
  // As `installer --yes ... | head -1` leaves it once head has gone.
  fs::path home = user / "pel";
  ProcessInput closed;
  closed.stdout_closed = true;
  ProcessRun run = install_brae(home, {}, closed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_symlink(home / "bin/brae"));
  EXPECT_TRUE(fs::is_symlink(home / "bin/brae-count"));
}

TEST_F(EndToEnd, ALeftInstallLockIsNamed) {
  // What an installer killed with SIGKILL leaves.
  fs::path home = user / "pel";
  fs::path lock = dir.write("ada/pel/state/global-install.lock", "");
  ProcessRun run = install_brae(home);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "installer: installing @demo/brae failed: another global installation transaction is active: its "
                     "lock " +
                         lock.string() + " exists; if no installer is running, delete it\n");
  fs::remove(lock);
  EXPECT_EQ(install_brae(home).status, 0);
}

// The demo script hands its options to the installer: the installer's help and version are
// printed alone, and without the PATH change the commands still run.
static EnvChanges demo_environment() {
  EnvChanges env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env[name] = std::nullopt;
  }
  return env;
}

TEST(Demo, HelpAndVersionAreTheInstallers) {
  EnvChanges env = demo_environment();
  ProcessRun version = run_process(PEL_DEMO_PROGRAM, {PEL_LOOPBACK_INSTALLER, "--version"}, env);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "installer 1.2.44\n");
  EXPECT_EQ(version.err, "");
  ProcessRun help = run_process(PEL_DEMO_PROGRAM, {PEL_LOOPBACK_INSTALLER, "--help"}, env);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--no-modify-path"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
}

TEST(Demo, WithoutThePathChangeTheCommandsStillRun) {
  ProcessRun kept_path = run_process(PEL_DEMO_PROGRAM, {PEL_LOOPBACK_INSTALLER, "--no-modify-path"}, demo_environment());
  EXPECT_EQ(kept_path.status, 0) << kept_path.err;
  EXPECT_EQ(kept_path.err.find("not found"), std::string::npos) << kept_path.err;
  EXPECT_NE(kept_path.out.find("noted: a first note\n1 note\n"), std::string::npos) << kept_path.out;
  EXPECT_EQ(kept_path.out.find("Adding"), std::string::npos) << kept_path.out;
}

// The window face of the real executable under Xvfb, driven as a user drives it (xdotool keys or
// clicks); each phase's picture lands in the build tree. Skipped without Xvfb, xdotool, xrdb or
// ImageMagick.
class WindowEndToEnd : public EndToEnd {
 protected:
  static bool tools_present() {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/xrdb"}) {
      if (!fs::exists(tool)) return false;
    }
    return true;
  }
  static fs::path shots(const std::string& name) { return fs::path(PEL_BINARY_DIR) / "gui-shots" / name; }
  // drive_window.sh in a display of its own, its pictures in shots(`name`); `settings` are its
  // DRIVE_* variables.
  ProcessRun drive(const std::string& mode, const std::vector<std::string>& args, const std::string& name = {},
                   const EnvChanges& settings = {}, const std::string& program = PEL_INSTALLER_BINARY) {
    std::vector<std::string> command = {std::string(PEL_TEST_SOURCE_DIR) + "/drive_window.sh", mode,
                                        shots(name.empty() ? mode : name).string(), program, "--gui"};
    command.insert(command.end(), args.begin(), args.end());
    EnvChanges changes = env;
    changes["DISPLAY"] = std::nullopt;
    // SDL's X11 and D-Bus modules leave blocks behind that the leak check would count against the
    // installer (the window face's own code is leak-checked in installer_gui_tests).
    changes["ASAN_OPTIONS"] = "detect_leaks=0";
    for (const auto& [key, value] : settings) changes[key] = value;
    return run_process("/bin/bash", command, changes);
  }
  // The DRIVE_* setting that has the drive wait for the twin's frame before its last press (or
  // signal): a steady picture can still be of the phase before, when the next one comes late.
  EnvChanges until_shown(const window_twin::Twin& twin, const std::string& name) {
    const fs::path png = dir / (name + "-expected.png");
    EXPECT_TRUE(window_twin::write_frame(png, twin));
    return {{"DRIVE_EXPECT", png.string()}};
  }
  // The offer the window's own preparation makes of `options` in the environment the installer
  // runs in, running at `program`; or its error.
  platform::Result<pelmoric_installer::core::Offer, std::string> prepared_here(
      pelmoric_installer::core::Options options, const fs::path& program = PEL_INSTALLER_BINARY) {
    auto context = pelmoric_installer::core::Context::current();
    auto value = [&](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : it->second;
    };
    context.env = {value("HOME"), value("USERPROFILE"), value("QUENMOSS_HOME"), value("SHELL"), value("PATH")};
    context.executable = program;
    return pelmoric_installer::core::prepare(options, context);
  }
  pelmoric_installer::core::Options brae_options(const fs::path& home, std::optional<std::string> hub = {}) {
    return {std::string(demo::kApplication), hub ? hub : hub_->address(), home, fs::path(ca())};
  }
  static pelmoric_installer::gui::Msg prepared_msg(platform::Result<pelmoric_installer::core::Offer, std::string> result) {
    namespace gui = pelmoric_installer::gui;
    if (!result) return gui::Msg{gui::Msg::Prepared{platform::unexpected(std::move(result.error()))}};
    gui::Msg msg{gui::Msg::Prepared{platform::unexpected(std::string())}};
    std::get<gui::Msg::Prepared>(msg.value).result = std::make_unique<pelmoric_installer::core::Offer>(std::move(*result));
    return msg;
  }
  // What an install leaves under a user home, less what differs between any two installs: the
  // installation ids (in file names and the state), the receipts' times and where the home is.
  static std::vector<std::string> left(const fs::path& user_home, const fs::path& home) {
    std::vector<std::string> out;
    const std::string prefix = user_home.string();
    for (std::string line : snapshot(user_home)) {
      if (line.find("receipts/") != std::string::npos || line.find("state/") != std::string::npos) continue;
      // Links point into the store below the user's home.
      if (auto at = line.find(prefix); at != std::string::npos) line.replace(at, prefix.size(), "~");
      out.push_back(line);
    }
    auto receipts = gi::installed(home);
    if (!receipts) return {"receipts: " + receipts.error().display()};
    for (auto receipt : *receipts) {
      receipt.installation_id.clear();
      receipt.installed_at = 0;
      out.push_back(fmt::format("receipt {} {} {} {}", receipt.package, receipt.version, receipt.capsule_sha256,
                                receipt.closure.size()));
    }
    auto state = gi::read_state(home / "state/global-lock.json");
    if (state) {
      for (const auto& [command, owner] : state->commands) out.push_back("command " + command + " " + owner);
    }
    return out;
  }
};

TEST_F(WindowEndToEnd, KeyboardAndPointerInstallAsTheTerminalDoes) {
  if (!tools_present()) GTEST_SKIP() << "no Xvfb, xdotool, xrdb or ImageMagick";
  // At the smallest size the host allows the done page (with the PATH step) is taller than the
  // window and scrolls: the keyboard reaches Close by focus alone, the pointer with the wheel.
  const struct {
    const char* mode;
    const char* name;
    bool path;  // the PATH box stays ticked
    EnvChanges settings;
  } cases[] = {
      {"keyboard", "keyboard", false, {}},
      {"pointer", "pointer", false, {}},
      {"keyboard", "keyboard-smallest", true, {{"DRIVE_SIZE", "460 340"}, {"DRIVE_UNTICK", "0"}}},
      {"pointer", "pointer-smallest", true,
       {{"DRIVE_SIZE", "460 340"}, {"DRIVE_UNTICK", "0"}, {"DRIVE_WHEEL", "10"}, {"DRIVE_BUTTON", "398 303"}}},
  };
  for (const auto& c : cases) {
    const fs::path window_user = dir / (std::string(c.name) + "-window");
    const fs::path terminal_user = dir / (std::string(c.name) + "-terminal");
    env["HOME"] = window_user.string();
    ProcessRun run = drive(c.mode, {"--hub", hub().address(), "--ca", ca(), "--home", (window_user / "pel").string(),
                                    std::string(demo::kApplication)},
                           c.name, c.settings);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.find("installer:"), std::string::npos) << c.name << ": " << run.err;
    for (const char* phase : {"offer", "done"}) {
      EXPECT_TRUE(fs::is_regular_file(shots(c.name) / (std::string(phase) + ".png"))) << c.name << " " << phase;
    }
    env["HOME"] = terminal_user.string();
    std::vector<std::string> more;
    if (!c.path) more.push_back("--no-modify-path");
    ProcessRun terminal = install_brae(terminal_user / "pel", more);
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_EQ(left(window_user, window_user / "pel"), left(terminal_user, terminal_user / "pel")) << c.name;
    EXPECT_EQ(fs::exists(window_user / ".bash_profile"), c.path) << c.name;
  }
}

// An install that stops lists no step as still working: the picture of the window equals the
// frame of a twin given the same messages, and the twin's texts hold no "Working" row.
TEST_F(WindowEndToEnd, AStoppedInstallLeavesNoWorkingRow) {
  if (!tools_present()) GTEST_SKIP() << "no Xvfb, xdotool, xrdb or ImageMagick";
  const demo::Published& brae = package(demo::kApplication, demo::kApplicationVersion);
  hub().set_faults({e2e::Fault::reply(capsule_request(brae), 200, "CAPSULE")});
  const fs::path home = user / "pel";
  namespace gui = pelmoric_installer::gui;
  namespace core = pelmoric_installer::core;
  window_twin::Twin twin;
  twin.apply(prepared_msg(prepared_here(brae_options(home))));
  twin.pressed_install();
  twin.apply(gui::Msg{gui::Msg::Progress{core::Event{core::Event::Started{
      "Downloading @demo/brae 1.4.0, @demo/brae-words 2.1.0"}}}});
  twin.apply(gui::Msg{gui::Msg::Finished{platform::unexpected(fmt::format(
      "downloading @demo/brae failed: Capsule transfer is incomplete: received 7 of {} bytes", brae.capsule.size()))}});
  twin.draw(560, 400);
  EXPECT_EQ(twin.texts().find("Working"), std::string::npos) << twin.texts();
  EXPECT_NE(twin.texts().find("The installation stopped"), std::string::npos) << twin.texts();
  ProcessRun run = drive("keyboard", {"--hub", hub().address(), "--ca", ca(), "--home", home.string(),
                                      std::string(demo::kApplication)},
                         "stopped", until_shown(twin, "stopped"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(window_twin::differences(shots("stopped") / "done.png", twin), "");
}

// A hub's error body keeps its lines in the window's notice.
TEST_F(WindowEndToEnd, AHubErrorBodyKeepsItsLines) {
  if (!tools_present()) GTEST_SKIP() << "no Xvfb, xdotool, xrdb or ImageMagick";
  hub().set_faults({e2e::Fault::reply("/v1/packages", 500, "maintenance\nback at noon")});
  const fs::path home = user / "pel";
  auto error = prepared_here(brae_options(home));
  ASSERT_FALSE(error);
  ASSERT_TRUE(error.error().ends_with("maintenance\nback at noon")) << error.error();
  window_twin::Twin twin, one_line;
  twin.apply(prepared_msg(platform::unexpected(error.error())));
  std::string joined = error.error();
  std::replace(joined.begin(), joined.end(), '\n', ' ');
  one_line.apply(prepared_msg(platform::unexpected(joined)));
  twin.draw(560, 400);
  one_line.draw(560, 400);
  // The notice's body is one line taller than the same words on one line.
  const auto body_height = [](const window_twin::Twin& t) {
    const auto body = t.app->document().parent(t.app->window().view()->failure->text);
    return t.out.layout->rect(*body).value().height;
  };
  EXPECT_GT(body_height(twin), body_height(one_line) + 10);
  ProcessRun run = drive("failed", {"--hub", hub().address(), "--ca", ca(), "--home", home.string(),
                                    std::string(demo::kApplication)},
                         "lines", until_shown(twin, "lines"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(window_twin::differences(shots("lines") / "failed.png", twin), "");
}

// A hub whose certificate chains to an authority the installer was not given: the window says so,
// and how to give the authority, in the words of the terminal face.
TEST_F(WindowEndToEnd, AnUntrustedHubSaysHowToTrustIt) {
  if (!tools_present()) GTEST_SKIP() << "no Xvfb, xdotool, xrdb or ImageMagick";
  const fs::path home = user / "pel";
  auto options = brae_options(home);
  options.ca = certificates_->system_ca;
  auto error = prepared_here(options);
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().ends_with("; the hub's certificate is not trusted: give the certificate authority that "
                                      "issued it with --ca or PELMORIC_CA"))
      << error.error();
  window_twin::Twin twin;
  twin.apply(prepared_msg(platform::unexpected(error.error())));
  twin.draw(560, 400);
  ProcessRun run = drive("failed", {"--hub", hub().address(), "--ca", certificates_->system_ca.string(), "--home",
                                    home.string(), std::string(demo::kApplication)},
                         "untrusted", until_shown(twin, "untrusted"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(window_twin::differences(shots("untrusted") / "failed.png", twin), "");
}

// On a display of 192 dpi (the X resource Xft.dpi) the window is twice its size in pixels and
// drawn at scale 2.
TEST_F(WindowEndToEnd, ADenseDisplayDrawsTheWindowAtItsScale) {
  if (!tools_present()) GTEST_SKIP() << "no Xvfb, xdotool, xrdb or ImageMagick";
  hub().set_faults({e2e::Fault::reply("/v1/packages", 503, "closed for the night")});
  const fs::path home = user / "pel";
  window_twin::Twin twin(2);
  twin.apply(prepared_msg(prepared_here(brae_options(home))));
  twin.draw(1120, 800);
  EnvChanges settings = until_shown(twin, "dense");
  settings["DRIVE_DPI"] = "192";
  ProcessRun run = drive("failed", {"--hub", hub().address(), "--ca", ca(), "--home", home.string(),
                                    std::string(demo::kApplication)},
                         "dense", settings);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(window_twin::differences(shots("dense") / "failed.png", twin), "");
}

// Every text of the window names the invitation's server as its host, not its package server.
TEST_F(WindowEndToEnd, AnInvitationNamesOneHost) {
  if (!tools_present()) GTEST_SKIP() << "no Xvfb, xdotool, xrdb or ImageMagick";
  const fs::path program = dir / "app/installer";
  fs::create_directories(program.parent_path());
  fs::copy_file(PEL_INSTALLER_BINARY, program);
  dir.write("app/install.toml", fmt::format("schema = \"pelmoric/installer-label@1\"\n"
                                            "package = \"@demo/brae\"\nhub = \"{}\"\ntitle = \"Brae Notes\"\n"
                                            "[invitation]\nemail = \"ada@example.com\"\n"
                                            "server = \"https://id.example:8443\"\n"
                                            "package_server = \"packages.example:8443\"\nprofile = \"work\"\n"
                                            "code = \"enrol-7Hq2\"\n",
                                            hub().address()));
  window_twin::Twin twin;
  twin.apply(prepared_msg(prepared_here({std::nullopt, std::nullopt, std::nullopt, fs::path(ca())}, program)));
  twin.draw(560, 400);
  EnvChanges settings = until_shown(twin, "invitation");
  settings["DRIVE_TITLE"] = "Brae Notes";
  ProcessRun run = drive("signal-TERM", {"--ca", ca()}, "invitation", settings, program.string());
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  const std::string texts = twin.texts();
  EXPECT_NE(texts.find("Join id.example as ada@example.com?"), std::string::npos) << texts;
  EXPECT_NE(texts.find("to the id.example package hub"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("packages.example"), std::string::npos) << texts;
  EXPECT_EQ(window_twin::differences(shots("invitation") / "offer.png", twin), "");
}

// A screen reader's user installs through AT-SPI only (installer/tests/atspi_install.py, on a
// desktop of its own with its accessibility bus) and gets the home a keyboard install gives.
// Skipped without Xvfb, dbus-x11, at-spi2-core or python3-pyatspi.
TEST_F(WindowEndToEnd, AssistiveTechnologyInstallsAsTheKeyboardDoes) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/dbus-launch", "/usr/libexec/at-spi-bus-launcher",
                           "/usr/libexec/at-spi2-registryd", "/usr/lib/python3/dist-packages/pyatspi"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const fs::path window_user = dir / "atspi-window";
  const fs::path terminal_user = dir / "atspi-terminal";
  env["HOME"] = window_user.string();
  EnvChanges changes = env;
  changes["DISPLAY"] = std::nullopt;
  changes["ASAN_OPTIONS"] = "detect_leaks=0";  // SDL's and D-Bus's blocks, as for the other drives
  const std::string dumps = (fs::path(PEL_BINARY_DIR) / "gui-shots" / "atspi").string();
  ProcessRun run = run_process(
      "/bin/bash",
      {PEL_ATSPI_SESSION, std::string(PEL_TEST_SOURCE_DIR) + "/atspi_install.py",
       dumps, "--", PEL_INSTALLER_BINARY, "--gui", "--hub", hub().address(), "--ca", ca(), "--home",
       (window_user / "pel").string(), std::string(demo::kApplication)},
      changes);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("installer:"), std::string::npos) << run.err;
  env["HOME"] = terminal_user.string();
  ProcessRun terminal = install_brae(terminal_user / "pel", {"--no-modify-path"});
  ASSERT_EQ(terminal.status, 0) << terminal.err;
  EXPECT_EQ(left(window_user, window_user / "pel"), left(terminal_user, terminal_user / "pel"));
  EXPECT_FALSE(fs::exists(window_user / ".bash_profile"));
}

// A window waiting for its user ends at the first SIGTERM or SIGINT the way the terminal face
// does: at once, with 128 plus the signal and "installer: interrupted".
TEST_F(WindowEndToEnd, AFirstSignalEndsAWaitingWindow) {
  if (!tools_present()) GTEST_SKIP() << "no Xvfb, xdotool or ImageMagick";
  for (const auto& [signal, mode] : {std::pair{SIGTERM, "signal-TERM"}, std::pair{SIGINT, "signal-INT"}}) {
    SCOPED_TRACE(mode);
    ProcessRun run = drive(mode, {"--hub", hub().address(), "--ca", ca(), "--home", (user / "pel").string(),
                                  std::string(demo::kApplication)});
    EXPECT_EQ(run.status, 128 + signal) << run.err;
    EXPECT_EQ(run.err, "installer: interrupted\n");
    EXPECT_TRUE(fs::is_regular_file(fs::path(PEL_BINARY_DIR) / "gui-shots" / mode / "offer.png"));
    EXPECT_FALSE(fs::exists(user / "pel/receipts"));
  }
}

TEST_F(WindowEndToEnd, AnUnreachableHubShowsTheFailureAndCloseExitsZero) {
  if (!tools_present()) GTEST_SKIP() << "no Xvfb, xdotool or ImageMagick";
  ProcessRun run = drive("failed", {"--hub", "127.0.0.1:9", "--home", (user / "pel").string(),
                                    std::string(demo::kApplication)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("installer:"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_regular_file(fs::path(PEL_BINARY_DIR) / "gui-shots/failed/failed.png"));
  EXPECT_FALSE(fs::exists(user / "pel/receipts"));
}
