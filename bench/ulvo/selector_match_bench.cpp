// Matches 200 rules against every element of a 5,000-element document, as one full restyle
// does: for each element and rule, whether any selector of the rule applies and with which
// specificity. Reports the time of one pass over all element and rule pairs.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "ulvo/css/selector.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/op.hpp"
#include "ulvo/pseudo.hpp"

namespace {

namespace d = ulvo::document;
namespace o = ulvo::document::op;
namespace sel = ulvo::css::selector;

constexpr std::size_t ELEMENTS = 5000;
constexpr std::size_t RULES = 200;
constexpr std::size_t CARDS_PER_SECTION = 24;

struct Page {
  d::Document document;
  ulvo::pseudo::PseudoMap state;
  std::vector<d::NodeId> elements;
};

// main > section* > [h2.title, article.card* > [span.label, p, a[href], button.btn]], with
// text in the headings and paragraphs, until the document holds ELEMENTS elements.
Page build_page() {
  Page page;
  std::vector<o::Op> ops;
  std::uint64_t next = 1;
  auto element = [&](const char* name, std::optional<d::NodeId> parent) {
    const d::NodeId id{next++};
    ops.push_back(o::CreateElement{id, name});
    ops.push_back(o::Insert{id, parent, {}});
    page.elements.push_back(id);
    return id;
  };
  auto text = [&](d::NodeId parent, std::string value) {
    const d::NodeId id{next++};
    ops.push_back(o::CreateText{id, std::move(value)});
    ops.push_back(o::Insert{id, parent, {}});
  };
  auto attr = [&](d::NodeId id, const char* name, std::string value) {
    ops.push_back(o::SetAttribute{id, name, std::move(value)});
  };

  const d::NodeId main = element("main", std::nullopt);
  for (std::size_t s = 0; page.elements.size() < ELEMENTS; ++s) {
    const d::NodeId section = element("section", main);
    attr(section, "data-kind", fmt::format("k{}", s % 7));
    const d::NodeId title = element("h2", section);
    attr(title, "class", "title");
    text(title, fmt::format("Section {}", s));
    for (std::size_t c = 0; c < CARDS_PER_SECTION && page.elements.size() + 5 <= ELEMENTS; ++c) {
      const std::size_t n = s * CARDS_PER_SECTION + c;
      const d::NodeId card = element("article", section);
      attr(card, "id", fmt::format("card-{}", n));
      attr(card, "class", n % 5 == 0 ? fmt::format("card muted card-{}", n % 40) : fmt::format("card card-{}", n % 40));
      const d::NodeId label = element("span", card);
      attr(label, "class", fmt::format("label label-{}", n % 13));
      const d::NodeId body = element("p", card);
      text(body, fmt::format("Card {} body text", n));
      const d::NodeId link = element("a", card);
      attr(link, "href", fmt::format("/item/{}", n));
      const d::NodeId button = element("button", card);
      attr(button, "class", "btn");
    }
    if (page.elements.size() + 5 > ELEMENTS) {
      while (page.elements.size() < ELEMENTS) element("div", main);
    }
  }
  if (!page.document.apply(page.document.revision(), ops)) std::abort();

  // The pointer rests on a button of the tenth section; another button has focus.
  const d::NodeId hovered = page.elements[10 * (2 + 5 * CARDS_PER_SECTION) + 7];
  for (std::optional<d::NodeId> at = hovered; at; at = page.document.parent(*at)) page.state.entry(*at).hover = true;
  page.state.entry(page.elements[200]).focus = true;
  return page;
}

// 200 selector lists in the styles a window's sheet holds: classes, types, ids, attributes,
// descendant, child and sibling chains, structural and state pseudo-classes, negations.
std::vector<std::vector<sel::Selector>> build_rules() {
  const std::vector<std::string> templates = {
      ".card-{}",
      "section:nth-child({}n+1) .title",
      "article.card:hover > .label-{}",
      ".card:not(.muted) p, .card-{} a",
      "main > section:nth-child({}) article:first-child",
      "[data-kind=k{}] h2",
      "a[href^=\"/item/{}\"]",
      "button:disabled, button:focus, .btn-{}",
      "h2 + article.card-{}",
      "article ~ article .label-{}",
      "#card-{} > *",
      "section:empty, .x-{}",
      "p:last-child, .card-{} p:first-child",
      ".btn:active span, .y-{}",
      ":root section > h2.title, #z-{}",
      "main section article.card-{} span.label",
      "article:nth-last-child(-n+{}) button.btn",
      "section:focus-within .card-{}",
      "li.item-{}:hover",
      "a[href$=\"{}\"]:not([target])",
  };
  std::vector<std::vector<sel::Selector>> rules;
  for (std::size_t i = 0; i < RULES; ++i) {
    const std::string text = fmt::format(fmt::runtime(templates[i % templates.size()]), 1 + i % 37);
    auto parsed = sel::parse_list(text);
    if (!parsed) std::abort();
    rules.push_back(std::move(*parsed));
  }
  return rules;
}

// Argument 0: each element is looked up once and matched as a node; 1: matched by id, so every
// selector test looks the element up again.
void MatchRules(benchmark::State& state) {
  const Page page = build_page();
  const auto rules = build_rules();
  const sel::MatchContext context(page.document, page.state);
  const bool by_id = state.range(0) == 1;
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (d::NodeId element : page.elements) {
      const d::Node* node = page.document.node(element);
      for (const auto& rule : rules) {
        std::optional<std::uint32_t> best;
        for (const sel::Selector& selector : rule) {
          const bool applies = by_id ? selector.matches_generated(context, element, sel::Target::Element)
                                     : selector.matches_generated(context, *node, sel::Target::Element);
          if (applies && (!best || selector.specificity > *best)) best = selector.specificity;
        }
        matched += best.has_value();
      }
    }
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * page.elements.size() * rules.size()));
  state.counters["elements"] = static_cast<double>(page.elements.size());
  state.counters["rules"] = static_cast<double>(rules.size());
  state.counters["matched_pairs"] = static_cast<double>(matched);
}

BENCHMARK(MatchRules)->ArgName("by_id")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
