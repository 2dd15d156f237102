// The installer on a closure of 30 packages (about 100 MB of capsules), run as a separate
// process the way a user runs it, against the least that does the same work, all in one run:
//
//   cold      the installer into a fresh home, every capsule downloaded from the test hub on
//             127.0.0.1;
//   warm      the installer into a fresh home whose cache already holds every capsule;
//   pipeline  the fair pipeline over the same capsule files: four decode workers (read, SHA-256,
//             zstd, the body decoded) and one writer writing every file and flushing it, with as
//             many flushes in all as the installer makes (counted once, below);
//   pipeline with the installer's allocator setting
//             the same in a process of its own that keeps freed blocks for reuse as the
//             installer does (platform::memory::keep_freed_blocks_for_reuse), since that setting
//             alone changes what the work costs;
//   curl      curl --parallel with four connections fetching the same capsules into files, each
//             then flushed to storage.
//
// Each round runs the five in turn (the order turning by one each round), and deletes what each
// wrote before the next starts. Wall and CPU time (user and system, the process and its
// children) are printed as medians. Then a closure of 100 packages is installed cold a few
// times, and the installer's peak resident memory is compared with the largest capsule.
//
//   install-bench INSTALLER [rounds] [memory]   ("memory": the 100-package installs only)
//   install-bench --pipeline OUT EXTRA_FLUSHES CAPSULE...   (the second pipeline, run by the first)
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

// The fair pipeline: kJobs workers decode the capsules while this thread writes what they hand
// over, every file flushed, and then `extra_flushes` more small files flushed, so that it
// flushes as often as the installer.
void fair_pipeline(const std::vector<fs::path>& capsules, const fs::path& out, unsigned extra_flushes) {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<Decoded> queue;
  std::atomic<std::size_t> next{0};
  std::size_t finished = 0;
  std::vector<std::jthread> workers;
  for (unsigned w = 0; w < kJobs; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < capsules.size();) {
        Decoded decoded = decode(capsules[i], out / fmt::format("{:03}", i));
        std::lock_guard held(lock);
        queue.push_back(std::move(decoded));
        ready.notify_one();
      }
    });
  }
  while (finished < capsules.size()) {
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

// The fair pipeline in a process of its own whose allocator keeps freed blocks for reuse, as the
// installer's does: `--pipeline OUT EXTRA_FLUSHES CAPSULE...`.
int pipeline_main(int argc, char** argv) {
  if (argc < 4) return 2;
  platform::memory::keep_freed_blocks_for_reuse();
  fair_pipeline(std::vector<fs::path>(argv + 4, argv + argc), argv[2], static_cast<unsigned>(std::atoi(argv[3])));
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

void print_row(const char* what, const std::vector<Run>& runs) {
  std::vector<double> wall, cpu;
  for (const auto& r : runs) wall.push_back(r.wall), cpu.push_back(r.cpu);
  std::printf("  %-44s %7.3f s wall  %7.3f s CPU\n", what, median(wall), median(cpu));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--measure") return measure_main(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "--pipeline") return pipeline_main(argc, argv);
  if (argc < 2) fail("usage: install-bench INSTALLER [rounds]");
  fs::path installer = fs::absolute(argv[1]);
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (rounds < 1) rounds = 1;
  const bool memory_only = argc > 3 && std::string_view(argv[3]) == "memory";

  e2e::ScopedEnv env;
  e2e::unset_proxy_variables(env);
  e2e::TempDir scratch;
  scratch_of_this_run = scratch.path();
  std::printf("building %u and %u capsules ...\n", kPackages, kLargePackages);
  std::fflush(stdout);
  const Closure closure = build_closure(kPackages, scratch.path() / "capsules");
  const Closure large = build_closure(kLargePackages, scratch.path() / "capsules-large");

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

  std::vector<Run> cold, warm, pipeline, reusing, curl;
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
          pipeline.push_back(in_process([&] { fair_pipeline(closure.files, out, extra); }));
          fs::remove_all(out);
        },
        [&] {
          const fs::path out = fresh("reusing");
          fs::create_directories(out);
          reusing.push_back(run_program(pipeline_command(out), log));
          fs::remove_all(out);
        },
        [&] {
          const fs::path out = fresh("curl");
          fs::create_directories(out);
          std::vector<std::string> fetch = {"sh", "-c",
                                            fmt::format("curl --silent --show-error --fail --parallel --parallel-max {} "
                                                        "--cacert '{}' --config '{}' && sync *.capsule",
                                                        kJobs, certificates.hub_ca.string(), curl_config.string())};
          curl.push_back(run_program(fetch, log, out));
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
  print_row("fair pipeline (4 decoders, 1 writer, as many fsyncs)", pipeline);
  print_row("the same, allocator keeping freed blocks", reusing);
  print_row("curl --parallel 4 of the capsules, each synced", curl);
  std::vector<double> cold_wall, warm_wall, pipe_wall, reusing_wall, curl_wall;
  for (const auto& r : cold) cold_wall.push_back(r.wall);
  for (const auto& r : warm) warm_wall.push_back(r.wall);
  for (const auto& r : pipeline) pipe_wall.push_back(r.wall);
  for (const auto& r : reusing) reusing_wall.push_back(r.wall);
  for (const auto& r : curl) curl_wall.push_back(r.wall);
  const double c = median(cold_wall), w = median(warm_wall), p = median(pipe_wall), q = median(curl_wall);
  const double p2 = median(reusing_wall);
  std::printf("  warm / pipeline %.2fx (aim 1.2x); cold / (curl + pipeline) %.2fx (aim 1.15x)\n", w / p, c / (q + p));
  std::printf("  against the pipeline keeping freed blocks: warm %.2fx; cold %.2fx\n", w / p2, c / (q + p2));
  }

  // Peak memory of a closure of 100 packages.
  std::vector<double> peaks;
  {
    e2e::TestHub hub(certificates, e2e::HubOptions{e2e::Identity::Hub, std::nullopt, std::chrono::seconds(3600)});
    e2e::demo::publish(hub, large.published);
    for (int r = 0; r < std::min(rounds, 3); ++r) {
      const fs::path home = scratch.path() / fmt::format("large{}", r);
      Run run = run_program({installer.string(), "--yes", "--no-modify-path", "--hub", hub.address(), "--ca",
                             certificates.hub_ca.string(), "--home", home.string(), "@bench/p00"},
                            log);
      peaks.push_back(static_cast<double>(run.peak_kib) / 1024);
      fs::remove_all(home);
    }
  }
  const double bound = 2 * static_cast<double>(large.largest) / (1 << 20) + 64;
  std::printf("%u packages, %.1f MB of capsules, the largest %.1f MiB: cold install peak RSS %.1f MiB (median of %zu), "
              "aim under %.1f MiB (2x the largest + 64 MiB)\n",
              kLargePackages, large.bytes / 1e6, static_cast<double>(large.largest) / (1 << 20), median(peaks),
              peaks.size(), bound);
  return 0;
}
