#include "pelmoric/download_pool.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "hub_test.hpp"
#include "pelmoric/cache.hpp"
#include "pelmoric/package_sources.hpp"

namespace {

using namespace pelmoric::package_client;
using pelmoric::resolver::PackageCandidate;
using pelmoric::testing::package_of;
using pelmoric::testing::publish_capsule;
using pelmoric::testing::PublishedCapsule;
using Outcome = platform::Result<int, std::string>;

TEST(BoundedParallelMap, WorkersAreBoundedByJobsAndItems) {
  struct Case {
    std::size_t items, jobs, workers;
  };
  const std::vector<Case> cases = {{100, 4, 4}, {3, 4, 3}, {10, 0, 1}, {200, 100, 64}, {2, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} items, {} jobs", c.items, c.jobs));
    std::vector<int> items(c.items);
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0}, most{0};
    // Each item waits until the expected number of workers run at once (or a deadline passes),
    // so that every worker takes an item and the most seen at once is exact.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const int expected = static_cast<int>(c.workers);
    auto results = bounded_parallel_map(items, c.jobs, [&](std::size_t i, const int&) -> Outcome {
      int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      {
        std::lock_guard guard(lock);
        threads.insert(std::this_thread::get_id());
      }
      while (most.load() < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      --running;
      return static_cast<int>(i);
    });
    ASSERT_EQ(results.size(), c.items);
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].first, i);
    EXPECT_EQ(threads.size(), c.workers);
    EXPECT_EQ(static_cast<std::size_t>(most.load()), c.workers);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  }
}

TEST(BoundedParallelMap, NoNewWorkAfterAFailure) {
  // Item 1 fails while item 0 is still busy; item 0 then fails too. The worker busy with item 0
  // finishes it; no item after them is started.
  std::vector<int> items(50);
  std::atomic<int> started{0};
  std::atomic<bool> one_failed{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto results = bounded_parallel_map(items, 2, [&](std::size_t i, const int&) -> Outcome {
    ++started;
    if (i == 0) {
      while (!one_failed.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return platform::unexpected(std::string("zero"));
    }
    if (i == 1) {
      one_failed = true;
      return platform::unexpected(std::string("one"));
    }
    return 0;
  });
  EXPECT_EQ(started.load(), 2);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].second.error(), "zero");
  EXPECT_EQ(results[1].second.error(), "one");
  EXPECT_TRUE(bounded_parallel_map(std::vector<int>{}, 4, [](std::size_t, const int&) -> Outcome { return 0; }).empty());
}

TEST(BoundedParallelInOrder, HandsOverInOrderAndTakesNoFurtherAheadThanAllowed) {
  struct Case {
    std::size_t items, jobs, ahead, workers;  // workers: the most that run at once
  };
  const std::vector<Case> cases = {{40, 4, 4, 4}, {40, 4, 2, 2}, {40, 4, 1, 1}, {40, 3, 0, 3}, {3, 8, 8, 3}, {1, 4, 4, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} items, {} jobs, {} ahead", c.items, c.jobs, c.ahead));
    std::vector<int> items(c.items);
    std::atomic<std::size_t> handed{0};
    std::atomic<int> running{0}, most{0};
    std::atomic<bool> beyond{false};
    std::vector<std::size_t> order;
    bounded_parallel_in_order(
        items, c.jobs, c.ahead,
        [&](std::size_t i, const int&) -> Outcome {
          if (c.ahead > 0 && i >= handed.load() + c.ahead) beyond = true;
          int now = ++running;
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          // The early items take longest, so later ones are done first and wait for their turn.
          std::this_thread::sleep_for(std::chrono::microseconds(200 * (c.items - i) % 3000));
          --running;
          return static_cast<int>(i);
        },
        [&](std::size_t i, Outcome outcome) {
          EXPECT_EQ(outcome.value(), static_cast<int>(i));
          order.push_back(i);
          // A slow taker: workers that were allowed would run far ahead meanwhile.
          std::this_thread::sleep_for(std::chrono::microseconds(500));
          handed = i + 1;
        });
    std::vector<std::size_t> expected(c.items);
    for (std::size_t i = 0; i < c.items; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(beyond.load());
    EXPECT_LE(static_cast<std::size_t>(most.load()), c.workers);
  }
}

TEST(BoundedParallelInOrder, TheHandOverEndsWithTheLowestFailure) {
  // Item 3 fails late, item 5 fails early: items 0-2 are handed over, then item 3's failure,
  // and nothing after.
  std::vector<int> items(60);
  std::atomic<bool> five_failed{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> handed;
  bounded_parallel_in_order(
      items, 3, 0,
      [&](std::size_t i, const int&) -> Outcome {
        if (i == 3) {
          while (!five_failed.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return platform::unexpected(std::string("three"));
        }
        if (i == 5) {
          five_failed = true;
          return platform::unexpected(std::string("five"));
        }
        return static_cast<int>(i);
      },
      [&](std::size_t i, Outcome outcome) {
        handed.push_back(outcome ? fmt::format("{}:{}", i, *outcome) : fmt::format("{}:{}", i, outcome.error()));
      });
  EXPECT_EQ(handed, (std::vector<std::string>{"0:0", "1:1", "2:2", "3:three"}));
  bounded_parallel_in_order(
      std::vector<int>{}, 4, 4, [](std::size_t, const int&) -> Outcome { return 0; },
      [](std::size_t, Outcome) { ADD_FAILURE() << "nothing to hand over"; });
}

// Five packages "pa" .. "pe" on the hub, of growing sizes.
class DownloadPool : public pelmoric::testing::HubTest {
 protected:
  DownloadPool() {
    for (std::size_t i = 0; i < 5; ++i) {
      std::string name = fmt::format("p{}", static_cast<char>('a' + i));
      published_.push_back(publish_capsule(hub_, package_of(name, "1.0.0", 500 + 100 * i), name + "-1"));
      candidates_.push_back(published_.back().candidate);
    }
  }

  PackageSources sources(std::size_t jobs) const {
    PackageSources s(client());
    s.transfer_jobs = jobs;
    return s;
  }
  std::uint64_t size(std::size_t i) const { return published_[i].bytes.size(); }
  std::vector<PackageCandidate> first(std::size_t n) const { return {candidates_.begin(), candidates_.begin() + n}; }
  // The candidates whose capsule the hub was asked for, by storage id.
  std::set<std::string> fetched() const {
    std::set<std::string> out;
    for (const auto& r : hub_.requests()) {
      auto path = r.path();
      if (path.ends_with("/capsule")) out.insert(path.substr(13, path.size() - 13 - 8));
    }
    return out;
  }

  std::vector<PublishedCapsule> published_;
  std::vector<PackageCandidate> candidates_;
};

const CancellationCheck kNever = [] { return false; };

TEST_F(DownloadPool, EveryRoadGivesTheSameMap) {
  for (std::size_t jobs : {1, 2, 4, 64}) {
    SCOPED_TRACE(jobs);
    auto map = sources(jobs).download_graph_with(candidates_, UINT64_MAX, UINT64_MAX, kNever);
    ASSERT_TRUE(map) << map.error().display();
    ASSERT_EQ(map->size(), 5u);
    std::size_t i = 0;
    for (const auto& [name, bytes] : *map) {
      EXPECT_EQ(name, published_[i].candidate.name);
      EXPECT_EQ(bytes, published_[i].bytes);
      ++i;
    }
  }
  hub_.clear_requests();
  auto empty = sources(4).download_graph_with({}, 1, 1, kNever);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(hub_.requests().empty());
}

TEST_F(DownloadPool, LimitsAtTheirValueAndOneByteOver) {
  std::uint64_t largest = size(2), sum = size(0) + size(1) + size(2);
  struct Case {
    const char* name;
    std::uint64_t per_capsule, total;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"per-capsule limit at the largest capsule", largest, UINT64_MAX, ""},
      {"per-capsule limit one byte under", largest - 1, UINT64_MAX,
       fmt::format("{}: package acquisition exceeds the per-Capsule bytes limit of {}", candidates_[2].name,
                   largest - 1)},
      {"total limit at the sum", UINT64_MAX, sum, ""},
      {"total limit one byte under the sum", UINT64_MAX, sum - 1,
       fmt::format("package acquisition exceeds the total Capsule bytes limit of {}", sum - 1)},
      {"a sum beyond 64 bits saturates", UINT64_MAX, UINT64_MAX - 1, ""},
  };
  for (std::size_t jobs : {1, 3}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{}, {} jobs", c.name, jobs));
      auto map = sources(jobs).download_graph_with(first(3), c.per_capsule, c.total, kNever);
      if (c.error.empty()) {
        ASSERT_TRUE(map) << map.error().display();
        EXPECT_EQ(map->size(), 3u);
      } else {
        ASSERT_FALSE(map);
        EXPECT_EQ(map.error().display(), c.error);
      }
    }
  }
}

TEST_F(DownloadPool, TotalLimitFailsWhicheverFinishesSecond) {
  // Two capsules that each fit; the one to finish second crosses the total, even when it has
  // the lower index.
  auto slow = e2e::Fault::reply("/v1/packages/pa-1", 200, e2e::publication_json([&] {
                                  e2e::PublicationFixture f;
                                  f.storage_id = "pa-1";
                                  f.name = "pa";
                                  f.capsule_sha256 = published_[0].publication.capsule_sha256;
                                  f.capsule_size = size(0);
                                  return f;
                                }()));
  slow.delay = 0.5;
  hub_.set_faults({slow});
  auto map = sources(2).download_graph_with(first(2), UINT64_MAX, size(0) + size(1) - 1, kNever);
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error().display(),
            fmt::format("package acquisition exceeds the total Capsule bytes limit of {}", size(0) + size(1) - 1));
  EXPECT_EQ(fetched(), (std::set<std::string>{"pa-1", "pb-1"}));
}

TEST_F(DownloadPool, LowestIndexFailureIsReported) {
  // Candidate 0 fails late, candidate 1 fails early: candidate 0's error is the one returned,
  // and nothing after them is started.
  auto zero = e2e::Fault::reply("/v1/packages/pa-1", 500, "zero");
  zero.delay = 0.5;
  hub_.set_faults({zero, e2e::Fault::reply("/v1/packages/pb-1", 503, "one")});
  auto map = sources(2).download_graph_with(candidates_, UINT64_MAX, UINT64_MAX, kNever);
  ASSERT_FALSE(map);
  // The package that failed is named.
  EXPECT_EQ(map.error().display(), "pa: package API returned HTTP 500: zero");
  EXPECT_TRUE(fetched().empty());
  EXPECT_TRUE(requests_to(hub_, "/v1/packages/pc-1").empty());

  // On the sequential road the first failure ends the call before the next candidate.
  hub_.set_faults({e2e::Fault::reply("/v1/packages/pb-1", 503, "one")});
  hub_.clear_requests();
  auto sequential = sources(1).download_graph_with(first(3), UINT64_MAX, UINT64_MAX, kNever);
  ASSERT_FALSE(sequential);
  EXPECT_EQ(sequential.error().display(), "pb: package API returned HTTP 503: one");
  EXPECT_EQ(fetched(), (std::set<std::string>{"pa-1"}));
  EXPECT_TRUE(requests_to(hub_, "/v1/packages/pc-1").empty());
}

TEST_F(DownloadPool, CancellationIsAskedAroundEachDownload) {
  // The check turns true during the third download: that candidate fails after its download,
  // and no further candidate is started.
  std::atomic<int> calls{0};
  CancellationCheck third = [&] { return ++calls > 5; };
  auto map = sources(1).download_graph_with(candidates_, UINT64_MAX, UINT64_MAX, third);
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error().display(), "package acquisition was cancelled");
  EXPECT_EQ(calls.load(), 6);
  EXPECT_EQ(fetched(), (std::set<std::string>{"pa-1", "pb-1", "pc-1"}));

  // Cancelled from the start: nothing is asked of the hub.
  hub_.clear_requests();
  auto at_once = sources(4).download_graph_with(candidates_, UINT64_MAX, UINT64_MAX, [] { return true; });
  ASSERT_FALSE(at_once);
  EXPECT_EQ(at_once.error().display(), "package acquisition was cancelled");
  EXPECT_TRUE(hub_.requests().empty());
}

TEST_F(DownloadPool, ACancellationStopsADownloadInProgress) {
  // The first capsule's body stalls after 100 bytes; the cancellation comes during the stall,
  // through the client as well as the pool. The download stops at once, keeps what arrived for
  // a later resume, and releases its population lock.
  e2e::TempDir dir;
  std::atomic<bool> cancelled{false};
  auto check = [&cancelled] { return cancelled.load(); };
  auto client = PackageClient::anonymous_with_timeout(hub_.address(), certs_.hub_ca, std::chrono::seconds(20), check);
  ASSERT_TRUE(client) << client.error().display();
  PackageSources s(std::move(*client));
  s.cache = dir.path() / "cache";
  s.transfer_jobs = 2;
  e2e::Fault stall;
  stall.path = "/v1/packages/pa-1/capsule";
  stall.stall_after = 100;
  stall.stall = 20;
  hub_.set_faults({stall});
  std::thread canceller([&] {
    while (requests_to(hub_, stall.path).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancelled = true;
  });
  auto start = std::chrono::steady_clock::now();
  auto map = s.download_graph_with(first(2), UINT64_MAX, UINT64_MAX, check);
  canceller.join();
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error().display(), "package acquisition was cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const pelmoric::cache::CapsuleCache cache(*s.cache);
  const std::string& digest = published_[0].candidate.capsule_sha256;
  EXPECT_EQ(cache.partial_len(digest).value(), 100u);
  EXPECT_FALSE(std::filesystem::exists(cache.lock_path(digest).value()));
}

TEST_F(DownloadPool, WhereTheChecksRun) {
  // The check runs on the workers of the parallel road, and on the calling thread otherwise.
  struct Case {
    std::size_t candidates, jobs;
    bool on_caller;
    std::size_t most_threads;
  };
  const std::vector<Case> cases = {{1, 4, true, 1}, {3, 1, true, 1}, {3, 4, false, 3}, {5, 2, false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} candidates, {} jobs", c.candidates, c.jobs));
    std::mutex lock;
    std::set<std::thread::id> threads;
    CancellationCheck record = [&] {
      std::lock_guard guard(lock);
      threads.insert(std::this_thread::get_id());
      return false;
    };
    ASSERT_TRUE(sources(c.jobs).download_graph_with(first(c.candidates), UINT64_MAX, UINT64_MAX, record));
    EXPECT_EQ(threads.contains(std::this_thread::get_id()), c.on_caller);
    EXPECT_LE(threads.size(), c.most_threads);
  }
}

}  // namespace
