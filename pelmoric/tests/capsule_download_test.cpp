/*
 * Runs capsule downloads against a test hub and checks both the result and what is left on disk.
 * Most tests set up a partial file or a cached object, give the hub faults to play, call download
 * or download_candidate, and then compare the returned bytes or exact error text, the requests the
 * hub logged, and the partial, object and lock files. Hub, cache directory and published capsule
 * are shared within a test, so table loops must reset them for each row. download is handed the
 * publication, while download_candidate first asks the hub for it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <tuple>
#include <thread>

#include "hub_test.hpp"
#include "package_client_testing.hpp"
#include "pelmoric/cache.hpp"
#include "pelmoric/package_sources.hpp"
#include "pelmoric/package_validation.hpp"

namespace {

using namespace pelmoric::package_client;
using pelmoric::cache::CapsuleCache;
using pelmoric::testing::package_of;
using pelmoric::testing::publish_capsule;
using pelmoric::testing::PublishedCapsule;

std::string text_of(const platform::Bytes& bytes) { return std::string(platform::as_text(bytes)); }

// Publishes one capsule on the hub and points a cache at a directory of its own, so each test
// starts with no object, partial file or lock.
class CapsuleDownload : public pelmoric::testing::HubTest {
 protected:
  // Members are initialised in the order they are declared, whatever the order here: dir_ must
  // precede store_, and capsule_ must precede digest_ and size_, which are read from it.
  CapsuleDownload()
      : capsule_(publish_capsule(hub_, package_of("brae", "1.0.0", 3000), "brae-1")),
        store_(dir_.path() / "cache"),
        digest_(capsule_.candidate.capsule_sha256),
        size_(capsule_.bytes.size()) {}

  // Each call builds a new PackageSources, so nothing carries over between two downloads except
  // what is on disk and on the hub. Without a cache the bytes come straight back and no partial
  // file can be resumed.
  PackageSources sources(bool with_cache = true) const {
    PackageSources s(client());
    if (with_cache) s.cache = store_.root();
    return s;
  }
  // The three paths are derived from the digest alone, so a test can plant or inspect a file
  // before any download has run.
  std::filesystem::path partial() const { return store_.partial_path(digest_).value(); }
  std::filesystem::path object() const { return store_.object_path(digest_).value(); }
  std::filesystem::path lock() const { return store_.lock_path(digest_).value(); }
  std::string capsule_path() const { return "/v1/packages/brae-1/capsule"; }
  std::string capsule_url() const { return hub_.url() + capsule_path(); }
  // The first n bytes of the real capsule, which is what an interrupted download would have left
  // behind. An n beyond the size gives the whole capsule.
  std::string head(std::size_t n) const { return text_of(capsule_.bytes).substr(0, n); }

  // No value means the file does not exist, which is kept apart from a file that exists but is
  // empty.
  std::optional<std::string> partial_content() const {
    if (!std::filesystem::exists(partial())) return std::nullopt;
    return text_of(platform::fs::read_file(partial(), UINT64_MAX).value());
  }
  // Removes the old file first, so passing no value leaves none behind. The error is ignored
  // because the file is often absent already.
  void put_partial(std::optional<std::string> content) const {
    std::error_code ignored;
    std::filesystem::remove(partial(), ignored);
    if (content) e2e::write_file(partial(), platform::as_bytes(*content));
  }

  e2e::TempDir dir_;
  PublishedCapsule capsule_;
  CapsuleCache store_;
  std::string digest_;
  std::size_t size_;
};

// Each row is one starting partial file plus one hub behaviour. The rows that end in an error
// state what must remain of the partial file; the successful ones must leave only the committed
// object.
TEST_F(CapsuleDownload, ResumeTable) {
  const std::string whole = text_of(capsule_.bytes);
  std::string damaged = whole;
  // Flips one bit in the middle and keeps the length, so the file looks complete and only
  // validation can reject it.
  damaged[size_ / 2] ^= 0x01;
  // Matches the 100 bytes most rows start with: the first byte still wanted is number 100.
  // If-Range carries the digest in quotes, the form of an entity tag, so that a server whose
  // content has changed sends the whole body instead of a range.
  const std::string range = "bytes=100-", if_range = "\"" + digest_ + "\"";
  auto with_range = [](std::optional<std::string> value) {
    e2e::Fault f;
    f.path = "/v1/packages/brae-1/capsule";
    f.content_range = std::move(value);
    return f;
  };
  auto ignoring_range = [&] {
    e2e::Fault f;
    f.path = capsule_path();
    f.ignore_range = true;
    return f;
  };
  // Limits a fault to one request. Without it the second request after a 416 would meet the same
  // 416 again.
  auto once = [](e2e::Fault f) {
    f.times = 1;
    return f;
  };
  struct Request {
    // No value means the header must be absent from the request, not merely empty.
    std::optional<std::string> range, if_range;
  };
  struct Case {
    const char* name;
    std::optional<std::string> partial;
    std::vector<e2e::Fault> faults;
    std::vector<Request> requests;  // capsule requests, in order
    std::string error;              // empty: the capsule is returned and committed
    // Compared only when an error is expected; a successful row always requires the partial file
    // to be gone.
    std::optional<std::string> partial_after = std::nullopt;
  };
  // The Content-Range received is appended to this text. When the header is missing or holds a
  // control character, nothing follows the colon.
  const std::string resumable = "package API returned an invalid resumable-transfer response: ";
  const std::vector<Case> cases = {
      {"no partial file", std::nullopt, {}, {{std::nullopt, std::nullopt}}, ""},
      {"a partial file resumed with a good 206", head(100), {}, {{range, if_range}}, ""},
      {"a 206 that starts elsewhere", head(100), {with_range(fmt::format("bytes 0-{}/{}", size_ - 1, size_))},
       {{range, if_range}}, resumable + fmt::format("bytes 0-{}/{}", size_ - 1, size_), head(100)},
      {"a 206 of another length", head(100), {with_range(fmt::format("bytes 100-{}/{}", size_ - 1, size_ + 1))},
       {{range, if_range}}, resumable + fmt::format("bytes 100-{}/{}", size_ - 1, size_ + 1), head(100)},
      {"a 206 without Content-Range", head(100), {with_range(std::nullopt)}, {{range, if_range}}, resumable, head(100)},
      {"a 206 whose Content-Range is not visible text", head(100),
       {with_range(fmt::format("bytes 100-{}/{}\x01", size_ - 1, size_))}, {{range, if_range}}, resumable, head(100)},
      {"a 200 rewrites from byte 0", head(100), {ignoring_range()}, {{range, if_range}}, ""},
      {"a 200 rewrites a wrong prefix", std::string(100, 'z'), {ignoring_range()}, {{range, if_range}}, ""},
      {"a 416 deletes and asks again without a range", head(100), {once(e2e::Fault::reply(capsule_path(), 416))},
       {{range, if_range}, {std::nullopt, std::nullopt}}, ""},
      {"a complete partial file needs no request", whole, {}, {}, ""},
      {"a complete partial file that fails validation is downloaded again", damaged, {}, {{std::nullopt, std::nullopt}},
       ""},
      {"a partial file longer than the capsule is deleted", whole + "tail", {}, {{std::nullopt, std::nullopt}}, ""},
      {"a failing status leaves the partial file alone", head(100), {e2e::Fault::reply(capsule_path(), 500, "oops")},
       {{range, if_range}}, "package API returned HTTP 500: oops", head(100)},
      {"a resumed body after a wrong prefix fails the commit and stays", std::string(100, 'z'), {}, {{range, if_range}},
       "Capsule cache object failed integrity validation: " + partial().string() + ": invalid Capsule: invalid magic",
       std::string(100, 'z') + whole.substr(100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // An object committed by an earlier row would be served from the cache, and this row would
    // then make no request at all.
    std::filesystem::remove(object(), ignored);
    put_partial(c.partial);
    // Set for every row, also with an empty list, so that the faults of the row before do not stay
    // in force.
    hub_.set_faults(c.faults);
    hub_.clear_requests();
    auto bytes = sources().download(capsule_.candidate, capsule_.publication);
    auto log = requests_to(hub_, capsule_path());
    // Has to stop the row on a mismatch, since the loop below indexes c.requests by the position
    // in the log.
    ASSERT_EQ(log.size(), c.requests.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i].header("Range"), c.requests[i].range) << i;
      EXPECT_EQ(log[i].header("If-Range"), c.requests[i].if_range) << i;
      EXPECT_EQ(log[i].header("Accept"), "application/vnd.pelmoric.capsule");
    }
    // Checked for failing rows too: a lock left behind would make the next download of this digest
    // wait.
    EXPECT_FALSE(std::filesystem::exists(lock())) << "the population lock is released";
    if (c.error.empty()) {
      ASSERT_TRUE(bytes) << bytes.error().display();
      EXPECT_EQ(*bytes, capsule_.bytes);
      EXPECT_EQ(text_of(platform::fs::read_file(object(), UINT64_MAX).value()), whole);
      EXPECT_EQ(partial_content(), std::nullopt);
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().display(), c.error);
      EXPECT_EQ(partial_content(), c.partial_after);
      // Even the row whose resumed body reaches full length over a wrong prefix must not leave an
      // object behind, because the commit validates before accepting it.
      EXPECT_FALSE(std::filesystem::exists(object()));
    }
  }
}

// Three downloads in a row share one cache: the first breaks off, the second fetches the rest, and
// the third needs no capsule request.
TEST_F(CapsuleDownload, CutConnectionThenResume) {
  e2e::Fault cut;
  cut.path = capsule_path();
  // The bytes that arrived before the cut are kept, so the partial file holds 1000 bytes and the
  // error counts size_ - 1000 as missing. With times at 1 the second attempt gets an undisturbed
  // answer.
  cut.cut_after = 1000;
  cut.times = 1;
  hub_.set_faults({cut});
  auto first = sources().download_candidate(capsule_.candidate);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().display(),
            fmt::format("Capsule response body transfer failed: request or response body error for url ({}): transfer "
                        "closed with {} bytes remaining to read",
                        capsule_url(), size_ - 1000));
  EXPECT_EQ(partial_content(), head(1000));
  EXPECT_FALSE(std::filesystem::exists(lock()));

  hub_.clear_requests();
  auto second = sources().download_candidate(capsule_.candidate);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(*second, capsule_.bytes);
  auto log = requests_to(hub_, capsule_path());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].header("Range"), "bytes=1000-");
  EXPECT_EQ(log[0].header("If-Range"), "\"" + digest_ + "\"");

  // Once committed, the capsule comes from the cache: only the publication is asked for.
  hub_.clear_requests();
  auto third = sources().download_candidate(capsule_.candidate);
  ASSERT_TRUE(third) << third.error().display();
  ASSERT_EQ(hub_.requests().size(), 1u);
  EXPECT_EQ(hub_.requests()[0].path(), "/v1/packages/brae-1");
}

// Here the response itself ends normally but is ten bytes short. That gives a different error from
// a cut connection, yet the bytes are kept in the same way, and the next request starts at size_ -
// 10.
TEST_F(CapsuleDownload, ShortBodyThenTheMissingBytes) {
  hub_.set_faults({[&] {
    auto f = e2e::Fault::reply(capsule_path(), 200, head(size_ - 10));
    f.times = 1;
    return f;
  }()});
  auto first = sources().download(capsule_.candidate, capsule_.publication);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().display(),
            fmt::format("Capsule transfer is incomplete: received {} of {} bytes", size_ - 10, size_));
  hub_.clear_requests();
  auto second = sources().download(capsule_.candidate, capsule_.publication);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(requests_to(hub_, capsule_path()).at(0).header("Range"), fmt::format("bytes={}-", size_ - 10));
}

TEST_F(CapsuleDownload, BodyLongerThanTheCapsuleIsRefusedAndLeavesNothing) {
  // A hub that keeps sending past the size it advertised, from byte 0 or on a resume: the body
  // is read one byte past the capsule size, refused as too long, and its partial file deleted,
  // since it could never complete.
  e2e::Fault longer;
  longer.path = capsule_path();
  longer.body_size = size_ + 100000;
  e2e::Fault resumed_longer = longer;
  resumed_longer.status = 206;
  // The header is exactly right for a resume at byte 100, so it passes the Content-Range check and
  // only the length of the body can give the response away.
  resumed_longer.headers = {{"Content-Range", fmt::format("bytes 100-{}/{}", size_ - 1, size_)}};
  resumed_longer.body = text_of(capsule_.bytes).substr(100);
  for (const auto& [what, partial, fault] : {std::tuple{"from byte 0", std::optional<std::string>(), longer},
                                             std::tuple{"resumed", std::optional<std::string>(head(100)), resumed_longer}}) {
    SCOPED_TRACE(what);
    put_partial(partial);
    hub_.set_faults({fault});
    auto bytes = sources().download(capsule_.candidate, capsule_.publication);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().display(), fmt::format("Capsule response body transfer failed: the hub sent more than the "
                                                   "{} bytes it advertised",
                                                   size_));
    // Unlike a body that is too short, one that is too long leaves no partial file to resume from.
    EXPECT_EQ(partial_content(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(lock()));
  }
  // The next attempt starts from byte 0.
  hub_.clear_faults();
  hub_.clear_requests();
  ASSERT_TRUE(sources().download(capsule_.candidate, capsule_.publication));
  EXPECT_EQ(requests_to(hub_, capsule_path()).at(0).header("Range"), std::nullopt);
}

// The size in the publication is compared with two limits, the fixed one for capsules and the one
// the caller passes, and the lower of them appears in the error.
TEST_F(CapsuleDownload, AnAdvertisedSizeOverTheLimitIsRefusedBeforeTheDownload) {
  struct Case {
    const char* what;
    std::uint64_t advertised;
    std::uint64_t size_limit;
    std::uint64_t refused_at;
  };
  const Case cases[] = {
      {"over the capsule size limit", pelmoric::package::kCapsuleSizeLimit + 3993, UINT64_MAX,
       pelmoric::package::kCapsuleSizeLimit},
      {"over the caller's limit", size_, size_ - 1, size_ - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string json = capsule_.json;
    const std::string size_field = fmt::format("\"capsule_size\": {}", size_);
    // The replacement depends on the exact spelling of the field, with one space after the colon.
    // If the JSON were formatted differently, this stops the test before replace is called with an
    // invalid position.
    ASSERT_NE(json.find(size_field), std::string::npos) << json;
    json.replace(json.find(size_field), size_field.size(), fmt::format("\"capsule_size\": {}", c.advertised));
    hub_.put_publication("brae-1", json);
    // What an earlier run left of it can never complete.
    put_partial(head(100));
    hub_.clear_requests();
    auto bytes = sources().download_candidate(capsule_.candidate, c.size_limit);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().display(),
              fmt::format("package acquisition exceeds the per-Capsule bytes limit of {}", c.refused_at));
    // The refusal rests on the publication alone; the capsule itself is never asked for.
    EXPECT_TRUE(requests_to(hub_, capsule_path()).empty());
    EXPECT_EQ(partial_content(), std::nullopt);
  }
}

// Two servers take part: the hub answers with a redirect, and the storage server logs what the
// client sends on to it. Only a 307 with a readable Location is followed, and only once.
TEST_F(CapsuleDownload, Redirects) {
  // The storage server's certificate chains to the stand-in system store, which only the
  // redirect client trusts.
  e2e::HubOptions options;
  options.identity = e2e::Identity::System;
  // Shares the hub's fixtures, so the same path on the storage server yields the same capsule
  // bytes.
  options.fixtures = hub_.fixtures();
  e2e::TestHub storage(certs_, options);
  auto client = anonymous_with_system_store(hub_.address(), certs_.hub_ca, std::chrono::seconds(20), certs_.system_store);
  ASSERT_TRUE(client);
  const std::string target = storage.url() + capsule_path();
  // Leaving out the location produces a redirect without that header, which must be refused.
  auto redirect = [&](int status, std::optional<std::string> location) {
    auto f = e2e::Fault::reply(capsule_path(), status);
    if (location) f.headers.emplace_back("Location", *location);
    return f;
  };
  struct Case {
    const char* name;
    bool with_cache;
    std::optional<std::string> partial;
    e2e::Fault hub_fault;
    std::vector<e2e::Fault> storage_faults;
    std::string error;  // empty: success
    std::optional<std::string> storage_range = std::nullopt;
    // The refused redirects set this to 0, which proves that the target was never contacted. A
    // second 307 still counts as 1, since it comes from the storage server itself.
    std::size_t storage_requests = 1;
  };
  const std::string direct = "invalid direct-transfer response: ";
  const std::vector<Case> cases = {
      {"307 into the cache", true, std::nullopt, redirect(307, target), {}, ""},
      {"307 resumed with a range and no If-Range", true, head(100), redirect(307, target), {}, "", "bytes=100-"},
      {"307 without a cache", false, std::nullopt, redirect(307, target), {}, ""},
      {"a second 307 is not followed", true, std::nullopt, redirect(307, target),
       {redirect(307, hub_.url() + capsule_path())}, "package API returned HTTP 307: "},
      {"a second 307 without a cache", false, std::nullopt, redirect(307, target),
       {redirect(307, hub_.url() + capsule_path())}, "package API returned HTTP 307: "},
      {"302 is refused", true, std::nullopt, redirect(302, target), {}, direct + "unexpected redirect status 302 Found",
       std::nullopt, 0},
      {"301 is refused", false, std::nullopt, redirect(301, target), {},
       direct + "unexpected redirect status 301 Moved Permanently", std::nullopt, 0},
      {"a 3xx without a phrase", true, std::nullopt, redirect(399, target), {},
       direct + "unexpected redirect status 399 <unknown status code>", std::nullopt, 0},
      {"307 without Location", true, std::nullopt, redirect(307, std::nullopt), {},
       direct + "download redirect omitted Location", std::nullopt, 0},
      {"307 whose Location is not visible ASCII", true, std::nullopt, redirect(307, target + "\xC3\xA9"), {},
       direct + "download redirect omitted Location", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::remove(object(), ignored);
    put_partial(c.partial);
    hub_.set_faults({c.hub_fault});
    storage.set_faults(c.storage_faults);
    storage.clear_requests();
    // Built by hand instead of through sources(), whose client is not the one created above with
    // the system store.
    PackageSources s(*client);
    if (c.with_cache) s.cache = store_.root();
    auto bytes = s.download(capsule_.candidate, capsule_.publication);
    if (c.error.empty()) {
      ASSERT_TRUE(bytes) << bytes.error().display();
      EXPECT_EQ(*bytes, capsule_.bytes);
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().display(), c.error);
    }
    auto log = storage.requests();
    ASSERT_EQ(log.size(), c.storage_requests);
    if (!log.empty()) {
      // The storage server gets a generic Accept and no If-Range, whereas the hub is asked for the
      // capsule media type and, on a resume, for the digest as well. The range is carried over, so
      // a resume still works across the redirect.
      EXPECT_EQ(log[0].header("Accept"), "*/*");
      EXPECT_EQ(log[0].header("Range"), c.storage_range);
      EXPECT_EQ(log[0].header("If-Range"), std::nullopt);
    }
  }
}

// Each row alters one field of a candidate that otherwise matches the publication on the hub.
// Every difference gives the same error, with or without a cache.
TEST_F(CapsuleDownload, PublicationMustDescribeTheCandidate) {
  using Candidate = pelmoric::resolver::PackageCandidate;
  struct Case {
    const char* name;
    // Works on a fresh copy in each round, so changes never add up. The build metadata row matters
    // because 1.0.0 and 1.0.0+b1 have equal precedence in semantic versioning, yet must not be
    // taken for the same package here.
    std::function<void(Candidate&)> change;
  };
  const std::vector<Case> cases = {
      {"name", [](Candidate& c) { c.name = "other"; }},
      {"version", [](Candidate& c) { c.version = platform::semver::Version::parse("1.0.1").value(); }},
      {"build metadata", [](Candidate& c) { c.version = platform::semver::Version::parse("1.0.0+b1").value(); }},
      {"dialect", [](Candidate& c) { c.dialect = "native/lib"; }},
      {"encoding", [](Candidate& c) { c.encoding = "utf-8"; }},
      {"target", [](Candidate& c) { c.target = "aarch64-apple-darwin"; }},
      {"capsule digest", [](Candidate& c) { c.capsule_sha256 = std::string(64, 'b'); }},
  };
  for (bool with_cache : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Candidate candidate = capsule_.candidate;
      c.change(candidate);
      hub_.clear_requests();
      auto bytes = sources(with_cache).download_candidate(candidate);
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().display(), "downloaded Capsule digest does not match package metadata");
      // The mismatch is found from the publication, before any capsule bytes are requested.
      EXPECT_TRUE(requests_to(hub_, capsule_path()).empty());
    }
  }
  // The candidate's own source is asked, and one that is not configured is refused.
  Candidate elsewhere = capsule_.candidate;
  elsewhere.source = "https://elsewhere";
  auto refused = sources().download_candidate(elsewhere);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "locked package source https://elsewhere is not configured for this operation");
}

// Without a cache there is no commit step to check the bytes, so this path has to validate the
// capsule and compare its digest itself.
TEST_F(CapsuleDownload, DirectDownloadIsValidatedAndCompared) {
  auto fine = sources(false).download_candidate(capsule_.candidate);
  ASSERT_TRUE(fine) << fine.error().display();
  EXPECT_EQ(*fine, capsule_.bytes);
  // The cache root is not even created when no cache was configured.
  EXPECT_FALSE(std::filesystem::exists(store_.root()));

  // A valid capsule, but not the one the publication names.
  auto other = pelmoric::testing::build_capsule(package_of("brae", "1.0.0", 10));
  // Same name and version but different contents, so the capsule is valid in itself and only the
  // digest tells it apart.
  hub_.put_capsule("brae-1", other);
  auto mismatch = sources(false).download_candidate(capsule_.candidate);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().display(), "downloaded Capsule digest does not match package metadata");
  // Bytes that are no capsule.
  hub_.put_capsule("brae-1", platform::as_bytes("not a capsule"));
  auto invalid = sources(false).download_candidate(capsule_.candidate);
  ASSERT_FALSE(invalid);
  // These bytes would fail the digest comparison as well. Getting the validation error shows that
  // validation comes first.
  EXPECT_TRUE(invalid.error().is<PackageClientError::Package>());
  EXPECT_EQ(invalid.error().display(), pelmoric::package::validate_capsule(platform::as_bytes("not a capsule")).error().display());
  // A body that breaks off.
  hub_.put_capsule("brae-1", capsule_.bytes);
  e2e::Fault cut;
  cut.path = capsule_path();
  cut.cut_after = 10;
  hub_.set_faults({cut});
  auto broken = sources(false).download_candidate(capsule_.candidate);
  ASSERT_FALSE(broken);
  // The same kind of break is worded differently here than on the cached path, which begins with
  // "Capsule response body transfer failed".
  EXPECT_EQ(broken.error().display(),
            fmt::format("invalid package API response: request or response body error for url ({}): transfer closed "
                        "with {} bytes remaining to read",
                        capsule_url(), size_ - 10));
}

TEST_F(CapsuleDownload, CachedObjects) {
  // A damaged object is removed and fetched again.
  e2e::write_file(object(), platform::as_bytes("damaged"));
  auto repaired = sources().download(capsule_.candidate, capsule_.publication);
  ASSERT_TRUE(repaired) << repaired.error().display();
  // Exactly one request shows that the damaged object was noticed and replaced, not returned.
  EXPECT_EQ(requests_to(hub_, capsule_path()).size(), 1u);
  // A good object costs no request.
  hub_.clear_requests();
  auto cached = load_or_repair(store_, digest_);
  // Two checks: the call succeeded, and it found an object. The outer result can be fine while the
  // inner one is empty.
  ASSERT_TRUE(cached && *cached);
  EXPECT_EQ(**cached, capsule_.bytes);
  ASSERT_TRUE(sources().download(capsule_.candidate, capsule_.publication));
  // The publication is passed in, so with a good object even that request is unnecessary.
  EXPECT_TRUE(hub_.requests().empty());
  // Cache failures pass through unchanged.
  auto bad = load_or_repair(store_, "ABC");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "invalid Capsule cache digest \"ABC\"");
}

// After waiting, the downloader must look for the object again; otherwise it would fetch a capsule
// that is already there.
TEST_F(CapsuleDownload, WaitsForAnotherPopulatorAndLooksAgain) {
  // Another process holds the population lock and fills the object while this one waits.
  e2e::write_file(lock(), platform::as_bytes("pid=1 created_unix=0\n"));
  std::thread other([&] {
    // Gives the download time to find the lock and start waiting before the object appears.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The object has to be in place before the lock goes. In the other order the waiting download
    // could see neither and turn to the hub.
    e2e::write_file(object(), capsule_.bytes);
    std::filesystem::remove(lock());
  });
  auto bytes = sources().download(capsule_.candidate, capsule_.publication);
  // Joined before the first assertion, because a failing ASSERT returns from the test and
  // destroying a thread that is still joinable ends the program.
  other.join();
  ASSERT_TRUE(bytes) << bytes.error().display();
  EXPECT_EQ(*bytes, capsule_.bytes);
  EXPECT_TRUE(hub_.requests().empty());
}

}  // namespace
