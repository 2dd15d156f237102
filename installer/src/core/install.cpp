/*
 * Carries out an offer that is already settled: packages are downloaded and verified, activated
 * under the home, then the user is logged in and the command directory is put on PATH. The longer
 * install overload runs these steps in that order, the manager package before the application,
 * because the login runs the manager's program. Each helper returns its failure as text, and the
 * first failure ends the flow without undoing earlier steps. Progress goes out through on_event: a
 * Started event opens a step, and Finished follows only when it succeeded.
 */
#include "installer/core/install.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "child.hpp"
#include "installer/core/prepare.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/quote.hpp"
#include "platform/support/utf8.hpp"

namespace pelmoric_installer::core {

using platform::Result;
using platform::unexpected;
using pelmoric::resolver::Resolution;

namespace {

// The separator goes in only once out holds text, so an empty list gives an empty string and one
// text stands alone: "a" and "b" with ", " give "a, b".
std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const auto& t : texts) {
    if (!out.empty()) out += separator;
    out += t;
  }
  return out;
}

// The result is a view into the caller's text, which must outlive it. Text that is empty or all
// blanks gives an empty view, which log_in takes as "the program said nothing".
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  std::size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(blanks);
  return text.substr(start, end - start + 1);
}

// Text for the inside of a double-quoted shell word: `"`, `$`, backquote and `\` keep a meaning
// there, so they are escaped, and the shell reads every character of `text` as itself.
Result<std::string, char> shell_quoted_inner(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A line break cannot be escaped like the others: inside double quotes the shell drops a
    // backslash together with the newline after it, so the path would change. The offending
    // character is returned as the error instead.
    if (c == '\n' || c == '\r') return unexpected(c);
    // For example, a$b becomes a\$b, which the shell reads back as a$b.
    if (c == '"' || c == '$' || c == '`' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

Result<std::unique_ptr<VerifiedPackages>, std::string> acquire(
    HubApplication& app, const Resolution& resolution, std::string_view name, const std::filesystem::path& home) {
  auto verified = app.acquire_verified(resolution, name, home);
  if (!verified) return unexpected(fmt::format("downloading {} failed: {}", name, verified.error()));
  return std::move(*verified);
}

// Appends the PATH block to the profile and never rewrites what stands there. The caller has
// already checked that the user allows the change.
Result<void, std::string> edit_profile(const PathPlan::Edit& edit, const std::filesystem::path& home,
                                       const EventSink& on_event, const Context& context) {
  on_event(Event{Event::Started{fmt::format("Adding {} to PATH in {}", edit.shown_dir, edit.shown_profile)}});
  // The block is built before the profile is opened, so a directory that cannot be written into a
  // profile fails here and leaves no empty file behind.
  auto block = path_block(home / "bin", context.env);
  if (!block) return unexpected(fmt::format("cannot update {}: {}", edit.shown_profile, block.error()));
  std::string text = std::move(*block);
  // Created here, or appended to.
  auto fd = platform::fs::open_fd(edit.profile, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0666);
  if (fd) {
    // Only a .bash_profile created just now gets the preamble. Its appearance stops bash from
    // reading the other login files, whereas one that existed before had that effect already.
    if (edit.profile.filename() == ".bash_profile") text = bash_profile_preamble(edit.profile.parent_path()) + text;
  } else if (fd.error().already_exists()) {
    // O_EXCL made the first open fail because the file exists, which is how a new profile is told
    // from an old one. The second open leaves out O_CREAT and appends to the old one.
    fd = platform::fs::open_fd(edit.profile, O_WRONLY | O_APPEND);
  }
  if (!fd) return unexpected(fmt::format("cannot update {}: {}", edit.shown_profile, fd.error().display()));
  if (auto written = platform::fs::write_all(fd->get(), platform::as_bytes(text)); !written) {
    return unexpected(fmt::format("cannot update {}: {}", edit.shown_profile, written.error().display()));
  }
  on_event(Event{Event::Finished{"ok"}});
  on_event(Event{Event::Note{"Open a new terminal to use the commands"}});
  return {};
}

}  // namespace

// Builds the text that edit_profile appends. With a user home of /home/ann, the directory
// /home/ann/apps/bin is written as $HOME/apps/bin, so the line still holds if the home moves; a
// directory elsewhere is written in full.
Result<std::string, std::string> path_block(const std::filesystem::path& dir, const Environment& env) {
  std::string prefix;
  std::string text = dir.string();
  if (auto home = env.user_home()) {
    if (auto rest = relative_below(dir, *home)) prefix = "$HOME/", text = *rest;
  }
  // Only the path goes through the escaping. The prefix is joined on afterwards, because its
  // dollar sign must stay active for the shell to expand $HOME.
  auto inner = shell_quoted_inner(text);
  if (!inner) {
    return unexpected(fmt::format("the command directory {} holds a line break, which a shell profile cannot carry",
                                  platform::quoted(dir.string())));
  }
  // The leading newline keeps the block off the last line of a profile that does not end in one.
  // The directory stands before $PATH, so its commands are found ahead of others of the same name.
  return fmt::format("\n{}\nexport PATH=\"{}{}:$PATH\"\n", kPathMarker, prefix, *inner);
}

// Moves a manager program that no installed package owns out of the command directory, so that
// activate does not meet it as an unmanaged command. The file is kept under the home's "replaced"
// directory, not deleted.
Result<void, std::string> set_aside_stray_pelmoric(const std::filesystem::path& home,
                                                   const EventSink& on_event,
                                                   const Context& context) {
  std::filesystem::path path = home / "bin" / kManagerPackage;
  auto here = platform::fs::lstat_path(path);
  // Nothing to move is a success, and so is a path that cannot be examined. The lookup does not
  // follow links, so a symbolic link counts as present even when its target is gone.
  if (!here || !*here) return {};
  if (context.library->command_owner(home, kManagerPackage)) return {};

  std::filesystem::path replaced = home / "replaced";
  if (auto made = platform::fs::create_dirs(replaced, 0777); !made) {
    return unexpected(fmt::format("cannot create {}: {}", replaced.string(), made.error().display()));
  }
  std::string name = path.filename().string();
  std::filesystem::path target = replaced / name;
  // Rename would silently replace an earlier file of the same name, so the first free name is
  // sought: the plain name, then the name with -2, then -3, and so on.
  for (unsigned n = 2;; ++n) {
    auto there = platform::fs::lstat_path(target);
    if (!there || !*there) break;
    target = replaced / fmt::format("{}-{}", name, n);
  }
  if (std::rename(path.c_str(), target.c_str()) != 0) {
    return unexpected(fmt::format("{} was not installed by Pelmoric and cannot be moved aside: {}",
                                  path.string(), platform::fs::IoError::last().display()));
  }
  on_event(Event{Event::Note{fmt::format("Moved the pelmoric that was copied into {} by hand to {}",
                                         shown_path(home / "bin", context.env),
                                         shown_path(target, context.env))}});
  return {};
}

// Installs the root package of a verified closure and turns each kind of failure into text for the
// user. The name must be the root of the resolution, and its entry must carry a source, or nothing
// is installed.
Result<InstalledPackage, std::string> activate(VerifiedPackages& verified, const Resolution& resolution,
                                               std::string_view name, const std::filesystem::path& home) {
  auto it = resolution.packages.find(std::string(name));
  // The names activated are the roots of their resolutions, which always hold them.
  PEL_ASSERT(it != resolution.packages.end());
  if (!it->second.source) return unexpected(fmt::format("{} has no registry origin", name));
  auto receipt = verified.install(name, *it->second.source, home);
  if (receipt) return std::move(*receipt);
  // A command in the way that Pelmoric did not install is told apart from other failures, since
  // the user can resolve it by moving the file named in the message.
  if (receipt.error().unmanaged) {
    return unexpected(fmt::format(
        "{} was not installed by Pelmoric, so it is left alone; move it elsewhere, then run the installer again",
        receipt.error().unmanaged->string()));
  }
  return unexpected(fmt::format("installing {} failed: {}", name, receipt.error().text));
}

std::string bash_profile_preamble(const std::filesystem::path& user_home) {
  // The order is bash's own: without a .bash_profile it reads .bash_login first and .profile only
  // if that is absent. Returning at the first match sources just the file bash would have read;
  // with neither present the preamble is empty.
  for (const char* name : {".bash_login", ".profile"}) {
    if (!regular_file(user_home / name)) continue;
    return fmt::format(
        "# bash reads ~/{0} no more once ~/.bash_profile exists, so it is read from here\n"
        "if [ -f \"$HOME/{0}\" ]; then . \"$HOME/{0}\"; fi\n",
        name);
  }
  return {};
}

// Prefers the program in the home's bin, but only when it is a regular file that the manager
// package itself owns. Otherwise the search falls back to PATH, and an empty result means there is
// nothing to log in with.
std::optional<std::filesystem::path> login_program(const std::filesystem::path& home, const Context& context) {
  const std::filesystem::path bin = home / "bin";
  std::filesystem::path own = bin / kManagerPackage;
  if (regular_file(own) && context.library->command_owner(home, kManagerPackage) == kManagerPackage) return own;
  return find_on_path(kManagerPackage, context.env, bin);
}

// Runs the manager's login command as a child process and waits for it. It must come after the
// manager is activated, so that login_program can find the new program.
Result<void, std::string> log_in(const Invitation& invitation, const std::filesystem::path& home,
                                 const Context& context) {
  auto found = login_program(home, context);
  if (!found) return unexpected(std::string("no pelmoric to log in with"));
  std::filesystem::path program = std::move(*found);
  std::vector<std::string> args = {"login",    "--profile", invitation.profile,
                                   "--email",  invitation.email,
                                   "--server", invitation.server,
                                   "--package-server", invitation.package_server};
  // The enrolment code travels in the environment, because arguments show up in process listings.
  // PELMORIC_HOME makes the child work on the same home as this installation.
  EnvironmentAddition environment = {{"PELMORIC_ENROLLMENT_CODE", invitation.code},
                                     {"PELMORIC_HOME", home.string()}};
  auto ran = run_captured(program, args, environment);
  if (!ran) return unexpected(fmt::format("cannot run {}: {}", program.string(), ran.error().display()));
  if (ran->succeeded()) return {};
  std::string err = platform::utf8::lossy(ran->err);
  // The child's own error output is the best explanation, so it is passed on; the exit status
  // stands in when that output is blank. The view points into err, which has to stay alive until
  // the message is formatted.
  std::string_view text = trimmed(err);
  if (text.empty()) return unexpected(fmt::format("logging in failed ({})", exit_status_text(ran->wait_status)));
  return unexpected(fmt::format("logging in failed: {}", text));
}

Result<Outcome, std::string> install(Offer offer, bool modify_path, const EventSink& on_event) {
  return install(std::move(offer), modify_path, on_event, Context::current());
}

Result<Outcome, std::string> install(Offer offer, bool modify_path, const EventSink& on_event,
                                     const Context& context) {
  Outcome outcome;
  // An interruption stops the flow before its next step; the steps done stay done.
  auto stop = [&context] { return context.was_interrupted(); };
  const std::string interrupted = "interrupted";

  if (stop()) return unexpected(interrupted);
  // Without a manager in the offer this step is skipped, and the commands of a manager installed
  // here are not listed in the outcome.
  if (offer.manager) {
    auto& [app, resolution] = *offer.manager;
    on_event(Event{Event::Started{fmt::format("Installing Pelmoric {}, which keeps {} up to date",
                                              offer.manager_version.value_or(""), offer.title)}});
    auto verified = acquire(*app, resolution, kManagerPackage, offer.home);
    if (!verified) return unexpected(verified.error());
    if (stop()) return unexpected(interrupted);
    // This waits until the download is verified, so a failed download leaves the stray file where
    // it was. It has to precede activate, which would refuse to replace that file.
    if (auto aside = set_aside_stray_pelmoric(offer.home, on_event, context); !aside) {
      return unexpected(aside.error());
    }
    auto receipt = activate(**verified, resolution, kManagerPackage, offer.home);
    if (!receipt) return unexpected(receipt.error());
    on_event(Event{Event::Finished{"ok"}});
  }

  if (stop()) return unexpected(interrupted);
  // A package that is already current is not downloaded again, and outcome.commands then stays
  // empty.
  if (!offer.current) {
    on_event(Event{Event::Started{fmt::format("Downloading {}", joined(offer.downloads, ", "))}});
    auto verified = acquire(*offer.application, offer.resolution, offer.package, offer.home);
    if (!verified) return unexpected(verified.error());
    if (stop()) return unexpected(interrupted);
    on_event(Event{Event::Finished{"verified"}});
    on_event(Event{Event::Started{fmt::format("Installing {}", offer.title)}});
    // The application being installed can be the manager itself, in which case a stray copy of it
    // has to make way here too.
    if (offer.package == kManagerPackage) {
      if (auto aside = set_aside_stray_pelmoric(offer.home, on_event, context); !aside) {
        return unexpected(aside.error());
      }
    }
    auto receipt = activate(**verified, offer.resolution, offer.package, offer.home);
    if (!receipt) return unexpected(receipt.error());
    on_event(Event{Event::Finished{"ok"}});
    outcome.commands = std::move(receipt->commands);
    // Sorted so that the commands are reported in a stable order.
    std::sort(outcome.commands.begin(), outcome.commands.end());
  }

  if (stop()) return unexpected(interrupted);
  if (offer.invitation) {
    on_event(Event{Event::Started{fmt::format("Logging in to {} as {}", invitation_host(*offer.invitation),
                                              offer.invitation->email)}});
    if (auto logged_in = log_in(*offer.invitation, offer.home, context); !logged_in) {
      return unexpected(logged_in.error());
    }
    on_event(Event{Event::Finished{"ok"}});
  }

  if (stop()) return unexpected(interrupted);
  // Exactly one form of the path plan applies, and a form not matched here needs no message. Only
  // the Edit form can change a file, and with modify_path false it shrinks to the same advice as
  // Manual.
  if (const auto* in_profile = std::get_if<PathPlan::InProfile>(&offer.path.form)) {
    on_event(Event{Event::Note{fmt::format("Open a new terminal to use the commands ({} adds them to PATH)",
                                           in_profile->shown_profile)}});
  } else if (const auto* manual = std::get_if<PathPlan::Manual>(&offer.path.form)) {
    on_event(Event{Event::Note{fmt::format("Add {} to PATH to run the commands by name", manual->dir)}});
  } else if (const auto* edit = std::get_if<PathPlan::Edit>(&offer.path.form)) {
    if (!modify_path) {
      on_event(Event{Event::Note{fmt::format("Add {} to PATH to run the commands by name", edit->shown_dir)}});
    } else if (auto edited = edit_profile(*edit, offer.home, on_event, context); !edited) {
      return unexpected(edited.error());
    }
  }
  return outcome;
}

}  // namespace pelmoric_installer::core
