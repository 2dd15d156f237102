#pragma once
// Records read strictly from JSON, by the field tables of records.hpp. A value is read either
// straight from a text (through the pull reader: the first fault in document order is reported,
// with the line and column where reading stopped) or from a value of an already parsed tree (the
// same rules and messages, without a position).
//
// Member types and their JSON forms:
//   std::string                 a string ("a string")
//   bool                        true or false ("a boolean")
//   unsigned and signed integers
//                               an integer within the type's range, written without fraction or
//                               exponent: another number is the wrong type, an integer out of
//                               range the wrong value ("u64", "u32", "i64", ...)
//   std::optional<T>            null (absent) or a T
//   std::vector<T>              an array of T ("a sequence")
//   std::map<std::string, V>    an object; the later of repeated keys wins ("a map")
//   platform::json::Document    any value, kept as a tree
//   a record (records::Table)   an object by the table's rules, or an array of its values in
//                               field order ("struct X"); see Rules for the exceptions
//   an enumeration (Variants)   its text, or an object of one key, its text, whose value is null
// Null stands for absence only in a std::optional: every other member type refuses it.
//
// A type with a JSON form of its own defines Json<T> for itself with
//   static Result<void, JsonError> read(TextSource&, T&);
//   static Result<void, JsonError> read(TreeSource&, T&);
// and reads its members through json_records::read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "pelmoric/records.hpp"
#include "platform/json/json.hpp"
#include "platform/json/reader.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::json_records {

using platform::Result;
using platform::json::Document;
using platform::json::JsonError;
using platform::json::Kind;
using platform::json::Scalar;

// ---- Sources ------------------------------------------------------------------------------------

// The values of one text, read in document order through the pull reader. Record faults carry
// the reader's position.
class TextSource {
 public:
  explicit TextSource(platform::json::Reader& reader) : reader_(reader) {}

  // The kind of the next value; a scalar is read whole (see Reader::peek).
  Result<Kind, JsonError> peek() { return reader_.peek(); }
  // The scalar that peek() read; take_scalar() also moves past it.
  const Scalar& scalar() const { return reader_.scalar(); }
  const Scalar& take_scalar() { return reader_.take_scalar(); }

  Result<void, JsonError> enter_object() { return reader_.enter_object(); }
  Result<std::optional<std::string_view>, JsonError> next_key() { return reader_.next_key(); }
  Result<void, JsonError> enter_array() { return reader_.enter_array(); }
  Result<bool, JsonError> next_element() { return reader_.next_element(); }
  // The value of the key or the element just announced.
  TextSource& value() { return *this; }

  // Reads the next value whole and drops it, or keeps it as a tree.
  Result<void, JsonError> skip() { return reader_.skip(); }
  Result<Document, JsonError> tree() { return reader_.read_tree(); }

  // A record fault at the place where reading stopped.
  JsonError fail(std::string message) const { return reader_.error(std::move(message)); }
  // An array form holding more than the `fields` values of its record: "trailing characters".
  JsonError surplus(std::size_t fields) const;

  platform::json::Reader& reader() { return reader_; }

 private:
  platform::json::Reader& reader_;
};

// One value of a parsed tree, or a scalar held on its own (a member set aside from a text). Record
// faults carry no position (line 0).
class TreeSource {
 public:
  explicit TreeSource(platform::json::Value value) : value_(value) {}
  // `scalar.text` must outlive the source.
  explicit TreeSource(const Scalar& scalar) : scalar_(scalar) {}

  Result<Kind, JsonError> peek();
  const Scalar& scalar() const { return scalar_; }
  const Scalar& take_scalar() { return scalar_; }

  Result<void, JsonError> enter_object();
  Result<std::optional<std::string_view>, JsonError> next_key();
  Result<void, JsonError> enter_array();
  Result<bool, JsonError> next_element();
  TreeSource value() const;

  Result<void, JsonError> skip() { return {}; }
  Result<Document, JsonError> tree() const;

  JsonError fail(std::string message) const { return JsonError{std::move(message), 0, 0}; }
  // "invalid length {}, expected {} elements in sequence": the array's length and `fields`.
  JsonError surplus(std::size_t fields) const;

  // The value in its tree; a container always has one.
  platform::json::Value json() const;

 private:
  std::optional<platform::json::Value> value_;
  Scalar scalar_;
  platform::json::Children<platform::json::Member>::iterator member_, members_end_;
  platform::json::Children<platform::json::Value>::iterator element_, elements_end_;
  std::optional<platform::json::Value> current_;
};

// ---- What a type reads as -----------------------------------------------------------------------

template <class T>
struct Json;

template <class T, class Source>
Result<void, JsonError> read(Source& source, T& out) {
  return Json<T>::read(source, out);
}

// Reads the whole text as one T: only whitespace may follow the value ("trailing characters").
template <class T>
Result<T, JsonError> from_text(std::string_view text);
// Reads the next value of `reader` as a T. A fault found in a tree held while reading (content
// that came before its tag, members set aside) is placed where reading stopped.
template <class T>
Result<void, JsonError> read_next(platform::json::Reader& reader, T& out);
// Reads a T from a value of a parsed tree; faults carry no position.
template <class T>
Result<T, JsonError> from_tree(platform::json::Value value);

// How a value that did not fit is described: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string found(Kind kind, const Scalar& scalar);

// The usual fault of a value of the wrong kind: "invalid type: {found}, expected {expected}".
template <class Source>
JsonError wrong_type(const Source& source, Kind kind, std::string_view expected) {
  return source.fail(records::invalid_type(found(kind, source.scalar()), expected));
}

namespace detail {
// The integer of a scalar within [min, max], or the fault's text; `expected` names the type.
Result<std::uint64_t, std::string> unsigned_value(Kind kind, const Scalar& scalar, std::uint64_t max,
                                                  std::string_view expected);
Result<std::int64_t, std::string> signed_value(Kind kind, const Scalar& scalar, std::int64_t min, std::int64_t max,
                                               std::string_view expected);

template <class T>
constexpr std::string_view integer_name() {
  constexpr std::string_view names[2][4] = {{"u8", "u16", "u32", "u64"}, {"i8", "i16", "i32", "i64"}};
  constexpr int size = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
  return names[std::is_signed_v<T> ? 1 : 0][size];
}
}  // namespace detail

template <>
struct Json<std::string> {
  template <class Source>
  static Result<void, JsonError> read(Source& source, std::string& out) {
    auto kind = source.peek();
    if (!kind) return platform::unexpected(std::move(kind.error()));
    if (*kind != Kind::String) return platform::unexpected(wrong_type(source, *kind, "a string"));
    out.assign(source.take_scalar().text);
    return {};
  }
};

template <>
struct Json<bool> {
  template <class Source>
  static Result<void, JsonError> read(Source& source, bool& out) {
    auto kind = source.peek();
    if (!kind) return platform::unexpected(std::move(kind.error()));
    if (*kind != Kind::Bool) return platform::unexpected(wrong_type(source, *kind, "a boolean"));
    out = source.take_scalar().boolean;
    return {};
  }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8)
struct Json<T> {
  template <class Source>
  static Result<void, JsonError> read(Source& source, T& out) {
    auto kind = source.peek();
    if (!kind) return platform::unexpected(std::move(kind.error()));
    constexpr std::string_view name = detail::integer_name<T>();
    if constexpr (std::is_signed_v<T>) {
      auto n = detail::signed_value(*kind, source.scalar(), std::numeric_limits<T>::min(),
                                    std::numeric_limits<T>::max(), name);
      if (!n) return platform::unexpected(source.fail(std::move(n.error())));
      out = static_cast<T>(*n);
    } else {
      auto n = detail::unsigned_value(*kind, source.scalar(), std::numeric_limits<T>::max(), name);
      if (!n) return platform::unexpected(source.fail(std::move(n.error())));
      out = static_cast<T>(*n);
    }
    source.take_scalar();
    return {};
  }
};

template <class T>
struct Json<std::optional<T>> {
  template <class Source>
  static Result<void, JsonError> read(Source& source, std::optional<T>& out) {
    auto kind = source.peek();
    if (!kind) return platform::unexpected(std::move(kind.error()));
    if (*kind == Kind::Null) {
      source.take_scalar();
      out.reset();
      return {};
    }
    return json_records::read(source, out.emplace());
  }
};

template <class T, class A>
struct Json<std::vector<T, A>> {
  template <class Source>
  static Result<void, JsonError> read(Source& source, std::vector<T, A>& out) {
    auto kind = source.peek();
    if (!kind) return platform::unexpected(std::move(kind.error()));
    if (*kind != Kind::Array) return platform::unexpected(wrong_type(source, *kind, "a sequence"));
    if (auto entered = source.enter_array(); !entered) return entered;
    out.clear();
    for (;;) {
      auto more = source.next_element();
      if (!more) return platform::unexpected(std::move(more.error()));
      if (!*more) return {};
      auto&& element = source.value();
      if (auto r = json_records::read(element, out.emplace_back()); !r) return r;
    }
  }
};

template <class V, class C, class A>
struct Json<std::map<std::string, V, C, A>> {
  template <class Source>
  static Result<void, JsonError> read(Source& source, std::map<std::string, V, C, A>& out) {
    auto kind = source.peek();
    if (!kind) return platform::unexpected(std::move(kind.error()));
    if (*kind != Kind::Object) return platform::unexpected(wrong_type(source, *kind, "a map"));
    if (auto entered = source.enter_object(); !entered) return entered;
    out.clear();
    for (;;) {
      auto key = source.next_key();
      if (!key) return platform::unexpected(std::move(key.error()));
      if (!*key) return {};
      std::string name(**key);
      V value{};
      auto&& member = source.value();
      if (auto r = json_records::read(member, value); !r) return r;
      out.insert_or_assign(std::move(name), std::move(value));
    }
  }
};

template <>
struct Json<Document> {
  template <class Source>
  static Result<void, JsonError> read(Source& source, Document& out) {
    auto tree = source.tree();
    if (!tree) return platform::unexpected(std::move(tree.error()));
    out = std::move(*tree);
    return {};
  }
};

// ---- Enumerations -------------------------------------------------------------------------------

template <class E>
struct Variant {
  std::string_view name;
  E value;
};

// Specialised for an enumeration read from its texts (several texts may mean one value):
//   template <> struct Variants<E> {
//     static constexpr std::array<Variant<E>, 2> list{{{"native", E::Native}, {"cargo", E::Cargo}}};
//   };
// A text that is none of them fails with "unknown variant `{}`, expected {}" listing them all.
template <class E>
struct Variants;

template <class E>
concept VariantEnum = std::is_enum_v<E> && requires { Variants<E>::list; };

namespace detail {
template <class E>
inline constexpr auto variant_names = [] {
  constexpr auto& list = Variants<E>::list;
  std::array<std::string_view, std::tuple_size_v<std::remove_cvref_t<decltype(list)>>> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = list[i].name;
  return names;
}();

// The position of the variant an enumeration value stands in: its text, or a one-key object of
// its text and null. `names` lists the texts.
Result<std::size_t, JsonError> read_variant(TextSource& source, std::span<const std::string_view> names);
Result<std::size_t, JsonError> read_variant(TreeSource& source, std::span<const std::string_view> names);
}  // namespace detail

template <VariantEnum E>
struct Json<E> {
  template <class Source>
  static Result<void, JsonError> read(Source& source, E& out) {
    auto index = detail::read_variant(source, detail::variant_names<E>);
    if (!index) return platform::unexpected(std::move(index.error()));
    out = Variants<E>::list[*index].value;
    return {};
  }
};

// ---- Records ------------------------------------------------------------------------------------

// An older name of a field, read as the field itself (so the two together are a duplicate).
struct Alias {
  std::string_view name;
  std::string_view field;
};

// The exceptions a record makes to the strict rules. Specialise with any of:
//   static constexpr std::array<Alias, N> aliases{...};
//   static constexpr bool skip_unknown = true;   // keys the table lacks are dropped with their values
//   static constexpr auto extra = &R::member;     // ... kept in a std::map<std::string, Document>
//                                                 //     (the later of repeated keys wins)
//   static constexpr auto embedded = std::tuple(&R::a, &R::b);
//       // records (with tables) whose keys stand among R's own: the keys R lacks are set aside in
//       // document order; after R's own rules (missing fields included), each embedded record in
//       // turn takes the set-aside members whose keys it has, by its own rules; a member left
//       // then fails with "unknown field `{}`".
// A record with `extra` or `embedded` is read only from an object.
template <class R>
struct Rules {};

namespace detail {
template <class R>
concept HasAliases = requires { Rules<R>::aliases; };
template <class R>
concept HasExtra = requires { Rules<R>::extra; };
template <class R>
concept HasEmbedded = requires { Rules<R>::embedded; };
template <class R>
concept SkipsUnknown = requires {
  requires Rules<R>::skip_unknown;
};
template <class R>
inline constexpr bool object_only = HasExtra<R> || HasEmbedded<R>;

template <class R>
std::string_view field_name(std::string_view key) {
  if constexpr (HasAliases<R>) {
    for (const Alias& alias : Rules<R>::aliases) {
      if (alias.name == key) return alias.field;
    }
  }
  return key;
}
}  // namespace detail

// Members of an object set aside in document order with their values, for the records embedded
// in it.
class SetAside {
 public:
  SetAside() = default;
  SetAside(const SetAside&) = delete;
  SetAside& operator=(const SetAside&) = delete;

  // Sets aside the member whose key was just read, reading its value.
  Result<void, JsonError> add(std::string key, TextSource& source);
  Result<void, JsonError> add(std::string key, TreeSource& source);

  // Reads R by its map rules from the members not yet taken whose keys R has, taking them.
  template <records::Record R>
  Result<R, JsonError> take();

  // The key of the first member left untaken.
  std::optional<std::string_view> first_left() const;

 private:
  // A member set aside: from a tree, its value there; from a text, a container read into a tree
  // of its own, or a scalar kept with its text.
  struct Entry {
    std::string key;
    std::optional<platform::json::Value> value;
    std::size_t tree = 0;  // in trees_, for a container read from a text
    Scalar scalar;
    std::string text;  // the scalar's text
    bool taken = false;

    TreeSource source(const std::vector<Document>& trees) const;
  };
  template <records::Record R>
  struct Entries;

  Entry& push(std::string key);

  std::vector<Document> trees_;
  std::vector<Entry> entries_;
};

namespace detail {

// The members of an object as records::read_map asks for them, with R's rules for keys it lacks.
template <records::Record R, class Source>
struct MapEntries {
  using Error = JsonError;
  static constexpr records::Shape shape = records::shape_of<R>();

  Source& source;
  std::map<std::string, Document> extra{};
  SetAside* set_aside = nullptr;

  Result<std::optional<records::Key>, JsonError> next_key() {
    for (;;) {
      auto key = source.next_key();
      if (!key) return platform::unexpected(std::move(key.error()));
      if (!*key) return std::nullopt;
      std::string_view name = field_name<R>(**key);
      if constexpr (HasExtra<R> || HasEmbedded<R> || SkipsUnknown<R>) {
        if (!shape.find(name)) {
          std::string kept(name);
          auto&& member = source.value();
          if constexpr (HasExtra<R>) {
            auto tree = member.tree();
            if (!tree) return platform::unexpected(std::move(tree.error()));
            extra.insert_or_assign(std::move(kept), std::move(*tree));
          } else if constexpr (HasEmbedded<R>) {
            if (auto added = set_aside->add(std::move(kept), member); !added) return platform::unexpected(added.error());
          } else {
            if (auto skipped = member.skip(); !skipped) return platform::unexpected(skipped.error());
          }
          continue;
        }
      }
      return records::Key{std::string(name), std::nullopt};
    }
  }
  template <class T>
  Result<void, JsonError> value(T& member) {
    auto&& from = source.value();
    return json_records::read(from, member);
  }
  JsonError fail(std::string text) { return source.fail(std::move(text)); }
};

template <records::Record R, class Source>
struct ArrayElements {
  using Error = JsonError;
  Source& source;

  Result<bool, JsonError> next_element() { return source.next_element(); }
  template <class T>
  Result<void, JsonError> value(T& member) {
    auto&& from = source.value();
    return json_records::read(from, member);
  }
  Result<void, JsonError> finish() {
    auto more = source.next_element();
    if (!more) return platform::unexpected(std::move(more.error()));
    if (*more) return platform::unexpected(source.surplus(records::shape_of<R>().size()));
    return {};
  }
  JsonError fail(std::string text) { return source.fail(std::move(text)); }
};

// "unknown field `{}`": a member that neither a record nor the records embedded in it have.
std::string left_over(std::string_view key);

template <class R, class... M>
Result<void, JsonError> take_embedded(SetAside& set_aside, R& out, M R::*... members) {
  Result<void, JsonError> taken;
  auto one = [&](auto member) {
    auto part = set_aside.take<std::remove_cvref_t<decltype(out.*member)>>();
    if (!part) {
      taken = platform::unexpected(std::move(part.error()));
      return false;
    }
    out.*member = std::move(*part);
    return true;
  };
  (one(members) && ...);
  return taken;
}

// After `{`: the members by R's rules.
template <records::Record R, class Source>
Result<void, JsonError> read_members(Source& source, R& out, SetAside* set_aside) {
  MapEntries<R, Source> map{source, {}, set_aside};
  auto record = records::read_map<R>(map);
  if (!record) return platform::unexpected(std::move(record.error()));
  out = std::move(*record);
  if constexpr (HasExtra<R>) out.*(Rules<R>::extra) = std::move(map.extra);
  if constexpr (HasEmbedded<R>) {
    auto taken = std::apply([&](auto... member) { return take_embedded(*set_aside, out, member...); },
                            Rules<R>::embedded);
    if (!taken) return taken;
    if (auto left = set_aside->first_left()) return platform::unexpected(source.fail(left_over(*left)));
  }
  return {};
}

template <records::Record R, class Source>
Result<void, JsonError> read_record(Source& source, R& out) {
  static constexpr records::Shape shape = records::shape_of<R>();
  auto kind = source.peek();
  if (!kind) return platform::unexpected(std::move(kind.error()));
  if (*kind == Kind::Object) {
    if (auto entered = source.enter_object(); !entered) return entered;
    if constexpr (HasEmbedded<R>) {
      SetAside set_aside;
      return read_members(source, out, &set_aside);
    } else {
      return read_members(source, out, nullptr);
    }
  }
  if constexpr (!object_only<R>) {
    if (*kind == Kind::Array) {
      if (auto entered = source.enter_array(); !entered) return entered;
      ArrayElements<R, Source> array{source};
      auto record = records::read_array<R>(array);
      if (!record) return platform::unexpected(std::move(record.error()));
      out = std::move(*record);
      return {};
    }
  }
  return platform::unexpected(wrong_type(source, *kind, shape.type_text()));
}

}  // namespace detail

template <records::Record R>
struct Json<R> {
  template <class Source>
  static Result<void, JsonError> read(Source& source, R& out) {
    return detail::read_record(source, out);
  }
};

template <records::Record R>
struct SetAside::Entries {
  using Error = JsonError;
  static constexpr records::Shape shape = records::shape_of<R>();

  SetAside& set;
  std::size_t next = 0;
  const Entry* current = nullptr;

  Result<std::optional<records::Key>, JsonError> next_key() {
    for (; next < set.entries_.size(); ++next) {
      Entry& entry = set.entries_[next];
      if (entry.taken || !shape.find(entry.key)) continue;
      entry.taken = true;
      current = &entry;
      ++next;
      return records::Key{entry.key, std::nullopt};
    }
    return std::nullopt;
  }
  template <class T>
  Result<void, JsonError> value(T& member) {
    TreeSource from = current->source(set.trees_);
    return json_records::read(from, member);
  }
  JsonError fail(std::string text) { return JsonError{std::move(text), 0, 0}; }
};

template <records::Record R>
Result<R, JsonError> SetAside::take() {
  Entries<R> map{*this};
  return records::read_map<R>(map);
}

// ---- Entry points -------------------------------------------------------------------------------

template <class T>
Result<void, JsonError> read_next(platform::json::Reader& reader, T& out) {
  TextSource source(reader);
  auto r = json_records::read(source, out);
  if (!r && r.error().line == 0) return platform::unexpected(reader.error(std::move(r.error().message)));
  return r;
}

template <class T>
Result<T, JsonError> from_text(std::string_view text) {
  platform::json::Reader reader(text);
  T out{};
  if (auto r = read_next(reader, out); !r) return platform::unexpected(std::move(r.error()));
  if (auto end = reader.finish(); !end) return platform::unexpected(std::move(end.error()));
  return out;
}

template <class T>
Result<T, JsonError> from_tree(platform::json::Value value) {
  TreeSource source(value);
  T out{};
  if (auto r = json_records::read(source, out); !r) return platform::unexpected(std::move(r.error()));
  return out;
}

}  // namespace pelmoric::json_records
