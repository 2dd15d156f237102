// Reading a catalogue reply of about 10 MB into its records: native families (most with the tag
// first, every eighth with the family first, so held as a tree and converted), and a Cargo entry
// every tenth family. In the same run, the same bytes parsed into a generic tree and skipped by the
// pull reader: the syntax work alone, against which the record rules' cost shows.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "pelmoric/catalogue.hpp"
#include "platform/json/json.hpp"
#include "platform/json/reader.hpp"

namespace {

// 64 lower-case hex digits from a running 64-bit state.
std::string digest(std::uint64_t& state) {
  // Each xorshift step gives 16 digits, so four rounds fill the 64; the zero padding keeps a small
  // value from giving fewer. The state must not be zero, since xorshift would then stay at zero.
  // It is advanced in the caller, so successive digests differ.
  std::string hex;
  hex.reserve(64);
  while (hex.size() < 64) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    hex += fmt::format("{:016x}", state);
  }
  return hex;
}

// Appends one publication object whose fields follow from the family and version numbers. Family
// 3, version 2 becomes tool-3 at 2.2.1 with capsule_size 50000 + 21 + 2 = 50023 and published_at
// 1710000000 + 180 + 2 = 1710000182.
void append_publication(std::string& out, int family, int version, std::uint64_t& state) {
  const std::string payload = digest(state), capsule = digest(state);
  fmt::format_to(std::back_inserter(out),
                 R"({{"name":"tool-{0}","version":"2.{1}.1","dialect":"native/cli","target":"aarch64-apple-darwin",)"
                 R"("storage_id":"pub-{0}-{1}","payload_sha256":"{2}","capsule_sha256":"{3}",)"
                 R"("capsule_size":{4},"published_at":{5},"owner_account_id":"account-{0}",)"
                 R"("description":"Tool {0}, release {1} \u2013 \"stable\"","license":"Apache-2.0",)"
                 R"("keywords":["build","tool"],"readme":["README.md","# Tool\n"],)"
                 R"("dependencies":[{{"name":"runtime","version":"^2.{1}"}},["support",">=1.0",null,null,null]],)"
                 R"("facets":{{"org.example.build":{{"schema":"build/1","value":{{"type":"map","value":{{)"
                 R"("jobs":{{"type":"integer","value":{1}}},"flags":{{"type":"array","value":[)"
                 R"({{"type":"text","value":"-O2"}},{{"type":"boolean","value":true}}]}}}}}}}}}},)"
                 R"("lifecycle":{{"yanked_at":null,"deprecation":null}}}})",
                 family, version, payload, capsule, 50000 + family * 7 + version, 1710000000 + family * 60 + version);
}

// The family object is built apart from the reply because its place, before or after the ecosystem
// tag, is chosen only at the end.
void append_native(std::string& out, int family, std::uint64_t& state) {
  std::string content = fmt::format(
      R"({{"schema_version":1,"name":"tool-{0}","publishers":[{{"account_id":"account-{0}"}},)"
      R"({{"account_id":"team-{0}","namespace":"team"}}],"publications":[)",
      family);
  for (int version = 0; version < 10; ++version) {
    if (version > 0) content += ',';
    append_publication(content, family, version, state);
  }
  content += "]}";
  // Families 7, 15, 23 and 31 put the tag last; 39 would too, but reply() makes it a Cargo entry.
  // Of every 40 families, 32 are therefore native with the tag first, 4 native with the family
  // first and 4 Cargo.
  if (family % 8 == 7) {
    fmt::format_to(std::back_inserter(out), R"({{"family":{},"ecosystem":"native"}})", content);
  } else {
    fmt::format_to(std::back_inserter(out), R"({{"ecosystem":"native","family":{}}})", content);
  }
}

// Writes straight into the reply, as the tag comes first here: the opening leaves the versions
// array, the family and the entry open, and four versions from 0.0.0 to 0.3.0 follow.
void append_cargo(std::string& out, int family, std::uint64_t& state) {
  fmt::format_to(std::back_inserter(out),
                 R"({{"ecosystem":"cargo","family":{{"name":"tool-{0}","owner_account_id":"account-{0}","versions":[)",
                 family);
  for (int version = 0; version < 4; ++version) {
    if (version > 0) out += ',';
    fmt::format_to(std::back_inserter(out),
                   R"({{"metadata":{{"name":"tool-{0}","vers":"0.{1}.0","deps":[{{"name":"serde","version_req":"^1",)"
                   R"("features":["derive"],"optional":false,"default_features":true,"target":null,"kind":"normal"}}],)"
                   R"("features":{{"default":["std"],"std":[]}},"authors":["Team"],"license":"MIT","v":1}},)"
                   R"("publication":{{"version":"0.{1}.0","version_key":"0.{1}.0","capsule_sha256":"{2}",)"
                   R"("crate_sha256":"{3}","projection_profile":"cargo/1","published_at":{4},)"
                   R"("published_at_rfc3339":"2024-03-09T16:00:00Z","yanked":false}},"projection":1}})",
                   family, version, digest(state), digest(state), 1710000000 + version);
  }
  // Closes the array, the family and the entry. This is a plain string and not a format string, so
  // the braces are not doubled.
  out += "]}}";
}

// Built once, at the first call, from a fixed seed, so that the three benchmarks and every run
// read identical bytes. The size is checked before each family, so the text ends with a whole
// entry and passes 10 · 2^20 = 10,485,760 bytes by at most about one family.
const std::string& reply() {
  static const std::string text = [] {
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    std::string out = R"({"schema":"pelmoric-catalogue-families/1","families":[)";
    for (int family = 0; out.size() < (10u << 20); ++family) {
      if (family > 0) out += ',';
      if (family % 10 == 9) append_cargo(out, family, state);
      else append_native(out, family, state);
    }
    return out + "]}";
  }();
  return text;
}

// Called after the timed loop, when the iteration count covers the bytes really read. The MB
// counter is decimal, so the reply shows as about 10.5.
void Measure(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply().size()));
  state.counters["MB"] = static_cast<double>(reply().size()) / 1e6;
}

void ReadRecords(benchmark::State& state) {
  for (auto _ : state) {
    // The result lives inside the loop body, so releasing the records is timed along with reading
    // them.
    auto families = pelmoric::catalogue::read_families(reply());
    if (!families) state.SkipWithError(families.error().display().c_str());
    benchmark::DoNotOptimize(families);
  }
  Measure(state);
}
BENCHMARK(ReadRecords)->Unit(benchmark::kMillisecond);

void ParseTree(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = platform::json::parse(reply());
    if (!doc) state.SkipWithError(doc.error().display().c_str());
    benchmark::DoNotOptimize(doc);
  }
  Measure(state);
}
BENCHMARK(ParseTree)->Unit(benchmark::kMillisecond);

void PullSkip(benchmark::State& state) {
  for (auto _ : state) {
    // A reader moves through its text once, so each iteration needs a new one.
    platform::json::Reader reader(reply());
    auto read = reader.skip();
    // finish() runs only after a successful skip and reuses the same result, so the one check
    // below reports a failure of either step.
    if (read) read = reader.finish();
    if (!read) state.SkipWithError(read.error().display().c_str());
  }
  Measure(state);
}
BENCHMARK(PullSkip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
