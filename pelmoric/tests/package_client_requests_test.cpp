/*
 * Runs the package client against a test hub and checks both directions: the requests it sends and
 * what it makes of the replies. A test puts canned replies or faults into the hub, calls the
 * client, then reads the hub's request log or the returned record or error. The log gathers
 * requests until it is cleared, so tests that count requests clear it between steps. Error texts
 * are mostly compared in full, including the URL. The last tests cover the limits the client sets
 * itself: reply size, storage ids, and cursors that lead in a circle.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "hub_test.hpp"
#include "pelmoric/catalogue.hpp"
#include "pelmoric/hub_storage.hpp"
#include "pelmoric/package_client.hpp"
#include "pelmoric/package_client_records.hpp"
#include "platform/support/quote.hpp"

namespace {

using namespace pelmoric::package_client;
using pelmoric::catalogue::Ecosystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The base fixture supplies hub_, the hub that answers, and client(), which gives a client that
// talks to it.
class RecordRequests : public pelmoric::testing::HubTest {};

// Gives the JSON of one publication; whatever is not passed in keeps the fixture's default.
std::string publication(std::string storage_id, std::string name, std::string version = "1.0.0") {
  e2e::PublicationFixture p;
  p.storage_id = std::move(storage_id);
  p.name = std::move(name);
  p.version = std::move(version);
  return e2e::publication_json(p);
}

// Uses the same limit of 100 that exact_publications sends, so the URLs expected in this suite end
// in limit=100.
SearchRequest search_for(std::string query, std::optional<std::string> cursor = std::nullopt,
                         bool include_yanked = false) {
  SearchRequest request;
  request.query = std::move(query);
  request.cursor = std::move(cursor);
  request.include_yanked = include_yanked;
  request.limit = 100;
  return request;
}

// Pairs are compared as an ordered list, so moving a parameter fails the test even if its value is
// right.
TEST_F(RecordRequests, QueryPairsInTheOrderSent) {
  auto http = client();
  SearchRequest full;
  full.query = "a b&c";
  full.version = "^1";
  full.dialect = "native/cli";
  full.encoding = "utf-8";
  full.target = "aarch64-apple-darwin";
  full.owner = "acct";
  full.cursor = "n=2";
  full.limit = 7;
  full.include_yanked = true;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string path;
    Pairs pairs;
  };
  // A search leaves out include_yanked when it is false and leaves out unset fields, but sends its
  // limit even when that is 0. The family requests differ: they send include_yanked as "false"
  // too.
  const std::vector<Case> cases = {
      {"search with a query and a limit", [&] { (void)http.search(search_for("brae")); },
       "/v1/packages", {{"query", "brae"}, {"limit", "100"}}},
      {"search with include_yanked and a cursor",
       [&] { (void)http.search(search_for("brae", "c2", true)); },
       "/v1/packages", {{"query", "brae"}, {"include_yanked", "true"}, {"cursor", "c2"}, {"limit", "100"}}},
      {"search with every field", [&] { (void)http.search(full); }, "/v1/packages",
       {{"query", "a b&c"}, {"version", "^1"}, {"dialect", "native/cli"}, {"encoding", "utf-8"},
        {"target", "aarch64-apple-darwin"}, {"owner", "acct"}, {"include_yanked", "true"}, {"cursor", "n=2"},
        {"limit", "7"}}},
      {"search with nothing set still sends the limit", [&] { (void)http.search({}); }, "/v1/packages",
       {{"limit", "0"}}},
      {"catalogue families without an ecosystem", [&] { (void)http.catalogue_families("brae", false, std::nullopt); },
       "/v1/catalogue/families", {{"name", "brae"}, {"include_yanked", "false"}}},
      {"catalogue families of cargo", [&] { (void)http.catalogue_families("brae", true, Ecosystem::Cargo); },
       "/v1/catalogue/families", {{"name", "brae"}, {"include_yanked", "true"}, {"ecosystem", "cargo"}}},
      {"catalogue families of native", [&] { (void)http.catalogue_families("@s/brae", false, Ecosystem::Native); },
       "/v1/catalogue/families", {{"name", "@s/brae"}, {"include_yanked", "false"}, {"ecosystem", "native"}}},
      {"package family always sends include_yanked", [&] { (void)http.package_family("brae", false); },
       "/v1/package-family", {{"name", "brae"}, {"include_yanked", "false"}}},
      {"package presence", [&] { (void)http.package_presence("brae"); }, "/v1/package-presence", {{"name", "brae"}}},
      {"publication", [&] { (void)http.metadata("abc-1"); }, "/v1/packages/abc-1", {}},
  };
  // Replies are thrown away here, so it does not matter that the hub holds no records for these
  // calls. Clearing the log first is what makes the count of one request hold for each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hub_.clear_requests();
    c.call();
    auto log = hub_.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path(), c.path);
    EXPECT_EQ(log[0].query_pairs(), c.pairs);
    EXPECT_EQ(log[0].header("Accept"), "*/*");
  }
  // The form encoding keeps "&" and spaces inside their value.
  hub_.clear_requests();
  (void)http.search(full);
  // query_pairs() gives decoded values, so the raw target is checked as well: a space becomes "+",
  // "&" becomes %26, "^" becomes %5E, "/" becomes %2F and "=" becomes %3D.
  EXPECT_EQ(hub_.requests().at(0).target,
            "/v1/packages?query=a+b%26c&version=%5E1&dialect=native%2Fcli&encoding=utf-8&target=aarch64-apple-darwin"
            "&owner=acct&include_yanked=true&cursor=n%3D2&limit=7");
}

// Each case puts its body under the same query without a cursor, so the same search call receives
// a different reply on each pass.
TEST_F(RecordRequests, SearchReplies) {
  auto http = client();
  std::string one = publication("s1", "brae");
  struct Case {
    const char* name;
    std::string body;
    bool decodes;
    std::size_t packages = 0;
    std::optional<std::string> next_cursor = std::nullopt;
  };
  // In the object form next_cursor may be absent or null, and unknown keys are ignored, but a
  // repeated key is an error. The array form goes by position, packages first and then the cursor,
  // so "[[]]" fails for want of its second element although an object without a cursor is
  // accepted.
  const std::vector<Case> cases = {
      {"no next_cursor", "{\"packages\": [" + one + "]}", true, 1},
      {"null next_cursor", "{\"packages\": [], \"next_cursor\": null}", true, 0},
      {"a next_cursor", "{\"next_cursor\": \"p2\", \"packages\": [" + one + ", " + one + "]}", true, 2, "p2"},
      {"unlisted keys skipped", "{\"total\": 3, \"packages\": [], \"facets\": {\"a\": [1]}}", true, 0},
      {"array form", "[[" + one + "], \"p3\"]", true, 1, "p3"},
      {"array form needs every element", "[[]]", false},
      {"no packages", "{\"next_cursor\": \"p2\"}", false},
      {"packages twice", "{\"packages\": [], \"packages\": []}", false},
      {"trailing text", "{\"packages\": []} x", false},
      {"a publication that does not decode", "{\"packages\": [{\"storage_id\": \"s1\"}]}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hub_.put_search_page("brae", std::nullopt, c.body);
    auto page = http.search(search_for("brae"));
    if (!c.decodes) {
      ASSERT_FALSE(page);
      // The error names the URL that was asked for but not what was wrong in the JSON, so one text
      // fits all the failing cases.
      EXPECT_EQ(page.error().display(), "invalid package API response: error decoding response body for url (" +
                                            hub_.url() + "/v1/packages?query=brae&limit=100)");
      continue;
    }
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(page->packages.size(), c.packages);
    EXPECT_EQ(page->next_cursor, c.next_cursor);
  }
  // With an error status the body is not decoded as a page; its text goes into the message.
  hub_.set_faults({e2e::Fault::reply("/v1/packages", 503, "busy")});
  auto refused = http.search(search_for("brae"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "package API returned HTTP 503: busy");
}

TEST_F(RecordRequests, PresenceAnswers) {
  auto http = client();
  hub_.put_presence("yes", "{\"present\": true}");
  hub_.put_presence("no", "{\"present\": false, \"extra\": 1}");
  hub_.put_presence("array", "[true]");
  hub_.put_presence("bad", "{\"present\": \"yes\"}");
  hub_.put_presence("twice", "{\"present\": true, \"present\": false}");
  struct Case {
    std::string name;
    // The outer optional says whether the call succeeds, the inner one what the hub answered. An
    // empty inner value is therefore a success without an answer.
    std::optional<std::optional<bool>> answer;  // nullopt: fails with `error`
    std::string error = {};
  };
  std::string decode = "invalid package API response: error decoding response body for url (" + hub_.url() +
                       "/v1/package-presence?name=";
  // The two empty forms differ: std::optional<bool>() fills the outer optional with an empty inner
  // one, while std::nullopt leaves the outer one empty and selects the error branch.
  const std::vector<Case> cases = {
      {"yes", std::optional<bool>(true)},
      {"no", std::optional<bool>(false)},
      {"array", std::optional<bool>(true)},
      {"missing", std::optional<bool>()},  // the hub answers 404: the hub does not say
      {"bad", std::nullopt, decode + "bad)"},
      {"twice", std::nullopt, decode + "twice)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto present = http.package_presence(c.name);
    if (c.answer) {
      ASSERT_TRUE(present) << present.error().display();
      // Both sides are optional<bool>, so "the hub does not say" and a plain false do not compare
      // equal.
      EXPECT_EQ(*present, *c.answer);
    } else {
      ASSERT_FALSE(present);
      EXPECT_EQ(present.error().display(), c.error);
    }
  }
  // Only a 404 counts as no answer; another error status such as 500 fails the call, even for a
  // name the hub knows.
  hub_.set_faults({e2e::Fault::reply("/v1/package-presence", 500, "down")});
  auto failed = http.package_presence("yes");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "package API returned HTTP 500: down");
}

// Walks the remaining record requests through a good reply first, then a 404, a body that does not
// decode and one that is cut short.
TEST_F(RecordRequests, RecordsOfTheOtherRequests) {
  auto http = client();
  hub_.put_publication("abc", publication("abc", "brae", "1.2.3"));
  hub_.put_package_family("brae", "{\"schema_version\": 1, \"name\": \"brae\", \"publishers\": [], \"publications\": [" +
                                      publication("abc", "brae", "1.2.3") + "]}");
  hub_.put_catalogue("brae", "{\"schema\": \"pelmoric-catalogue-families/1\", \"families\": [{\"ecosystem\": \"native\", "
                             "\"family\": {\"schema_version\": 1, \"name\": \"brae\", \"publishers\": [], \"publications\": []}}]}");

  auto record = http.metadata("abc");
  ASSERT_TRUE(record) << record.error().display();
  EXPECT_EQ(record->identity.version, "1.2.3");
  auto family = http.package_family("brae", false);
  ASSERT_TRUE(family) << family.error().display();
  ASSERT_EQ(family->publications.size(), 1u);
  auto families = http.catalogue_families("brae", false, Ecosystem::Native);
  ASSERT_TRUE(families) << families.error().display();
  ASSERT_EQ(families->families.size(), 1u);
  EXPECT_EQ(families->families[0].native()->name, "brae");

  // A 404 is an error for every request but the presence question.
  auto missing = http.package_family("other", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "package API returned HTTP 404: not found");
  // The body of a publication is read strictly.
  hub_.put_publication("loose", "{\"storage_id\": \"loose\", \"surprise\": 1}");
  auto loose = http.metadata("loose");
  ASSERT_FALSE(loose);
  EXPECT_EQ(loose.error().display(),
            "invalid package API response: error decoding response body for url (" + hub_.url() + "/v1/packages/loose)");
  // A reply whose body breaks off.
  auto cut = e2e::Fault::reply("/v1/packages/abc", 200, publication("abc", "brae"));
  // The status stays 200 and the record itself is valid, so the broken transfer is the only reason
  // left for the failure.
  cut.cut_after = 20;
  hub_.set_faults({cut});
  auto broken = http.metadata("abc");
  ASSERT_FALSE(broken);
  // Only the start of the message is compared, because what follows is the transport's own account
  // of how the transfer ended.
  EXPECT_TRUE(broken.error().display().starts_with("invalid package API response: request or response body error for "
                                                   "url (" + hub_.url() + "/v1/packages/abc): transfer closed with "))
      << broken.error().display();
}

// A hub decides how much it sends, but not how much the client keeps: a reply that never ends is
// refused at the bound, and an error body that never ends is cut there.
TEST_F(RecordRequests, RepliesAreBounded) {
  auto http = client();
  e2e::Fault endless;
  endless.path = "/v1/packages/abc";
  endless.endless = "{\"storage_id\": \"abc\", \"name\": ";
  // The copy is taken before the changes below, so it keeps the endless body and differs in path,
  // status and opening text.
  e2e::Fault endless_error = endless;
  endless_error.path = "/v1/packages";
  endless_error.status = 503;
  endless_error.endless = "maintenance";
  hub_.set_faults({endless, endless_error});
  auto record = http.metadata("abc");
  ASSERT_FALSE(record);
  // The bound is read from kRecordReplyLimit, so changing that constant does not break this
  // expectation.
  EXPECT_EQ(record.error().display(),
            fmt::format("invalid package API response: request or response body error for url ({}/v1/packages/abc): "
                        "the reply holds more than {} bytes",
                        hub_.url(), kRecordReplyLimit));
  SearchRequest request;
  request.query = "brae";
  request.limit = 100;
  auto page = http.search(request);
  ASSERT_FALSE(page);
  // An endless error body still yields the HTTP error and not the size error, with its text cut at
  // 1024 bytes. "maintenance" takes 11 of them, and the 1013 spaces after it are the hub's filler.
  EXPECT_EQ(page.error().display(), "package API returned HTTP 503: maintenance" + std::string(1024 - 11, ' '));
}

// The check happens on the client's side: a refused id gives a builder error and nothing reaches
// the hub.
TEST_F(RecordRequests, StorageIdsThatWouldChangeTheRequestAreRefused) {
  auto http = client();
  // Each of these would reach another path than the publication's, add a query or fragment,
  // or be decoded by the hub into something else.
  const std::vector<std::string> refused = {
      "", ".", "..", "a/b", "../packages/x", "a?b=1", "a#", "%2e%2e", "a%2Fb", "a b", "a\\b", "a\tb",
      "caf\xC3\xA9", std::string("a\0b", 3),
  };
  // The list includes ids that are already percent-encoded: "%" is not among the permitted
  // characters, so "%2e%2e" is refused just like "..". The id with a zero byte is built with an
  // explicit length, since the literal would otherwise end after "a".
  for (const auto& id : refused) {
    SCOPED_TRACE(id);
    auto record = http.metadata(id);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().display(),
              "package API request failed: builder error for url (" + hub_.url() + "/v1/packages/" + id +
                  "): the storage id " + platform::quoted(id) +
                  " is not one plain path segment: it must not be empty, \".\" or \"..\", and may hold only "
                  "letters, digits and -._~!$&'()*+,;=:@");
  }
  EXPECT_TRUE(hub_.requests().empty());

  // Anything else that stands for itself in one segment goes in unchanged.
  std::string plain = "Ab0-._~!$&'()*+,;=:@";
  hub_.put_publication(plain, publication(plain, "brae"));
  auto record = http.metadata(plain);
  ASSERT_TRUE(record) << record.error().display();
  // The log was not cleared after the loop, so a count of one also confirms that the refused ids
  // sent nothing.
  ASSERT_EQ(hub_.requests().size(), 1u);
  EXPECT_EQ(hub_.requests()[0].target, "/v1/packages/" + plain);
}

// Follows next_cursor from page to page and keeps only publications whose name equals the query
// exactly. The second page has no cursor, which ends the walk.
TEST_F(RecordRequests, ExactPublicationsPageThroughTheSearch) {
  auto http = client();
  // The hub's text search also returns names that merely contain the query, or differ in case.
  hub_.put_search_page("brae", std::nullopt,
                       e2e::search_page_json({publication("s1", "brae", "1.0.0"), publication("s2", "braemar"),
                                              publication("s3", "brae", "1.1.0")},
                                             "page 2"));
  hub_.put_search_page("brae", "page 2",
                       e2e::search_page_json({publication("s4", "Brae"), publication("s5", "brae", "2.0.0")}));
  auto found = http.exact_publications("brae", false);
  ASSERT_TRUE(found) << found.error().display();
  std::vector<std::string> ids;
  for (const auto& p : *found) ids.push_back(p.storage_id);
  // "braemar" (s2) and "Brae" (s4) are dropped, and the others keep the order in which the pages
  // gave them.
  EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s3", "s5"}));
  auto log = hub_.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].query_pairs(), (Pairs{{"query", "brae"}, {"limit", "100"}}));
  // The cursor goes back exactly as the hub sent it, space included, with the same query and limit
  // as on the first page.
  EXPECT_EQ(log[1].query_pairs(), (Pairs{{"query", "brae"}, {"cursor", "page 2"}, {"limit", "100"}}));

  // With yanked releases asked for; a failing page ends the walk with its error.
  hub_.clear_requests();
  hub_.set_faults({e2e::Fault::reply("/v1/packages", 500, "late")});
  // The error stands in place of the list, so a caller cannot mistake a partial walk for a
  // complete one.
  auto failed = http.exact_publications("brae", true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "package API returned HTTP 500: late");
  EXPECT_EQ(hub_.requests().at(0).query_pairs(),
            (Pairs{{"query", "brae"}, {"include_yanked", "true"}, {"limit", "100"}}));
}

// Without this check a hub whose cursors form a circle would keep the client asking forever.
TEST_F(RecordRequests, ARepeatedCursorEndsTheSearch) {
  auto http = client();
  // Page 1 leads to page 2, which leads to page 3, which leads back to page 2.
  hub_.put_search_page("brae", std::nullopt, e2e::search_page_json({publication("s1", "brae", "1.0.0")}, "p2"));
  hub_.put_search_page("brae", "p2", e2e::search_page_json({publication("s2", "brae", "1.1.0")}, "p3"));
  hub_.put_search_page("brae", "p3", e2e::search_page_json({publication("s3", "brae", "1.2.0")}, "p2"));
  auto found = http.exact_publications("brae", false);
  ASSERT_FALSE(found);
  // The repeat is found in the third reply, so the URL is the one that asked for p3 while the
  // message names p2. Comparing only with the cursor just sent would miss it, since p3 and p2
  // differ; the cursors seen earlier have to be remembered.
  EXPECT_EQ(found.error().display(), "invalid package API response: error decoding response body for url (" +
                                         hub_.url() +
                                         "/v1/packages?query=brae&cursor=p3&limit=100): the search for \"brae\" "
                                         "repeated the cursor \"p2\"");
  // The walk stops at first page, p2 and p3; p2 is not requested a second time.
  EXPECT_EQ(hub_.requests().size(), 3u);

  // A page that names itself as the next one.
  hub_.clear_requests();
  hub_.put_search_page("loop", std::nullopt, e2e::search_page_json({}, "again"));
  hub_.put_search_page("loop", "again", e2e::search_page_json({}, "again"));
  auto looped = http.exact_publications("loop", false);
  ASSERT_FALSE(looped);
  // Both pages are empty, so the repeated cursor alone ends the search, whether or not anything
  // matched.
  EXPECT_TRUE(looped.error().display().ends_with("the search for \"loop\" repeated the cursor \"again\""))
      << looped.error().display();
  // The first request has no cursor and the second sends "again"; the reply to the second names
  // "again" once more, and no third request follows.
  EXPECT_EQ(hub_.requests().size(), 2u);
}

}  // namespace
