/*
 * Turns the hub a user names and the package wanted into a resolution. The hub's form can be
 * checked first, then `application` opens it with a complete address, and `resolve` picks a
 * version constraint from what is installed or, failing that, from the catalogue. The helpers that
 * read installations and catalogue entries answer with nothing instead of an error, so the
 * resolution falls back to a wider request or keeps the error it already has.
 */
#include "installer/core/hub.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/support/quote.hpp"

namespace pelmoric_installer::core {

using platform::Result;
using platform::unexpected;
using platform::semver::Version;
using pelmoric::resolver::Resolution;

// Adds port 443 unless digits follow the last colon. "hub.example.org:8443" stays as it is;
// "[::1]" has "1]" after its last colon, which is not a number, and becomes "[::1]:443".
std::string hub_address(std::string_view hub) {
  std::size_t colon = hub.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = hub.substr(colon + 1);
    if (!port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::string(hub);
    }
  }
  return fmt::format("{}:443", hub);
}

// For version 1.4.0 the text is ">=1.4.0".
std::string floor_constraint(const Version& version) {
  return ">=" + version.to_string();
}

std::string resolution_failure(std::string_view name, const ResolveFailure& failure) {
  // An absent status equals neither number, so a failure that is not a hub reply gets the general
  // text.
  if (failure.http_status == 401 || failure.http_status == 403) {
    return fmt::format("{} needs a login to this hub; install Pelmoric and run `pelmoric login`", name);
  }
  return fmt::format("cannot find {} for this platform: {}", name, failure.text);
}

namespace {

// What keeps a hub that has neither scheme nor path from being a host or host:port; nothing
// when it is one. A host is a name of letters, digits, "-", "." and "_" (bytes above 127 are
// left to the name lookup), or an IPv6 address in brackets.
std::optional<std::string_view> host_port_fault(std::string_view hub) {
  // `hub` must not be empty, because its first character is read at once; hub_form_fault rules
  // that out beforehand.
  std::string_view host = hub, port;
  if (hub.front() == '[') {
    std::size_t close = hub.find(']');
    if (close == std::string_view::npos) return "its IPv6 address has no closing \"]\"";
    std::string_view inside = hub.substr(1, close - 1);
    // Only the characters inside the brackets are checked here, not whether they form an address.
    bool address = !inside.empty() && std::all_of(inside.begin(), inside.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    });
    if (!address) return "its IPv6 address is not one";
    std::string_view rest = hub.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return "text follows its IPv6 address";
      port = rest.substr(1);
      if (port.empty()) return "its port is empty";
    }
    // The bracketed part has been checked already; an empty host makes the loop below pass over
    // it, leaving just the port.
    host = {};
  } else if (std::size_t colon = hub.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon, so an IPv6 address without brackets does not get through: "::1"
    // has an empty host, and "fe80::1" leaves ":1" as a port that is not a number.
    host = hub.substr(0, colon);
    port = hub.substr(colon + 1);
    if (port.empty()) return "its port is empty";
    if (host.empty()) return "it names no host";
  }
  for (char ch : host) {
    auto c = static_cast<unsigned char>(ch);
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_' || c >= 0x80;
    if (!ok) return "its host holds a character that no host name has";
  }
  if (!port.empty()) {
    unsigned long value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return "its port is not a number";
      value = value * 10 + static_cast<unsigned long>(c - '0');
      // Stops as soon as the value is out of range, so a long row of digits cannot overflow it:
      // "99999999999" ends at 99999.
      if (value > 65535) break;
    }
    if (value == 0 || value > 65535) return "its port is not from 1 to 65535";
  }
  return std::nullopt;
}

}  // namespace

// The order of the checks shapes the message: the separators are looked for before the host and
// port, so that a pasted URL is told to drop its scheme and path and not that its port is wrong.
std::optional<std::string> hub_form_fault(std::string_view hub) {
  if (hub.empty()) {
    return std::string("the hub is empty; give a host or host:port, for example hub.example.org or 127.0.0.1:8443");
  }
  if (hub.find_first_of("/?#\\") != std::string_view::npos) {
    return fmt::format("the hub {} is not a host or host:port; give it without a scheme or path, for example "
                       "hub.example.org or 127.0.0.1:8443",
                       platform::quoted(hub));
  }
  if (auto why = host_port_fault(hub)) {
    return fmt::format("the hub {} is not a host or host:port: {}; give it, for example, as hub.example.org or "
                       "127.0.0.1:8443",
                       platform::quoted(hub), *why);
  }
  return std::nullopt;
}

Result<std::unique_ptr<HubApplication>, std::string> application(
    PackageLibrary& library, std::string_view hub, const std::filesystem::path& home,
    const std::optional<std::filesystem::path>& ca) {
  // The completed address goes to the library, while the error below names the hub as the caller
  // gave it.
  auto app = library.application(hub_address(hub), home / "cache", ca, kTransferJobs);
  if (!app) return unexpected(fmt::format("cannot reach {}: {}", hub, app.error()));
  return std::move(*app);
}

namespace {

// One resolution with `name` as the sole root, for the target the installer is built for.
// `constraint` must parse; the assertion holds because of the texts that `resolve` passes.
Result<Resolution, ResolveFailure> attempt(HubApplication& app, std::string_view name,
                                           const std::string& constraint) {
  auto parsed = pelmoric::resolver::VersionConstraint::parse(constraint);
  // Every text built here is "*" or ">=" and a canonical version, which always parse.
  PEL_ASSERT(parsed.has_value());
  pelmoric::resolver::DependencySpec root;
  root.name = std::string(name);
  root.target = std::string(kTarget);
  root.version = std::move(*parsed);
  pelmoric::application::ResolutionRequest request;
  request.roots.push_back(std::move(root));
  request.allow_updates = true;
  return app.resolve(request);
}

}  // namespace

// An installed version becomes the floor, so the resolution cannot go below it, and its failure is
// final. Without one, "*" is tried first; if that fails, a second attempt asks for at least the
// newest native version in the catalogue.
Result<Resolution, std::string> resolve(PackageLibrary& library, HubApplication& app,
                                        std::string_view name, const std::filesystem::path& home) {
  Result<Resolution, ResolveFailure> result;
  if (auto installed = installed_version(library, home, name)) {
    result = attempt(app, name, floor_constraint(*installed));
  } else {
    result = attempt(app, name, "*");
    if (!result) {
      if (auto families = app.catalogue_families(name)) {
        if (auto latest = latest_version(*families)) {
          // The second attempt's result replaces the first one, error included. When the catalogue
          // fails or has no usable version, the first error is the one reported.
          result = attempt(app, name, floor_constraint(*latest));
        }
      }
    }
  }
  if (!result) return unexpected(resolution_failure(name, result.error()));
  return std::move(*result);
}

// Gives nothing when the installations cannot be read, the package is not among them or its
// version does not parse; `resolve` then treats it as not installed. The first entry with the name
// settles the answer.
std::optional<Version> installed_version(PackageLibrary& library, const std::filesystem::path& home,
                                         std::string_view name) {
  auto installed = library.installed(home);
  if (!installed) return std::nullopt;
  for (const auto& entry : *installed) {
    if (entry.package != name) continue;
    auto version = Version::parse(entry.version);
    if (!version) return std::nullopt;
    return std::move(*version);
  }
  return std::nullopt;
}

// Versions are compared across one family only: the first native family with a version that parses
// decides, and later ones are not looked at.
std::optional<Version> latest_version(const std::vector<CatalogueEntry>& families) {
  for (const auto& family : families) {
    if (!family.native) continue;
    std::optional<Version> best;
    for (const auto& publication : family.publications) {
      auto version = Version::parse(publication.version);
      if (!version) continue;
      // Compares by version precedence, not as text: of 1.9.0 and 1.10.0 the latter wins, though
      // it sorts first as a string. An equal version does not replace the one held.
      if (!best || platform::semver::compare_full(*version, *best) > 0) best = std::move(*version);
    }
    if (best) return best;
  }
  return std::nullopt;
}

std::optional<std::string> description(const std::vector<CatalogueEntry>& families) {
  for (const auto& family : families) {
    if (!family.native || family.publications.empty()) continue;
    // Only a family's first publication is asked; if it has no description, the search goes on
    // with the next native family, not with the family's other versions.
    if (family.publications.front().description) return family.publications.front().description;
  }
  return std::nullopt;
}

}  // namespace pelmoric_installer::core
