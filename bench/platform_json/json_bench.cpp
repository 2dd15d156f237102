// Reading a hub catalogue reply of about 10 MB: an array of package families, each with its
// publishers and publications. Reports the bytes read per second as a tree and with the pull
// reader skipping every value (the syntax work of reading records straight from the text).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/json/reader.hpp"

namespace {

// Makes 64 hex digits and leaves the caller's seed advanced, so successive calls carry on one
// fixed sequence and the reply's text is the same in every run.
std::string hex_digest(std::uint64_t& seed) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 64; ++i) {
    // A linear congruential step modulo 2^64; the unsigned overflow is the intended wrap.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    // The low bits of such a generator repeat after short periods, so the digit comes from bits 59
    // to 62.
    out.push_back(digits[(seed >> 59) & 0xF]);
  }
  return out;
}

// The size is tested only before a family is begun, so the text ends with a whole family and
// passes at_least by up to one family and the closing brackets. With at_least 0 the array stays
// empty.
std::string catalogue_reply(std::size_t at_least) {
  std::uint64_t seed = 1;
  std::string out = R"({"schema":"pelmoric-catalogue-families/1","families":[)";
  for (int family = 0; out.size() < at_least; ++family) {
    if (family > 0) out += ',';
    // Doubled braces come out as single ones. Neighbouring families share an account: family 0
    // names acct-0 and acct-1, family 1 acct-1 and acct-2.
    fmt::format_to(std::back_inserter(out),
                   R"({{"ecosystem":"native","family":{{"schema_version":1,"name":"package-{}",)"
                   R"("publishers":[{{"account_id":"acct-{}","namespace":null}},{{"account_id":"acct-{}","namespace":"team"}}],)"
                   R"("publications":[)",
                   family, family, family + 1);
    for (int version = 0; version < 12; ++version) {
      if (version > 0) out += ',';
      fmt::format_to(
          std::back_inserter(out),
          R"({{"storage_id":"st-{}-{}","name":"package-{}","version":"1.{}.0","dialect":"native",)"
          R"("target":"aarch64-apple-darwin","description":"Gr\u00fc\u00dfe from \"package {}\" \u2014 r\u00e9sum\u00e9 t\u00f6ols",)"
          R"("keywords":["cli","tools","json"],"license":"MIT OR Apache-2.0","license_files":["LICENSE"],)"
          R"("readme":{{"path":"README.md","markdown":"# package\n\nA tool."}},)"
          R"("payload_sha256":"{}","capsule_sha256":"{}","capsule_size":{},"published_at":{},)"
          R"("owner_account_id":"acct-{}","dependencies":[{{"name":"base","version":"^1.2"}},{{"name":"util","version":">=0.3, <0.5","target":null}}],)"
          R"("facets":{{"org.example.size":{{"schema":"size/1","value":{{"type":"integer","value":{}}}}}}},)"
          R"("lifecycle":{{"yanked_at":null,"deprecation":null,"quarantined_at":null,"quarantine_reason":null}}}})",
          family, version, family, version, family, hex_digest(seed), hex_digest(seed), 100000 + family * 31 + version,
          1700000000 + family * 3600 + version, family, version * 17);
    }
    // Closes the publications, the inner family object and the array's element.
    out += "]}}";
  }
  out += "]}";
  return out;
}

// Built on the first call and shared by both benchmarks, which fetch it before their timed loops.
const std::string& reply() {
  static const std::string text = catalogue_reply(10u << 20);
  return text;
}

void ParseTree(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    // The tree lives for one iteration, so freeing it is timed along with the parse.
    auto doc = platform::json::parse(text);
    if (!doc) state.SkipWithError(doc.error().display().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(ParseTree)->Unit(benchmark::kMillisecond);

void PullSkip(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    // One skip takes the whole root value, so each iteration needs a new reader. The outcome of
    // finish replaces that of a successful skip, and a single check then covers both.
    platform::json::Reader reader(text);
    auto skipped = reader.skip();
    if (skipped) skipped = reader.finish();
    if (!skipped) state.SkipWithError(skipped.error().display().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(PullSkip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
