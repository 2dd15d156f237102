/*
 * Checks what the command-line installer prints and which answers it accepts, by handing it
 * in-memory stdio streams in place of a terminal. The small tests call the prompt and the event
 * printer directly. The larger ones run the whole flow against a scripted hub and compare its
 * text, its result and the files it leaves. The fixture's library and context outlive a single
 * run, so a second run in the same test sees what the first installed unless that state is
 * cleared.
 */
#include "installer/cli/terminal.hpp"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>

#include "flow_fixture.hpp"

using namespace pelmoric_installer;
namespace fs = std::filesystem;

namespace {

// An output stream whose text the test reads back.
class Captured {
 public:
  // `data_` and `size_` must stay declared before `file_`: members are initialised in declaration
  // order, and the stream keeps the addresses of both to update them.
  Captured() : file_(::open_memstream(&data_, &size_)) {}
  ~Captured() {
    // Closing may still flush and move the buffer, so `data_` is final only afterwards; the buffer
    // then belongs to the caller and needs its own free.
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    // The stream brings `data_` and `size_` up to date only on a flush or close, so reading them
    // without this could give stale text.
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// An input stream holding `text`.
class Input {
 public:
  explicit Input(std::string text) : text_(std::move(text)) {
    // fmemopen may refuse a length of 0, so empty text is read from /dev/null, which ends at once.
    // Otherwise the stream reads straight from `text_`, which therefore has to live as long as the
    // stream.
    file_ = text_.empty() ? std::fopen("/dev/null", "r") : ::fmemopen(text_.data(), text_.size(), "r");
  }
  ~Input() { std::fclose(file_); }
  std::FILE* file() { return file_; }

 private:
  std::string text_;
  std::FILE* file_;
};

}  // namespace

TEST(TerminalConfirm, Answers) {
  struct Case {
    std::string input;
    bool yes;
  };
  // Blank input and end of input count as yes. Otherwise the whole trimmed line must be y or yes
  // in either case: "  y \t\n" accepts, while "yes please\n" declines because a matching start is
  // not enough.
  const Case cases[] = {
      {"\n", true},        {"", true},          {"y\n", true},        {"Y\n", true},
      {"yes\n", true},     {"YeS\n", true},     {"  y \t\n", true},   {"\t\n", true},
      {"yes", true},       {"n\n", false},      {"no\n", false},      {"N\n", false},
      {"nope\n", false},   {"yes please\n", false}, {"ja\n", false},
  };
  for (const auto& c : cases) {
    Input in(c.input);
    Captured out;
    auto answer = cli::confirm(false, "  [Y/n] ", in.file(), out.file());
    // This tests that an answer was obtained at all; the yes or no is the value inside, compared
    // on the next line.
    ASSERT_TRUE(answer) << c.input;
    EXPECT_EQ(*answer, c.yes) << c.input;
    EXPECT_EQ(out.text(), "  [Y/n] ");
  }

  // With yes nothing is printed and nothing read.
  Input in("n\n");
  Captured out;
  EXPECT_EQ(cli::confirm(true, "  [Y/n] ", in.file(), out.file()), true);
  EXPECT_EQ(out.text(), "");
  // The first byte is still there, so the skipped prompt took nothing from the input.
  EXPECT_EQ(std::fgetc(in.file()), 'n');
}

TEST(TerminalConfirm, ReadFailure) {
  TempDir dir;
  // A directory opens for reading on Linux but fails at the first read, which gives a real read
  // error as opposed to end of input, which would count as yes.
  std::FILE* in = std::fopen(dir.path().c_str(), "r");
  ASSERT_NE(in, nullptr);
  Captured out;
  auto answer = cli::confirm(false, "? ", in, out.file());
  std::fclose(in);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "cannot read the answer: Is a directory (os error 21)");
}

TEST(TerminalEvents, Lines) {
  Captured out;
  // A started step leaves its line open for the outcome, so the note that follows lands on the
  // same line.
  cli::print_event(core::Event{core::Event::Started{"Installing Brae"}}, out.file());
  EXPECT_EQ(out.text(), "Installing Brae \u2026 ");
  cli::print_event(core::Event{core::Event::Note{"Moved it"}}, out.file());
  cli::print_event(core::Event{core::Event::Finished{"ok"}}, out.file());
  // Control characters are shown as escapes so that they cannot drive the terminal, but a tab
  // passes through unchanged.
  cli::print_event(core::Event{core::Event::Note{"from \x1b]0;hub\x07 text\ttab"}}, out.file());
  EXPECT_EQ(out.text(), "Installing Brae \u2026 Moved it\nok\nfrom \\u{1b}]0;hub\\u{7} text\ttab\n");
}

class TerminalRun : public FlowFixture {
 protected:
  fs::path profile = dir / "ada/.zprofile";

  void SetUp() override {
    FlowFixture::SetUp();
    auto& hub = library->hubs["hub.test:443"];
    hub.candidates["@q/brae"] = {scripted::candidate("@q/brae", "1.4.0")};
    hub.candidates["pelmoric"] = {scripted::candidate("pelmoric", "0.9.2")};
    // The description carries a terminal escape sequence, so every expected summary below also
    // checks that hub text is escaped.
    hub.families = {core::CatalogueEntry{true, {{"1.4.0", "A braided \x1b[1meditor"}}}};
    hub.commands["@q/brae"] = {{"brae", "#!/bin/sh\n"}, {"brae-fmt", "#!/bin/sh\n"}};
    hub.commands["pelmoric"] = {{"pelmoric", "#!/bin/sh\n"}};
  }

  // Returns the flow's result with all it printed, copied out before the local streams close.
  std::pair<platform::Result<void, std::string>, std::string> run(std::string input, bool yes,
                                                                   bool modify_path = true) {
    Input in(std::move(input));
    Captured out;
    auto result = cli::run(core::Options{"@q/brae", {}, {}, {}}, yes, modify_path, context, in.file(), out.file());
    return {result, out.text()};
  }

  // Judges by the library's log, which grows over runs; clear it first to ask about one run only.
  bool installed_anything() const {
    for (const auto& line : library->log) {
      if (line.starts_with("acquire ")) return true;
    }
    return false;
  }
};

TEST_F(TerminalRun, UnattendedOutput) {
  auto [result, out] = run("", true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(out,
            "Install brae 1.4.0 from hub.test?\n"
            "  A braided \\u{1b}[1meditor\n"
            "Installing Pelmoric 0.9.2, which keeps brae up to date \u2026 ok\n"
            "Downloading @q/brae 1.4.0 \u2026 verified\n"
            "Installing brae \u2026 ok\n"
            "Adding ~/.quenmoss/pelmoric/bin to PATH in ~/.zprofile \u2026 ok\n"
            "Open a new terminal to use the commands\n"
            "brae is ready: run `brae`, `brae-fmt`\n");
  EXPECT_TRUE(fs::exists(profile));

  // Everything is current now: one line, nothing asked, PATH not looked at.
  auto [again, second] = run("", false);
  ASSERT_TRUE(again);
  EXPECT_EQ(second, "brae 1.4.0 is installed and current\n");
}

TEST_F(TerminalRun, Questions) {
  struct Case {
    const char* what;
    std::string input;
    bool modify_path;
    std::string out_start;  // the output up to the progress lines
    bool installs;
    bool profile_written;
  };
  // Input is not echoed, so the text after a prompt follows it directly. In "\nno\n" the empty
  // line accepts the install and "no" declines the PATH change.
  const Case cases[] = {
      {"declined", "n\n", true, "Install brae 1.4.0 from hub.test?\n  A braided \\u{1b}[1meditor\n  [Y/n] nothing installed\n",
       false, false},
      {"accepted, PATH declined", "\nno\n", true,
       "Install brae 1.4.0 from hub.test?\n  A braided \\u{1b}[1meditor\n  [Y/n] "
       "Add ~/.quenmoss/pelmoric/bin to PATH in ~/.zprofile? [Y/n] Installing Pelmoric",
       true, false},
      {"end of input accepts both", "", true,
       "Install brae 1.4.0 from hub.test?\n  A braided \\u{1b}[1meditor\n  [Y/n] "
       "Add ~/.quenmoss/pelmoric/bin to PATH in ~/.zprofile? [Y/n] Installing Pelmoric",
       true, true},
      {"no PATH question without modify_path", "y\n", false,
       "Install brae 1.4.0 from hub.test?\n  A braided \\u{1b}[1meditor\n  [Y/n] Installing Pelmoric", true, false},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh start: the third writes the profile that the fourth expects to be
    // absent, and a package left installed would be reported as current without a question.
    fs::remove_all(dir / "ada");
    library->installations.clear();
    library->log.clear();
    auto [result, out] = run(c.input, false, c.modify_path);
    // Declining is a success too, not an error.
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    EXPECT_TRUE(out.starts_with(c.out_start)) << c.what << ":\n" << out;
    EXPECT_EQ(installed_anything(), c.installs) << c.what;
    EXPECT_EQ(fs::exists(profile), c.profile_written) << c.what;
    // Whether the user declined or the question was never asked, an unchanged PATH must end in the
    // hint to add it by hand.
    if (c.installs && !c.profile_written) {
      EXPECT_TRUE(out.ends_with("Add ~/.quenmoss/pelmoric/bin to PATH to run the commands by name\n"
                                "brae is ready: run `brae`, `brae-fmt`\n"))
          << c.what << ":\n" << out;
    }
  }
}

TEST_F(TerminalRun, InvitationIsAskedEvenWhenCurrent) {
  // The expiry is 22464 whole days plus 32700 seconds, hence the 09:05 in the expected text.
  dir.write("app/install.toml",
            "schema = \"pelmoric/installer-label@1\"\npackage = \"@q/brae\"\n"
            "[invitation]\nemail = \"ada@example.com\"\nserver = \"https://id.example\"\n"
            "package_server = \"hub.example:8443\"\nprofile = \"work\"\ncode = \"c0de\"\n"
            "expires_at = 1940922300\n");
  dir.write("ada/.quenmoss/pelmoric/bin/pelmoric", "#!/bin/sh\nexit 0\n");
  // A newly written file has no execute permission, so it is granted here.
  fs::permissions(dir / "ada/.quenmoss/pelmoric/bin/pelmoric", fs::perms::owner_all);
  // Matches the version the hub offers, so that no install is due and only the invitation is left
  // to ask about.
  library->installations = {{"@q/brae", "1.4.0", {"brae"}}};
  library->owned_commands["pelmoric"] = "pelmoric";
  context.env.path = (dir / "ada/.quenmoss/pelmoric/bin").string();
  auto [result, out] = run("y\n", false);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(out,
            "Join id.example as ada@example.com?\n"
            "  This computer gets a login of its own, which can be revoked. The invitation works once, "
            "until 2031-07-04 09:05 UTC.\n"
            "  [Y/n] Logging in to id.example as ada@example.com \u2026 ok\n"
            "This computer is logged in to id.example as ada@example.com, with a credential of its own\n");
  // The invitation's code must not reach the screen, however the wording above changes.
  EXPECT_EQ(out.find("c0de"), std::string::npos);
}

TEST_F(TerminalRun, FlowErrorsAreReturned) {
  library->client_failures["hub.test:443"] = "bad CA bundle";
  auto [result, out] = run("", true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cannot reach hub.test: bad CA bundle");
  // The hub fails before the first line is printed, so the error is all there is.
  EXPECT_EQ(out, "");

  // Without this the second run would stop at the same client failure and never reach the
  // download.
  library->client_failures.clear();
  library->hubs["hub.test:443"].acquire_failure = "digest mismatch";
  auto [failed, printed] = run("", true);
  ASSERT_FALSE(failed);
  // The error names pelmoric, not the requested package, because it is acquired first.
  EXPECT_EQ(failed.error(), "downloading pelmoric failed: digest mismatch");
  // The unfinished step's line is ended before the error is shown.
  EXPECT_TRUE(printed.ends_with("Installing Pelmoric 0.9.2, which keeps brae up to date \u2026 \n")) << printed;
}
