// Parses arbitrary bytes as a selector list and matches what parses against a small document,
// for the element and both generated boxes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ulvo/css/selector.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/op.hpp"
#include "ulvo/pseudo.hpp"

namespace {

namespace d = ulvo::document;
namespace o = ulvo::document::op;
namespace sel = ulvo::css::selector;

// Holds one small document, its pseudo-class state and the node ids to try, built on the first
// call and shared by later ones. Each input is parsed as a selector list: a failure must carry an
// offset within the text and a message with the expected ending, while a success is matched
// against the fixture for each node and target. The match results are ignored, so matching is
// tested only for crashes and faults that a sanitizer would catch.
struct Fixture {
  d::Document document;
  ulvo::pseudo::PseudoMap state;
  std::vector<d::NodeId> nodes;
};

// main > [ul.list > [li#a.item, "t", li.item[data-x=foo-bar], li], p > "  ", div > button > span]
Fixture* make_fixture() {
  auto* f = new Fixture;
  auto id = [](std::uint64_t v) { return d::NodeId{v}; };
  // Order matters: a node is created before it is inserted, and a parent is in place before its
  // children, which are appended in document order. Node 1 has no parent and becomes the root.
  std::vector<o::Op> ops = {
      o::CreateElement{id(1), "main"},   o::Insert{id(1), {}, {}},
      o::CreateElement{id(2), "ul"},     o::SetAttribute{id(2), "class", "list"},
      o::Insert{id(2), id(1), {}},       o::CreateElement{id(3), "li"},
      o::SetAttribute{id(3), "id", "a"}, o::SetAttribute{id(3), "class", "item first"},
      o::Insert{id(3), id(2), {}},       o::CreateText{id(4), "t"},
      o::Insert{id(4), id(2), {}},       o::CreateElement{id(5), "li"},
      o::SetAttribute{id(5), "class", "item"}, o::SetAttribute{id(5), "data-x", "foo-bar"},
      o::Insert{id(5), id(2), {}},       o::CreateElement{id(6), "li"},
      o::Insert{id(6), id(2), {}},       o::CreateElement{id(7), "p"},
      o::Insert{id(7), id(1), {}},       o::CreateText{id(8), "  "},
      o::Insert{id(8), id(7), {}},       o::CreateElement{id(9), "div"},
      o::Insert{id(9), id(1), {}},       o::CreateElement{id(10), "button"},
      o::Insert{id(10), id(9), {}},      o::CreateElement{id(11), "span"},
      o::Insert{id(11), id(10), {}},
  };
  // The operations go in as one patch, and a refusal means the fixture itself is wrong.
  if (!f->document.apply(f->document.revision(), ops)) std::abort();
  for (std::uint64_t n = 1; n <= 12; ++n) f->nodes.push_back(id(n));  // 12 is not live
  // Hover covers the span and its ancestors up to main, as a real pointer would leave it. The
  // button is focused and disabled too, so compound pseudo-classes can match.
  for (std::uint64_t n : {11, 10, 9, 1}) f->state.entry(id(n)).hover = true;
  f->state.entry(id(10)).focus = true;
  f->state.entry(id(10)).disabled = true;
  f->state.entry(id(7)).open = true;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture* fixture = make_fixture();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = sel::parse_list(text);
  if (!parsed) {
    const auto& error = parsed.error();
    // An offset equal to size is allowed: the error may lie at the very end of the text.
    if (error.offset > size || !std::string_view(error.message).ends_with("; rule dropped")) std::abort();
    return 0;
  }
  const sel::MatchContext context(fixture->document, fixture->state);
  for (const sel::Selector& selector : *parsed) {
    for (d::NodeId node : fixture->nodes) {
      // Twelve nodes and three targets make 36 matches for each selector.
      for (sel::Target target : {sel::Target::Before, sel::Target::After, sel::Target::Element}) {
        (void)selector.matches_generated(context, node, target);
      }
    }
  }
  return 0;
}
