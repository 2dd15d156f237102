/*
 * Computes SHA-256 digests of many inputs, interleaving up to four streams when the processor has
 * the needed instructions and falling back to digest::sha256 otherwise. digest_each picks the
 * path; interleaved hands inputs to lanes and advances the busy ones together by the smallest
 * number of blocks that one of them has left. A lane first reads whole blocks from the caller's
 * memory, then its padded tail, and takes the next waiting input when it is done. The inputs must
 * therefore stay alive and unchanged during the call.
 */
#include "platform/sha256lanes/sha256lanes.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/support/result.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define PLATFORM_SHA256_LANES 1
#endif

namespace platform::sha256lanes {

namespace {

constexpr std::size_t kBlock = 64;
// Also the largest case in the switch of interleaved and the unroll count for GCC; change them
// together.
constexpr std::size_t kMaxLanes = 4;

constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

#if PLATFORM_SHA256_LANES

// Lets these functions use the instructions while the rest of the file is built for the baseline,
// so they may run only after has_sha_extensions returned true.
#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#define SHA_INLINE SHA_TARGET inline __attribute__((always_inline))

// The alignment is required: quad loads four words at a time with _mm_load_si128, which can fault
// on an address not divisible by 16.
alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Every loop over the lanes is unrolled, so that each lane's registers stay registers.
#if defined(__clang__)
#define EACH_LANE _Pragma("unroll")
#else
#define EACH_LANE _Pragma("GCC unroll 4")
#endif

// Four rounds (number Q of sixteen) of every lane. w holds each lane's last four message
// quadruples; the schedule of later ones is computed as they fall due. Each step is written for
// all lanes before the next, so that the lanes' round instructions, each waiting on the one
// before in its own lane, come one after the other from different lanes.
template <std::size_t L, std::size_t Q>
SHA_INLINE void quad(__m128i (&abef)[L], __m128i (&cdgh)[L], __m128i (&w)[L][4], const std::uint8_t* const (&in)[L],
                     __m128i swap) {
  const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * Q));
  __m128i msg[L];
  EACH_LANE for (std::size_t l = 0; l < L; ++l) {
    // The first sixteen words come straight from the input, with the bytes of each word reversed
    // by swap, since SHA-256 reads big-endian words.
    if constexpr (Q < 4) {
      w[l][Q] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in[l] + 16 * Q)), swap);
    }
    msg[l] = _mm_add_epi32(w[l][Q % 4], k);
  }
  // Two rounds from the lower two words of msg. The result is the new abef and the old abef
  // becomes the new cdgh, so the names are exchanged until the second call below, fed the upper
  // two words, puts them right again.
  EACH_LANE for (std::size_t l = 0; l < L; ++l) cdgh[l] = _mm_sha256rnds2_epu32(cdgh[l], abef[l], msg[l]);
  if constexpr (Q >= 3 && Q <= 14) {
    EACH_LANE for (std::size_t l = 0; l < L; ++l) {
      // t gathers the words seven places back: for Q = 3 it holds words 9 to 12, needed for the
      // new words 16 to 19. This must run before the msg1 step below, which overwrites w[l][(Q +
      // 3) % 4].
      const __m128i t = _mm_alignr_epi8(w[l][Q % 4], w[l][(Q + 3) % 4], 4);
      w[l][(Q + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(w[l][(Q + 1) % 4], t), w[l][Q % 4]);
    }
  }
  EACH_LANE for (std::size_t l = 0; l < L; ++l) {
    abef[l] = _mm_sha256rnds2_epu32(abef[l], cdgh[l], _mm_shuffle_epi32(msg[l], 0x0E));
  }
  // Begins a later quadruple: Q = 1 prepares w[l][0], which Q = 3 completes for use in Q = 4. The
  // last one, at Q = 12, serves the final quadruple, 15.
  if constexpr (Q >= 1 && Q <= 12) {
    EACH_LANE for (std::size_t l = 0; l < L; ++l) w[l][(Q + 3) % 4] = _mm_sha256msg1_epu32(w[l][(Q + 3) % 4], w[l][Q % 4]);
  }
}

template <std::size_t L, std::size_t... Q>
SHA_INLINE void block(__m128i (&abef)[L], __m128i (&cdgh)[L], const std::uint8_t* const (&in)[L], __m128i swap,
                      std::index_sequence<Q...>) {
  __m128i w[L][4];
  (quad<L, Q>(abef, cdgh, w, in, swap), ...);
}

// GCC's second scheduling pass reorders the instructions above, and two lanes then take about a
// tenth longer (measured on an AMD Zen 5 processor, sha256lanes_bench); the order is kept as
// written.
#if defined(__GNUC__) && !defined(__clang__)
#define KEEP_ORDER __attribute__((optimize("no-schedule-insns2")))
#else
#define KEEP_ORDER
#endif

// `blocks` blocks of each of L lanes, lane l reading from in[l] and updating state[l] (a..h).
template <std::size_t L>
SHA_TARGET KEEP_ORDER void compress(std::uint32_t* const (&state)[L], const std::uint8_t* const (&from)[L], std::size_t blocks) {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i abef[L];
  __m128i cdgh[L];
  const std::uint8_t* in[L];
  EACH_LANE for (std::size_t l = 0; l < L; ++l) {
    // The round instruction wants the words grouped as a, b, e, f and c, d, g, h rather than in
    // memory order; the shuffles after the block loop undo this before storing.
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state[l])), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state[l] + 4)), 0x1B);
    abef[l] = _mm_alignr_epi8(dcba, efgh, 8);
    cdgh[l] = _mm_blend_epi16(efgh, dcba, 0xF0);
    in[l] = from[l];
  }
  for (; blocks > 0; --blocks) {
    __m128i abef_before[L];
    __m128i cdgh_before[L];
    // SHA-256 adds the state from before a block to the result of its rounds.
    EACH_LANE for (std::size_t l = 0; l < L; ++l) {
      abef_before[l] = abef[l];
      cdgh_before[l] = cdgh[l];
    }
    block<L>(abef, cdgh, in, swap, std::make_index_sequence<16>{});
    EACH_LANE for (std::size_t l = 0; l < L; ++l) {
      abef[l] = _mm_add_epi32(abef[l], abef_before[l]);
      cdgh[l] = _mm_add_epi32(cdgh[l], cdgh_before[l]);
      in[l] += kBlock;
    }
  }
  EACH_LANE for (std::size_t l = 0; l < L; ++l) {
    const __m128i feba = _mm_shuffle_epi32(abef[l], 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh[l], 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state[l]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state[l] + 4), _mm_alignr_epi8(dchg, feba, 8));
  }
}

bool has_sha_extensions() {
  // Queried once and remembered. The three bits are the features named in SHA_TARGET, and one
  // missing is enough to refuse.
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = (c & (1u << 9)) != 0;
    const bool sse41 = (c & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const bool sha = (b & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
  }();
  return has;
}

// One input in a lane: its whole blocks read in place, then its last bytes with the padding and
// the length, one or two blocks, from `tail`.
struct Lane {
  std::size_t input = 0;
  // Points into the caller's bytes or, in the tail, into this object, so a running lane must not
  // be copied or moved.
  const std::uint8_t* at = nullptr;
  std::size_t blocks = 0;  // left in the current piece
  bool in_tail = false;
  std::uint32_t state[8] = {};
  std::uint8_t tail[2 * kBlock] = {};
  std::size_t tail_blocks = 0;

  void start(std::size_t index, ByteView bytes) {
    input = index;
    std::memcpy(state, kInitial, sizeof state);
    at = bytes.data();
    blocks = bytes.size() / kBlock;
    in_tail = false;
    const std::size_t rest = bytes.size() % kBlock;
    std::memset(tail, 0, sizeof tail);
    if (rest > 0) std::memcpy(tail, bytes.data() + bytes.size() - rest, rest);
    tail[rest] = 0x80;
    // Nine bytes must follow the rest, the marker 0x80 and the eight of the length: a rest of 55
    // fills exactly 64, while 56 needs 65 and so a second block.
    tail_blocks = rest + 9 <= kBlock ? 1 : 2;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_blocks * kBlock - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    // An input under 64 bytes, even an empty one, starts in the tail, so a started lane has at
    // least one block.
    if (blocks == 0) to_tail();
  }
  void to_tail() {
    in_tail = true;
    at = tail;
    blocks = tail_blocks;
  }
  void digest_into(digest::Sha256Digest& out) const {
    for (int i = 0; i < 8; ++i) {
      for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * b));
    }
  }
};

template <std::size_t L>
void run(Lane* const (&lanes)[L], std::size_t blocks) {
  std::uint32_t* state[L];
  const std::uint8_t* in[L];
  for (std::size_t l = 0; l < L; ++l) {
    state[l] = lanes[l]->state;
    in[l] = lanes[l]->at;
  }
  compress<L>(state, in, blocks);
}

void interleaved(std::span<const ByteView> inputs, std::span<digest::Sha256Digest> out) {
  std::array<Lane, kMaxLanes> lanes;
  std::array<bool, kMaxLanes> busy{};
  std::size_t next = 0;
  for (std::size_t l = 0; l < kMaxLanes && next < inputs.size(); ++l, ++next) {
    lanes[l].start(next, inputs[next]);
    busy[l] = true;
  }
  for (;;) {
    Lane* active[kMaxLanes];
    std::size_t count = 0;
    std::size_t blocks = SIZE_MAX;
    for (std::size_t l = 0; l < kMaxLanes; ++l) {
      if (!busy[l]) continue;
      active[count++] = &lanes[l];
      // With 3, 1 and 5 blocks left the step is 1, so no lane runs past its piece.
      blocks = std::min(blocks, lanes[l].blocks);
    }
    if (count == 0) return;
    switch (count) {
      case 1: run<1>({active[0]}, blocks); break;
      case 2: run<2>({active[0], active[1]}, blocks); break;
      case 3: run<3>({active[0], active[1], active[2]}, blocks); break;
      default: run<4>({active[0], active[1], active[2], active[3]}, blocks); break;
    }
    for (std::size_t l = 0; l < kMaxLanes; ++l) {
      if (!busy[l]) continue;
      Lane& lane = lanes[l];
      lane.at += blocks * kBlock;
      lane.blocks -= blocks;
      if (lane.blocks > 0) continue;
      if (!lane.in_tail) {
        lane.to_tail();
        continue;
      }
      // Lanes can finish out of input order, so the result goes to the index kept in the lane.
      lane.digest_into(out[lane.input]);
      if (next < inputs.size()) {
        lane.start(next, inputs[next]);
        ++next;
      } else {
        busy[l] = false;
      }
    }
  }
}

#endif

}  // namespace

void digest_each(std::span<const ByteView> inputs, std::span<digest::Sha256Digest> out) {
  PEL_ASSERT(inputs.size() == out.size());
#if PLATFORM_SHA256_LANES
  if (has_sha_extensions()) {
    interleaved(inputs, out);
    return;
  }
#endif
  for (std::size_t i = 0; i < inputs.size(); ++i) out[i] = digest::sha256(inputs[i]);
}

}  // namespace platform::sha256lanes
