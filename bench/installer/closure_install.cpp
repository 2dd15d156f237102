// The installer on a closure of 30 packages (about 100 MB of capsules), run as a separate
// process the way a user runs it, against the least that does the same work, each a process of
// its own started the same way, all in one run:
//
//   cold      the installer into a fresh home, every capsule downloaded from the test hub on
//             127.0.0.1;
//   warm      the installer into a fresh home whose cache already holds every capsule;
//   pipeline  the warm baseline: the fair pipeline over the same capsule files, four decode
//             workers (read, SHA-256, zstd, the body decoded) and one writer writing every file
//             and flushing it, with as many flushes in all as the installer makes (counted once,
//             below), its allocator keeping freed blocks for reuse as the installer's does;
//   overlapped
//             the cold baseline: curl --parallel with four connections fetching the capsules,
//             each capsule flushed and handed to the same pipeline as soon as its transfer ends,
//             so that downloads and decoding overlap as they do in the installer.
//
// Each round runs the four in turn (the order turning by one each round), and deletes what each
// wrote before the next starts. Wall and CPU time (user and system, the process and its
// children) are printed as medians. Then closures of 10, 30 and 100 packages, and one of 100
// packages beside a capsule of 100 MiB, are installed cold a few times each, and the installer's
// peak resident memory is compared with twice the largest capsule plus 64 MiB.
//
//   install-bench INSTALLER [rounds] [memory]   ("memory": the memory installs only)
//   install-bench --pipeline OUT EXTRA_FLUSHES CAPSULE...              (the warm baseline)
//   install-bench --overlapped OUT EXTRA_FLUSHES CA CURL_CONFIG COUNT   (the cold baseline)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "capsule/capsule.hpp"
#include "e2e/demo_hub.hpp"
#include "e2e/hub.hpp"
#include "pelmoric/package_records.hpp"
#include "pelmoric/package_validation.hpp"
#include "platform/support/digest.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/memory.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr unsigned kPackages = 30;
constexpr unsigned kLargePackages = 100;
constexpr unsigned kFilesPerPackage = 8;
constexpr std::size_t kFileBytes = 420 * 1024;
constexpr unsigned kJobs = 4;

// Where a run keeps its capsules and homes (about a gigabyte). fail() leaves through std::exit,
// past the destructor of the directory that holds them, so it removes them itself.
fs::path scratch_of_this_run;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "install-bench: %s\n", what.c_str());
  if (!scratch_of_this_run.empty()) {
    std::error_code ignored;
    fs::remove_all(scratch_of_this_run, ignored);
  }
  std::exit(1);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// What one run took: wall seconds, CPU seconds (user and system, every thread and child), and
// the largest resident set of a child in KiB.
struct Run {
  double wall = 0;
  double cpu = 0;
  long peak_kib = 0;
};

double cpu_of(int who) {
  struct rusage usage {};
  getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `work` in this process, timing it and its CPU (its threads' and its children's).
Run in_process(const std::function<void()>& work) {
  const double cpu = cpu_of(RUSAGE_SELF) + cpu_of(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  work();
  Run run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = cpu_of(RUSAGE_SELF) + cpu_of(RUSAGE_CHILDREN) - cpu;
  return run;
}

// A process started from this one counts this one's memory in its own peak (the pages it shared
// until it started its program), so every program is run through this same executable started
// anew (`--measure FILE COMMAND...`), small, which starts the program itself and writes the
// program's peak resident set (KiB) and CPU seconds into FILE.
int measure_main(int argc, char** argv) {
  if (argc < 4) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  if (FILE* out = std::fopen(argv[2], "w")) {
    std::fprintf(out, "%ld %.6f\n", usage.ru_maxrss, seconds(usage.ru_utime) + seconds(usage.ru_stime));
    std::fclose(out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs a program with its output in `log`, and what it took; fails the benchmark unless it
// succeeds.
Run run_program(const std::vector<std::string>& command, const fs::path& log, const fs::path& directory = {}) {
  const fs::path figures = log.string() + ".figures";
  std::vector<std::string> texts = {fs::read_symlink("/proc/self/exe").string(), "--measure", figures.string()};
  texts.insert(texts.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const fs::path here = fs::current_path();
  if (!directory.empty()) fs::current_path(directory);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (!directory.empty()) fs::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) fail("cannot start " + command[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  Run run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    auto text = platform::fs::read_file(log, 1 << 20);
    fail(command[0] + " failed:\n" + (text ? std::string(platform::as_text(*text)) : std::string()));
  }
  std::ifstream in(figures);
  if (!(in >> run.peak_kib >> run.cpu)) fail("no figures from " + command[0]);
  return run;
}

void write_flushed(const fs::path& path, platform::ByteView content, bool executable) {
  auto fd = platform::fs::open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, executable ? 0755 : 0644);
  if (!fd) fail("create " + path.string() + ": " + fd.error().display());
  if (auto w = platform::fs::write_all(fd->get(), content); !w) fail("write " + path.string());
  if (::fsync(fd->get()) != 0) fail("fsync " + path.string());
}

// One capsule decoded by a worker of the fair pipeline: where its files go, and the body.
struct Decoded {
  fs::path into;
  pelmoric::package::Body body;
};

Decoded decode(const fs::path& capsule_file, const fs::path& into) {
  auto bytes = platform::fs::read_file(capsule_file, 134217729);
  if (!bytes) fail("read " + capsule_file.string());
  if (platform::digest::sha256_hex(*bytes).size() != 64) fail("digest");
  auto parsed = capsule_lib::capsule::Capsule::parse_view(*bytes);
  if (!parsed) fail("parse " + capsule_file.string());
  platform::Bytes gathered;
  auto frames = pelmoric::package::payload_wrapper_view(parsed->payload_raw, gathered);
  if (!frames) fail("payload " + capsule_file.string());
  unsigned long long size = ZSTD_getFrameContentSize(frames->data(), frames->size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) fail("zstd frame size");
  platform::Bytes inflated(size);
  std::size_t got = ZSTD_decompress(inflated.data(), inflated.size(), frames->data(), frames->size());
  if (ZSTD_isError(got) || got != size) fail("zstd");
  auto body = pelmoric::package::decode_body(inflated);
  if (!body) fail("body " + body.error().display());
  return Decoded{into, std::move(*body)};
}

// Capsule files as they become ready to decode: all at once, or each as its download ends.
class CapsuleFeed {
 public:
  void push(fs::path capsule) {
    std::lock_guard held(lock_);
    ready_.push_back(std::move(capsule));
    more_.notify_one();
  }
  void close() {
    std::lock_guard held(lock_);
    closed_ = true;
    more_.notify_all();
  }
  // The next capsule with its number, or nothing once the feed is closed and empty.
  std::optional<std::pair<std::size_t, fs::path>> pop() {
    std::unique_lock held(lock_);
    more_.wait(held, [&] { return closed_ || !ready_.empty(); });
    if (ready_.empty()) return std::nullopt;
    auto next = std::make_pair(taken_++, std::move(ready_.front()));
    ready_.pop_front();
    return next;
  }

 private:
  std::mutex lock_;
  std::condition_variable more_;
  std::deque<fs::path> ready_;
  std::size_t taken_ = 0;
  bool closed_ = false;
};

// The fair pipeline: kJobs workers decode the `count` capsules of the feed while this thread
// writes what they hand over, every file flushed, and then `extra_flushes` more small files
// flushed, so that it flushes as often as the installer.
void fair_pipeline(CapsuleFeed& feed, std::size_t count, const fs::path& out, unsigned extra_flushes) {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<Decoded> queue;
  std::size_t finished = 0;
  std::vector<std::jthread> workers;
  for (unsigned w = 0; w < kJobs; ++w) {
    workers.emplace_back([&] {
      while (auto next = feed.pop()) {
        Decoded decoded = decode(next->second, out / fmt::format("{:03}", next->first));
        std::lock_guard held(lock);
        queue.push_back(std::move(decoded));
        ready.notify_one();
      }
    });
  }
  while (finished < count) {
    Decoded decoded;
    {
      std::unique_lock held(lock);
      ready.wait(held, [&] { return !queue.empty(); });
      decoded = std::move(queue.front());
      queue.pop_front();
    }
    for (const auto& file : decoded.body.files) {
      const fs::path target = decoded.into / file.path;
      fs::create_directories(target.parent_path());
      write_flushed(target, file.content, file.executable);
    }
    ++finished;
  }
  for (unsigned i = 0; i < extra_flushes; ++i) {
    write_flushed(out / fmt::format("flush-{}", i), platform::as_bytes(std::string_view("{}")), false);
  }
}

// The warm baseline: the fair pipeline in a process of its own whose allocator keeps freed blocks
// for reuse, as the installer's does: `--pipeline OUT EXTRA_FLUSHES CAPSULE...`.
int pipeline_main(int argc, char** argv) {
  if (argc < 4) return 2;
  platform::memory::keep_freed_blocks_for_reuse();
  CapsuleFeed feed;
  for (int i = 4; i < argc; ++i) feed.push(argv[i]);
  feed.close();
  fair_pipeline(feed, static_cast<std::size_t>(argc - 4), argv[2], static_cast<unsigned>(std::atoi(argv[3])));
  return 0;
}

// The cold baseline: curl --parallel fetches the capsules that CURL_CONFIG names into OUT/capsules,
// printing each file's name as its transfer ends; each is then flushed and fed to the pipeline at
// once: `--overlapped OUT EXTRA_FLUSHES CA CURL_CONFIG COUNT`.
int overlapped_main(int argc, char** argv) {
  if (argc < 7) return 2;
  platform::memory::keep_freed_blocks_for_reuse();
  const fs::path out = argv[2];
  const fs::path downloads = out / "capsules";
  fs::create_directories(downloads);
  const std::size_t count = static_cast<std::size_t>(std::atoi(argv[6]));
  const std::string command =
      fmt::format("cd '{}' && curl --silent --show-error --fail --parallel --parallel-max {} --cacert '{}' "
                  "--config '{}' --write-out '%{{filename_effective}}\\n'",
                  downloads.string(), kJobs, argv[4], argv[5]);
  FILE* curl = ::popen(command.c_str(), "r");
  if (!curl) fail("cannot start curl");
  CapsuleFeed feed;
  std::jthread fetching([&] {
    char line[4096];
    std::size_t fed = 0;
    while (std::fgets(line, sizeof line, curl)) {
      std::string name(line);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      if (name.empty()) continue;
      const fs::path file = downloads / name;
      auto fd = platform::fs::open_fd(file, O_RDONLY | O_CLOEXEC);
      if (!fd || ::fsync(fd->get()) != 0) fail("flush " + file.string());
      feed.push(file);
      ++fed;
    }
    if (::pclose(curl) != 0 || fed != count) fail(fmt::format("curl fetched {} of {} capsules", fed, count));
    feed.close();
  });
  fair_pipeline(feed, count, out / "files", static_cast<unsigned>(std::atoi(argv[3])));
  return 0;
}

// The flushes (fsync and fdatasync) of one warm install, counted with strace; nothing when
// strace is not there.
std::optional<unsigned> count_flushes(const std::vector<std::string>& install, const fs::path& scratch) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return std::nullopt;
  const fs::path trace = scratch / "flushes.trace";
  std::vector<std::string> command = {"strace", "-f", "-c", "-e", "trace=fsync,fdatasync", "-o", trace.string()};
  command.insert(command.end(), install.begin(), install.end());
  run_program(command, scratch / "strace.log");
  std::ifstream in(trace);
  unsigned total = 0;
  for (std::string line; std::getline(in, line);) {
    unsigned calls = 0;
    char name[32] = {};
    double a, b;
    unsigned c;
    if (std::sscanf(line.c_str(), " %lf %lf %u %u %*u %31s", &a, &b, &c, &calls, name) == 5 ||
        std::sscanf(line.c_str(), " %lf %lf %u %u %31s", &a, &b, &c, &calls, name) == 5) {
      if (std::string_view(name) == "fsync" || std::string_view(name) == "fdatasync") total += calls;
    }
  }
  return total;
}

struct Closure {
  std::vector<e2e::demo::Published> published;
  std::vector<fs::path> files;  // the capsule files, one per package
  std::uint64_t bytes = 0, largest = 0;
};

Closure build_closure(unsigned packages, const fs::path& dir) {
  Closure c;
  c.published = e2e::demo::build(e2e::demo::bench_closure(packages, kFilesPerPackage, kFileBytes));
  fs::create_directories(dir);
  for (const auto& p : c.published) {
    c.bytes += p.capsule.size();
    c.largest = std::max<std::uint64_t>(c.largest, p.capsule.size());
    c.files.push_back(dir / (p.package.storage_id + ".capsule"));
    e2e::write_file(c.files.back(), p.capsule);
  }
  return c;
}

// The closure of `small` packages of the usual size beside one more whose files hold `big` bytes.
Closure build_closure_with_one_large(unsigned small, std::size_t big, const fs::path& dir) {
  std::vector<e2e::demo::Package> packages = e2e::demo::bench_closure(small + 1, kFilesPerPackage, kFileBytes);
  auto& files = packages.back().description.files;
  std::erase_if(files, [](const auto& file) { return file.path.starts_with("data/"); });
  constexpr unsigned kParts = 10;
  for (unsigned f = 0; f < kParts; ++f) {
    files.push_back({fmt::format("data/large{:02}.bin", f), pelmoric::testing::incompressible(big / kParts, f + 7)});
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  // Past 100 packages the names no longer sort by their numbers ("p100" before "p11").
  auto& needs = packages.front().description.dependencies;
  std::sort(needs.begin(), needs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  Closure c;
  c.published = e2e::demo::build(packages);
  fs::create_directories(dir);
  for (const auto& p : c.published) {
    c.bytes += p.capsule.size();
    c.largest = std::max<std::uint64_t>(c.largest, p.capsule.size());
    c.files.push_back(dir / (p.package.storage_id + ".capsule"));
    e2e::write_file(c.files.back(), p.capsule);
  }
  return c;
}

void print_row(const char* what, const std::vector<Run>& runs) {
  std::vector<double> wall, cpu;
  for (const auto& r : runs) wall.push_back(r.wall), cpu.push_back(r.cpu);
  std::printf("  %-44s %7.3f s wall  %7.3f s CPU\n", what, median(wall), median(cpu));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--measure") return measure_main(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "--pipeline") return pipeline_main(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "--overlapped") return overlapped_main(argc, argv);
  if (argc < 2) fail("usage: install-bench INSTALLER [rounds]");
  fs::path installer = fs::absolute(argv[1]);
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (rounds < 1) rounds = 1;
  const bool memory_only = argc > 3 && std::string_view(argv[3]) == "memory";

  e2e::ScopedEnv env;
  e2e::unset_proxy_variables(env);
  e2e::TempDir scratch;
  scratch_of_this_run = scratch.path();
  std::printf("building the closures of %u, 10, %u packages and of one capsule of 100 MiB beside %u ...\n", kPackages,
              kLargePackages, kLargePackages);
  std::fflush(stdout);
  const Closure closure = build_closure(kPackages, scratch.path() / "capsules");

  // The stand-in package manager on PATH, so that only the closure is installed.
  fs::path tools = scratch.path() / "tools";
  for (const auto& file : e2e::demo::manager().description.files) {
    if (file.path != "bin/pelmoric") continue;
    fs::create_directories(tools);
    auto fd = platform::fs::open_fd(tools / "pelmoric", O_WRONLY | O_CREAT | O_EXCL, 0755);
    if (!fd || !platform::fs::write_all(fd->get(), platform::as_bytes(file.content))) fail("stand-in tool");
  }
  env.set("HOME", (scratch.path() / "user").string())
      .set("PATH", tools.string() + ":/usr/bin:/bin")
      .unset("PELMORIC_HOME")
      .unset("PELMORIC_CA")
      .unset("QUENMOSS_HOME");
  const fs::path log = scratch.path() / "run.log";
  e2e::Certificates certificates = e2e::Certificates::make();

  std::vector<Run> cold, warm, pipeline, overlapped;
  std::uint64_t expanded = 0;
  if (!memory_only) {
    e2e::TestHub hub(certificates, e2e::HubOptions{e2e::Identity::Hub, std::nullopt, std::chrono::seconds(3600)});
    e2e::demo::publish(hub, closure.published);
    auto install_command = [&](const fs::path& home) {
      return std::vector<std::string>{installer.string(), "--yes", "--no-modify-path", "--hub", hub.address(),
                                      "--ca", certificates.hub_ca.string(), "--home", home.string(), "@bench/p00"};
    };
    // A filled cache to start every warm install from, and the flushes of one warm install.
    const fs::path seed = scratch.path() / "seed";
    run_program(install_command(seed), log);
    auto warm_home = [&](const fs::path& home) {
      fs::create_directories(home);
      fs::copy(seed / "cache", home / "cache", fs::copy_options::recursive | fs::copy_options::create_hard_links);
    };
    const fs::path counted = scratch.path() / "counted";
    warm_home(counted);
    std::optional<unsigned> flushes = count_flushes(install_command(counted), scratch.path());
    fs::remove_all(counted);
    if (const char* trace = std::getenv("INSTALL_BENCH_TRACE")) {
      const fs::path home = scratch.path() / "traced";
      warm_home(home);
      std::vector<std::string> command = {"strace", "-f", "-ttt", "-e", "trace=connect,fsync,rename,execve", "-o", trace};
      for (const auto& t : install_command(home)) command.push_back(t);
      run_program(command, log);
      fs::remove_all(home);
    }
    // The files the pipeline writes are those of the capsules' inventories (the manifest among
    // them), one flush each; the rest of the installer's flushes it makes on small files.
    std::uint64_t file_count = 0;
    for (const auto& p : closure.published) {
      auto validated = pelmoric::package::validate_capsule(p.capsule);
      if (!validated) fail("capsule of " + p.package.description.name + ": " + validated.error().display());
      file_count += validated->files().size();
      expanded += validated->expanded_size();
    }
    const unsigned extra = flushes && *flushes > file_count ? static_cast<unsigned>(*flushes - file_count) : 0;
    auto pipeline_command = [&](const fs::path& out) {
      std::vector<std::string> command = {fs::read_symlink("/proc/self/exe").string(), "--pipeline", out.string(),
                                          std::to_string(extra)};
      for (const auto& file : closure.files) command.push_back(file.string());
      return command;
    };
    // The pipeline's own flushes, counted the same way, to show that they are as many.
    std::optional<unsigned> pipeline_flushes;
    if (flushes) {
      const fs::path out = scratch.path() / "pipeline-counted";
      fs::create_directories(out);
      pipeline_flushes = count_flushes(pipeline_command(out), scratch.path());
      fs::remove_all(out);
    }

    std::string urls;
    for (const auto& p : closure.published) {
      urls += fmt::format("url = \"{}/v1/packages/{}/capsule\"\noutput = \"{}.capsule\"\n", hub.url(),
                          p.package.storage_id, p.package.storage_id);
    }
    const fs::path curl_config = scratch.path() / "curl.config";
    std::ofstream(curl_config) << urls;

    int serial = 0;
    auto fresh = [&](const char* what) { return scratch.path() / fmt::format("{}{}", what, serial++); };
    const std::vector<std::function<void()>> kinds = {
        [&] {
          const fs::path home = fresh("cold");
          cold.push_back(run_program(install_command(home), log));
          fs::remove_all(home);
        },
        [&] {
          const fs::path home = fresh("warm");
          warm_home(home);
          warm.push_back(run_program(install_command(home), log));
          fs::remove_all(home);
        },
        [&] {
          const fs::path out = fresh("pipeline");
          fs::create_directories(out);
          pipeline.push_back(run_program(pipeline_command(out), log));
          fs::remove_all(out);
        },
        [&] {
          const fs::path out = fresh("overlapped");
          fs::create_directories(out);
          overlapped.push_back(run_program({fs::read_symlink("/proc/self/exe").string(), "--overlapped", out.string(),
                                            std::to_string(extra), certificates.hub_ca.string(), curl_config.string(),
                                            std::to_string(closure.files.size())},
                                           log));
          fs::remove_all(out);
        },
    };
    for (int r = 0; r < rounds; ++r) {
      for (std::size_t k = 0; k < kinds.size(); ++k) kinds[(k + static_cast<std::size_t>(r)) % kinds.size()]();
    }
    std::printf("%u packages, %.1f MB of capsules, %.1f MB of files; %s flushes per install, %s by the pipeline; "
                "median of %d rounds\n",
                kPackages, closure.bytes / 1e6, expanded / 1e6,
                flushes ? std::to_string(*flushes).c_str() : "(strace missing: file) ",
                pipeline_flushes ? std::to_string(*pipeline_flushes).c_str() : "?", rounds);
  }
  if (!memory_only) {
    print_row("cold install (downloads from the loopback hub)", cold);
    print_row("warm install (every capsule cached)", warm);
    print_row("overlapped: curl --parallel 4 feeding the pipeline", overlapped);
    print_row("pipeline: 4 decoders, 1 writer, as many fsyncs", pipeline);
    auto wall_of = [](const std::vector<Run>& runs) {
      std::vector<double> wall;
      for (const auto& r : runs) wall.push_back(r.wall);
      return median(wall);
    };
    std::printf("  warm / pipeline %.2fx, cold / overlapped %.2fx (aim 1.05x)\n", wall_of(warm) / wall_of(pipeline),
                wall_of(cold) / wall_of(overlapped));
  }

  // Peak memory: closures of 10, 30 and 100 packages (which should cost about the same), and one
  // capsule of 100 MiB beside 100 of the usual size.
  struct Memory {
    std::string what;
    Closure closure;
  };
  std::vector<Memory> memory;
  memory.push_back({"10 packages", build_closure(10, scratch.path() / "capsules-10")});
  memory.push_back({"30 packages", closure});
  memory.push_back({"100 packages", build_closure(kLargePackages, scratch.path() / "capsules-100")});
  memory.push_back({"100 packages and one of 100 MiB",
                    build_closure_with_one_large(kLargePackages, std::size_t{100} << 20, scratch.path() / "capsules-big")});
  for (const auto& [what, measured] : memory) {
    std::vector<double> peaks;
    e2e::TestHub hub(certificates, e2e::HubOptions{e2e::Identity::Hub, std::nullopt, std::chrono::seconds(3600)});
    e2e::demo::publish(hub, measured.published);
    for (int r = 0; r < std::min(rounds, 3); ++r) {
      const fs::path home = scratch.path() / fmt::format("memory{}", r);
      Run run = run_program({installer.string(), "--yes", "--no-modify-path", "--hub", hub.address(), "--ca",
                             certificates.hub_ca.string(), "--home", home.string(), "@bench/p00"},
                            log);
      peaks.push_back(static_cast<double>(run.peak_kib) / 1024);
      fs::remove_all(home);
    }
    const double bound = 2 * static_cast<double>(measured.largest) / (1 << 20) + 64;
    std::printf("%-32s %6.1f MB of capsules, the largest %5.1f MiB: cold install peak RSS %6.1f MiB (median of %zu), "
                "aim under %6.1f MiB\n",
                what.c_str(), measured.bytes / 1e6, static_cast<double>(measured.largest) / (1 << 20), median(peaks),
                peaks.size(), bound);
    std::fflush(stdout);
  }
  return 0;
}
