// The installer on a closure of 30 packages (about 100 MB of capsules), run as a separate
// process the way a user runs it: cold (every capsule downloaded from the test hub on 127.0.0.1)
// and warm (every capsule already in the cache), each into a fresh home; and in the same run the
// plain pipeline over the same capsule files (read, SHA-256, zstd decoding of the payload, the
// body decoded, every file written and flushed to storage), which is the least an install does.
//
//   install-bench INSTALLER [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "capsule/capsule.hpp"
#include "e2e/demo_hub.hpp"
#include "e2e/hub.hpp"
#include "pelmoric/package_records.hpp"
#include "platform/support/digest.hpp"
#include "platform/support/fs.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr unsigned kPackages = 30;
constexpr unsigned kFilesPerPackage = 8;
constexpr std::size_t kFileBytes = 420 * 1024;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "install-bench: %s\n", what.c_str());
  std::exit(1);
}

double seconds_of(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the installer with its output in `log`; fails the benchmark unless it succeeds.
void run_installer(const fs::path& installer, const std::vector<std::string>& args, const fs::path& log) {
  std::vector<std::string> texts = {installer.string()};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) fail("cannot start " + installer.string());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    auto text = platform::fs::read_file(log, 1 << 20);
    fail("the installer failed:\n" + (text ? std::string(platform::as_text(*text)) : std::string()));
  }
}

void write_flushed(const fs::path& path, platform::ByteView content, bool executable, bool flush) {
  auto fd = platform::fs::open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, executable ? 0755 : 0644);
  if (!fd) fail("create " + path.string() + ": " + fd.error().display());
  if (auto w = platform::fs::write_all(fd->get(), content); !w) fail("write " + path.string());
  if (flush && ::fsync(fd->get()) != 0) fail("fsync " + path.string());
}

// The plain pipeline over one capsule file, its files written below `into`.
std::uint64_t plain_unpack(const fs::path& capsule_file, const fs::path& into, bool flush) {
  auto bytes = platform::fs::read_file(capsule_file, 134217729);
  if (!bytes) fail("read " + capsule_file.string());
  auto digest = platform::digest::sha256_hex(*bytes);
  if (digest.size() != 64) fail("digest");
  auto parsed = capsule_lib::capsule::Capsule::parse(*bytes);
  if (!parsed) fail("parse " + capsule_file.string());
  auto frames = pelmoric::package::decode_payload_wrapper(parsed->payload);
  if (!frames) fail("payload " + capsule_file.string());
  unsigned long long size = ZSTD_getFrameContentSize(frames->data(), frames->size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) fail("zstd frame size");
  platform::Bytes body(size);
  std::size_t got = ZSTD_decompress(body.data(), body.size(), frames->data(), frames->size());
  if (ZSTD_isError(got) || got != size) fail("zstd");
  auto decoded = pelmoric::package::decode_body(body);
  if (!decoded) fail("body " + decoded.error().display());
  std::uint64_t written = 0;
  for (const auto& file : decoded->files) {
    fs::path target = into / file.path;
    fs::create_directories(target.parent_path());
    write_flushed(target, file.content, file.executable, flush);
    written += file.content.size();
  }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: install-bench INSTALLER [runs]");
  fs::path installer = fs::absolute(argv[1]);
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (runs < 1) runs = 1;

  e2e::ScopedEnv env;
  e2e::unset_proxy_variables(env);
  e2e::TempDir scratch;
  std::printf("building %u capsules ...\n", kPackages);
  std::fflush(stdout);
  auto published = e2e::demo::build(e2e::demo::bench_closure(kPackages, kFilesPerPackage, kFileBytes));
  std::uint64_t capsule_bytes = 0;
  fs::path capsules = scratch.path() / "capsules";
  fs::create_directories(capsules);
  for (const auto& p : published) {
    capsule_bytes += p.capsule.size();
    e2e::write_file(capsules / (p.package.storage_id + ".capsule"), p.capsule);
  }

  e2e::Certificates certificates = e2e::Certificates::make();
  e2e::TestHub hub(certificates, e2e::HubOptions{e2e::Identity::Hub, std::nullopt, std::chrono::seconds(3600)});
  e2e::demo::publish(hub, published);

  // The stand-in package manager on PATH, so that only the closure is installed.
  fs::path tools = scratch.path() / "tools";
  for (const auto& file : e2e::demo::manager().description.files) {
    if (file.path != "bin/pelmoric") continue;
    fs::create_directories(tools);
    write_flushed(tools / "pelmoric", platform::as_bytes(file.content), true, false);
  }
  env.set("HOME", (scratch.path() / "user").string())
      .set("PATH", tools.string() + ":/usr/bin:/bin")
      .unset("PELMORIC_HOME")
      .unset("PELMORIC_CA")
      .unset("QUENMOSS_HOME");
  fs::path log = scratch.path() / "installer.log";
  auto install_into = [&](const fs::path& home) {
    run_installer(installer,
                  {"--yes", "--no-modify-path", "--hub", hub.address(), "--ca", certificates.hub_ca.string(), "--home",
                   home.string(), "@bench/p00"},
                  log);
  };

  int home_count = 0;
  std::vector<double> cold, warm, plain, plain_unflushed;
  fs::path first_home;
  for (int i = 0; i < runs; ++i) {
    fs::path home = scratch.path() / fmt::format("home{}", home_count++);
    cold.push_back(seconds_of([&] { install_into(home); }));
    if (first_home.empty()) first_home = home;
  }
  for (int i = 0; i < runs; ++i) {
    fs::path home = scratch.path() / fmt::format("home{}", home_count++);
    fs::create_directories(home);
    fs::copy(first_home / "cache", home / "cache", fs::copy_options::recursive | fs::copy_options::create_hard_links);
    warm.push_back(seconds_of([&] { install_into(home); }));
  }
  std::uint64_t expanded = 0;
  for (bool flush : {true, false}) {
    for (int i = 0; i < runs; ++i) {
      fs::path into = scratch.path() / fmt::format("plain{}", home_count++);
      double s = seconds_of([&] {
        expanded = 0;
        for (const auto& p : published) {
          expanded += plain_unpack(capsules / (p.package.storage_id + ".capsule"), into / p.package.storage_id, flush);
        }
      });
      (flush ? plain : plain_unflushed).push_back(s);
    }
  }

  double c = median(cold), w = median(warm), p = median(plain), q = median(plain_unflushed);
  std::printf("%u packages, %.1f MB of capsules, %.1f MB of files; median of %d runs each\n", kPackages,
              capsule_bytes / 1e6, expanded / 1e6, runs);
  std::printf("  cold install (downloads from the loopback hub)      %7.3f s\n", c);
  std::printf("  warm install (every capsule cached)                 %7.3f s\n", w);
  std::printf("  plain pipeline (SHA-256, zstd, write and fsync)     %7.3f s\n", p);
  std::printf("  plain pipeline without fsync                        %7.3f s\n", q);
  std::printf("  warm / plain %.2fx (aim 1.3x), cold / plain %.2fx, warm / plain without fsync %.2fx\n", w / p, c / p,
              w / q);
  return 0;
}
