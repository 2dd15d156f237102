#pragma once
// A bounded set of scoped worker threads over a list of items.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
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

// The same work on the same workers, with the same rule after a failure, but each outcome is
// handed to `take(index, outcome)` on the calling thread in index order, as soon as it and every
// one before it are there; the hand-over ends with the first failure, which is the failure of the
// lowest index. With `ahead` above 0, an item is taken only while fewer than `ahead` items past the
// last one handed over have been taken, so that few outcomes wait for their turn at once. Returns
// once every worker has ended.
template <class Item, class Work, class Take>
void bounded_parallel_in_order(const std::vector<Item>& items, std::size_t jobs, std::size_t ahead, Work work,
                               Take take) {
  using Outcome = decltype(work(std::size_t{0}, items.front()));
  const std::size_t count = items.size();
  std::vector<std::optional<Outcome>> outcomes(count);
  std::mutex lock;
  std::condition_variable arrived;  // an outcome came in: the caller waits for its next one
  std::condition_variable room;     // the caller moved on or a failure stopped the taking
  std::size_t next = 0;    // the next index to take
  std::size_t handed = 0;  // outcomes handed over
  bool stop = false;
  auto worker = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock held(lock);
        room.wait(held, [&] { return stop || next >= count || ahead == 0 || next < handed + ahead; });
        if (stop || next >= count) return;
        i = next++;
      }
      Outcome outcome = work(i, items[i]);
      bool failed = !outcome.has_value();
      {
        std::lock_guard held(lock);
        if (failed) stop = true;
        outcomes[i].emplace(std::move(outcome));
      }
      arrived.notify_one();
      if (failed) room.notify_all();
    }
  };
  std::vector<std::jthread> workers;
  const std::size_t started = std::min(clamp_transfer_jobs(jobs), count);
  workers.reserve(started);
  for (std::size_t w = 0; w < started; ++w) workers.emplace_back(worker);
  // Items are taken in index order and a failure stops the taking only after it was recorded, so
  // every index up to the first failure is taken and comes in.
  for (std::size_t k = 0; k < count; ++k) {
    std::optional<Outcome> outcome;
    {
      std::unique_lock held(lock);
      arrived.wait(held, [&] { return outcomes[k].has_value(); });
      outcome = std::move(outcomes[k]);
      outcomes[k].reset();
    }
    const bool failed = !outcome->has_value();
    take(k, std::move(*outcome));
    if (failed) break;
    {
      std::lock_guard held(lock);
      handed = k + 1;
    }
    room.notify_one();  // one more item may be taken
  }
  // Nothing more is handed over: the workers waiting for room end, the others after their item.
  {
    std::lock_guard held(lock);
    stop = true;
  }
  room.notify_all();
}

}  // namespace pelmoric::package_client
