/*
 * Runs an installation as a dialogue on a pair of C streams. The inner run prepares an offer, asks
 * whether to take it, asks separately about the PATH edit, and hands both answers to the install
 * step, whose events come back through a callback and are printed as they arrive. Errors travel up
 * as texts and are not printed here; before one is returned, an unfinished output line is closed.
 * The overloads without streams bind standard input and output, so the logic itself can run on
 * other streams.
 */
#include "installer/cli/terminal.hpp"

#include <fmt/format.h>
#include <stdio.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "installer/core/install.hpp"
#include "installer/core/prepare.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/quote.hpp"

namespace pelmoric_installer::cli {

using platform::Result;
using platform::unexpected;

namespace {

// The error text for an interruption noticed after prepare and before the first question.
constexpr std::string_view kInterrupted = "interrupted";

// Everything this face prints may carry text from the hub or the label: its control characters
// are escaped before it reaches the terminal.
void put(std::FILE* out, std::string_view text) {
  std::string safe = platform::terminal_safe(text);
  std::fwrite(safe.data(), 1, safe.size(), out);
}

}  // namespace

Result<bool, std::string> confirm(bool yes, std::string_view prompt) {
  return confirm(yes, prompt, stdin, stdout);
}

// With `yes` nothing is printed or read. Otherwise only an empty answer, "y" or "yes" accepts, in
// either case and with blanks around it; other text, such as "yep", declines. The error is kept
// for a failed read.
Result<bool, std::string> confirm(bool yes, std::string_view prompt, std::FILE* in, std::FILE* out) {
  if (yes) return true;
  put(out, prompt);
  std::fflush(out);

  // getline allocates the buffer and may do so even when it fails, so the text is copied out first
  // and the buffer is freed on both outcomes.
  char* line = nullptr;
  std::size_t capacity = 0;
  errno = 0;
  ssize_t length = ::getline(&line, &capacity, in);
  std::string answer;
  if (length >= 0) answer.assign(line, static_cast<std::size_t>(length));
  std::free(line);
  if (length < 0 && std::ferror(in)) {
    int code = errno;
    // The stream's error flag is sticky: left set, it could make a later question on the same
    // stream report this failure again.
    std::clearerr(in);
    return unexpected(fmt::format("cannot read the answer: {}",
                                  platform::fs::IoError::from_errno(code).display()));
  }

  std::string_view text = answer;
  constexpr std::string_view blanks = " \t\n\v\f\r";
  std::size_t start = text.find_first_not_of(blanks);
  // For "  Yes\n" the first non-blank is at 2 and the last at 4, so 3 characters remain: "Yes". An
  // answer of blanks alone becomes empty and takes the default.
  text = start == std::string_view::npos ? std::string_view() : text.substr(start, text.find_last_not_of(blanks) - start + 1);
  std::string lowered;
  // Lowers ASCII letters only, so the answer does not depend on the locale.
  for (char c : text) lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lowered.empty() || lowered == "y" || lowered == "yes";
}

void print_event(const core::Event& event) { print_event(event, stdout); }

void print_event(const core::Event& event, std::FILE* out) {
  if (const auto* started = std::get_if<core::Event::Started>(&event.value)) {
    // No newline yet: the word of the Finished event completes this line. Without the flush a
    // buffered stream could hold the text back until the step is over.
    put(out, fmt::format("{} \u2026 ", started->text));
    std::fflush(out);
  } else if (const auto* finished = std::get_if<core::Event::Finished>(&event.value)) {
    put(out, finished->word + "\n");
  } else if (const auto* note = std::get_if<core::Event::Note>(&event.value)) {
    put(out, note->text + "\n");
  }
}

Result<void, std::string> run(const core::Options& options, bool yes, bool modify_path) {
  return run(options, yes, modify_path, core::Context::current(), stdin, stdout);
}

// Declining is a success, as is finding the package already current; only a failed prepare,
// question or install, or an interruption, gives an error.
Result<void, std::string> run(const core::Options& options, bool yes, bool modify_path,
                              const core::Context& context, std::FILE* in, std::FILE* out) {
  auto offer = core::prepare(options, context);
  if (!offer) return unexpected(offer.error());
  if (context.was_interrupted()) return unexpected(std::string(kInterrupted));

  // An invitation is put to the user even when the package is current, because accepting it also
  // gives this computer a login.
  if (!offer->invitation && offer->current) {
    put(out, fmt::format("{} {} is installed and current\n", offer->title, offer->version));
    return {};
  }

  put(out, offer->question() + "\n");
  if (offer->invitation) {
    std::string until;
    if (offer->invitation->expires_at) {
      until = fmt::format(" The invitation works once, until {}.",
                          core::expiry_date(*offer->invitation->expires_at));
    }
    put(out, fmt::format("  This computer gets a login of its own, which can be revoked.{}\n", until));
  } else if (offer->description) {
    put(out, fmt::format("  {}\n", *offer->description));
  }

  auto accepted = confirm(yes, "  [Y/n] ", in, out);
  if (!accepted) {
    // The answer's line was not ended by the user; the error goes on a line of its own.
    put(out, "\n");
    std::fflush(out);
    return unexpected(accepted.error());
  }
  if (!*accepted) {
    put(out, "nothing installed\n");
    return {};
  }

  // Stays false when the plan is not an edit or `modify_path` is off; the question is then not
  // asked.
  bool path_answer = false;
  if (const auto* edit = std::get_if<core::PathPlan::Edit>(&offer->path.form); edit && modify_path) {
    auto answer = confirm(yes, fmt::format("Add {} to PATH in {}? [Y/n] ", edit->shown_dir, edit->shown_profile),
                          in, out);
    if (!answer) {
      put(out, "\n");
      std::fflush(out);
      return unexpected(answer.error());
    }
    path_answer = *answer;
  }

  // Copied before the offer is moved into the install, because the closing text still needs both.
  std::string title = offer->title;
  std::optional<core::Invitation> invitation = offer->invitation;
  // A step's line stays open until it finishes; a failure ends it first, so that the error is
  // not glued to "Downloading … ".
  bool line_open = false;
  auto outcome = core::install(
      std::move(*offer), path_answer,
      [out, &line_open](core::Event event) {
        // True only while a Started event is the latest one; a Finished or Note event ends its own
        // line and resets it.
        line_open = std::holds_alternative<core::Event::Started>(event.value);
        print_event(event, out);
      },
      context);
  if (!outcome) {
    if (line_open) put(out, "\n");
    std::fflush(out);
    return unexpected(outcome.error());
  }
  put(out, core::ready_text(title, invitation, *outcome) + "\n");
  std::fflush(out);
  return {};
}

}  // namespace pelmoric_installer::cli
