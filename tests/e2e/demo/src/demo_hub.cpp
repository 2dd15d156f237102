/*
 * Makes the demo's packages in memory and puts them on a test hub as capsules with JSON records.
 * The package functions return descriptions only; build() or build_unchecked() turns each into
 * capsule bytes with digests and size, and publish() then writes these to the hub. A publication
 * record has the same form alone, in a search page and in a catalogue, because write_publication()
 * writes all three. Nothing here returns an error: a failed step prints a message and ends the
 * program.
 */
#include "e2e/demo_hub.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "capsule/capsule.hpp"
#include "e2e/hub.hpp"
#include "pelmoric/package_validation.hpp"
#include "platform/json/writer.hpp"
#include "platform/support/digest.hpp"

namespace e2e::demo {

namespace {

using pelmoric::testing::FileDescription;
using pelmoric::testing::PackageDescription;

// described() gives this target to every package here, whatever machine the program runs on.
constexpr std::string_view kTarget = "aarch64-apple-darwin";

// Both values go between the quotes as they are, so they must hold no quote or backslash.
std::string manifest(const std::string& name, const std::string& version) {
  return fmt::format("[package]\nname = \"{}\"\nversion = \"{}\"\n", name, version);
}

// Adds the manifest itself, so callers must not list pelmoric.toml. The manifest is made from
// d.name and d.version because the parameters have been moved from by then. Sorting by path
// afterwards puts it in its place, for instance between bin/brae-count and share/brae/README.
PackageDescription described(std::string name, std::string version, std::vector<FileDescription> files) {
  PackageDescription d;
  d.name = std::move(name);
  d.version = std::move(version);
  d.target = std::string(kTarget);
  files.push_back({"pelmoric.toml", manifest(d.name, d.version)});
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  d.files = std::move(files);
  return d;
}

// Turns '@' and '/' into '-' and drops leading dashes: "@bench/p00" with "1.0.0" becomes
// "-bench-p00", then "bench-p00-1.0.0". Names that differ only in these characters get the same
// id, so they must not be published together.
std::string storage_id_of(std::string_view name, std::string_view version) {
  std::string id;
  for (char c : name) id += (c == '@' || c == '/') ? '-' : c;
  while (!id.empty() && id.front() == '-') id.erase(id.begin());
  return fmt::format("{}-{}", id, version);
}

}  // namespace

// The version goes into the script as well as the manifest and the storage id, so an installed
// brae can tell which one it is. The script is a format string: {0} is the version, and a brace
// meant for the shell is written twice.
Package brae_at(const std::string& version) {
  // `brae TEXT...` adds a note, `brae` lists them, `brae-count` counts them.
  std::string brae = fmt::format(
      "#!/bin/sh\n"
      "# brae {0}: keeps short notes, one a line, in $BRAE_NOTES (default ~/.brae-notes).\n"
      "notes=\"${{BRAE_NOTES:-$HOME/.brae-notes}}\"\n"
      "case \"$1\" in\n"
      "  --version) echo \"brae {0}\"; exit 0 ;;\n"
      "esac\n"
      "if [ $# -eq 0 ]; then\n"
      "  [ -f \"$notes\" ] && cat \"$notes\"\n"
      "  exit 0\n"
      "fi\n"
      "printf '%s\\n' \"$*\" >> \"$notes\"\n"
      "echo \"noted: $*\"\n",
      version);
  // This text does not pass through fmt, so its shell braces stand single. A missing notes file
  // counts as 0 and prints "0 notes"; one line prints "1 note".
  std::string count =
      "#!/bin/sh\n"
      "notes=\"${BRAE_NOTES:-$HOME/.brae-notes}\"\n"
      "if [ -f \"$notes\" ]; then n=$(wc -l < \"$notes\"); else n=0; fi\n"
      "if [ \"$n\" -eq 1 ]; then echo \"1 note\"; else echo \"$n notes\"; fi\n";
  Package p{described(std::string(kApplication), version,
                      {{"bin/brae", brae, true}, {"bin/brae-count", count, true},
                       {"share/brae/README", "brae keeps short notes.\n"}}),
            storage_id_of(kApplication, version)};
  // described() sets only name, version, target and files; the rest is filled in afterwards.
  p.description.metadata.description = std::string(kSummary);
  p.description.metadata.license = "MIT";
  // The second text of each pair must be the path of a file listed above.
  p.description.entrypoints = {{"brae", "bin/brae"}, {"brae-count", "bin/brae-count"}};
  // In the usual caret reading "^2.1" takes 2.1.0 and later below 3.0.0, so the 2.0.0 of the words
  // package that brae() also lists does not meet it.
  p.description.dependencies = {{std::string(kWords), "^2.1", std::nullopt, std::nullopt, std::nullopt}};
  return p;
}

namespace {

// A package of data alone: it has no entrypoints, and its record carries no license key because
// none is set.
Package words_at(const std::string& version) {
  Package p{described(std::string(kWords), version, {{"share/words.txt", "brae\nburn\nloch\nglen\n"}}),
            storage_id_of(kWords, version)};
  p.description.metadata.description = "Words that brae suggests";
  return p;
}

// std::abort runs no destructors, so objects such as a running hub get no orderly shutdown after
// this.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "demo hub: %s\n", what.c_str());
  std::abort();
}

// An absent value leaves the key out altogether instead of writing null.
void optional_string(platform::json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  if (!value) return;
  w.key(key);
  w.string(*value);
}

// One publication record, as the hub writes it.
void write_publication(platform::json::Writer& w, const Package& package, const CapsuleFacts& facts) {
  // The digests and the size come in `facts` since they are known only once the capsule has been
  // built.
  const PackageDescription& d = package.description;
  w.begin_object();
  w.key("storage_id");
  w.string(package.storage_id);
  w.key("name");
  w.string(d.name);
  w.key("version");
  w.string(d.version);
  w.key("dialect");
  w.string(d.dialect);
  optional_string(w, "encoding", d.encoding);
  optional_string(w, "target", d.target);
  optional_string(w, "description", d.metadata.description);
  optional_string(w, "license", d.metadata.license);
  w.key("payload_sha256");
  w.string(facts.payload_sha256);
  w.key("capsule_sha256");
  w.string(facts.capsule_sha256);
  w.key("capsule_size");
  w.unsigned_number(facts.capsule_size);
  w.key("published_at");
  // A fixed number and not the clock, so the same package gives the same record on every run.
  w.signed_number(1767225600);
  w.key("owner_account_id");
  w.string("acct-demo");
  w.key("dependencies");
  w.begin_array();
  for (const auto& dependency : d.dependencies) {
    w.begin_object();
    w.key("name");
    w.string(dependency.name);
    w.key("version");
    w.string(dependency.version);
    optional_string(w, "dialect", dependency.dialect);
    optional_string(w, "encoding", dependency.encoding);
    optional_string(w, "target", dependency.target);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

std::string finished(platform::json::Writer& w) {
  auto text = w.finish();
  if (!text) fail(text.error().display());
  return std::move(*text);
}

Published published_with(const Package& package, platform::Bytes capsule, CapsuleFacts facts) {
  // `facts` is moved from here, so the record below has to be written from p.facts.
  Published p{package, std::move(capsule), std::move(facts), {}};
  platform::json::Writer w;
  write_publication(w, package, p.facts);
  p.publication = finished(w);
  return p;
}

}  // namespace

// Two versions of each package, so that a client has to choose between them.
std::vector<Package> brae() {
  return {brae_at(std::string(kApplicationVersion)), brae_at("1.3.0"), words_at(std::string(kWordsVersion)),
          words_at("2.0.0")};
}

// The record file is overwritten by each call: one "arg" line for each argument, then the sorted
// environment. PELMORIC_DEMO_FAIL counts as soon as it is set, even to nothing, and gives status 1
// unless PELMORIC_DEMO_STATUS names another. A status alone also ends the script early: with 0 it
// succeeds but skips the last line.
Package manager() {
  // Stands in for the tool: records how it was called, and fails when told to.
  std::string script = R"(#!/bin/sh
if [ -n "$PELMORIC_DEMO_RECORD" ]; then
  {
    for arg in "$@"; do printf 'arg %s\n' "$arg"; done
    env | LC_ALL=C sort | sed 's/^/env /'
  } > "$PELMORIC_DEMO_RECORD"
fi
if [ -n "${PELMORIC_DEMO_FAIL+set}" ] || [ -n "$PELMORIC_DEMO_STATUS" ]; then
  [ -n "$PELMORIC_DEMO_FAIL" ] && printf '%s\n' "$PELMORIC_DEMO_FAIL" >&2
  exit "${PELMORIC_DEMO_STATUS:-1}"
fi
)";
  // Only this line is formatted; the text above stays out of fmt because of its shell braces.
  script += fmt::format("echo \"pelmoric {} (demo stand-in): $*\"\n", kManagerVersion);
  Package p{described(std::string(kManager), std::string(kManagerVersion), {{"bin/pelmoric", script, true}}),
            storage_id_of(kManager, kManagerVersion)};
  p.description.metadata.description = "The Pelmoric package manager";
  p.description.entrypoints = {{"pelmoric", "bin/pelmoric"}};
  return p;
}

// Makes `count` packages of `files` data files each, where the first depends directly on all the
// others. With count 3 and files 2, @bench/p00 depends on p01 and p02, and the three hold six data
// files. A count of 0 gives an empty list.
std::vector<Package> bench_closure(unsigned count, unsigned files, std::size_t file_bytes) {
  std::vector<Package> out;
  for (unsigned i = 0; i < count; ++i) {
    std::string name = fmt::format("@bench/p{:02}", i);
    std::vector<FileDescription> contents;
    // i * 1000 + f is different for each file as long as a package has at most 1000 of them:
    // package 2, file 5 gives 2005. Multiplying by an odd number keeps different values apart.
    for (unsigned f = 0; f < files; ++f) {
      // A seed of its own for every file, never 0.
      const std::uint64_t seed = (i * 1000 + f) * 0x9E3779B97F4A7C15ull + 1;
      contents.push_back({fmt::format("data/part{:02}.bin", f), pelmoric::testing::incompressible(file_bytes, seed)});
    }
    // Must come before `contents` is moved into the package on the next line.
    if (i == 0) contents.push_back({"bin/bench", "#!/bin/sh\necho bench\n", true});
    Package p{described(name, "1.0.0", std::move(contents)), storage_id_of(name, "1.0.0")};
    if (i == 0) {
      p.description.entrypoints = {{"bench", "bin/bench"}};
      for (unsigned d = 1; d < count; ++d) {
        p.description.dependencies.push_back(
            {fmt::format("@bench/p{:02}", d), "^1.0", std::nullopt, std::nullopt, std::nullopt});
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Result: one entry for each package, in the same order. The facts come from the validator, so a
// capsule that it rejects ends the program and never reaches publish().
std::vector<Published> build(const std::vector<Package>& packages) {
  std::vector<Published> out;
  for (const auto& package : packages) {
    auto capsule = pelmoric::testing::build_capsule(package.description);
    auto validated = pelmoric::package::validate_capsule(capsule);
    if (!validated) fail(fmt::format("{} {}: {}", package.description.name, package.description.version,
                                     validated.error().display()));
    CapsuleFacts facts{validated->payload_sha256(), validated->capsule_sha256(), validated->capsule_size()};
    out.push_back(published_with(package, std::move(capsule), std::move(facts)));
  }
  return out;
}

// Leaves out package validation, so a description that build() would stop at can still be
// published if its container parses. With no validator to ask, the digests are computed here.
std::vector<Published> build_unchecked(const std::vector<Package>& packages) {
  std::vector<Published> out;
  for (const auto& package : packages) {
    auto capsule = pelmoric::testing::build_capsule(package.description);
    auto container = capsule_lib::capsule::Capsule::parse(capsule);
    if (!container) fail(container.error().display());
    // Taken before the capsule is moved away below. One digest covers the payload as it lies in
    // the container, the other the whole capsule.
    CapsuleFacts facts{platform::digest::sha256_hex(container->payload_raw), platform::digest::sha256_hex(capsule),
                       capsule.size()};
    out.push_back(published_with(package, std::move(capsule), std::move(facts)));
  }
  return out;
}

// The pages list only what this call is given, so all versions of a name belong in one call.
void publish(const TestHub& hub, const std::vector<Published>& published) {
  // One search page and one catalogue for each name, not each version: the four packages of brae()
  // give two of each.
  std::set<std::string> names;
  for (const auto& p : published) {
    names.insert(p.package.description.name);
    hub.put_capsule(p.package.storage_id, p.capsule);
    hub.put_publication(p.package.storage_id, p.publication);
  }
  for (const auto& name : names) {
    platform::json::Writer search;
    search.begin_object();
    search.key("packages");
    search.begin_array();
    for (const auto& p : published) {
      // A search matches part of a name, so the page for "@bench/p10" would also list
      // "@bench/p100". The catalogue below takes the exact name only.
      if (p.package.description.name.find(name) != std::string::npos) write_publication(search, p.package, p.facts);
    }
    search.end_array();
    // Every match is on this one page, so there is no cursor to follow.
    search.key("next_cursor");
    search.null();
    search.end_object();
    hub.put_search_page(name, std::nullopt, finished(search));

    platform::json::Writer catalogue;
    catalogue.begin_object();
    catalogue.key("schema");
    catalogue.string("pelmoric-catalogue-families/1");
    catalogue.key("families");
    catalogue.begin_array();
    catalogue.begin_object();
    catalogue.key("ecosystem");
    catalogue.string("native");
    catalogue.key("family");
    catalogue.begin_object();
    catalogue.key("schema_version");
    catalogue.unsigned_number(1);
    catalogue.key("name");
    catalogue.string(name);
    catalogue.key("publishers");
    catalogue.begin_array();
    catalogue.begin_object();
    catalogue.key("account_id");
    // The same account that write_publication() names as the owner; change both together.
    catalogue.string("acct-demo");
    catalogue.end_object();
    catalogue.end_array();
    catalogue.key("publications");
    catalogue.begin_array();
    for (const auto& p : published) {
      if (p.package.description.name == name) write_publication(catalogue, p.package, p.facts);
    }
    catalogue.end_array();
    catalogue.end_object();
    catalogue.end_object();
    catalogue.end_array();
    catalogue.end_object();
    hub.put_catalogue(name, finished(catalogue));
  }
}

}  // namespace e2e::demo
