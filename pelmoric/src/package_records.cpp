// Reading the package document from CBOR: the record rules come from the field tables, and this
// file says how each member type is read from the CBOR items in front of the reader.
//
// Accepted beyond the canonical form: records as maps (keys by name, by name bytes or by
// position) or as arrays, definite or indefinite lengths, heads wider than needed, tags in front
// of any item (each one nesting level), text given as UTF-8 byte strings, and bytes given as
// text or as arrays of small integers.
#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

#include "pelmoric/package_records.hpp"
#include "body_reading.hpp"
#include "platform/cbor/reader.hpp"
#include "platform/support/utf8.hpp"

namespace pelmoric::package {

namespace {

using platform::unexpected;
using platform::cbor::Head;
using platform::cbor::Reader;
using platform::cbor::ReadError;
using Fault = ReadError::Kind;

template <class T>
using Read = platform::Result<T, DecodeError>;

constexpr std::uint8_t kNull = 0xF6;
constexpr std::uint8_t kOneEntryMap = 0xA1;

constexpr std::string_view kFileKinds[] = {"regular", "symlink"};

unexpected<DecodeError> fault(const ReadError& error) {
  return unexpected(DecodeError{error.display()});
}

unexpected<DecodeError> fault(const Reader& reader, Fault kind) {
  return fault(reader.fault(kind));
}

unexpected<DecodeError> fail(std::string text) {
  return unexpected(DecodeError{std::move(text)});
}

bool is_float(const Head& head) {
  return head.major == 7 && head.info >= 25 && head.info <= 27;
}

// What an "invalid type" or "invalid value" says was found in place of the item whose head was
// just read. Strings are read to the end, so a fault inside one is reported first.
Read<std::string> describe(Reader& reader, const Head& head) {
  switch (head.major) {
    case 0: return records::found::integer(head.argument);
    case 1: return records::found::negative(head.argument);
    case 2:
    case 3: {
      auto content = reader.string_content(head);
      if (!content) return fault(content.error());
      if (head.major == 2) return std::string("byte array");
      return records::found::string(*content);
    }
    case 4: return std::string("sequence");
    case 5: return std::string("map");
    default: break;
  }
  if (head.info == 20 || head.info == 21) return records::found::boolean(head.info == 21);
  if (is_float(head)) {
    // The reader widens the three float widths; read the item again on its own to get the value.
    Reader alone(reader.input().subspan(head.offset, reader.position() - head.offset));
    return records::found::floating(alone.value()->real());
  }
  return std::string("unit value");  // null, undefined
}

unexpected<DecodeError> type_error(Reader& reader, const Head& head, std::string_view expected) {
  auto found = describe(reader, head);
  if (!found) return unexpected(std::move(found.error()));
  return fail(records::invalid_type(*found, expected));
}

// What a heap block costs beyond the bytes asked for.
constexpr std::uint64_t kBlockOverhead = 16;

// Charges the memory budget for what a string holds outside itself.
Read<void> charge_heap(Reader& reader, std::uint64_t capacity, std::uint64_t inline_capacity) {
  if (capacity <= inline_capacity) return {};
  if (auto charged = reader.charge(capacity + 1 + kBlockOverhead); !charged) return fault(charged.error());
  return {};
}

// Reads the next item's head with the tags in front of it skipped, each taking one nesting
// level, calls `read` with it and then gives the levels back.
template <class F>
Read<void> untagged(Reader& reader, F&& read) {
  unsigned tags = 0;
  for (;;) {
    auto head = reader.head();
    if (!head) return fault(head.error());
    if (head->major != 6) {
      if (auto done = read(*head); !done) return done;
      break;
    }
    if (auto entered = reader.enter(); !entered) return fault(entered.error());
    ++tags;
  }
  while (tags-- > 0) reader.leave();
  return {};
}

// Steps through the elements (or entries) of an array or map whose head was read.
class Elements {
 public:
  Elements(Reader& reader, const Head& head, Fault eof) : reader_(reader), head_(head), eof_(eof) {}

  // True when another element follows; an indefinite container's break is consumed.
  Read<bool> next() {
    if (!head_.indefinite()) {
      if (taken_ == head_.argument) return false;
      ++taken_;
      return true;
    }
    if (reader_.at_end()) return fault(reader_, eof_);
    if (reader_.at_break()) {
      reader_.skip_break();
      return false;
    }
    return true;
  }

  // After the last wanted element: nothing may follow but the end of the container. Like
  // trailing bytes after the whole item, an element too many is reported just past its first
  // byte.
  Read<void> finish() {
    if (!head_.indefinite()) {
      if (taken_ != head_.argument) return fault(ReadError{Fault::TrailingData, past_next_byte()});
      return {};
    }
    if (reader_.at_end()) return fault(reader_, eof_);
    if (!reader_.at_break()) return fault(ReadError{Fault::TrailingData, past_next_byte()});
    reader_.skip_break();
    return {};
  }

 private:
  std::size_t past_next_byte() const { return reader_.position() + (reader_.at_end() ? 0 : 1); }

  Reader& reader_;
  Head head_;
  Fault eof_;
  std::uint64_t taken_ = 0;
};

// Runs `read` inside a container whose head was just read, within one nesting level.
template <class F>
Read<void> nested(Reader& reader, F&& read) {
  if (auto entered = reader.enter(); !entered) return fault(entered.error());
  if (auto done = read(); !done) return done;
  reader.leave();
  return {};
}

template <class T>
Read<void> read_value(Reader& reader, T& out);

// Calls `read` for each element (or entry) of the array or map whose head was just read, within
// one nesting level.
template <class F>
Read<void> for_each(Reader& reader, const Head& head, F&& read) {
  return nested(reader, [&]() -> Read<void> {
    Elements elements(reader, head, head.major == 4 ? Fault::EofArray : Fault::EofMap);
    for (;;) {
      auto more = elements.next();
      if (!more) return unexpected(std::move(more.error()));
      if (!*more) return {};
      if (auto done = read(); !done) return done;
    }
  });
}

Read<void> read_text(Reader& reader, std::string& out) {
  return untagged(reader, [&](const Head& head) -> Read<void> {
    if (head.major != 2 && head.major != 3) return type_error(reader, head, "a string");
    auto content = reader.string_content(head);
    if (!content) return fault(content.error());
    if (head.major == 2 && !platform::utf8::valid(*content)) {
      return fail(records::invalid_value("byte array", "a string"));
    }
    out = std::move(*content);
    return charge_heap(reader, out.capacity(), std::string().capacity());
  });
}

Read<void> read_u64(Reader& reader, std::uint64_t& out) {
  return untagged(reader, [&](const Head& head) -> Read<void> {
    if (head.major == 1) return fail(records::invalid_value(records::found::negative(head.argument), "u64"));
    if (head.major != 0) return type_error(reader, head, "u64");
    out = head.argument;
    return {};
  });
}

Read<void> read_bool(Reader& reader, bool& out) {
  return untagged(reader, [&](const Head& head) -> Read<void> {
    if (head.major != 7 || (head.info != 20 && head.info != 21)) return type_error(reader, head, "a boolean");
    out = head.info == 21;
    return {};
  });
}

Read<void> read_byte(Reader& reader, platform::Bytes& out) {
  return untagged(reader, [&](const Head& head) -> Read<void> {
    if (head.major == 0 && head.argument > 0xFF) return fail(records::invalid_value(records::found::integer(head.argument), "u8"));
    if (head.major == 1) return fail(records::invalid_value(records::found::negative(head.argument), "u8"));
    if (head.major != 0) return type_error(reader, head, "u8");
    out.push_back(static_cast<std::uint8_t>(head.argument));
    return {};
  });
}

// A bytes value without a copy where the item holds it in one piece: a view of the input for a
// definite-length string; the chunks of an indefinite one, or the elements of an array, are
// gathered into `gathered` and the view shows them there.
Read<platform::ByteView> read_bytes_view(Reader& reader, platform::Bytes& gathered) {
  platform::ByteView bytes;
  auto read = untagged(reader, [&](const Head& head) -> Read<void> {
    if (head.major == 2 || head.major == 3) {
      auto content = reader.string_bytes(head, gathered);
      if (!content) return fault(content.error());
      bytes = *content;
      return {};
    }
    if (head.major != 4) return type_error(reader, head, "byte array");
    auto elements = for_each(reader, head, [&] { return read_byte(reader, gathered); });
    if (!elements) return elements;
    bytes = gathered;
    return {};
  });
  if (!read) return unexpected(std::move(read.error()));
  return bytes;
}

// Where a body's large byte strings are left instead of copied, while decode_body_leaving_bytes
// reads on this thread.
struct Leaving {
  std::vector<LeftBytes>* left = nullptr;
  std::size_t at_least = 0;
  const std::uint8_t* base = nullptr;  // the start of the body's bytes
  ReadyStrings* ready = nullptr;
};
thread_local Leaving leaving;

Read<void> read_bytes(Reader& reader, platform::Bytes& out) {
  platform::Bytes gathered;
  auto bytes = read_bytes_view(reader, gathered);
  if (!bytes) return unexpected(std::move(bytes.error()));
  const platform::ByteView input = reader.input();
  const bool in_input = bytes->data() >= input.data() && bytes->data() + bytes->size() <= input.data() + input.size();
  if (auto charged = charge_heap(reader, bytes->size(), 0); !charged) return charged;
  if (leaving.ready && !in_input && bytes->size() >= leaving.at_least) leaving.ready->copied = true;
  if (leaving.left && in_input && bytes->size() >= leaving.at_least && bytes->size() > 0) {
    if (leaving.ready) {
      const auto offset = static_cast<std::size_t>(bytes->data() - leaving.base);
      auto& ready = leaving.ready->pieces;
      const auto found = std::lower_bound(ready.begin(), ready.end(), offset,
                                          [](const ReadyBytes& piece, std::size_t at) { return piece.offset < at; });
      if (found != ready.end() && found->offset == offset && found->bytes.size() == bytes->size()) {
        out = std::move(found->bytes);
        found->taken = out.data();
        return {};
      }
    }
    platform::Bytes room;
    room.reserve(bytes->size());
    out = std::move(room);
    leaving.left->push_back(LeftBytes{out.data(), *bytes});
    return {};
  }
  out.assign(bytes->begin(), bytes->end());
  return {};
}

template <class T>
Read<void> read_list(Reader& reader, std::vector<T>& out) {
  return untagged(reader, [&](const Head& head) -> Read<void> {
    if (head.major != 4) return type_error(reader, head, "a sequence");
    if (auto room = reader.room_for_all(out, head); !room) return fault(room.error());
    return for_each(reader, head, [&]() -> Read<void> {
      T item{};
      if (auto read = read_value(reader, item); !read) return read;
      if (auto room = reader.room_for_one_more(out); !room) return fault(room.error());
      out.push_back(std::move(item));
      return {};
    });
  });
}

// A map from text keys; a later entry replaces an earlier one with the same key.
template <class T>
Read<void> read_text_map(Reader& reader, std::map<std::string, T>& out) {
  return untagged(reader, [&](const Head& head) -> Read<void> {
    if (head.major != 5) return type_error(reader, head, "a map");
    return for_each(reader, head, [&]() -> Read<void> {
      std::string key;
      if (auto read = read_text(reader, key); !read) return read;
      T value{};
      if (auto read = read_value(reader, value); !read) return read;
      // A tree node: the entry, three links and a colour.
      constexpr std::uint64_t kNode = sizeof(typename std::map<std::string, T>::value_type) + 32 + kBlockOverhead;
      if (auto charged = reader.charge(kNode); !charged) return fault(charged.error());
      out.insert_or_assign(std::move(key), std::move(value));
      return {};
    });
  });
}

// The file kind's identifier: its name as text or bytes, or its position.
Read<void> read_kind_identifier(Reader& reader, PackageFileKind& out) {
  return untagged(reader, [&](const Head& head) -> Read<void> {
    if (head.major == 0) {
      if (head.argument >= std::size(kFileKinds)) {
        return fail(records::invalid_value(records::found::integer(head.argument), "variant index 0 <= i < 2"));
      }
      out = static_cast<PackageFileKind>(head.argument);
      return {};
    }
    if (head.major != 2 && head.major != 3) return type_error(reader, head, "variant identifier");
    auto content = reader.string_content(head);
    if (!content) return fault(content.error());
    for (std::size_t i = 0; i < std::size(kFileKinds); ++i) {
      if (*content == kFileKinds[i]) {
        out = static_cast<PackageFileKind>(i);
        return {};
      }
    }
    return fail(records::unknown_variant(platform::utf8::lossy(*content), kFileKinds));
  });
}

// The value after a file kind's identifier in its map and array forms: null or undefined.
Read<void> read_unit(Reader& reader) {
  return untagged(reader, [&](const Head& head) -> Read<void> {
    if (head.major != 7 || (head.info != 22 && head.info != 23)) return type_error(reader, head, "unit");
    return {};
  });
}

// The identifier alone; a one-entry map from it to a unit; or an array of it and a unit.
// The map and array forms are recognised by the first byte, before any tag.
Read<void> read_kind(Reader& reader, PackageFileKind& out) {
  const auto first = reader.peek();
  if (first == kOneEntryMap) {
    (void)reader.head();
    return nested(reader, [&]() -> Read<void> {
      if (auto id = read_kind_identifier(reader, out); !id) return id;
      return read_unit(reader);
    });
  }
  if (!first || (*first >> 5) != 4) return read_kind_identifier(reader, out);
  auto head = reader.head();
  if (!head) return fault(head.error());
  return nested(reader, [&]() -> Read<void> {
    Elements elements(reader, *head, Fault::EofArray);
    for (int i = 0; i < 2; ++i) {
      auto more = elements.next();
      if (!more) return unexpected(std::move(more.error()));
      if (!*more) return fault(reader, Fault::ArrayTooShort);
      auto read = i == 0 ? read_kind_identifier(reader, out) : read_unit(reader);
      if (!read) return read;
    }
    return elements.finish();
  });
}

Read<void> read_facet_value(Reader& reader, facets::FacetValue& out) {
  auto value = reader.value();
  if (!value) return fault(value.error());
  auto converted = facets::from_cbor(*value);
  if (!converted) return fail(converted.error().display());
  out = std::move(*converted);
  return {};
}

// What the table driver asks of both container forms: a member's value and a record fault.
class Form {
 public:
  using Error = DecodeError;

  template <class T>
  Read<void> value(T& member) {
    return read_value(reader_, member);
  }

  DecodeError fail(std::string text) { return DecodeError{std::move(text)}; }

 protected:
  Form(Reader& reader, const Head& head, Fault eof) : reader_(reader), elements_(reader, head, eof) {}

  Reader& reader_;
  Elements elements_;
};

// The entries of a record's map form.
class MapForm : public Form {
 public:
  MapForm(Reader& reader, const Head& head) : Form(reader, head, Fault::EofMap) {}

  Read<std::optional<records::Key>> next_key() {
    auto more = elements_.next();
    if (!more) return unexpected(std::move(more.error()));
    if (!*more) return std::nullopt;
    records::Key key;
    auto read = untagged(reader_, [&](const Head& head) -> Read<void> {
      if (head.major == 0) {
        key.position = head.argument;
        return {};
      }
      if (head.major != 2 && head.major != 3) return type_error(reader_, head, "field identifier");
      auto content = reader_.string_content(head);
      if (!content) return fault(content.error());
      key.name = head.major == 2 ? platform::utf8::lossy(*content) : std::move(*content);
      return {};
    });
    if (!read) return unexpected(std::move(read.error()));
    return key;
  }
};

// The elements of a record's array form.
class ArrayForm : public Form {
 public:
  ArrayForm(Reader& reader, const Head& head) : Form(reader, head, Fault::EofArray) {}

  Read<bool> next_element() { return elements_.next(); }
  Read<void> finish() { return elements_.finish(); }
};

template <records::Record R>
Read<void> read_record(Reader& reader, R& out) {
  return untagged(reader, [&](const Head& head) -> Read<void> {
    if (head.major != 4 && head.major != 5) {
      static constexpr records::Shape shape = records::shape_of<R>();
      return type_error(reader, head, shape.type_text());
    }
    return nested(reader, [&]() -> Read<void> {
      Read<R> record = [&] {
        if (head.major == 5) {
          MapForm form(reader, head);
          return records::read_map<R>(form);
        }
        ArrayForm form(reader, head);
        return records::read_array<R>(form);
      }();
      if (!record) return unexpected(std::move(record.error()));
      out = std::move(*record);
      return {};
    });
  });
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

// One member's value, by the member's type.
template <class T>
Read<void> read_value(Reader& reader, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_text(reader, out);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return read_u64(reader, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(reader, out);
  } else if constexpr (std::is_same_v<T, platform::Bytes>) {
    return read_bytes(reader, out);
  } else if constexpr (std::is_same_v<T, PackageFileKind>) {
    return read_kind(reader, out);
  } else if constexpr (std::is_same_v<T, facets::FacetValue>) {
    return read_facet_value(reader, out);
  } else if constexpr (IsOptional<T>::value) {
    // Only an untagged null is absence.
    if (reader.peek() == kNull) {
      (void)reader.head();
      out.reset();
      return {};
    }
    typename T::value_type inner{};
    if (auto read = read_value(reader, inner); !read) return read;
    out = std::move(inner);
    return {};
  } else if constexpr (IsList<T>::value) {
    return read_list(reader, out);
  } else if constexpr (IsMap<T>::value) {
    return read_text_map(reader, out);
  } else {
    return read_record(reader, out);
  }
}

template <class T>
Read<T> decode_whole(platform::ByteView bytes, std::uint64_t budget = UINT64_MAX) {
  Reader reader(bytes);
  reader.set_memory_budget(budget);
  T out{};
  if (auto read = read_value(reader, out); !read) return unexpected(std::move(read.error()));
  if (auto done = reader.finish(); !done) return fault(done.error());
  return out;
}

}  // namespace

platform::Result<Header, DecodeError> decode_header(platform::ByteView bytes) {
  return decode_whole<Header>(bytes);
}

platform::Result<Body, DecodeError> decode_body(platform::ByteView bytes) {
  return decode_whole<Body>(bytes, kBodyMemoryBudget);
}

platform::Result<Body, DecodeError> decode_body_leaving_bytes(platform::ByteView bytes, std::size_t at_least,
                                                              std::vector<LeftBytes>& left,
                                                              ReadyStrings* ready) {
  struct Scope {
    Scope(const Leaving& set) { leaving = set; }
    ~Scope() { leaving = Leaving{}; }
  } scope(Leaving{&left, at_least, bytes.data(), ready});
  return decode_whole<Body>(bytes, kBodyMemoryBudget);
}

platform::Result<platform::Bytes, DecodeError> decode_payload_wrapper(platform::ByteView bytes) {
  platform::Bytes gathered;
  auto content = payload_wrapper_view(bytes, gathered);
  if (!content) return unexpected(std::move(content.error()));
  return platform::Bytes(content->begin(), content->end());
}

platform::Result<platform::ByteView, DecodeError> payload_wrapper_view(platform::ByteView bytes,
                                                                       platform::Bytes& gathered) {
  Reader reader(bytes);
  auto content = read_bytes_view(reader, gathered);
  if (!content) return content;
  if (auto done = reader.finish(); !done) return fault(done.error());
  return content;
}

}  // namespace pelmoric::package
