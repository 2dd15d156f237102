/*
 * Reads JSON into typed records through two sources with the same calls: one moves through text,
 * the other walks a parsed tree or holds a bare scalar. A reader peeks at the kind, then takes the
 * scalar or enters the container and steps through it; in a tree, a step leaves the child in
 * current_ for value() to wrap. The helpers under detail check number ranges and enumeration names
 * and word the errors. SetAside stores members for later and hands them back as tree sources,
 * which is why a tree source must also work without a tree behind it.
 */
#include "pelmoric/json_records.hpp"

#include <fmt/format.h>

#include "platform/json/writer.hpp"

namespace pelmoric::json_records {

// ---- Sources ------------------------------------------------------------------------------------

JsonError TextSource::surplus(std::size_t) const { return fail("trailing characters"); }

// Fills scalar_ from the value without moving on, so peeking twice gives the same answer. A caller
// that reads scalar() must peek first. A source made from a bare scalar has no value_ and answers
// with the kind it was given.
Result<Kind, JsonError> TreeSource::peek() {
  if (!value_) return scalar_.kind;
  const platform::json::Value& value = *value_;
  const Kind kind = value.kind();
  scalar_ = Scalar{};
  scalar_.kind = kind;
  switch (kind) {
    case Kind::Bool: scalar_.boolean = value.as_bool(); break;
    case Kind::Unsigned:
      scalar_.unsigned_value = value.as_unsigned();
      scalar_.text = value.literal();
      break;
    case Kind::Signed:
      scalar_.signed_value = value.as_signed();
      scalar_.text = value.literal();
      break;
    case Kind::Float:
      scalar_.float_value = value.as_float();
      scalar_.text = value.literal();
      break;
    case Kind::String: scalar_.text = value.as_string(); break;
    default: break;
  }
  return kind;
}

// Puts the cursor before the first member. The kind is not checked here, so callers peek first and
// enter only an object.
Result<void, JsonError> TreeSource::enter_object() {
  const auto members = json().members();
  member_ = members.begin();
  members_end_ = members.end();
  return {};
}

// Saves the member before advancing, then leaves its value in current_; value() must be called
// before the next step replaces it. An empty optional marks the end and leaves current_ as it was.
Result<std::optional<std::string_view>, JsonError> TreeSource::next_key() {
  if (member_ == members_end_) return std::nullopt;
  const platform::json::Member member = *member_;
  ++member_;
  current_ = member.value();
  return member.key();
}

Result<void, JsonError> TreeSource::enter_array() {
  const auto elements = json().elements();
  element_ = elements.begin();
  elements_end_ = elements.end();
  return {};
}

// Shares current_ with next_key, so value() gives whatever was stepped to last, be it a member or
// an element.
Result<bool, JsonError> TreeSource::next_element() {
  if (element_ == elements_end_) return false;
  current_ = *element_;
  ++element_;
  return true;
}

// Needs a next_key or next_element that found something. The child gets its own cursors, so
// walking it does not disturb this source's place.
TreeSource TreeSource::value() const {
  PEL_ASSERT(current_.has_value());
  return TreeSource(*current_);
}

// Reports an array with more elements than the record has fields: with 2 fields and 3 elements,
// the length given is 3 and the expectation reads "2 elements in sequence".
JsonError TreeSource::surplus(std::size_t fields) const {
  const std::string expected =
      fields == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", fields);
  return fail(records::invalid_length(json().size(), expected));
}

// Precondition for all navigation: a source holding a bare scalar has no value_ and stops at this
// assertion.
platform::json::Value TreeSource::json() const {
  PEL_ASSERT(value_.has_value());
  return *value_;
}

// A scalar held on its own is written out and read back.
Result<Document, JsonError> TreeSource::tree() const {
  if (value_) return Document::copy_of(*value_);
  switch (scalar_.kind) {
    case Kind::Null: return platform::json::parse("null");
    case Kind::Bool: return platform::json::parse(scalar_.boolean ? "true" : "false");
    case Kind::String: {
      // The writer adds the quotes and escapes that the held text lacks; without them the parser
      // would not see a JSON string.
      platform::json::Writer writer;
      writer.string(scalar_.text);
      auto text = writer.finish();
      if (!text) return platform::unexpected(std::move(text.error()));
      return platform::json::parse(*text);
    }
    default: return platform::json::parse(scalar_.text);  // a number's literal
  }
}

// ---- Values -------------------------------------------------------------------------------------

std::string found(Kind kind, const Scalar& scalar) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return records::found::boolean(scalar.boolean);
    case Kind::Unsigned: return records::found::integer(scalar.unsigned_value);
    // -1 - n for n = -(value + 1), which cannot overflow.
    case Kind::Signed: return records::found::negative(static_cast<std::uint64_t>(-(scalar.signed_value + 1)));
    case Kind::Float: return records::found::floating(scalar.float_value);
    case Kind::String: return records::found::string(scalar.text);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

namespace detail {

// Tells two failures apart: a whole number outside the range is an invalid value, while any other
// kind is an invalid type. With max 255, both 300 and -1 are invalid values, and 1.5 or a string
// is an invalid type.
Result<std::uint64_t, std::string> unsigned_value(Kind kind, const Scalar& scalar, std::uint64_t max,
                                                  std::string_view expected) {
  switch (kind) {
    case Kind::Unsigned:
      if (scalar.unsigned_value > max) return platform::unexpected(records::invalid_value(found(kind, scalar), expected));
      return scalar.unsigned_value;
    case Kind::Signed: return platform::unexpected(records::invalid_value(found(kind, scalar), expected));
    default: return platform::unexpected(records::invalid_type(found(kind, scalar), expected));
  }
}

// A bound is tested on one side per kind: max for Unsigned, min for Signed. This relies on Signed
// carrying negative numbers and on max not being negative, since max is cast to unsigned for the
// comparison. With -128 to 127, 200 fails the first test and -129 the second.
Result<std::int64_t, std::string> signed_value(Kind kind, const Scalar& scalar, std::int64_t min, std::int64_t max,
                                               std::string_view expected) {
  switch (kind) {
    case Kind::Unsigned:
      if (scalar.unsigned_value > static_cast<std::uint64_t>(max)) {
        return platform::unexpected(records::invalid_value(found(kind, scalar), expected));
      }
      return static_cast<std::int64_t>(scalar.unsigned_value);
    case Kind::Signed:
      if (scalar.signed_value < min) return platform::unexpected(records::invalid_value(found(kind, scalar), expected));
      return scalar.signed_value;
    default: return platform::unexpected(records::invalid_type(found(kind, scalar), expected));
  }
}

std::string left_over(std::string_view key) { return fmt::format("unknown field `{}`", key); }

namespace {

// Returns the position in names, so the order of that list is part of the contract with whoever
// maps the index to an enumerator. Matching is exact, including case.
Result<std::size_t, std::string> variant_named(std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return platform::unexpected(records::unknown_variant(name, names));
}

}  // namespace

// A text, or an object whose one key is the text and whose value is null; anything else is not
// an enumeration value at all ("expected value").
Result<std::size_t, JsonError> read_variant(TextSource& source, std::span<const std::string_view> names) {
  auto kind = source.peek();
  if (!kind) return platform::unexpected(std::move(kind.error()));
  if (*kind == Kind::String) {
    auto index = variant_named(source.take_scalar().text, names);
    if (!index) return platform::unexpected(source.fail(std::move(index.error())));
    return *index;
  }
  if (*kind != Kind::Object) return platform::unexpected(source.fail("expected value"));
  if (auto entered = source.enter_object(); !entered) return platform::unexpected(entered.error());
  auto key = source.next_key();
  if (!key) return platform::unexpected(std::move(key.error()));
  // No key at all means an empty object, which names no variant.
  if (!*key) return platform::unexpected(source.fail("expected value"));
  // The name is checked before its value is looked at, so an unknown name is reported even when
  // the value is wrong too.
  auto index = variant_named(**key, names);
  if (!index) return platform::unexpected(source.fail(std::move(index.error())));
  auto unit = source.peek();
  if (!unit) return platform::unexpected(std::move(unit.error()));
  if (*unit != Kind::Null) return platform::unexpected(wrong_type(source, *unit, "unit"));
  source.take_scalar();
  // With the null taken, the object must end here; a second key is refused even if its name is
  // known.
  auto more = source.next_key();
  if (!more) return platform::unexpected(std::move(more.error()));
  if (*more) return platform::unexpected(source.fail("expected value"));
  return *index;
}

// In a tree: a text, or an object of exactly one member whose value is null.
Result<std::size_t, JsonError> read_variant(TreeSource& source, std::span<const std::string_view> names) {
  auto kind = source.peek();
  if (!kind) return platform::unexpected(std::move(kind.error()));
  std::string_view name;
  if (*kind == Kind::String) {
    name = source.scalar().text;
  } else if (*kind == Kind::Object) {
    // Must come before the step below, which dereferences next_key without testing it: exactly one
    // member guarantees a key. Empty objects and objects with several members get the same error.
    if (source.json().size() != 1) {
      return platform::unexpected(source.fail(records::invalid_value("map", "map with a single key")));
    }
    source.enter_object();
    name = **source.next_key();
    auto index = variant_named(name, names);
    if (!index) return platform::unexpected(source.fail(std::move(index.error())));
    // The value is read through its own source, so a value other than null is reported from the
    // child and not from the object around it.
    TreeSource unit = source.value();
    auto unit_kind = unit.peek();
    if (*unit_kind != Kind::Null) return platform::unexpected(wrong_type(unit, *unit_kind, "unit"));
    return *index;
  } else {
    return platform::unexpected(wrong_type(source, *kind, "string or map"));
  }
  auto index = variant_named(name, names);
  if (!index) return platform::unexpected(source.fail(std::move(index.error())));
  return *index;
}

}  // namespace detail

// ---- Set-aside members --------------------------------------------------------------------------

SetAside::Entry& SetAside::push(std::string key) {
  // Reserves once, on the first member, so records with nothing set aside allocate nothing here.
  // The returned reference holds until the next push, which may move the entries.
  if (entries_.empty()) entries_.reserve(16);
  Entry& entry = entries_.emplace_back();
  entry.key = std::move(key);
  return entry;
}

// Containers are read into a Document of their own, scalars are copied into the entry. Reading
// comes before push in the container case, so a failed read leaves no half-filled entry behind.
Result<void, JsonError> SetAside::add(std::string key, TextSource& source) {
  auto kind = source.peek();
  if (!kind) return platform::unexpected(std::move(kind.error()));
  if (*kind == Kind::Array || *kind == Kind::Object) {
    auto tree = source.tree();
    if (!tree) return platform::unexpected(std::move(tree.error()));
    Entry& entry = push(std::move(key));
    // An index, not a pointer, because trees_ may move its elements as it grows; it is taken
    // before push_back and so names the new tree.
    entry.tree = trees_.size();
    entry.scalar.kind = *kind;
    trees_.push_back(std::move(*tree));
  } else {
    Entry& entry = push(std::move(key));
    entry.scalar = source.take_scalar();
    // The entry needs its own copy of the characters, as the source moves on. The view is then
    // cleared instead of pointed at the copy: a short string's characters can move with the entry
    // when the vector grows. Entry::source sets the view when it is needed.
    entry.text.assign(entry.scalar.text);
    entry.scalar.text = {};
  }
  return {};
}

// A tree value is kept as it is, with no Document added to trees_. The source must hold a value,
// or json() asserts.
Result<void, JsonError> SetAside::add(std::string key, TreeSource& source) {
  push(std::move(key)).value = source.json();
  return {};
}

// Picks the form in which add stored the member: tree value, own Document, or scalar. trees must
// be the vector that add filled, or the index means nothing. In the scalar case the source refers
// to this entry's text, so the entry must stay in place while the source is in use.
TreeSource SetAside::Entry::source(const std::vector<Document>& trees) const {
  if (value) return TreeSource(*value);
  if (scalar.kind == Kind::Array || scalar.kind == Kind::Object) return TreeSource(trees[tree].root());
  Scalar held = scalar;
  held.text = text;
  return TreeSource(held);
}

// Goes in the order of adding, so with several untaken members the earliest is reported. The key
// returned is a view into the entry.
std::optional<std::string_view> SetAside::first_left() const {
  for (const Entry& entry : entries_) {
    if (!entry.taken) return entry.key;
  }
  return std::nullopt;
}

}  // namespace pelmoric::json_records
