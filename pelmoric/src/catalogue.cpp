/*
 * Reads catalogue families from JSON, where each family is a tag naming its ecosystem and content
 * whose type depends on that tag. Text and tree sources have their own Json<CatalogueFamily>::read
 * overload, and both run the same templates. Those accept an object with its two keys in either
 * order, or a two-element array with the tag first. Failures come back as results, and `out` may
 * already be partly written by then.
 */
#include "pelmoric/catalogue.hpp"

#include <optional>

namespace pelmoric::catalogue {

std::string_view ecosystem_text(Ecosystem ecosystem) {
  return ecosystem == Ecosystem::Native ? "native" : "cargo";
}

platform::Result<CatalogueFamilies, JsonError> read_families(std::string_view text) {
  return json_records::from_text<CatalogueFamilies>(text);
}

}  // namespace pelmoric::catalogue

namespace pelmoric::json_records {
namespace {

using catalogue::CatalogueFamily;
using catalogue::Ecosystem;

constexpr std::string_view kExpected = "adjacently tagged enum CatalogueFamily";

// The family of the tagged ecosystem, read from `source`.
template <class Source>
Result<void, JsonError> read_content(Source& source, Ecosystem tag, CatalogueFamily& out) {
  // The alternative has to exist before it can be read into, so emplace builds it first: index 0
  // for native, index 1 for cargo. Whatever `out` held is gone even if the read then fails.
  if (tag == Ecosystem::Native) return json_records::read(source, out.family.emplace<0>());
  return json_records::read(source, out.family.emplace<1>());
}

template <class Source>
Result<void, JsonError> read_object(Source& source, CatalogueFamily& out) {
  if (auto entered = source.enter_object(); !entered) return entered;
  std::optional<Ecosystem> tag;
  std::optional<Document> held;  // content that came before its tag
  // Set for content met in either order. `held` cannot stand in for it, being empty when the tag
  // came first and again after the replay.
  bool content = false;
  for (;;) {
    auto key = source.next_key();
    if (!key) return platform::unexpected(std::move(key.error()));
    if (!*key) break;
    const bool is_tag = **key == "ecosystem", is_content = **key == "family";
    auto&& value = source.value();
    if (is_tag) {
      if (tag) return platform::unexpected(source.fail(records::duplicate_field("ecosystem")));
      Ecosystem read_tag{};
      if (auto r = json_records::read(value, read_tag); !r) return r;
      tag = read_tag;
      // Content that came first can be typed now: in {"family": X, "ecosystem": "cargo"}, X waited
      // in `held` as a tree and is read here as the cargo alternative.
      if (held) {
        TreeSource from(held->root());
        if (auto r = read_content(from, *tag, out); !r) return r;
        held.reset();
      }
    } else if (is_content) {
      if (content) return platform::unexpected(source.fail(records::duplicate_field("family")));
      content = true;
      if (tag) {
        if (auto r = read_content(value, *tag, out); !r) return r;
      } else {
        auto tree = value.tree();
        if (!tree) return platform::unexpected(std::move(tree.error()));
        held = std::move(*tree);
      }
    } else if (auto skipped = value.skip(); !skipped) {
      return skipped;
    }
  }
  // The tag is tested first, so an empty object reports the missing ecosystem, not the family.
  if (!tag) return platform::unexpected(source.fail(records::missing_field("ecosystem")));
  if (!content) return platform::unexpected(source.fail(records::missing_field("family")));
  return {};
}

// The array form is exactly [tag, content]. An empty array fails with length 0, a lone tag with
// length 1, and a third element as surplus.
template <class Source>
Result<void, JsonError> read_array(Source& source, CatalogueFamily& out) {
  if (auto entered = source.enter_array(); !entered) return entered;
  auto more = source.next_element();
  if (!more) return platform::unexpected(std::move(more.error()));
  if (!*more) return platform::unexpected(source.fail(records::invalid_length(0, kExpected)));
  auto&& tag_value = source.value();
  // Peeked before anything is taken, so a tag that is not a string fails as a wrong type instead
  // of as an unknown variant.
  auto kind = tag_value.peek();
  if (!kind) return platform::unexpected(std::move(kind.error()));
  if (*kind != Kind::String) return platform::unexpected(wrong_type(tag_value, *kind, "variant identifier"));
  Ecosystem tag{};
  const std::string_view text = tag_value.take_scalar().text;
  if (text == "native") {
    tag = Ecosystem::Native;
  } else if (text == "cargo") {
    tag = Ecosystem::Cargo;
  } else {
    return platform::unexpected(source.fail(records::unknown_variant(text, detail::variant_names<Ecosystem>)));
  }
  more = source.next_element();
  if (!more) return platform::unexpected(std::move(more.error()));
  if (!*more) return platform::unexpected(source.fail(records::invalid_length(1, kExpected)));
  auto&& content = source.value();
  if (auto r = read_content(content, tag, out); !r) return r;
  more = source.next_element();
  if (!more) return platform::unexpected(std::move(more.error()));
  if (*more) return platform::unexpected(source.surplus(2));
  return {};
}

template <class Source>
Result<void, JsonError> read_entry(Source& source, CatalogueFamily& out) {
  auto kind = source.peek();
  if (!kind) return platform::unexpected(std::move(kind.error()));
  if (*kind == Kind::Object) return read_object(source, out);
  if (*kind == Kind::Array) return read_array(source, out);
  return platform::unexpected(wrong_type(source, *kind, kExpected));
}

}  // namespace

Result<void, JsonError> Json<CatalogueFamily>::read(TextSource& source, CatalogueFamily& out) {
  return read_entry(source, out);
}

Result<void, JsonError> Json<CatalogueFamily>::read(TreeSource& source, CatalogueFamily& out) {
  return read_entry(source, out);
}

}  // namespace pelmoric::json_records
