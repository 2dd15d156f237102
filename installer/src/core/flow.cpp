/*
 * Produces the texts the user reads about an offer: the question, the closing message and paths
 * shortened to "~/". Paths are compared by their components as text, without touching the file
 * system, so links are not followed and ".." is not resolved. The host shown for an invitation is
 * cut out of its server text, and both the question and the closing message use it.
 */
#include "installer/core/flow.hpp"

#include <fmt/format.h>

#include "installer/core/context.hpp"

namespace pelmoric_installer::core {

namespace {

// The components of a path's text, without empty and "." components, and whether it is
// absolute.
struct Components {
  bool absolute = false;
  // Views into the text given to `components`, which must outlive them.
  std::vector<std::string_view> parts;
};

Components components(std::string_view text) {
  Components c;
  c.absolute = !text.empty() && text.front() == '/';
  std::size_t i = 0;
  // The scan takes a missing slash as one at the end of the text, and stepping past it ends the
  // loop. "/home//ann/./x" gives home, ann and x.
  while (i <= text.size()) {
    std::size_t slash = text.find('/', i);
    if (slash == std::string_view::npos) slash = text.size();
    std::string_view part = text.substr(i, slash - i);
    if (!part.empty() && part != ".") c.parts.push_back(part);
    i = slash + 1;
  }
  return c;
}

}  // namespace

// Comparing whole components keeps "/home/annex" from counting as below "/home/ann". A path equal
// to the base gives an empty string, which differs from nothing: not below it. An absolute and a
// relative path do not match.
std::optional<std::string> relative_below(const std::filesystem::path& path,
                                          const std::filesystem::path& base) {
  std::string path_text = path.string();
  std::string base_text = base.string();
  Components p = components(path_text);
  Components b = components(base_text);
  if (p.absolute != b.absolute || p.parts.size() < b.parts.size()) return std::nullopt;
  for (std::size_t i = 0; i < b.parts.size(); ++i) {
    if (p.parts[i] != b.parts[i]) return std::nullopt;
  }
  std::string rest;
  for (std::size_t i = b.parts.size(); i < p.parts.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += p.parts[i];
  }
  return rest;
}

std::string shown_path(const std::filesystem::path& path, const Environment& env) {
  if (auto home = env.user_home()) {
    // "/home/ann/bin" with the home "/home/ann" becomes "~/bin"; the home itself becomes "~/".
    if (auto rest = relative_below(path, *home)) return "~/" + *rest;
  }
  return path.string();
}

std::string shown_path(const std::filesystem::path& path) {
  return shown_path(path, Environment::current());
}

// Drops the scheme, path and port, in that order: the path must go before the port's colon is
// looked for. "hub.example.org:8443" gives "hub.example.org", and "[::1]:8443" gives "[::1]".
std::string invitation_host(const Invitation& invitation) {
  std::string_view server = invitation.server;
  // A server given as a URL names its host between the scheme and the path.
  if (const std::size_t scheme = server.find("://"); scheme != std::string_view::npos) {
    server.remove_prefix(scheme + 3);
    server = server.substr(0, server.find('/'));
  }
  // An IPv6 address is bracketed, and its colons are not a port's.
  if (server.starts_with('[')) {
    const std::size_t close = server.find(']');
    if (close != std::string_view::npos) return std::string(server.substr(0, close + 1));
  }
  std::size_t colon = server.rfind(':');
  return std::string(colon == std::string_view::npos ? server : server.substr(0, colon));
}

std::string Offer::question() const {
  if (invitation) return fmt::format("Join {} as {}?", invitation_host(*invitation), invitation->email);
  return fmt::format("Install {} {} from {}?", title, version, hub);
}

// Takes the title and invitation apart from the offer, so it can still be used once the offer has
// been moved away. An invitation takes precedence over the commands, which are then not listed.
std::string ready_text(std::string_view title, const std::optional<Invitation>& invitation,
                       const Outcome& outcome) {
  if (invitation) {
    return fmt::format("This computer is logged in to {} as {}, with a credential of its own",
                       invitation_host(*invitation), invitation->email);
  }
  if (outcome.commands.empty()) return fmt::format("{} is installed", title);
  if (outcome.commands.size() == 1) {
    return fmt::format("{} is ready: run `{}`", title, outcome.commands.front());
  }
  std::string list;
  for (const auto& command : outcome.commands) {
    // The separator goes before each command but the first, so none trails.
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", command);
  }
  return fmt::format("{} is ready: run {}", title, list);
}

std::string Offer::ready(const Outcome& outcome) const {
  return ready_text(title, invitation, outcome);
}

}  // namespace pelmoric_installer::core
