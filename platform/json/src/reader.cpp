/*
 * Reads JSON as a state machine over one byte position: peek() reads a scalar or notices a
 * bracket, take_scalar() or enter() consumes it, and next_element() or next_key() moves on within
 * the container. The flags for a due value, a pending colon and a freshly opened container fix
 * which call may come next, and assertions check that order. walk() drives these same calls for a
 * whole value and reports to a sink, which either discards everything or builds a Document.
 * Skipping a value therefore checks the same syntax as reading it.
 */
#include "platform/json/reader.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/support/utf8.hpp"
#include "utf8.hpp"

namespace platform::json {
namespace {

constexpr const char* eof_value = "EOF while parsing a value";
constexpr const char* eof_list = "EOF while parsing a list";
constexpr const char* eof_object = "EOF while parsing an object";
constexpr const char* eof_string = "EOF while parsing a string";
constexpr const char* invalid_number = "invalid number";
constexpr const char* invalid_escape = "invalid escape";

// Bytes inside a string: 0 stands for itself, 1 ends the string, 2 starts an escape, 3 is a control
// character, 4 starts a multi-byte UTF-8 sequence.
constexpr std::array<std::uint8_t, 256> string_class = [] {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[b] = 3;
  table['"'] = 1;
  table['\\'] = 2;
  for (int b = 0x80; b < 0x100; ++b) table[b] = 4;
  return table;
}();

// The first byte at or after `p` that is not plain string text (see string_class), or `end`.
// Eight bytes at a time: a word has such a byte when one of its bytes is a quote, a backslash,
// below 0x20 or above 0x7F; the lowest flagged byte is always a true one.
const unsigned char* skip_plain(const unsigned char* p, const unsigned char* end) {
  // The first byte in memory is the lowest byte of the word on little-endian machines alone, and
  // the search for the lowest flag depends on that; elsewhere the byte loop does all the work.
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      // XOR with a repeated character turns matching bytes into zero, which zero_bytes then flags
      // in their top bit. A borrow can wrongly flag a byte above a true match, which does no harm
      // because only the lowest flag is used.
      std::uint64_t special = zero_bytes(w ^ (ones * '"')) | zero_bytes(w ^ (ones * '\\')) |
                              ((w - ones * 0x20) & ~w & highs) | (w & highs);
      // A match in byte 3 sets bit 31, and 31 / 8 gives back 3.
      if (special) return p + std::countr_zero(special) / 8;
      p += 8;
    }
  }
  while (p < end && string_class[*p] == 0) ++p;
  return p;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The power of ten of a number's leading significant digit, plus one: positive for 1 and above,
// zero or below for smaller magnitudes. Saturates far outside the range of a double.
std::int64_t magnitude(std::string_view literal) {
  // Expects a literal that read_number() has already checked, so the digits after a sign or
  // exponent mark are present. "123" gives 3, "0.001" gives -2, "1e400" gives 1 + 400 = 401 and
  // "0.001e5" gives -2 + 5 = 3.
  std::size_t i = literal[0] == '-' ? 1 : 0;
  std::int64_t place = 0;
  if (literal[i] != '0') {
    while (i < literal.size() && is_digit(literal[i])) ++i, ++place;
  } else {
    ++i;
    if (i < literal.size() && literal[i] == '.') {
      ++i;
      while (i < literal.size() && literal[i] == '0') ++i, --place;
    }
  }
  while (i < literal.size() && literal[i] != 'e' && literal[i] != 'E') ++i;
  std::int64_t exponent = 0;
  if (i < literal.size()) {
    ++i;
    bool negative = literal[i] == '-';
    if (literal[i] == '-' || literal[i] == '+') ++i;
    // Clamping at every digit keeps the next multiplication by ten far from overflowing, however
    // long the exponent is.
    for (; i < literal.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (literal[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return place + exponent;
}

}  // namespace

// Fills a tree while the reader walks a value.
class TreeBuilder {
 public:
  explicit TreeBuilder(Document& doc) : doc_(doc) {}

  void open(Kind kind, std::size_t offset) {
    // The parent is counted before this container goes on the stack, or the container would count
    // itself.
    count_in_parent(false);
    stack_[top_++] = doc_.nodes_.size();
    // The subtree end is unknown until close(), so it starts as 0.
    doc_.nodes_.push_back(Document::Node{0, offset, 0, 0, 0, kind});
  }
  void close() {
    std::size_t index = stack_[--top_];
    // Every node added since open() belongs to this container, so the current size is the index
    // just past its subtree.
    doc_.nodes_[index].end = doc_.nodes_.size();
  }
  void key(std::string_view key, std::size_t offset) {
    count_in_parent(true);
    push_text(Kind::String, 0, offset, key);
  }
  void scalar(const Scalar& s, std::size_t offset) {
    count_in_parent(false);
    std::uint64_t payload = 0;
    switch (s.kind) {
      case Kind::Bool: payload = s.boolean; break;
      case Kind::Unsigned: payload = s.unsigned_value; break;
      case Kind::Signed: payload = static_cast<std::uint64_t>(s.signed_value); break;
      case Kind::Float: payload = std::bit_cast<std::uint64_t>(s.float_value); break;
      default: break;
    }
    push_text(s.kind, payload, offset, s.text);
  }

 private:
  // An object counts its members at their keys, an array its elements.
  void count_in_parent(bool is_key) {
    if (top_ == 0) return;
    // The reference is used before any node is added, since growing the vector may move the nodes.
    Document::Node& parent = doc_.nodes_[stack_[top_ - 1]];
    // For {"a":[1,2]} the key adds one to the object, the array as its value adds nothing, and the
    // two numbers give the array a count of 2.
    if (is_key == (parent.kind == Kind::Object)) ++parent.payload;
  }
  void push_text(Kind kind, std::uint64_t payload, std::size_t offset, std::string_view text) {
    std::size_t start = doc_.strings_.size();
    doc_.strings_.append(text);
    std::size_t index = doc_.nodes_.size();
    // A key or scalar has no children, so its subtree ends at the next index.
    doc_.nodes_.push_back(Document::Node{payload, offset, start, text.size(), index + 1, kind});
  }

  Document& doc_;
  // Cannot overflow, because walk() calls enter(), which refuses to go past max_depth, before it
  // opens a node here.
  std::size_t stack_[max_depth];
  std::size_t top_ = 0;
};

namespace {
struct Discard {
  void open(Kind, std::size_t) {}
  void close() {}
  void key(std::string_view, std::size_t) {}
  void scalar(const Scalar&, std::size_t) {}
};
}  // namespace

// The index must lie on the current line, because the column is counted from the latest line
// start.
JsonError Reader::fail_at(std::size_t index, const char* message) const {
  return JsonError{message, line_, index + 1 - line_start_};
}

// Points at the last byte of the text rather than past it: "[1," gives column 3. The column is 0
// when the text ends right after a line feed.
JsonError Reader::fail_eof(const char* message) const {
  return JsonError{message, line_, text_.size() - line_start_};
}

Position Reader::position() const {
  // A bracket that peek() has seen counts as read, although enter() has yet to consume it.
  std::size_t end = pos_ + (pending_ == Pending::Container ? 1 : 0);
  return Position{line_, end - line_start_, end};
}

// The one place that counts lines: a raw line feed inside a string is rejected as a control
// character, so accepted line feeds occur only between tokens.
void Reader::skip_whitespace() {
  const char* p = text_.data();
  std::size_t n = text_.size();
  std::size_t i = pos_;
  while (i < n) {
    char c = p[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '\n') {
      // Offsets are recorded in rising order, which the binary search in Document::position_of()
      // relies on.
      if (line_feeds_) line_feeds_->push_back(i);
      ++line_;
      line_start_ = ++i;
    } else {
      break;
    }
  }
  pos_ = i;
}

Result<Kind, JsonError> Reader::peek() {
  // Repeated calls give the same answer without reading further, until the value is taken or
  // entered.
  if (pending_ != Pending::None) return pending_kind_;
  PEL_ASSERT(expect_value_);
  // The colon is read here rather than in next_key(), so a fault found in the record right after a
  // key is still reported at the key.
  if (colon_pending_) {
    skip_whitespace();
    if (pos_ == text_.size()) return unexpected(fail_eof(eof_object));
    if (text_[pos_] != ':') return unexpected(fail_at(pos_, "expected `:`"));
    ++pos_;
    colon_pending_ = false;
  }
  skip_whitespace();
  if (pos_ == text_.size()) return unexpected(fail_eof(eof_value));
  value_start_ = pos_;
  // Clears the fields of the previous scalar; the null case below relies on the default kind this
  // sets.
  scalar_ = Scalar{};
  Result<void, JsonError> read;
  switch (text_[pos_]) {
    case '{':
      // The bracket stays unread so that enter() can check the nesting limit at its position.
      pending_ = Pending::Container;
      return pending_kind_ = Kind::Object;
    case '[':
      pending_ = Pending::Container;
      return pending_kind_ = Kind::Array;
    case '"':
      ++pos_;
      scalar_.kind = Kind::String;
      read = read_string(scratch_, scalar_.text);
      break;
    case 't':
      scalar_.kind = Kind::Bool;
      scalar_.boolean = true;
      read = read_literal("true");
      break;
    case 'f':
      scalar_.kind = Kind::Bool;
      read = read_literal("false");
      break;
    case 'n':
      read = read_literal("null");
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      read = read_number();
      break;
    default:
      return unexpected(fail_at(pos_, "expected value"));
  }
  if (!read) return unexpected(read.error());
  pending_ = Pending::Scalar;
  return pending_kind_ = scalar_.kind;
}

const Scalar& Reader::take_scalar() {
  PEL_ASSERT(pending_ == Pending::Scalar);
  pending_ = Pending::None;
  // Once the value is taken, another peek() is out of order until next_element() or next_key()
  // makes a value due.
  expect_value_ = false;
  return scalar_;
}

// Fails at the first byte that differs: "trve" stops at the v, while "tru" at the end of the text
// is an EOF error. Letters after a complete word, as in "truex", are left for the next read to
// reject.
Result<void, JsonError> Reader::read_literal(std::string_view word) {
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (pos_ + k == text_.size()) return unexpected(fail_eof(eof_value));
    if (text_[pos_ + k] != word[k]) return unexpected(fail_at(pos_ + k, "expected ident"));
  }
  pos_ += word.size();
  return {};
}

Result<void, JsonError> Reader::read_number() {
  const char* p = text_.data();
  std::size_t n = text_.size();
  std::size_t i = pos_;
  bool negative = p[i] == '-';
  if (negative && ++i == n) return unexpected(fail_eof(eof_value));
  if (!is_digit(p[i])) return unexpected(fail_at(i, invalid_number));

  std::uint64_t value = 0;
  bool overflow = false;
  if (p[i] == '0') {
    // A leading zero must stand alone before a fraction or exponent, so "01" fails at the 1.
    if (++i < n && is_digit(p[i])) return unexpected(fail_at(i, invalid_number));
  } else {
    for (; i < n && is_digit(p[i]); ++i) {
      unsigned digit = static_cast<unsigned>(p[i] - '0');
      // Tests before multiplying, so the sum never wraps. With 1844674407370955161 read so far, a
      // next digit of 5 still fits as the largest 64-bit value, but 6 sets the flag. Scanning goes
      // on to find the end of the literal, and the value is then ignored.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      else value = value * 10 + digit;
    }
  }
  bool integer = true;
  if (i < n && p[i] == '.') {
    integer = false;
    if (++i == n) return unexpected(fail_eof(eof_value));
    if (!is_digit(p[i])) return unexpected(fail_at(i, invalid_number));
    while (i < n && is_digit(p[i])) ++i;
  }
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    integer = false;
    if (++i < n && (p[i] == '+' || p[i] == '-')) ++i;
    if (i == n) return unexpected(fail_eof(eof_value));
    if (!is_digit(p[i])) return unexpected(fail_at(i, invalid_number));
    while (i < n && is_digit(p[i])) ++i;
  }
  // Set before the number is converted, because the float path parses this view and the tree keeps
  // it as the literal.
  scalar_.text = text_.substr(pos_, i - pos_);
  pos_ = i;

  constexpr std::uint64_t min_signed_magnitude = std::uint64_t{1} << 63;
  if (integer && !overflow && !negative) {
    scalar_.kind = Kind::Unsigned;
    scalar_.unsigned_value = value;
    return {};
  }
  // A negative zero falls through to Float so that its sign survives. -9223372036854775808 is
  // still Signed, while -9223372036854775809 becomes a Float.
  if (integer && !overflow && value != 0 && value <= min_signed_magnitude) {
    scalar_.kind = Kind::Signed;
    scalar_.signed_value = static_cast<std::int64_t>(~value + 1);  // two's complement negation
    return {};
  }
  scalar_.kind = Kind::Float;
  const char* first = scalar_.text.data();
  auto [end, ec] = std::from_chars(first, first + scalar_.text.size(), scalar_.float_value);
  PEL_ASSERT(end == first + scalar_.text.size() || ec != std::errc{});
  // This result covers both too large and too small, and the magnitude tells them apart: 1e400
  // gives 401 and fails, 1e-400 gives -399 and becomes zero with the sign of the literal.
  if (ec == std::errc::result_out_of_range) {
    if (magnitude(scalar_.text) > 0) return unexpected(fail_at(i - 1, "number out of range"));
    scalar_.float_value = negative ? -0.0 : 0.0;
  } else {
    PEL_ASSERT(ec == std::errc{});
  }
  return {};
}

// Starts just after the opening quote. A string without escapes is returned as a view of the text
// with no copy; the first escape switches to scratch, which then collects the decoded string piece
// by piece.
Result<void, JsonError> Reader::read_string(std::string& scratch, std::string_view& out) {
  const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
  const unsigned char* end = base + text_.size();
  const unsigned char* p = base + pos_;
  const unsigned char* chunk = p;  // start of the bytes not yet copied to `scratch`
  bool escaped = false;
  for (;;) {
    p = skip_plain(p, end);
    if (p == end) return unexpected(fail_eof(eof_string));
    switch (string_class[*p]) {
      case 1:
        if (escaped) {
          scratch.append(reinterpret_cast<const char*>(chunk), p - chunk);
          out = scratch;
        } else {
          out = std::string_view(reinterpret_cast<const char*>(chunk), p - chunk);
        }
        // The position moves only on success; failures compute their place from the local pointer.
        pos_ = p + 1 - base;
        return {};
      case 3:
        return unexpected(fail_at(p - base, "control character (\\u0000-\\u001F) found while parsing a string"));
      case 4: {
        int length = detail::utf8_sequence(p, end);
        if (length < 0) return unexpected(fail_eof(eof_string));
        if (length == 0) return unexpected(fail_at(p - base, "invalid UTF-8"));
        // A valid sequence stays in the current chunk and is copied or viewed along with the plain
        // text around it.
        p += length;
        break;
      }
      default: {  // a backslash
        // Cleared at the first escape only, since later ones add to the same string.
        if (!escaped) scratch.clear();
        escaped = true;
        // The text before the backslash must be copied first, so that the decoded character lands
        // after it.
        scratch.append(reinterpret_cast<const char*>(chunk), p - chunk);
        if (++p == end) return unexpected(fail_eof(eof_string));
        char c = static_cast<char>(*p++);
        switch (c) {
          case '"': case '\\': case '/': scratch.push_back(c); break;
          case 'b': scratch.push_back('\b'); break;
          case 'f': scratch.push_back('\f'); break;
          case 'n': scratch.push_back('\n'); break;
          case 'r': scratch.push_back('\r'); break;
          case 't': scratch.push_back('\t'); break;
          case 'u': {
            // Four hex digits, leaving `p` after them.
            auto hex4 = [&](char32_t& cp) -> Result<void, JsonError> {
              cp = 0;
              for (int k = 0; k < 4; ++k, ++p) {
                if (p == end) return unexpected(fail_eof(eof_string));
                int digit = hex_value(static_cast<char>(*p));
                if (digit < 0) return unexpected(fail_at(p - base, invalid_escape));
                cp = cp * 16 + static_cast<char32_t>(digit);
              }
              return {};
            };
            char32_t cp;
            if (auto r = hex4(cp); !r) return r;
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
              // hex4() leaves the pointer after the four digits, so one back is the last digit.
              return unexpected(fail_at(p - 1 - base, "lone trailing surrogate in hex escape"));
            }
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              for (char want : {'\\', 'u'}) {
                if (p == end) return unexpected(fail_eof(eof_string));
                if (static_cast<char>(*p) != want) {
                  return unexpected(fail_at(p - base, "lone leading surrogate in hex escape"));
                }
                ++p;
              }
              char32_t low;
              if (auto r = hex4(low); !r) return r;
              if (low < 0xDC00 || low > 0xDFFF) {
                return unexpected(fail_at(p - 1 - base, "lone leading surrogate in hex escape"));
              }
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            platform::utf8::append(scratch, cp);
            break;
          }
          default:
            return unexpected(fail_at(p - 1 - base, invalid_escape));
        }
        // The next chunk starts after the escape, so its raw bytes are never copied.
        chunk = p;
        break;
      }
    }
  }
}

Result<void, JsonError> Reader::enter(bool object) {
  PEL_ASSERT(pending_ == Pending::Container && (pending_kind_ == Kind::Object) == object);
  // Checked before the bracket is consumed, so the error points at the bracket that goes too deep.
  if (depth_ == max_depth) return unexpected(fail_at(pos_, "recursion limit exceeded"));
  ++pos_;
  pending_ = Pending::None;
  std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
  // The bit is cleared as well as set, because an earlier container at this level may have left
  // the other value. Level 70, counted from zero, uses bit 6 of the second word.
  if (object) in_object_[depth_ / 64] |= bit;
  else in_object_[depth_ / 64] &= ~bit;
  ++depth_;
  after_open_ = true;
  // Not yet: the container may be empty, so next_element() or next_key() decides whether a value
  // is due.
  expect_value_ = false;
  return {};
}

Result<void, JsonError> Reader::enter_array() { return enter(false); }
Result<void, JsonError> Reader::enter_object() { return enter(true); }

Result<bool, JsonError> Reader::next_element() {
  PEL_ASSERT(depth_ > 0 && !in_object() && !expect_value_ && pending_ == Pending::None);
  skip_whitespace();
  if (pos_ == text_.size()) return unexpected(fail_eof(eof_list));
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    // The enclosing container already holds this one, so its next element needs a comma. Without
    // the reset, an empty inner array would let "[[] 1]" pass.
    after_open_ = false;
    return false;
  }
  if (after_open_) {
    after_open_ = false;
  } else {
    if (c != ',') return unexpected(fail_at(pos_, "expected `,` or `]`"));
    ++pos_;
    skip_whitespace();
    if (pos_ == text_.size()) return unexpected(fail_eof(eof_value));
    // Looked at here so that "[1,]" is named a trailing comma; peek() would merely report an
    // expected value.
    if (text_[pos_] == ']') return unexpected(fail_at(pos_, "trailing comma"));
  }
  expect_value_ = true;
  return true;
}

Result<std::optional<std::string_view>, JsonError> Reader::next_key() {
  PEL_ASSERT(depth_ > 0 && in_object() && !expect_value_ && pending_ == Pending::None);
  skip_whitespace();
  if (pos_ == text_.size()) return unexpected(fail_eof(eof_object));
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    --depth_;
    after_open_ = false;
    return std::nullopt;
  }
  if (after_open_) {
    after_open_ = false;
  } else {
    if (c != ',') return unexpected(fail_at(pos_, "expected `,` or `}`"));
    ++pos_;
    skip_whitespace();
    if (pos_ == text_.size()) return unexpected(fail_eof(eof_value));
    c = text_[pos_];
    if (c == '}') return unexpected(fail_at(pos_, "trailing comma"));
  }
  if (c != '"') return unexpected(fail_at(pos_, "key must be a string"));
  key_start_ = pos_++;
  std::string_view key;
  // Keys have their own buffer, so a key with escapes stays valid while its value, perhaps also
  // escaped, is read into the other one.
  if (auto r = read_string(key_scratch_, key); !r) return unexpected(r.error());
  colon_pending_ = true;
  expect_value_ = true;
  return key;
}

// Walks without recursion, so nested input uses no extra call stack. For [1,[2]] the sink sees
// open, scalar 1, open, scalar 2, close, close.
template <class Sink>
Result<void, JsonError> Reader::walk(Sink& sink) {
  // The walk may start inside other containers, so it ends on returning to this depth, not to
  // zero. A lone scalar ends it at once.
  const std::uint32_t base = depth_;
  for (;;) {
    auto kind = peek();
    if (!kind) return unexpected(kind.error());
    if (*kind == Kind::Array || *kind == Kind::Object) {
      // Enters first so that the depth limit is enforced before the sink hears of the container.
      if (auto r = enter(*kind == Kind::Object); !r) return r;
      sink.open(*kind, value_start_);
    } else {
      sink.scalar(take_scalar(), value_start_);
    }
    // On to the next value, closing every container that ends first.
    for (;;) {
      if (depth_ == base) return {};
      if (in_object()) {
        auto key = next_key();
        if (!key) return unexpected(key.error());
        if (*key) {
          sink.key(**key, key_start_);
          break;
        }
      } else {
        auto more = next_element();
        if (!more) return unexpected(more.error());
        if (*more) break;
      }
      sink.close();
    }
  }
}

Result<void, JsonError> Reader::skip() {
  Discard sink;
  return walk(sink);
}

Result<Document, JsonError> Reader::read_tree(std::size_t reserve) {
  // Looking at the value first skips the whitespace before it, so the line saved below is the one
  // the value starts on. walk() calls peek() again and gets the same pending value.
  auto kind = peek();
  if (!kind) return unexpected(kind.error());
  Document doc;
  // A new Document holds a null node, which would otherwise sit at the root index.
  doc.nodes_.clear();
  // A whole text to read: its decoded strings never outgrow it, and its values seldom take fewer
  // than 16 bytes each, so neither buffer has to be moved while the tree grows.
  doc.strings_.reserve(reserve);
  doc.nodes_.reserve(reserve / 16);
  doc.first_line_ = line_;
  doc.first_line_start_ = line_start_;
  line_feeds_ = &doc.line_feeds_;
  TreeBuilder builder(doc);
  auto walked = walk(builder);
  // Reset on success and failure alike, because the pointer refers to a local document and would
  // dangle after the return.
  line_feeds_ = nullptr;
  if (!walked) return unexpected(walked.error());
  return doc;
}

Result<Document, JsonError> Reader::read_tree() { return read_tree(0); }

Result<void, JsonError> Reader::finish() {
  // Every container must be left and the last value taken before the end of the text is checked.
  PEL_ASSERT(depth_ == 0 && !expect_value_ && pending_ == Pending::None);
  skip_whitespace();
  if (pos_ != text_.size()) return unexpected(fail_at(pos_, "trailing characters"));
  return {};
}

Result<Document, JsonError> parse(std::string_view text) {
  Reader reader(text);
  auto doc = reader.read_tree(text.size());
  if (!doc) return doc;
  // A complete value followed by anything but whitespace fails as a whole, and the tree already
  // built is dropped.
  if (auto end = reader.finish(); !end) return unexpected(end.error());
  return doc;
}

}  // namespace platform::json
