#pragma once
// A bounded set of scoped worker threads over a list of items.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pelmoric::package_client {

// The most workers a call starts.
inline constexpr std::size_t kMaxTransferJobs = 64;

// `jobs` held to 1..64 (0 counts as 1).
constexpr std::size_t clamp_transfer_jobs(std::size_t jobs) { return std::clamp<std::size_t>(jobs, 1, kMaxTransferJobs); }

// Runs `work(index, item)` (a result with `has_value()`) on the items with at most `jobs`
// (clamped to 1..64) worker threads, never more than there are items. Each worker takes the next
// index from a shared counter; after the first failure no worker takes another item, while items
// already taken run to their end. Returns once every worker has ended, with the outcomes that were
// recorded, in index order.
template <class Item, class Work>
auto bounded_parallel_map(const std::vector<Item>& items, std::size_t jobs, Work work) {
  using Outcome = decltype(work(std::size_t{0}, items.front()));
  std::vector<std::pair<std::size_t, Outcome>> results;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex results_lock;
  auto worker = [&] {
    if (stop.load()) return;
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= items.size() || stop.load()) return;
      Outcome outcome = work(i, items[i]);
      if (!outcome.has_value()) stop.store(true);
      {
        std::lock_guard lock(results_lock);
        results.emplace_back(i, std::move(outcome));
      }
      if (stop.load()) return;
    }
  };
  {
    const std::size_t count = std::min(clamp_transfer_jobs(jobs), items.size());
    std::vector<std::jthread> workers;
    workers.reserve(count);
    for (std::size_t w = 0; w < count; ++w) workers.emplace_back(worker);
  }  // every worker has ended here
  std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return results;
}

}  // namespace pelmoric::package_client
