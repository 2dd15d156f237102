/*
 * Checks the runtime in two ways: by the ops a Cx emits, rendered as short text lines, and by what
 * a real Document holds after those ops are committed. The Cx tests need no document, so they can
 * name node ids that nothing created. The Flush and pass tests follow a batch through begin,
 * commit, rejection and retry, and use the document's revision to tell whether a patch was
 * applied. Id sharing, class tokens and error texts are covered as well.
 */
#include "ulvo_reactor/runtime.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <type_traits>

#include "ulvo_reactor/fmt.hpp"

namespace {

namespace op = ulvo::document::op;
using ulvo::document::Document;
using ulvo::document::NodeId;
using ulvo::document::Revision;
using ulvo_reactor::Adoptions;
using ulvo_reactor::Cx;
using ulvo_reactor::Flush;
using ulvo_reactor::FlushError;
using ulvo_reactor::Ids;

NodeId n(std::uint64_t v) { return NodeId{v}; }

// Builds an Adoptions inside an expression, so that a table row or an argument can set just the
// fields it needs.
template <class Fill>
Adoptions adopting(Fill fill) {
  Adoptions a;
  fill(a);
  return a;
}

// Gives each op a compact line with the raw id numbers, so a failed comparison shows the whole
// batch readably. An insert without a parent or a following sibling prints "-" in that place.
std::string describe(const op::Op& o) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, op::CreateElement>) return "create " + std::to_string(x.id.value) + " <" + x.name + ">";
        if constexpr (std::is_same_v<T, op::CreateElementNs>) return "create-ns " + std::to_string(x.id.value);
        if constexpr (std::is_same_v<T, op::CreateText>) return "text " + std::to_string(x.id.value) + " " + x.text;
        if constexpr (std::is_same_v<T, op::SetAttribute>)
          return "set " + std::to_string(x.id.value) + " " + x.name + "=" + x.value;
        if constexpr (std::is_same_v<T, op::RemoveAttribute>)
          return "unset " + std::to_string(x.id.value) + " " + x.name;
        if constexpr (std::is_same_v<T, op::SetText>) return "set-text " + std::to_string(x.id.value) + " " + x.text;
        if constexpr (std::is_same_v<T, op::Insert>)
          return "insert " + std::to_string(x.node.value) + " under " +
                 (x.parent ? std::to_string(x.parent->value) : "-") + " before " +
                 (x.before ? std::to_string(x.before->value) : "-");
        if constexpr (std::is_same_v<T, op::Remove>) return "remove " + std::to_string(x.id.value);
      },
      o);
}

std::vector<std::string> describe(const std::vector<op::Op>& ops) {
  std::vector<std::string> out;
  for (const auto& o : ops) out.push_back(describe(o));
  return out;
}

TEST(Ids, StartAndShare) {
  // A start of 0 is raised to 1.
  Ids zero = Ids::starting_at(0);
  EXPECT_EQ(zero.next(), n(1));
  EXPECT_EQ(zero.next(), n(2));
  Ids a = Ids::starting_at(7);
  // The copy draws from the same counter: a takes 7, b takes 8.
  Ids b = a;
  EXPECT_EQ(a.next(), n(7));
  EXPECT_EQ(b.next(), n(8));
  Ids c = Ids::starting_at(100);
  // Assignment drops c's own counter at 100 and joins the shared one, so the next ids are 9 and
  // then 10.
  c = b;
  EXPECT_EQ(c.next(), n(9));
  EXPECT_EQ(a.next(), n(10));
  // Moving copies: the source keeps sharing the counter.
  Ids d = std::move(a);
  EXPECT_EQ(a.next(), n(11));  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(d.next(), n(12));
}

TEST(IdsDeathTest, TheLargestIdIsNeverHandedOut) {
  // Starting one below the maximum leaves exactly one id to hand out; the request after it must
  // stop the program.
  Ids ids = Ids::starting_at(std::numeric_limits<std::uint64_t>::max() - 1);
  EXPECT_EQ(ids.next(), n(std::numeric_limits<std::uint64_t>::max() - 1));
  // The death test runs the call in a child process, so the stop does not end the test run.
  EXPECT_DEATH(ids.next(), "node id space exhausted");
}

TEST(Cx, EmitsTheNamedOpsInOrder) {
  Ids ids = Ids::starting_at(1);
  std::vector<op::Op> ops;
  Cx cx(ids, ops);
  NodeId div = cx.element("div");
  NodeId hello = cx.text("hello");
  cx.attr(div, "class", "a b");
  // Comes out as an insert of 2 under 1 with no following sibling, the same op kind that `insert`
  // emits.
  cx.append(div, hello);
  cx.insert(std::nullopt, div, std::nullopt);
  cx.set_text(hello, "bye");
  cx.remove_attr(div, "class");
  // Ids 9 and 8 were never created. The context records ops without checking them; a missing node
  // would show only when a document applies the batch.
  cx.insert(n(9), hello, n(8));
  cx.remove(div);
  EXPECT_EQ(describe(ops), (std::vector<std::string>{"create 1 <div>", "text 2 hello", "set 1 class=a b",
                                                      "insert 2 under 1 before -", "insert 1 under - before -",
                                                      "set-text 2 bye", "unset 1 class", "insert 2 under 9 before 8",
                                                      "remove 1"}));
}

// Each row sets up the adoptions and, if given, one select scope, makes its calls on a fresh
// context and compares every op emitted. An empty expectation means that the write was skipped.
TEST(Cx, FormControlRules) {
  struct Case {
    const char* what;
    Adoptions adoptions;
    // The first flag of the pair makes the scope skip "selected" writes.
    std::optional<std::pair<bool, bool>> scope;
    std::function<void(Cx&)> call;
    std::vector<std::string> ops;
  } cases[] = {
      {"checked on", {}, {}, [](Cx& cx) { cx.flag_write(n(5), "checked", true, false); }, {"set 5 checked="}},
      {"checked off after on", {}, {}, [](Cx& cx) { cx.flag_write(n(5), "checked", false, true); },
       {"unset 5 checked"}},
      {"checked off never written", {}, {}, [](Cx& cx) { cx.flag_write(n(5), "checked", false, false); },
       {"set 5 checked=", "unset 5 checked"}},
      {"checked with a pending choice", adopting([](Adoptions& a) { a.pending_choices = {n(5)}; }), {},
       [](Cx& cx) { cx.flag_write(n(5), "checked", true, false); }, {}},
      {"pending choice on another node", adopting([](Adoptions& a) { a.pending_choices = {n(6)}; }), {},
       [](Cx& cx) { cx.flag_write(n(5), "checked", true, false); }, {"set 5 checked="}},
      {"pending choices cover only checked", adopting([](Adoptions& a) { a.pending_choices = {n(5)}; }), {},
       [](Cx& cx) { cx.flag_write(n(5), "disabled", true, false); }, {"set 5 disabled="}},
      {"selected in a skipping scope", {}, std::pair{true, false},
       [](Cx& cx) { cx.flag_write(n(5), "selected", false, true); }, {}},
      {"selected in a writing scope", {}, std::pair{false, true},
       [](Cx& cx) { cx.flag_write(n(5), "selected", false, true); }, {"unset 5 selected"}},
      {"checked in a skipping scope", {}, std::pair{true, false},
       [](Cx& cx) { cx.flag_write(n(5), "checked", true, false); }, {"set 5 checked="}},
      {"adopted choice forced off", adopting([](Adoptions& a) { a.adopted_choices = {n(5)}; }), {},
       [](Cx& cx) { EXPECT_TRUE(cx.choice_checked(n(5), false)); }, {"set 5 checked=", "unset 5 checked"}},
      {"adopted choice forced on", adopting([](Adoptions& a) { a.adopted_choices = {n(5)}; }), {},
       [](Cx& cx) { EXPECT_TRUE(cx.choice_checked(n(5), true)); }, {"set 5 checked="}},
      {"choice not adopted", adopting([](Adoptions& a) { a.adopted_choices = {n(6)}; }), {},
       [](Cx& cx) { EXPECT_FALSE(cx.choice_checked(n(5), true)); }, {}},
      {"acknowledged value skipped", adopting([](Adoptions& a) { a.acknowledged = {{n(5), "typed"}}; }), {},
       [](Cx& cx) {
         // Of these four writes only the first matches in name, node and text; each of the others
         // differs in one of them and is emitted.
         cx.attr(n(5), "value", "typed");
         cx.attr(n(5), "value", "other");
         cx.attr(n(6), "value", "typed");
         cx.attr(n(5), "title", "typed");
       },
       {"set 5 value=other", "set 6 value=typed", "set 5 title=typed"}},
      {"replacements written unless claimed",
       adopting([](Adoptions& a) {
         a.acknowledged = {{n(5), "typed"}};
         a.replacements = {{n(5), "user"}, {n(6), "mine"}};
       }),
       {},
       [](Cx& cx) {
         // Node 6 is claimed, so its replacement "mine" is dropped and only node 5 gets its text.
         cx.claim(n(6));
         cx.write_text_replacements();
         // The second call finds the replacements already cleared and adds nothing.
         cx.write_text_replacements();
         cx.attr(n(5), "value", "typed");  // no longer acknowledged
       },
       {"set 5 value=user", "set 5 value=typed"}},
  };
  for (auto& c : cases) {
    Ids ids = Ids::starting_at(1);
    std::vector<op::Op> ops;
    Cx cx(ids, ops, c.adoptions);
    // Pushed before the calls run, as generated code would on entering a select list.
    if (c.scope) cx.select_scopes().push_back(*c.scope);
    c.call(cx);
    EXPECT_EQ(describe(ops), c.ops) << c.what;
  }
}

TEST(Cx, ChoiceAcknowledged) {
  Ids ids = Ids::starting_at(1);
  std::vector<op::Op> ops;
  Cx cx(ids, ops, adopting([](Adoptions& a) { a.pending_choices = {n(5)}; }));
  EXPECT_TRUE(cx.choice_acknowledged(n(5), "checked"));
  EXPECT_FALSE(cx.choice_acknowledged(n(6), "checked"));
  EXPECT_FALSE(cx.choice_acknowledged(n(5), "selected"));  // empty scope stack
  EXPECT_FALSE(cx.choice_acknowledged(n(5), "value"));
  // The scopes form a stack. With {true, false} on top "selected" is covered for any node; once
  // that is popped, {false, false} decides and it no longer is.
  cx.select_scopes().push_back({false, false});
  cx.select_scopes().push_back({true, false});
  EXPECT_TRUE(cx.choice_acknowledged(n(6), "selected"));
  cx.select_scopes().pop_back();
  EXPECT_FALSE(cx.choice_acknowledged(n(6), "selected"));
  // Asking about a choice emits no op.
  EXPECT_TRUE(ops.empty());
}

TEST(Cx, KeepsTheFirstFailure) {
  Ids ids = Ids::starting_at(1);
  std::vector<op::Op> ops;
  Cx cx(ids, ops);
  EXPECT_FALSE(cx.failure());
  cx.fail(FlushError::duplicate_key("steps", "2"));
  cx.fail(FlushError::duplicate_key("other", "3"));
  ASSERT_TRUE(cx.failure());
  // The key is passed as text with the default quoting, hence "2" in quotes. Taking the failure
  // also empties it, which the next check confirms.
  EXPECT_EQ(cx.take_failure()->display(), "duplicate key \"2\" in list `steps`");
  EXPECT_FALSE(cx.failure());
}

TEST(Flush, EmptyBatchesCommitOnlyWithABarrier) {
  Document doc;
  Flush flush;
  // With no ops and no barrier the document is left alone, so the revision stays 0, yet the flush
  // counts as committed.
  auto r = flush.commit_with_barrier(doc, flush.begin(), false);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Revision{0});
  EXPECT_EQ(doc.revision(), Revision{0});
  EXPECT_TRUE(flush.committed());
  // The barrier forces an empty patch through, and that alone raises the revision to 1.
  r = flush.commit_with_barrier(doc, flush.begin(), true);
  ASSERT_TRUE(r);
  EXPECT_EQ(doc.revision(), Revision{1});
  // The barrier is cleared by the next begin after a commit.
  r = flush.commit_with_barrier(doc, flush.begin(), false);
  EXPECT_EQ(doc.revision(), Revision{1});
}

TEST(Flush, ARejectedBatchIsRetriedWithWhatFollows) {
  Document doc;
  Flush flush;
  Ids ids = Ids::starting_at(1);
  auto ops = flush.begin();
  // The context is a temporary, but its op goes into the local vector and outlives it.
  Cx(ids, ops).attr(n(50), "class", "old");
  auto r = flush.commit_with_barrier(doc, std::move(ops), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "op 0 failed: node 50 is not live");
  // The rejected op now waits in the flush, and the document's revision has not moved.
  EXPECT_FALSE(flush.committed());
  EXPECT_EQ(doc.revision(), Revision{0});
  // Another writer creates the node; the next flush applies the old op, then the new one.
  std::vector<op::Op> other{op::CreateElement{n(50), "main"}};
  // This patch bypasses the flush and takes the document to revision 1, so the retried batch
  // commits as revision 2.
  ASSERT_TRUE(doc.apply(doc.revision(), other));
  // Returns the waiting op, and the new context appends behind it, so the old write is applied
  // first.
  ops = flush.begin();
  Cx(ids, ops).attr(n(50), "title", "new");
  EXPECT_EQ(describe(ops), (std::vector<std::string>{"set 50 class=old", "set 50 title=new"}));
  r = flush.commit_with_barrier(doc, std::move(ops), false);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Revision{2});
  EXPECT_EQ(doc.attribute(n(50), "class"), "old");
  EXPECT_EQ(doc.attribute(n(50), "title"), "new");
  // After a successful commit the batch is not handed out again.
  EXPECT_TRUE(flush.begin().empty());
}

TEST(Flush, KeptOpsComeFirst) {
  Document doc;
  Flush flush;
  Ids ids = Ids::starting_at(1);
  auto mounted = ulvo_reactor::mount_pass(flush, ids, [](Cx& cx) {
    NodeId root = cx.element("main");
    cx.insert(std::nullopt, root, std::nullopt);
  });
  // The result is the recorded failure, so an empty one means that the mount succeeded.
  EXPECT_FALSE(mounted);
  EXPECT_EQ(doc.revision(), Revision{0});  // nothing reaches the document at mount
  // The counter started at 1, so the root made by the mount is node 1. Its creation and this
  // attribute go out in one patch, which works because ops apply in order, and the revision rises
  // only once.
  auto r = ulvo_reactor::flush_pass(flush, ids, doc, {}, [](Cx& cx) { cx.attr(n(1), "class", "window"); });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Revision{1});
  EXPECT_EQ(doc.attribute(n(1), "class"), "window");
}

TEST(FlushPass, ResultPrecedence) {
  // A recorded failure is returned although the batch was committed.
  Document doc;
  Flush flush;
  Ids ids = Ids::starting_at(1);
  auto r = ulvo_reactor::flush_pass(flush, ids, doc, {}, [](Cx& cx) {
    // The argument is evaluated first, so the create op stands before the insert that places the
    // node.
    cx.insert(std::nullopt, cx.element("main"), std::nullopt);
    cx.fail(FlushError::duplicate_key("steps", "2"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "duplicate key \"2\" in list `steps`");
  // The error and the new revision together show that the ops were applied despite the failure.
  EXPECT_EQ(doc.revision(), Revision{1});
  EXPECT_TRUE(doc.root());
  // A rejected patch wins over the recorded failure, and the batch waits.
  r = ulvo_reactor::flush_pass(flush, ids, doc, {}, [](Cx& cx) {
    cx.fail(FlushError::duplicate_key("steps", "3"));
    cx.remove(n(99));
  });
  ASSERT_FALSE(r);
  // The op has index 0 because the previous batch was committed and begin cleared it.
  EXPECT_EQ(r.error().display(), "patch rejected: op 0 failed: node 99 is not live");
  EXPECT_EQ(doc.revision(), Revision{1});
  EXPECT_EQ(flush.ops().size(), 1u);
  // Text replacements are written at the end of the pass, even with an empty update.
  Document doc2;
  // A second flush and document are used from here on, since the first flush still holds the
  // rejected op and would retry it in every later pass.
  Flush flush2;
  NodeId input;
  // The input is created but not inserted anywhere; its attribute can be written and read all the
  // same. This is revision 1 of the second document.
  ASSERT_TRUE(ulvo_reactor::flush_pass(flush2, ids, doc2, {}, [&](Cx& cx) { input = cx.element("input"); }));
  r = ulvo_reactor::flush_pass(flush2, ids, doc2,
                               adopting([&](Adoptions& a) { a.replacements = {{input, "typed"}}; }), [](Cx&) {});
  ASSERT_TRUE(r);
  // The update emitted nothing, so this value can only come from the replacement.
  EXPECT_EQ(doc2.attribute(input, "value"), "typed");
  // An empty pass with a barrier still commits.
  r = ulvo_reactor::flush_pass(flush2, ids, doc2, adopting([](Adoptions& a) { a.barrier = true; }), [](Cx&) {});
  // Creation, replacement and barrier each committed one patch, which makes 3.
  EXPECT_EQ(*r, Revision{3});
}

// The rows cover an off switch, runs of mixed whitespace, input made only of spaces, which must
// not leave a trailing separator, and a token already present, which is appended again.
TEST(ToggleClass, AppendsTokensWhenOn) {
  struct Case {
    std::string out;
    const char* classes;
    bool on;
    const char* result;
  } cases[] = {
      {"check checkbox", "check--on", true, "check checkbox check--on"},
      {"check checkbox", "check--off", false, "check checkbox"},
      {"", "a  b", true, "a b"},
      {"x", " \t\na\f\rb ", true, "x a b"},
      {"x", "   ", true, "x"},
      {"x", "x", true, "x x"},
  };
  // Taken by reference because toggle_class appends to the row's own string.
  for (auto& c : cases) {
    ulvo_reactor::fmt::toggle_class(c.out, c.classes, c.on);
    EXPECT_EQ(c.out, c.result) << c.classes;
  }
}

TEST(FlushError, Display) {
  // The first argument is the document's revision, the second the one the patch was based on.
  auto patch = ulvo::document::op::PatchError::stale_revision(Revision{3}, Revision{2});
  EXPECT_EQ(FlushError::patch(patch).display(),
            "patch rejected: stale base revision: document is at 3, patch is based on 2");
  // A quote inside a text key is escaped, so the end of the key stays recognisable in the message.
  EXPECT_EQ(FlushError::duplicate_key("steps", "a\"b").display(), "duplicate key \"a\\\"b\" in list `steps`");
}

}  // namespace
