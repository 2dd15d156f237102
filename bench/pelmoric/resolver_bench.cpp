// Solves a synthetic catalogue of 10,000 package names (three versions each) whose root reaches
// a 200-package closure; every closure package depends on up to four later ones.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "pelmoric/resolver.hpp"

namespace {

using namespace pelmoric::resolver;

// Holds the catalogue and a request with one root. Only the first 200 names carry dependencies,
// and these stay among them, so the other 9,800 are bulk that the root never reaches.
struct Fixture {
  pelmoric::package_client::RemoteCatalogue catalogue;
  pelmoric::application::ResolutionRequest request;

  Fixture() {
    constexpr int kNames = 10000, kClosure = 200;
    auto name = [](int i) { return fmt::format("pkg-{:05}", i); };
    for (int i = 0; i < kNames; ++i) {
      for (int minor = 0; minor < 3; ++minor) {
        PackageCandidate c;
        c.name = name(i);
        c.dialect = "c/c17";
        c.version = Version::parse(fmt::format("1.{}.0", minor)).value();
        c.storage_id = fmt::format("{}-{}", c.name, minor);
        c.capsule_sha256 = std::string(64, '0');
        c.source = "https://hub.example:443";
        c.target = "aarch64-apple-darwin";
        if (i < kClosure) {
          // Edges go 7, 14, 21 and 28 names ahead while they stay inside the closure: 180 gets 187
          // and 194, as 201 is too far. With the chain below a package has up to five. They all
          // point to later names, so there are no cycles.
          for (int k = 1; k <= 4 && i + k * 7 < kClosure; ++k) {
            DependencySpec d;
            d.name = name(i + k * 7);
            // Rules out 1.0.0 and leaves 1.1.0 and 1.2.0, while the chain's range admits all
            // three.
            d.version = VersionConstraint::parse("^1.1").value();
            c.dependencies.push_back(std::move(d));
          }
          // Every closure package is reachable: a chain through all of them.
          if (i + 1 < kClosure) {
            DependencySpec d;
            d.name = name(i + 1);
            d.version = VersionConstraint::parse(">=1.0, <2").value();
            c.dependencies.push_back(std::move(d));
          }
        }
        catalogue[c.name].push_back(std::move(c));
      }
    }
    DependencySpec root;
    root.name = name(0);
    root.target = "aarch64-apple-darwin";
    root.version = VersionConstraint::parse("^1").value();
    request.roots.push_back(root);
  }
};

void BM_ResolveClosure200Of10000(benchmark::State& state) {
  // Static, because the library may call this function several times to settle the iteration
  // count; the catalogue is built once, outside the loop.
  static Fixture f;
  for (auto _ : state) {
    auto r = resolve(f.request, f.catalogue);
    // The count has to match kClosure: one chosen version for each reachable name.
    if (!r || r->packages.size() != 200) state.SkipWithError("unexpected resolution");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ResolveClosure200Of10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
