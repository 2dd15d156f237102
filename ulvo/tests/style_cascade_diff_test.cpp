// The incremental cascade against a full one: after each random patch or pseudo-class change on a
// generated document with a generated sheet, every style, custom property map and diagnostic of
// the incremental cascade equals that of a cascade computed from scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ulvo/document/op.hpp"
#include "ulvo/style/cascade.hpp"
#include "ulvo/style/change.hpp"
#include "ulvo/style/describe.hpp"

namespace style_cascade_diff_test {

namespace cas = ulvo::style::cascade;
namespace o = ulvo::document::op;
using ulvo::document::Document;
using ulvo::document::NodeId;

// Holds one random engine and turns its draws into selectors, declarations and sheets. A test run
// is repeatable because its random choices all come from here, in call order, so one more draw
// anywhere shifts what every later call returns for the same seed.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // A value from 0 to n - 1. n must be at least 1, since n - 1 wraps round for zero; the same
  // holds for the length of a list given to `one`.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  // pick(100) gives 0 to 99, so chance(30) is true for the 30 values 0 to 29.
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
  // Returns a reference into the list. A caller that passes a temporary vector has to use the
  // result within the same full expression.
  template <class T>
  const T& one(const std::vector<T>& list) {
    return list[pick(list.size())];
  }

  // One compound selector such as "p.a:hover". The type comes first because CSS allows it only at
  // the front, and a simple selector may repeat, which raises the specificity.
  std::string compound() {
    static const std::vector<std::string> types = {"div", "p", "span", "b", "*"};
    static const std::vector<std::string> simples = {
        ".a", ".b", ".c", ".d", "#n3", "#n7", "[data-x]", "[data-x=\"1\"]", "[hidden]", ":hover", ":active",
        ":checked", ":disabled", ":enabled", ":open", ":focus", ":first-child", ":last-child", ":only-child",
        ":nth-child(2n+1)", ":nth-last-child(2)", ":empty", ":not(.a)", ":not([data-x], .c)", ":root"};
    std::string out = chance(60) ? one(types) : "";
    // Without a type at least one simple selector is needed, or the result would be empty: 1 to 3
    // of them then, 0 to 2 after a type.
    const std::size_t n = (out.empty() ? 1 : 0) + pick(3);
    for (std::size_t i = 0; i < n; ++i) out += one(simples);
    return out;
  }

  // Grows from right to left by putting up to two more compounds in front: "b", then "div > b",
  // then ".a + div > b".
  std::string selector() {
    static const std::vector<std::string> combinators = {" ", " > ", " + ", " ~ "};
    std::string out = compound();
    const std::size_t links = pick(3);
    for (std::size_t i = 0; i < links; ++i) out = compound() + one(combinators) + out;
    // Comes after the links, because a pseudo-element must stand at the very end, on the rightmost
    // compound.
    if (chance(10)) out += chance(50) ? "::before" : "::after";
    return out;
  }

  // The list mixes plain values with ones that depend on other declarations: `--k` refers to
  // itself, and `--m: var(--c)` with `--c: var(--m)` forms a cycle when both reach one element.
  // `colr` is an unknown property, there to produce diagnostics.
  std::string declaration() {
    static const std::vector<std::string> list = {
        "color: red", "color: rgba(0, 0, 255, 0.5)", "color: var(--c, green)", "width: 2em", "width: 3rem",
        "width: 50%", "width: calc(10px + 1em)", "font-size: 12px", "font-size: 1.5em", "font-size: 2rem",
        "font: italic 14px serif", "direction: rtl", "display: flex", "display: none", "display: inline",
        "margin: var(--m)", "margin: var(--m, 4px) 1px", "--c: blue", "--m: 2px", "--m: var(--c)",
        "--c: var(--m)", "--k: var(--k)", "opacity: 0.5", "letter-spacing: 0.1em", "line-height: 1.5",
        "content: ''", "content: \"\"", "-ulvo-selection-color: red", "-ulvo-scrollbar-width: 4px",
        "text-align: center", "padding: 1ex", "border: 1px solid var(--c)", "visibility: hidden",
        "white-space: pre", "grid-template-columns: 1fr 2fr", "colr: red"};
    return one(list);
  }

  std::string sheet(std::size_t rules) {
    std::string out;
    for (std::size_t r = 0; r < rules; ++r) {
      std::string rule = selector() + " { ";
      const std::size_t n = 1 + pick(3);
      for (std::size_t i = 0; i < n; ++i) rule += declaration() + "; ";
      rule += "}\n";
      // The width is 300 to 800 in steps of 100. Against the 640 wide viewport of `World`, blocks
      // up to 600 apply and those of 700 and 800 do not.
      if (chance(15)) rule = "@media (min-width: " + std::to_string(300 + pick(6) * 100) + "px) { " + rule + "}\n";
      out += rule;
    }
    return out;
  }

  std::string style_attribute() {
    std::string out;
    const std::size_t n = 1 + pick(2);
    for (std::size_t i = 0; i < n; ++i) out += declaration() + "; ";
    return out;
  }

  std::mt19937 rng_;
};

// The state one run carries from step to step. `patch` changes `doc`, `change_pseudo` changes
// `inputs`, and `cascade` learns of both only at the next `update_at`.
struct World {
  Document doc;
  std::vector<ulvo::css::StyleSheet> host;
  cas::CascadeInputs inputs;
  cas::Cascade cascade;
  std::optional<cas::Viewport> viewport = cas::Viewport{640, 480};
  // Only ever counts up, so the id of a removed node is not given out again, and a refused patch
  // may leave a gap.
  std::uint64_t next_id = 1;
};

// Ids of the elements in the document's slots. With `attached_only` each one is followed up to its
// topmost ancestor and kept only if that is the root, so a document without a root gives an empty
// list.
std::vector<NodeId> live_elements(const Document& doc, bool attached_only) {
  std::vector<NodeId> out;
  for (const auto& slot : doc.slots()) {
    if (!slot || !slot->is_element()) continue;
    if (attached_only) {
      NodeId at = slot->id;
      while (auto up = doc.parent(at)) at = *up;
      if (!doc.root() || at != *doc.root()) continue;
    }
    out.push_back(slot->id);
  }
  // Sorted so that a random pick from the list depends on the ids alone and not on the order of
  // the slots.
  std::sort(out.begin(), out.end());
  return out;
}

// Takes text nodes whether attached or not, including the text inside the style element.
std::vector<NodeId> live_texts(const Document& doc) {
  std::vector<NodeId> out;
  for (const auto& slot : doc.slots()) {
    if (slot && !slot->is_element()) out.push_back(slot->id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Makes the whole start document in one patch: the root is id 1, the loop takes ids 2 to 41, and
// the style element and its text get 42 and 43. Each node is created before the op that inserts
// it.
void build(World& w, Generator& g) {
  // div and p stand twice, so each is drawn a third of the time and span and b a sixth.
  static const std::vector<std::string> names = {"div", "p", "span", "b", "div", "p"};
  std::vector<o::Op> ops;
  std::vector<NodeId> elements;
  const NodeId root{w.next_id++};
  ops.push_back(o::CreateElement{root, "div"});
  ops.push_back(o::Insert{root, std::nullopt, std::nullopt});
  elements.push_back(root);
  for (int i = 0; i < 40; ++i) {
    // The parent is drawn from elements made earlier, so it already exists when the insert runs
    // and no cycle can form.
    const NodeId parent = elements[g.pick(elements.size())];
    const NodeId id{w.next_id++};
    if (g.chance(15)) {
      ops.push_back(o::CreateText{id, g.chance(30) ? " " : "text"});
    } else {
      ops.push_back(o::CreateElement{id, g.one(names)});
      if (g.chance(40)) ops.push_back(o::SetAttribute{id, "class", g.one(std::vector<std::string>{"a", "b", "a c", "d"})});
      if (g.chance(20)) ops.push_back(o::SetAttribute{id, "style", g.style_attribute()});
      // Matches the `#n3` and `#n7` selectors of the generator when nodes 3 and 7 came out as
      // elements.
      ops.push_back(o::SetAttribute{id, "id", "n" + std::to_string(id.value)});
      // Text nodes are left out of this list and so never become parents.
      elements.push_back(id);
    }
    ops.push_back(o::Insert{id, parent, std::nullopt});
  }
  // One document sheet.
  const NodeId style{w.next_id++};
  const NodeId text{w.next_id++};
  ops.push_back(o::CreateElement{style, "style"});
  ops.push_back(o::CreateText{text, g.sheet(6)});
  ops.push_back(o::Insert{text, style, std::nullopt});
  ops.push_back(o::Insert{style, root, std::nullopt});
  ASSERT_TRUE(w.doc.apply(w.doc.revision(), ops));
}

// One random patch; false when the document refused it.
bool patch(World& w, Generator& g) {
  // Holds at least the root, which `one` relies on, because the cases below never remove or move
  // the root. False is also returned before anything is applied when the drawn case has no
  // possible target.
  const std::vector<NodeId> elements = live_elements(w.doc, true);
  const std::vector<NodeId> all = live_elements(w.doc, false);
  std::vector<o::Op> ops;
  const NodeId target = g.one(elements);
  switch (g.pick(9)) {
    case 0:
    case 1:
      ops.push_back(o::SetAttribute{target, "class", g.one(std::vector<std::string>{"a", "b", "c", "a b", "d", ""})});
      break;
    case 2:
      if (g.chance(50)) {
        // "1" matches both `[data-x]` and `[data-x="1"]`, the empty value only the first.
        ops.push_back(o::SetAttribute{target, g.one(std::vector<std::string>{"data-x", "hidden"}), g.chance(50) ? "1" : ""});
      } else {
        ops.push_back(o::RemoveAttribute{target, g.one(std::vector<std::string>{"data-x", "hidden", "class", "style"})});
      }
      break;
    case 3:
      ops.push_back(o::SetAttribute{target, "style", g.style_attribute()});
      break;
    case 4: {
      const auto texts = live_texts(w.doc);
      if (texts.empty()) return false;
      // The drawn text may be the one in the style element, and then this replaces the document
      // sheet.
      ops.push_back(o::SetText{g.one(texts), g.chance(50) ? "" : "words"});
      break;
    }
    case 5: {
      const NodeId id{w.next_id++};
      ops.push_back(o::CreateElement{id, g.one(std::vector<std::string>{"div", "p", "span", "b"})});
      if (g.chance(50)) ops.push_back(o::SetAttribute{id, "class", "a"});
      // Read from the document before the patch, so the new element is not among them.
      const auto siblings = w.doc.children(target);
      std::optional<NodeId> before;
      if (!siblings.empty() && g.chance(50)) before = siblings[g.pick(siblings.size())];
      ops.push_back(o::Insert{id, target, before});
      break;
    }
    case 6:
      if (target == *w.doc.root()) return false;
      ops.push_back(o::Remove{target});
      break;
    case 7: {
      // Move an element (and its subtree) under another one.
      const NodeId dest = g.one(all);
      // `dest` may be the target itself or lie below it; the result of `apply` then decides
      // whether the step counts.
      if (target == *w.doc.root()) return false;
      ops.push_back(o::Insert{target, dest, std::nullopt});
      break;
    }
    default: {
      // Several small changes in one patch.
      ops.push_back(o::SetAttribute{target, "class", "c"});
      ops.push_back(o::SetAttribute{g.one(elements), "data-x", "1"});
      break;
    }
  }
  return static_cast<bool>(w.doc.apply(w.doc.revision(), ops));
}

// Flips one flag of one attached element, or drops all flags at once. Nothing is restyled here;
// the next update has to find the difference in the inputs.
void change_pseudo(World& w, Generator& g) {
  const std::vector<NodeId> elements = live_elements(w.doc, true);
  ulvo::pseudo::PseudoFlags& flags = w.inputs.pseudo.entry(g.one(elements));
  switch (g.pick(7)) {
    case 0:
      flags.hover = !flags.hover;
      break;
    case 1:
      flags.active = !flags.active;
      break;
    case 2:
      flags.checked = !flags.checked;
      break;
    case 3:
      flags.disabled = !flags.disabled;
      break;
    case 4:
      flags.open = !flags.open;
      break;
    case 5:
      // A focus change makes the cascade restyle everything, so frequent flips would leave fewer
      // steps to the partial path.
      if (g.chance(30)) flags.focus = !flags.focus;
      break;
    default:
      // Replaces the whole set, so the `flags` reference must not be used after this.
      w.inputs.pseudo = {};
      break;
  }
}

// Expects two unequal styles and names the first entry whose description differs. If the common
// part agrees, unequal lengths are put down to a pseudo-element.
std::string first_difference(const ulvo::style::ComputedStyle& a, const ulvo::style::ComputedStyle& b) {
  const auto da = ulvo::style::describe(a, true);
  const auto db = ulvo::style::describe(b, true);
  for (std::size_t i = 0; i < std::min(da.size(), db.size()); ++i) {
    if (da[i] != db[i]) return da[i].first + ": " + da[i].second + " vs " + db[i].second;
  }
  return da.size() == db.size() ? "a difference describe does not show" : "a pseudo-element";
}

// Each element of a full cascade against `compute_element_kind` called on its own, without the
// rule index's ancestor filter and the cache of one restyle.
bool same_as_one_by_one(const World& w, const cas::Cascade& full, int step) {
  const cas::Sources sources = cas::sources(full.sheets(), w.host, w.viewport);
  const ulvo::css::selector::MatchContext context(w.doc, w.inputs.pseudo);
  const auto root = *w.doc.root();
  for (ulvo::document::Walk walk = w.doc.walk_from(root); auto id = walk.next();) {
    const auto* want = full.map().get(*id);
    if (!want) continue;
    cas::StyleEnv env;
    env.viewport = w.viewport;
    // The root keeps the default of `StyleEnv`; other elements resolve rem against the root's size
    // from the full cascade.
    if (*id != root) env.root_font_size = full.map().get(root)->font_size;
    const auto parent = w.doc.parent(*id);
    const ulvo::style::ComputedStyle* parent_style = parent ? full.map().get(*parent) : nullptr;
    const cas::SharedCustoms parent_customs =
        parent ? full.customs().at(*parent) : std::make_shared<const ulvo::style::custom::Customs>();
    std::vector<ulvo::style::StyleDiagnostic> diagnostics;
    auto got = cas::compute_element_kind(sources, context, env, *id, parent_style, parent_customs, diagnostics, std::nullopt);
    if (!got || !(got->style == *want)) {
      ADD_FAILURE() << "step " << step << ": node " << id->value << " alone differs"
                    << (got ? ": " + first_difference(got->style, *want) : std::string());
      return false;
    }
    // A node without an entry counts as one with no diagnostics.
    const auto kept = full.node_diagnostics().find(*id);
    if (diagnostics != (kept == full.node_diagnostics().end() ? std::vector<ulvo::style::StyleDiagnostic>{} : kept->second)) {
      ADD_FAILURE() << "step " << step << ": node " << id->value << " alone has other diagnostics";
      return false;
    }
  }
  return true;
}

// Returns false on the first mismatch.
bool same_as_full(World& w, int step) {
  cas::Cascade fresh;
  // Set before the update, as styles are compared under the same font bindings.
  fresh.set_font_bindings(w.cascade.bindings());
  fresh.update_at(w.doc, w.inputs, 1, w.viewport);
  const auto& got = w.cascade.map();
  const auto& want = fresh.map();
  // Collects mismatches so that one step reports all differing nodes; only a missing style returns
  // at once.
  bool ok = true;
  EXPECT_EQ(got.styles.size(), want.styles.size()) << "step " << step;
  for (const auto& [id, style] : want.styles) {
    const auto* mine = got.get(id);
    if (!mine) {
      ADD_FAILURE() << "step " << step << ": node " << id.value << " unstyled";
      return false;
    }
    if (!(*mine == *style)) {
      ADD_FAILURE() << "step " << step << ": node " << id.value << " differs: " << first_difference(*mine, *style);
      ok = false;
    }
    const auto a = w.cascade.customs().find(id);
    const auto b = fresh.customs().find(id);
    // The maps are compared by content, since the two cascades hold separate objects.
    if (a == w.cascade.customs().end() || !a->second || *a->second != *b->second) {
      ADD_FAILURE() << "step " << step << ": customs of node " << id.value << " differ";
      ok = false;
    }
  }
  if (got.diagnostics != want.diagnostics) {
    std::string text;
    for (const auto& d : got.diagnostics) text += "\n  got  " + ulvo::style::display(d);
    for (const auto& d : want.diagnostics) text += "\n  want " + ulvo::style::display(d);
    ADD_FAILURE() << "step " << step << ": diagnostics differ" << text;
    ok = false;
  }
  // The slower check runs on steps divisible by ten, and only once `fresh` and the incremental
  // result agree.
  if (ok && step % 10 == 0 && !same_as_one_by_one(w, fresh, step)) return false;
  // The loop above goes over the wanted styles only, so a surplus style shows up in the sizes
  // alone.
  return ok && got.styles.size() == want.styles.size();
}

// `steps` counts accepted patches. Pseudo-class steps and refused patches raise `step` but not
// `patched`.
void run(unsigned seed, int steps) {
  Generator g(seed);
  World w;
  build(w, g);
  for (int i = 0; i < 2; ++i) w.host.push_back(ulvo::css::StyleSheet::parse_mode(g.sheet(12), 0).sheet);
  // Both sheets are in `host` by now, and `host` stays untouched for the rest of the run.
  w.inputs.host_sheets = w.host;
  w.cascade.update_at(w.doc, w.inputs, 1, w.viewport);
  int patched = 0;
  for (int step = 0; patched < steps; ++step) {
    const bool pseudo_step = g.chance(30);
    if (pseudo_step) {
      change_pseudo(w, g);
    } else {
      if (!patch(w, g)) continue;
      ++patched;
      // Sometimes let several patches pile up in the change log before the next update.
      if (g.chance(15)) continue;
    }
    // A copy of the map from before the update, needed to tell afterwards which styles really
    // changed.
    const auto before = w.cascade.map().styles;
    const cas::StyleUpdate update = w.cascade.update_at(w.doc, w.inputs, 1, w.viewport);
    if (!same_as_full(w, step)) return;
    // Every style that differs from the one before is reported.
    for (const auto& [id, style] : w.cascade.map().styles) {
      const auto old = before.find(id);
      // Compared by value, so a new object holding an equal style need not be reported. A node
      // without an old style must be.
      if (old != before.end() && *old->second == *style) continue;
      if (std::find(update.changed.begin(), update.changed.end(), id) == update.changed.end()) {
        ADD_FAILURE() << "step " << step << ": node " << id.value << " changed unreported";
        return;
      }
    }
    // Removed nodes do not appear in the loop above; a changed count reveals them and has to be
    // reported as a layout change.
    if (before.size() != w.cascade.map().styles.size()) {
      EXPECT_EQ(update.change, ulvo::style::change::LAYOUT) << "step " << step;
    }
  }
}

// With fixed seeds, the step number in a failure message is enough to reach the same state again.
TEST(CascadeDifferential, IncrementalEqualsFull) { run(20240611, 500); }
TEST(CascadeDifferential, IncrementalEqualsFullOtherSeed) { run(7, 500); }

}  // namespace style_cascade_diff_test
