/*
 * Tests the reading and settling of an installer label, a small TOML text that names a package and
 * may add a hub, a title and an invitation. The read tests pass text straight to read_label and
 * compare either the exact fault text or the parsed fields. The date and location tests check two
 * pure helpers: the UTC text used in the expiry error, and the ordered paths where a label is
 * looked for. The LabelSteps tests join these pieces: they write label files under a temporary
 * folder and let settle_label choose a file, read it, compare its schema, merge it with the named
 * package and hub, and check the expiry against a given time.
 */
#include "installer/core/label.hpp"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.hpp"

using namespace pelmoric_installer::core;

namespace {

// Holds only top-level keys and ends in a newline, so a case can append either more top-level keys
// or a table. Such keys must come before kInvitation, since TOML gives keys after a table header
// to that table.
const std::string kHead = "schema = \"pelmoric/installer-label@1\"\npackage = \"@quenmoss/brae\"\n";
// Ends inside the [invitation] table, so a line appended to it, such as expires_at, becomes a
// field of the invitation.
const std::string kInvitation =
    "[invitation]\nemail = \"ada@example.com\"\nserver = \"https://id.example\"\n"
    "package_server = \"hub.example:8443\"\nprofile = \"work\"\ncode = \"s3cret\"\n";

// The message of a fault, without the place the reader frames it with.
std::string fault_of(const std::string& text) {
  auto label = read_label(text);
  // This text matches none of the expected faults, so a label accepted by mistake shows up as a
  // failed comparison.
  if (label) return "(accepted)";
  std::string error = label.error();
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.back(), '\n') << error;
  error.pop_back();
  std::size_t last = error.rfind('\n');
  return last == std::string::npos ? error : error.substr(last + 1);
}

}  // namespace

TEST(LabelRead, FaultTexts) {
  struct Case {
    const char* what;
    std::string text;
    std::string fault;
  };
  // The fault text lists the accepted keys in a fixed order, so adding or reordering a label field
  // changes these strings.
  const std::string keys = "one of `schema`, `package`, `hub`, `title`, `invitation`";
  const std::string inv_keys =
      "one of `email`, `server`, `package_server`, `profile`, `code`, `expires_at`";
  // Faults in the keys that are present come first, in file order: with "zzz = 1" before "schema =
  // 2" the unknown key is reported, and the other way round the wrong type. Missing fields come
  // after that, in field order. An invitation is finished before the next top-level key is looked
  // at. It may also be an array of its fields by position, which is why [[invitation]] is read as
  // an array whose first element, a table, stands where the email string should be. Datetimes are
  // reported as maps.
  const Case cases[] = {
      {"empty file", "", "missing field `schema`"},
      {"only comments", "# a label\n\n# nothing else\n", "missing field `schema`"},
      {"no package", "schema = \"pelmoric/installer-label@1\"\n", "missing field `package`"},
      {"wrong schema, no package", "schema = \"other\"\n", "missing field `package`"},
      {"key in another case", "Schema = \"pelmoric/installer-label@1\"\npackage = \"x\"\n",
       "unknown field `Schema`, expected " + keys},
      {"undeclared key first in file wins", "zzz = 1\nschema = 2\n",
       "unknown field `zzz`, expected " + keys},
      {"wrong type first in file wins", "schema = 2\nzzz = 1\n",
       "invalid type: integer `2`, expected a string"},
      {"hub as integer", kHead + "hub = 443\n", "invalid type: integer `443`, expected a string"},
      {"title as float", kHead + "title = 1.5\n", "invalid type: floating point `1.5`, expected a string"},
      {"package as boolean", "schema = \"pelmoric/installer-label@1\"\npackage = true\n",
       "invalid type: boolean `true`, expected a string"},
      {"hub as array", kHead + "hub = [\"a\"]\n", "invalid type: sequence, expected a string"},
      {"title as table", kHead + "title = { a = 1 }\n", "invalid type: map, expected a string"},
      {"title as datetime", kHead + "title = 2031-07-04T09:05:00Z\n",
       "invalid type: map, expected a string"},
      {"expires_at as datetime", kHead + kInvitation + "expires_at = 2031-07-04T09:05:00Z\n",
       "invalid type: map, expected i64"},
      {"expires_at as string", kHead + kInvitation + "expires_at = \"1\"\n",
       "invalid type: string \"1\", expected i64"},
      {"expires_at as float", kHead + kInvitation + "expires_at = 1e9\n",
       "invalid type: floating point `1000000000`, expected i64"},
      {"string value shown quoted", "schema = \"pelmoric/installer-label@1\"\npackage = \"x\"\n"
       "[invitation]\nemail = 7\n", "invalid type: integer `7`, expected a string"},
      {"invitation as string", kHead + "invitation = \"a\\\"b\"\n",
       "invalid type: string \"a\\\"b\", expected struct Invitation"},
      {"invitation as integer", kHead + "invitation = 5\n",
       "invalid type: integer `5`, expected struct Invitation"},
      {"invitation without code", kHead +
       "[invitation]\nemail = \"e\"\nserver = \"s\"\npackage_server = \"p\"\nprofile = \"w\"\n",
       "missing field `code`"},
      {"invitation missing fields named in order", kHead + "[invitation]\ncode = \"c\"\n",
       "missing field `email`"},
      {"extra key in invitation", kHead + kInvitation + "note = \"hi\"\n",
       "unknown field `note`, expected " + inv_keys},
      {"invitation fault before a later top-level fault", "schema = \"pelmoric/installer-label@1\"\n"
       "invitation = { code = 1 }\nzzz = 2\n", "invalid type: integer `1`, expected a string"},
      {"invitation missing field before later top-level fault", "schema = \"pelmoric/installer-label@1\"\n"
       "invitation = {}\nzzz = 2\n", "missing field `email`"},
      {"positional, three elements", kHead + "invitation = [\"a\", \"b\", \"c\"]\n",
       "invalid length 3, expected struct Invitation with 6 elements"},
      {"positional, empty", kHead + "invitation = []\n",
       "invalid length 0, expected struct Invitation with 6 elements"},
      {"positional, type fault before the length", kHead + "invitation = [\"a\", 2]\n",
       "invalid type: integer `2`, expected a string"},
      {"positional, sixth not an integer", kHead + "invitation = [\"a\", \"b\", \"c\", \"d\", \"e\", \"f\"]\n",
       "invalid type: string \"f\", expected i64"},
      {"array of tables", kHead + "[[invitation]]\nemail = \"e\"\n",
       "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_of(c.text), c.fault) << c.what;
}

TEST(LabelRead, ReaderFaultsAndTheirPlace) {
  // A fault with a place is headed by its line and column.
  auto unknown = read_label("schema = \"pelmoric/installer-label@1\"\nSchema = \"x\"\n");
  // Stops the test here, because error() is read next and needs a failed result.
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            "TOML parse error at line 2, column 1\n"
            "unknown field `Schema`, expected one of `schema`, `package`, `hub`, `title`, `invitation`\n");
  // The sixth position is expires_at, so "soon" is the element at fault. Its opening quote is the
  // 50th character of the third line, after 14 characters up to the bracket and five quoted
  // elements with their separators. The same line holds the invitation code, which must stay out
  // of the message.
  auto typed = read_label("schema = \"pelmoric/installer-label@1\"\npackage = \"x\"\n"
                          "invitation = [\"e\", \"s\", \"p\", \"w\", \"s3cret-code\", \"soon\"]\n");
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(), "TOML parse error at line 3, column 50\ninvalid type: string \"soon\", expected i64\n");
  EXPECT_EQ(typed.error().find("s3cret"), std::string::npos) << "the source line is not shown";
  // A field that is absent has no position in the text, so this fault comes without the heading
  // line.
  auto missing = read_label("");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `schema`\n");

  // Syntax faults, a key given twice and a table defined twice are the TOML reader's own.
  for (const char* text : {"schema = \n", "schema = \"a\"\nschema = \"b\"\n",
                           "[invitation]\nemail = \"a\"\n[invitation]\ncode = \"b\"\n",
                           "package = 'unterminated\n"}) {
    auto label = read_label(text);
    ASSERT_FALSE(label) << text;
    // Only the heading and the closing newline are compared, so the parser's own wording can
    // change without breaking this test.
    EXPECT_TRUE(label.error().starts_with("TOML parse error at line ")) << label.error();
    EXPECT_EQ(label.error().back(), '\n');
  }
}

TEST(LabelRead, AcceptedForms) {
  // The values are matched to fields by position: email, server, package_server, profile, code,
  // expires_at. Positional arrays in a label use the same order, and as the first five are all
  // strings, swapping two of them would still compile.
  Invitation full{"ada@example.com", "https://id.example", "hub.example:8443", "work", "s3cret", std::nullopt};
  Invitation timed = full;
  // A negative time, before 1970, is a valid value for the reader; whether it has passed is
  // decided later, in settle_label.
  timed.expires_at = -5;
  struct Case {
    const char* what;
    std::string text;
    std::optional<Invitation> invitation;
  };
  // The section, inline table, dotted keys and array must all give the same Invitation. In array
  // form the last field may be left out, which leaves expires_at empty, and elements after the
  // sixth are ignored whatever their type.
  const Case cases[] = {
      {"no invitation", kHead, std::nullopt},
      {"section", kHead + kInvitation, full},
      {"inline table", kHead + "invitation = { email = \"ada@example.com\", server = \"https://id.example\", "
       "package_server = \"hub.example:8443\", profile = \"work\", code = \"s3cret\", expires_at = -5 }\n", timed},
      {"dotted keys", kHead + "invitation.email = \"ada@example.com\"\ninvitation.server = \"https://id.example\"\n"
       "invitation.package_server = \"hub.example:8443\"\ninvitation.profile = \"work\"\n"
       "invitation.code = 's3cret'\n", full},
      {"positional, five", kHead + "invitation = [\"ada@example.com\", \"https://id.example\", "
       "\"hub.example:8443\", \"work\", \"s3cret\"]\n", full},
      {"positional, six and a seventh ignored", kHead + "invitation = [\"ada@example.com\", "
       "\"https://id.example\", \"hub.example:8443\", \"work\", \"s3cret\", -5, { x = true }]\n", timed},
  };
  for (const auto& c : cases) {
    auto label = read_label(c.text);
    // Leaves the test on a failed read, since the lines below dereference the label.
    ASSERT_TRUE(label) << c.what << ": " << label.error();
    EXPECT_EQ(label->schema, kLabelSchema) << c.what;
    EXPECT_EQ(label->package, "@quenmoss/brae") << c.what;
    EXPECT_EQ(label->invitation, c.invitation) << c.what;
  }

  // TOML drops a newline that directly follows the opening triple quotes, so package is "multi"
  // with no leading line break. Triple single quotes let the title contain an apostrophe.
  auto strings = read_label("schema = 'pelmoric/installer-label@1'\npackage = \"\"\"\nmulti\"\"\"\n"
                            "hub = ''\ntitle = '''Brae's'''\n");
  ASSERT_TRUE(strings) << strings.error();
  EXPECT_EQ(strings->package, "multi");
  // An empty hub counts as given. The settle cases depend on this: an empty hub stays empty, while
  // a missing one becomes the default.
  EXPECT_EQ(strings->hub, "");
  EXPECT_EQ(strings->title, "Brae's");
}

TEST(LabelExpiry, DateText) {
  struct Case {
    std::int64_t t;
    const char* text;
  };
  // Seconds are dropped by rounding down, not towards zero: 59 is still 00:00, and -1 is 23:59 of
  // the day before. The leap rule is checked both ways: 2000 has a 29 February, while 2100-03-01
  // lies 59 days after 1 January, so 2100 has none. Years have at least four digits with the sign
  // in front, year 0 exists, and both ends of the 64-bit range must convert without overflow.
  const Case cases[] = {
      {0, "1970-01-01 00:00 UTC"},
      {-1, "1969-12-31 23:59 UTC"},
      {59, "1970-01-01 00:00 UTC"},
      {1940922300, "2031-07-04 09:05 UTC"},
      {951782400, "2000-02-29 00:00 UTC"},
      {4107542400, "2100-03-01 00:00 UTC"},
      {-62135596800, "0001-01-01 00:00 UTC"},
      {-62167219200, "0000-01-01 00:00 UTC"},
      {-62167219201, "-0001-12-31 23:59 UTC"},
      {253402300799, "9999-12-31 23:59 UTC"},
      {INT64_MAX, "292277026596-12-04 15:30 UTC"},
      {INT64_MIN, "-292277022657-01-27 08:29 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(expiry_date(c.t), c.text) << c.t;
}

TEST(LabelLocations, ExecutableDirThenResources) {
  // The order matters, because settle_label takes the first candidate it can read. The ".." is
  // kept in the path as it is, not resolved.
  auto candidates = label_candidates("/opt/Brae.app/Contents/MacOS");
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].string(), "/opt/Brae.app/Contents/MacOS/install.toml");
  EXPECT_EQ(candidates[1].string(), "/opt/Brae.app/Contents/MacOS/../Resources/install.toml");
}

class LabelSteps : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::vector<std::filesystem::path> candidates{dir / "a/install.toml", dir / "b/install.toml"};

  // The defaults mean that neither a package nor a hub was named, so the label decides. The time
  // is a parameter, which keeps the expiry cases independent of the clock.
  platform::Result<LabelChoice, std::string> settle(std::optional<std::string> package = std::nullopt,
                                                    std::optional<std::string> hub = std::nullopt,
                                                    std::int64_t now = 1000) {
    return settle_label(candidates, package, hub, "hub.default", now);
  }
};

TEST_F(LabelSteps, FirstReadableCandidateIsTheLabel) {
  const std::string good = kHead + "hub = \"hub.b\"\n";
  struct Case {
    const char* what;
    std::optional<std::string> first;  // content at a/install.toml; nullopt: missing
    bool first_is_dir;
    std::optional<std::string> second;
    std::string expect;  // hub chosen, or the start of the error
  };
  // A missing file, a folder and bytes that are not UTF-8 all pass the search on to the second
  // candidate. A file that reads as text but is a bad label ends it with an error, even though a
  // good label follows. In "schema = 1" the value stands at column 10.
  const Case cases[] = {
      {"first missing", std::nullopt, false, good, "hub.b"},
      {"first a folder", std::nullopt, true, good, "hub.b"},
      {"first not UTF-8", std::string("schema = \"\xff\"\n"), false, good, "hub.b"},
      {"first used even when second differs", kHead + "hub = \"hub.a\"\n", false, good, "hub.a"},
      {"first malformed fails", std::string("schema = 1\n"), false, good,
       (dir / "a/install.toml").string() + " is not a valid label: TOML parse error at line 1, column 10\n"},
      {"none readable", std::nullopt, false, std::nullopt, "name the application to install"},
  };
  for (const auto& c : cases) {
    // Both folders are cleared because the cases share one temporary directory, and a label left
    // by the previous case would be picked up.
    std::filesystem::remove_all(dir.path() / "a");
    std::filesystem::remove_all(dir.path() / "b");
    if (c.first) dir.write("a/install.toml", *c.first);
    if (c.first_is_dir) std::filesystem::create_directories(dir / "a/install.toml");
    if (c.second) dir.write("b/install.toml", *c.second);
    auto choice = settle();
    std::string got = choice ? choice->hub : choice.error();
    EXPECT_TRUE(got.starts_with(c.expect)) << c.what << ": " << got;
  }
}

TEST_F(LabelSteps, SchemaIsComparedAfterReading) {
  // The package line is needed: without it the read would fail on the missing field before the
  // schema is compared. Naming another package in settle does not skip the comparison.
  dir.write("a/install.toml", "schema = \"pelmoric/installer-label@2\"\npackage = \"x\"\n");
  auto choice = settle(std::string("other"));
  ASSERT_FALSE(choice);
  EXPECT_EQ(choice.error(), (dir / "a/install.toml").string() +
                                " has schema \"pelmoric/installer-label@2\"; this installer reads "
                                "pelmoric/installer-label@1");
  // The C++ literal puts the two characters \t in the file, TOML turns them into a real tab, and
  // the error must show it escaped again.
  dir.write("a/install.toml", "schema = \"tab\\there\"\npackage = \"x\"\n");
  EXPECT_EQ(settle().error(), (dir / "a/install.toml").string() +
                                  " has schema \"tab\\there\"; this installer reads pelmoric/installer-label@1");
}

TEST_F(LabelSteps, PackageHubTitleAndInvitation) {
  // The hub and title stand before kInvitation to stay top-level, and expires_at after it to fall
  // inside the table.
  const std::string labelled = kHead + "hub = \"hub.label\"\ntitle = \"Brae Studio\"\n" + kInvitation +
                               "expires_at = 10\n";
  struct Case {
    const char* what;
    std::optional<std::string> label;
    std::optional<std::string> package, hub;
    std::string want_package, want_hub, want_title;
    bool want_invitation;
  };
  // A named hub beats the label's, which beats the default. Title and invitation belong to the
  // label's package, so naming another one drops both, and the title falls back to the part after
  // the slash: "@quenmoss/loam" gives "loam". Naming the same package keeps them. Empty strings in
  // the label count as given and are not replaced by fallbacks.
  const Case cases[] = {
      {"all from the label", labelled, {}, {}, "@quenmoss/brae", "hub.label", "Brae Studio", true},
      {"same package named", labelled, "@quenmoss/brae", {}, "@quenmoss/brae", "hub.label", "Brae Studio", true},
      {"another package: hub kept, title and invitation not", labelled, "@quenmoss/loam", {},
       "@quenmoss/loam", "hub.label", "loam", false},
      {"--hub wins", labelled, {}, "hub.option", "@quenmoss/brae", "hub.option", "Brae Studio", true},
      {"no label", {}, "@quenmoss/brae", {}, "@quenmoss/brae", "hub.default", "brae", false},
      {"no title in label", kHead, {}, {}, "@quenmoss/brae", "hub.default", "brae", false},
      {"name without a slash", {}, "tool", {}, "tool", "hub.default", "tool", false},
      {"empty package from the label",
       std::string("schema = \"pelmoric/installer-label@1\"\npackage = \"\"\ntitle = \"\"\nhub = \"\"\n"), {}, {},
       "", "", "", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir.path() / "a");
    if (c.label) dir.write("a/install.toml", *c.label);
    // Time 5 is before the label's expires_at of 10, so the invitation is lost only through the
    // choice of package.
    auto choice = settle(c.package, c.hub, 5);
    ASSERT_TRUE(choice) << c.what << ": " << choice.error();
    EXPECT_EQ(choice->package, c.want_package) << c.what;
    EXPECT_EQ(choice->hub, c.want_hub) << c.what;
    EXPECT_EQ(choice->title, c.want_title) << c.what;
    EXPECT_EQ(choice->invitation.has_value(), c.want_invitation) << c.what;
  }
}

TEST_F(LabelSteps, InvitationExpiresAtTheCurrentSecond) {
  struct Case {
    std::string expires;  // the expires_at line, or none
    std::int64_t now;
    std::string error;    // empty: accepted
  };
  // An invitation is expired once now has reached expires_at: 1000 at 1000 is refused, 1001 is
  // accepted. Zero and negative values are real times, not a sign for no expiry; only leaving the
  // key out gives that. 1000 seconds are 16 minutes 40 seconds, hence 00:16 in the message.
  const Case cases[] = {
      {"expires_at = 1000\n", 1000, "this invitation expired on 1970-01-01 00:16 UTC; ask for a new one"},
      {"expires_at = 1001\n", 1000, ""},
      {"expires_at = 0\n", 0, "this invitation expired on 1970-01-01 00:00 UTC; ask for a new one"},
      {"expires_at = -1\n", 0, "this invitation expired on 1969-12-31 23:59 UTC; ask for a new one"},
      {"expires_at = 1\n", 0, ""},
      {"", 1000000000000, ""},
  };
  for (const auto& c : cases) {
    dir.write("a/install.toml", kHead + kInvitation + c.expires);
    auto choice = settle(std::nullopt, std::nullopt, c.now);
    EXPECT_EQ(choice ? std::string() : choice.error(), c.error) << c.expires << " at " << c.now;
  }
  // An expired invitation of a label for another package is ignored.
  dir.write("a/install.toml", kHead + kInvitation + "expires_at = 1\n");
  EXPECT_TRUE(settle(std::string("@quenmoss/loam"), std::nullopt, 1000));
}
