/*
 * Walks CBOR one head at a time without recursion or allocation. Each step looks up the initial
 * byte in a 256-entry table, loads the argument, counts the item in the innermost open frame, then
 * checks its content or pushes a new frame. Definite containers and tags close once their count
 * reaches zero, indefinite ones at a break. The position moves only after an item has passed its
 * checks, so on failure it still marks the head at fault. The preferred and deterministic rules
 * take a separate, slower bookkeeping path.
 */
#include "cbor8949/core.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// What to do with an initial byte.
enum : std::uint8_t {
  ACT_INT,
  ACT_STRING,
  ACT_ARRAY,
  ACT_MAP,
  ACT_TAG,
  ACT_SIMPLE,   // simple value carried in the head (0..23)
  ACT_SIMPLE1,  // 0xF8: one-byte simple value
  ACT_FLOAT,
  ACT_SPECIAL,  // additional information 28..31
};

struct head_entry {
  std::uint8_t type;
  std::uint8_t action;
  std::uint8_t nbytes;     // argument bytes after the initial byte: 0, 1, 2, 4 or 8
  std::uint8_t immediate;  // the argument when nbytes is 0
  std::uint8_t shift;      // right shift of an eight-byte big-endian load: 64 - 8 * nbytes
  std::uint8_t major;
};

static_assert(sizeof(head_entry) == 6);

// Works out one table row. Byte 0x19 has major type 0 and low bits 25, so nbytes is 1 << 1 = 2 and
// shift is 64 - 16 = 48.
constexpr head_entry make_head(unsigned byte) {
  const std::uint8_t major = static_cast<std::uint8_t>(byte >> 5);
  const std::uint8_t low = static_cast<std::uint8_t>(byte & 0x1F);
  head_entry e{major, ACT_INT, 0, 0, 0, major};
  constexpr std::uint8_t actions[8] = {ACT_INT, ACT_INT, ACT_STRING, ACT_STRING, ACT_ARRAY, ACT_MAP, ACT_TAG, ACT_SIMPLE};
  e.action = actions[major];
  if (low < 24) {
    e.immediate = low;
  } else if (low < 28) {
    e.nbytes = static_cast<std::uint8_t>(1u << (low - 24));
    e.shift = static_cast<std::uint8_t>(64 - 8 * e.nbytes);
  } else {
    // The heads with low bits 28..31 share one action; next_special tells them apart by low bits
    // and major type. Only 0xFF gets the break type.
    e.action = ACT_SPECIAL;
    if (byte == 0xFF) e.type = CBOR_ITEM_BREAK;
    return e;
  }
  if (major == 7) {
    if (low == 24) e.action = ACT_SIMPLE1;
    if (low >= 25) e.action = ACT_FLOAT, e.type = CBOR_ITEM_FLOAT;
  }
  return e;
}

struct head_table_t {
  head_entry entries[256];
  constexpr head_table_t() : entries{} {
    for (unsigned b = 0; b < 256; ++b) entries[b] = make_head(b);
  }
};
constexpr head_table_t head_table{};

// next_special: frame kinds and item types of the indefinite-length heads of major types 2..5.
constexpr std::uint8_t special_kinds[8] = {0, 0, CBOR_FRAME_INDEF_BYTES, CBOR_FRAME_INDEF_TEXT,
                                           CBOR_FRAME_INDEF_ARRAY, CBOR_FRAME_INDEF_MAP, 0, 0};
constexpr std::uint8_t special_types[8] = {0, 0, CBOR_ITEM_BYTES, CBOR_ITEM_TEXT, CBOR_ITEM_ARRAY, CBOR_ITEM_MAP, 0, 0};

// UTF-8 (RFC 3629) as a shift automaton: the state is a bit offset into the byte's entry, and the
// next state is the six bits found there.
enum : unsigned {
  // States are multiples of six because they serve as shift counts. Nine states take 54 of an
  // entry's 64 bits, and the largest, 48, fits in six bits.
  U_ACCEPT = 0,
  U_REJECT = 6,
  U_TAIL1 = 12,  // one continuation byte to go
  U_TAIL2 = 18,
  U_TAIL3 = 24,
  U_E0 = 30,  // after E0: A0..BF (no overlong forms)
  U_ED = 36,  // after ED: 80..9F (no surrogates)
  U_F0 = 42,  // after F0: 90..BF (no overlong forms)
  U_F4 = 48,  // after F4: 80..8F (nothing above U+10FFFF)
};

constexpr unsigned utf8_step(unsigned state, unsigned b) {
  const bool cont = b >= 0x80 && b <= 0xBF;
  switch (state) {
    case U_ACCEPT:
      if (b < 0x80) return U_ACCEPT;
      if (b >= 0xC2 && b <= 0xDF) return U_TAIL1;
      if (b == 0xE0) return U_E0;
      if (b == 0xED) return U_ED;
      if (b >= 0xE1 && b <= 0xEF) return U_TAIL2;
      if (b == 0xF0) return U_F0;
      if (b >= 0xF1 && b <= 0xF3) return U_TAIL3;
      if (b == 0xF4) return U_F4;
      return U_REJECT;
    case U_TAIL1: return cont ? U_ACCEPT : U_REJECT;
    case U_TAIL2: return cont ? U_TAIL1 : U_REJECT;
    case U_TAIL3: return cont ? U_TAIL2 : U_REJECT;
    case U_E0: return b >= 0xA0 && b <= 0xBF ? U_TAIL1 : U_REJECT;
    case U_ED: return b >= 0x80 && b <= 0x9F ? U_TAIL1 : U_REJECT;
    case U_F0: return b >= 0x90 && b <= 0xBF ? U_TAIL2 : U_REJECT;
    case U_F4: return b >= 0x80 && b <= 0x8F ? U_TAIL2 : U_REJECT;
    // Covers U_REJECT too, so a rejection is final. cbor_utf8_valid relies on that when it tests
    // the state only once per run of bytes.
    default: return U_REJECT;
  }
}

struct utf8_dfa_t {
  std::uint64_t entries[256];
  constexpr utf8_dfa_t() : entries{} {
    for (unsigned b = 0; b < 256; ++b) {
      std::uint64_t e = 0;
      // Packs the next state for each of the nine states into this byte's entry, at the bit offset
      // that is the state's own value.
      for (unsigned s = U_ACCEPT; s <= U_F4; s += 6) e |= std::uint64_t{utf8_step(s, b)} << s;
      entries[b] = e;
    }
  }
};
constexpr utf8_dfa_t utf8_dfa{};

inline unsigned utf8_feed(unsigned state, std::uint8_t b) {
  return static_cast<unsigned>(utf8_dfa.entries[b] >> state) & 63u;
}

bool cbor_utf8_valid(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t* end = p + n;
  unsigned state = U_ACCEPT;
  while (p < end) {
    if (state == U_ACCEPT) {
      // Skips ASCII eight bytes at a time. This is allowed only between characters: inside one, an
      // ASCII byte is an error that the automaton has to see.
      while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull) break;
        p += 8;
      }
      if (p == end) break;
    }
    // Feeds at most 16 bytes before looking at the state again, so a rejection is noticed soon and
    // the ASCII skip gets another chance after a few non-ASCII characters.
    const std::uint8_t* stop = end - p > 16 ? p + 16 : end;
    while (p < stop) state = utf8_feed(state, *p++);
    if (state == U_REJECT) return false;
  }
  // Any other state means that the string ended in the middle of a character.
  return state == U_ACCEPT;
}

// Reads eight bytes whatever the argument's size, so the caller must have them available. The swap
// turns a little-endian load into the big-endian value.
inline std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// A 1, 2, 4 or 8 byte big-endian argument when fewer than nine bytes remain.
inline std::uint64_t load_tail(const std::uint8_t* p, unsigned nbytes) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < nbytes; ++i) v = (v << 8) | p[i];
  return v;
}

inline double bits_to_double(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

inline std::uint64_t double_bits(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}

double widen_half(std::uint16_t h) {
  const std::uint64_t sign = std::uint64_t(h >> 15) << 63;
  const unsigned exp = (h >> 10) & 0x1F;
  const std::uint64_t mant = h & 0x3FF;
  // Infinity and NaN: the ten mantissa bits move to the top of the double's 52, so a NaN keeps its
  // payload.
  if (exp == 31) return bits_to_double(sign | (0x7FFull << 52) | (mant << 42));
  // Zero and subnormals have no implicit leading bit, so the value is mant * 2^-24. Negating the
  // double also gives -0.0 its sign.
  if (exp == 0) {
    const double v = std::ldexp(static_cast<double>(mant), -24);
    return sign ? -v : v;
  }
  // Rebases the exponent from bias 15 to bias 1023: 0x3C00 has exponent 15, which becomes 1023,
  // the double 1.0.
  return bits_to_double(sign | (std::uint64_t{exp - 15 + 1023} << 52) | (mant << 42));
}

double widen_single(std::uint32_t s) {
  const unsigned exp = (s >> 23) & 0xFF;
  const std::uint64_t mant = s & 0x7FFFFF;
  if (exp == 0xFF && mant != 0) {
    // Keep the payload exactly (a hardware conversion may quiet a signalling NaN).
    return bits_to_double((std::uint64_t{s >> 31} << 63) | (0x7FFull << 52) | (mant << 29));
  }
  float f;
  std::memcpy(&f, &s, 4);
  return static_cast<double>(f);
}

constexpr std::uint64_t MANT_MASK = (1ull << 52) - 1;

// Whether a half-precision float holds the value exactly.
bool half_holds(double d) {
  const std::uint64_t bits = double_bits(d);
  const unsigned exp = static_cast<unsigned>(bits >> 52) & 0x7FF;
  const std::uint64_t mant = bits & MANT_MASK;
  const std::uint64_t low42 = (1ull << 42) - 1;
  // A double's subnormals lie far below the smallest half, so only zero passes.
  if (exp == 0) return mant == 0;
  if (exp == 0x7FF) return mant == 0 || (mant & low42) == 0;
  // These exponents are 2^-14 to 2^15, the normal range of a half. It keeps ten mantissa bits, so
  // the other 42 must be zero.
  if (exp >= 1009 && exp <= 1038) return (mant & low42) == 0;
  if (exp >= 999 && exp <= 1008) {
    // A half subnormal is m * 2^-24: the value times 2^24 must be a whole number.
    const std::uint64_t full = mant | (1ull << 52);
    // The value is full * 2^(exp - 1075), so times 2^24 it is whole when the low 1051 - exp bits
    // are zero. For 2^-24 exp is 999 and shift 52, and it passes; 1.5 * 2^-24 has bit 51 set and
    // fails.
    const unsigned shift = 1051 - exp;
    return (full & ((1ull << shift) - 1)) == 0;
  }
  return false;
}

// Whether a single-precision float holds a double exactly.
bool single_holds(double d) {
  const std::uint64_t bits = double_bits(d);
  // NaNs never compare equal after a round trip, so the payload bits that a single would lose are
  // tested instead.
  if (std::isnan(d)) return (bits & ((1ull << 29) - 1)) == 0;
  // Must come before the range test, which infinity would fail.
  if (std::isinf(d)) return true;
  if (std::fabs(d) > static_cast<double>(FLT_MAX)) return false;  // the cast would be undefined
  const float f = static_cast<float>(d);
  return double_bits(static_cast<double>(f)) == bits;
}

inline std::size_t remaining_bytes(const cbor_decoder* d, const std::uint8_t* p) {
  return static_cast<std::size_t>(d->end - p);
}

inline cbor_frame* top_frame(cbor_decoder* d) {
  return d->depth ? &d->frames[d->depth - 1] : nullptr;
}

inline bool is_definite_frame(std::uint8_t kind) {
  return kind <= CBOR_FRAME_TAG;
}

// Counts an item that starts directly inside the innermost frame, for modes without preferred
// rules. No key offsets are kept, and items of indefinite arrays need no count.
void enter_item_fast(cbor_decoder* d) {
  cbor_frame* f = top_frame(d);
  if (!f) {
    d->top_seen = 1;
  } else if (is_definite_frame(f->kind)) {
    --f->remaining;
  } else if (f->kind == CBOR_FRAME_INDEF_MAP) {
    f->parity ^= 1;
  }
}

// Compares the key just finished, which ends where its value starts, with the previous key of the
// same map. Keys must strictly ascend. With the key 18 64 followed by 20, bytewise order accepts
// the pair, while length-first order refuses it because the second key is shorter.
int compare_keys(const cbor_decoder* d, const cbor_frame* f, std::size_t key_end) {
  const std::uint8_t* key = d->start + f->key_start;
  const std::size_t len = key_end - f->key_start;
  const std::uint8_t* prev = d->start + f->prev_key_start;
  const std::size_t prev_len = f->prev_key_end - f->prev_key_start;
  if ((d->flags & CBOR_LENGTH_FIRST) && len != prev_len) {
    return len > prev_len ? CBOR_OK : CBOR_ERR_NOT_DETERMINISTIC;
  }
  const int c = std::memcmp(key, prev, len < prev_len ? len : prev_len);
  if (c < 0) return CBOR_ERR_NOT_DETERMINISTIC;
  if (c == 0) {
    // With equal common bytes the shorter key sorts first, so it may not follow the longer one.
    if (len < prev_len) return CBOR_ERR_NOT_DETERMINISTIC;
    if (len == prev_len) return CBOR_ERR_DUPLICATE_KEY;
  }
  return CBOR_OK;
}

// Bookkeeping of one item of the innermost frame, with the deterministic key order checked when
// the value of a definite map's key is reached.
int enter_item_checked(cbor_decoder* d, std::size_t offset) {
  cbor_frame* f = top_frame(d);
  if (!f) {
    d->top_seen = 1;
    return CBOR_OK;
  }
  if (f->kind == CBOR_FRAME_MAP) {
    // remaining starts at twice the pair count, so it is even when a key starts and odd when a
    // value does. Items nested in a key count in their own frames, so the next item seen here is
    // the value, and its offset ends the key's encoding.
    if ((f->remaining & 1) == 0) {
      f->key_start = offset;
    } else if (d->flags & CBOR_DETERMINISTIC) {
      if (f->has_prev_key) {
        const int status = compare_keys(d, f, offset);
        if (status != CBOR_OK) return status;
      }
      f->prev_key_start = f->key_start;
      f->prev_key_end = offset;
      f->has_prev_key = 1;
    }
    --f->remaining;
  } else if (is_definite_frame(f->kind)) {
    --f->remaining;
  } else if (f->kind == CBOR_FRAME_INDEF_MAP) {
    f->parity ^= 1;
  }
  return CBOR_OK;
}

// Whether the argument needed the size it was given: 18 17 spells 23, which fits in the initial
// byte, so it fails. Arguments held in the initial byte itself pass.
bool shortest_argument(unsigned low_bits, std::uint64_t argument) {
  switch (low_bits) {
    case 24: return argument >= 24;
    case 25: return argument >= 256;
    case 26: return argument >= 65536;
    case 27: return argument >= (1ull << 32);
    default: return true;
  }
}

// Runs before the item's length is tested against the input and while pos is still on the head.
int preferred_checks(cbor_decoder* d, const head_entry& h, const cbor_item* item) {
  if (h.major != 7 && !shortest_argument(item->low_bits, item->argument)) return CBOR_ERR_NOT_PREFERRED;
  if (d->bignum_pending) {
    d->bignum_pending = 0;
    if (h.major == 2) {
      // A magnitude of up to eight bytes fits a plain integer, so a bignum needs at least nine and
      // no leading zero byte.
      if (item->argument < 9) return CBOR_ERR_NOT_PREFERRED;
      const std::uint8_t* content = d->pos + 1 + h.nbytes;
      // The length is unchecked at this point, so content may already be at the end of the input.
      if (content < d->end && *content == 0) return CBOR_ERR_NOT_PREFERRED;
    }
  }
  // Set after the pending flag was consumed above, so it applies to the next item and not to this
  // tag.
  if (h.major == 6 && (item->argument == 2 || item->argument == 3)) d->bignum_pending = 1;
  return CBOR_OK;
}

// The shortest form that keeps the value is required: 1.5 as a single is refused because a half
// holds it, while 100000.0 is beyond a half and passes as a single.
int float_rule(const cbor_item* item) {
  if (item->low_bits == 26 && half_holds(item->real)) return CBOR_ERR_NOT_PREFERRED;
  if (item->low_bits == 27 && (half_holds(item->real) || single_holds(item->real))) return CBOR_ERR_NOT_PREFERRED;
  return CBOR_OK;
}

// Sets each field of the frame, since the slot may hold leftovers from an earlier container. The
// item was already counted in its parent.
int push_frame(cbor_decoder* d, std::uint8_t kind, std::uint64_t remaining) {
  if (d->depth >= d->depth_limit) return CBOR_ERR_DEPTH;
  cbor_frame* f = &d->frames[d->depth++];
  f->remaining = remaining;
  f->key_start = f->prev_key_start = f->prev_key_end = 0;
  f->kind = kind;
  f->parity = 0;
  f->has_prev_key = 0;
  return CBOR_OK;
}

// Closing one frame can finish its parent, whose count dropped when the child started: in 81 81 00
// the final integer closes both arrays.
void close_finished_frames(cbor_decoder* d) {
  while (d->depth) {
    const cbor_frame* f = &d->frames[d->depth - 1];
    // The kind has to be tested too, because indefinite frames carry a remaining of 0 while open.
    if (!is_definite_frame(f->kind) || f->remaining != 0) break;
    --d->depth;
  }
}

int next_special(cbor_decoder* d, const head_entry& h, cbor_item* item) {
  const unsigned low = item->low_bits;
  if (low >= 28 && low <= 30) return CBOR_ERR_RESERVED_AI;
  cbor_frame* f = top_frame(d);
  if (h.type == CBOR_ITEM_BREAK) {
    // A break needs an open indefinite container or string, and may not fall between a map's key
    // and its value.
    if (!f || is_definite_frame(f->kind) || (f->kind == CBOR_FRAME_INDEF_MAP && f->parity)) {
      return CBOR_ERR_UNEXPECTED_BREAK;
    }
    --d->depth;
    ++d->pos;
    // The closed item may have been the last one its parents were waiting for.
    close_finished_frames(d);
    return CBOR_OK;
  }
  // Chunks must have a definite length, so inside an indefinite string only a break is accepted
  // here.
  if (f && (f->kind == CBOR_FRAME_INDEF_BYTES || f->kind == CBOR_FRAME_INDEF_TEXT)) return CBOR_ERR_BAD_CHUNK;
  if (h.major <= 1 || h.major == 6) return CBOR_ERR_BAD_INDEFINITE;
  // Deterministic encoding has no indefinite lengths, so its key order check has only definite
  // maps to deal with.
  if (d->flags & CBOR_DETERMINISTIC) return CBOR_ERR_NOT_DETERMINISTIC;
  if (d->flags & CBOR_PREFERRED) {
    // The bignum rule is not applied to a string sent in chunks.
    d->bignum_pending = 0;
    const int status = enter_item_checked(d, item->offset);
    if (status != CBOR_OK) return status;
  } else {
    enter_item_fast(d);
  }
  const int status = push_frame(d, special_kinds[h.major], 0);
  if (status != CBOR_OK) return status;
  item->type = special_types[h.major];
  item->indefinite = 1;
  ++d->pos;
  return CBOR_OK;
}

// Chunks are not counted in any frame and leave the string open; only a break closes it. Their
// major type must match the string's.
int next_chunk(cbor_decoder* d, const head_entry& h, cbor_item* item) {
  const cbor_frame* f = top_frame(d);
  const std::uint8_t want = f->kind == CBOR_FRAME_INDEF_BYTES ? 2 : 3;
  if (h.major != want) return CBOR_ERR_BAD_CHUNK;
  if ((d->flags & CBOR_PREFERRED) && !shortest_argument(item->low_bits, item->argument)) return CBOR_ERR_NOT_PREFERRED;
  const std::uint8_t* content = d->pos + 1 + h.nbytes;
  if (item->argument > remaining_bytes(d, content)) return CBOR_ERR_EOF;
  const std::size_t len = static_cast<std::size_t>(item->argument);
  // Each chunk must be valid by itself, so a character may not be split across two chunks.
  if (want == 3 && (d->flags & CBOR_UTF8) && !cbor_utf8_valid(content, len)) return CBOR_ERR_UTF8;
  item->chunk = 1;
  item->content = content;
  d->pos = content + len;
  return CBOR_OK;
}

// With no container open: the end of input, or bytes after the one item.
int next_top_level(const cbor_decoder* d) {
  if (d->pos == d->end) return CBOR_END;
  return (d->flags & CBOR_SEQUENCE) ? CBOR_OK : CBOR_ERR_TRAILING;
}

}  // namespace

extern "C" {

// The frames are left unset, as push_frame fills each one when it is opened.
void cbor_decoder_init(cbor_decoder* d, const std::uint8_t* data, std::size_t length, std::uint32_t flags) {
  d->start = data;
  d->pos = data;
  d->end = data + length;
  d->flags = (flags & CBOR_DETERMINISTIC) ? (flags | CBOR_PREFERRED) : flags;
  d->depth_limit = CBOR_MAX_DEPTH;
  d->depth = 0;
  d->top_seen = 0;
  d->bignum_pending = 0;
}

int cbor_decoder_next(cbor_decoder* d, cbor_item* item) {
  // Without CBOR_SEQUENCE the first call skips this test, so empty input falls through to
  // CBOR_ERR_EOF; with the flag it is a valid empty sequence.
  if (d->depth == 0 && (d->top_seen || (d->flags & CBOR_SEQUENCE))) {
    const int status = next_top_level(d);
    if (status != CBOR_OK) return status;
  }
  if (d->pos == d->end) return CBOR_ERR_EOF;

  const head_entry& h = head_table.entries[*d->pos];
  item->type = h.type;
  item->low_bits = static_cast<std::uint8_t>(*d->pos & 0x1F);
  item->indefinite = 0;
  item->chunk = 0;
  item->depth = d->depth;
  item->argument = h.immediate;
  item->content = nullptr;
  item->real = 0;
  item->offset = static_cast<std::size_t>(d->pos - d->start);

  if (h.action == ACT_SPECIAL) return next_special(d, h, item);

  const std::size_t avail = remaining_bytes(d, d->pos);
  if (h.nbytes) {
    // A head cut short fails with pos still on its initial byte.
    if (avail < 1u + h.nbytes) return CBOR_ERR_EOF;
    // With nine bytes left, one fixed eight-byte load serves every size and the shift drops the
    // surplus: 19 01 F4 shifts right by 48 and gives 500.
    item->argument = avail >= 9 ? load_be64(d->pos + 1) >> h.shift : load_tail(d->pos + 1, h.nbytes);
  }

  const cbor_frame* f = top_frame(d);
  // Must come before the item is counted and before a container could be pushed, since only chunks
  // may stand here.
  if (f && (f->kind == CBOR_FRAME_INDEF_BYTES || f->kind == CBOR_FRAME_INDEF_TEXT)) return next_chunk(d, h, item);

  if (d->flags & CBOR_PREFERRED) {
    // Tested ahead of the key order check, so malformed input is reported as such in this mode
    // too.
    if (h.action == ACT_SIMPLE1 && item->argument < 32) return CBOR_ERR_SIMPLE_BELOW_32;
    int status = preferred_checks(d, h, item);
    if (status == CBOR_OK) status = enter_item_checked(d, item->offset);
    if (status != CBOR_OK) return status;
  } else {
    enter_item_fast(d);
  }

  const std::uint8_t* next = d->pos + 1 + h.nbytes;
  switch (h.action) {
    case ACT_FLOAT:
      if (h.nbytes == 2) {
        item->real = widen_half(static_cast<std::uint16_t>(item->argument));
      } else if (h.nbytes == 4) {
        item->real = widen_single(static_cast<std::uint32_t>(item->argument));
      } else {
        item->real = bits_to_double(item->argument);
      }
      if (d->flags & CBOR_PREFERRED) {
        const int status = float_rule(item);
        if (status != CBOR_OK) return status;
      }
      break;
    case ACT_STRING: {
      // Compares in 64 bits before the length is narrowed or added to a pointer, so a huge
      // declared length cannot wrap.
      if (item->argument > remaining_bytes(d, next)) return CBOR_ERR_EOF;
      const std::size_t len = static_cast<std::size_t>(item->argument);
      if (h.major == 3 && (d->flags & CBOR_UTF8) && !cbor_utf8_valid(next, len)) return CBOR_ERR_UTF8;
      item->content = next;
      next += len;
      break;
    }
    case ACT_ARRAY:
    case ACT_MAP:
    case ACT_TAG: {
      // An empty array or map is finished at once and is treated like a plain item. A frame with
      // nothing remaining would stay open here, and the next item would take its count below zero.
      if (h.action != ACT_TAG && item->argument == 0) break;
      std::uint64_t remaining = 1;
      if (h.action == ACT_ARRAY) remaining = item->argument;
      if (h.action == ACT_MAP) {
        // A pair count of 2^63 or more stores the largest even number, which no input satisfies.
        remaining = item->argument >= (1ull << 63) ? ~std::uint64_t{1} : item->argument * 2;
      }
      const std::uint8_t kind = h.action == ACT_ARRAY ? CBOR_FRAME_ARRAY
                                : h.action == ACT_MAP ? CBOR_FRAME_MAP
                                                      : CBOR_FRAME_TAG;
      const int status = push_frame(d, kind, remaining);
      if (status != CBOR_OK) return status;
      // Nothing can close yet: the new innermost frame still expects at least one item.
      d->pos = next;
      return CBOR_OK;
    }
    case ACT_SIMPLE1:
      if (item->argument < 32) return CBOR_ERR_SIMPLE_BELOW_32;
      break;
    default:
      break;
  }
  d->pos = next;
  close_finished_frames(d);
  return CBOR_OK;
}

// Runs the decoder to the end and discards the items. offset is written only on failure.
int cbor_validate(const std::uint8_t* data, std::size_t length, std::uint32_t flags, std::size_t* offset) {
  static const std::uint8_t empty = 0;
  cbor_decoder d;
  // Null data counts as empty input whatever the length says, and the static byte gives the
  // decoder a real address to start from.
  cbor_decoder_init(&d, data ? data : &empty, data ? length : 0, flags);
  cbor_item item;
  int status;
  while ((status = cbor_decoder_next(&d, &item)) == CBOR_OK) {
  }
  if (status == CBOR_END) return CBOR_OK;
  if (offset) *offset = static_cast<std::size_t>(d.pos - d.start);
  return status;
}

}  // extern "C"
