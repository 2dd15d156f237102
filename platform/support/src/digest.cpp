#include "platform/support/digest.hpp"

#include <libdeflate.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include <mutex>

#include "platform/support/hex.hpp"
#include "platform/support/late_library.hpp"
#include "platform/support/result.hpp"

namespace platform::digest {

namespace {

// OpenSSL's digests, from libcrypto opened the first time a hash is made (late_library.hpp): a
// program that hashes nothing before its window shows does not load it on the way there.
struct Crypto {
  decltype(&::EVP_MD_CTX_new) md_ctx_new;
  decltype(&::EVP_MD_CTX_free) md_ctx_free;
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_DigestInit_ex) digest_init;
  decltype(&::EVP_DigestUpdate) digest_update;
  decltype(&::EVP_DigestFinal_ex) digest_final;
};

using late_library::kCryptoSoname;

const Crypto& crypto() {
  static Crypto c{};
  static std::once_flag once;
  std::call_once(once, [] {
    std::string missing;
    auto library = late_library::open(kCryptoSoname);
    if (library) {
      late_library::bind(*library, "EVP_MD_CTX_new", c.md_ctx_new, missing);
      late_library::bind(*library, "EVP_MD_CTX_free", c.md_ctx_free, missing);
      late_library::bind(*library, "EVP_sha256", c.sha256, missing);
      late_library::bind(*library, "EVP_DigestInit_ex", c.digest_init, missing);
      late_library::bind(*library, "EVP_DigestUpdate", c.digest_update, missing);
      late_library::bind(*library, "EVP_DigestFinal_ex", c.digest_final, missing);
    }
    // Hashing has no error to return: a system without the crypto library the program was built
    // against cannot run it.
    if (!library) invariant_failed(library.error().c_str(), __FILE__, __LINE__);
    if (!missing.empty())
      invariant_failed(fmt::format("the library {} has no {}", kCryptoSoname, missing).c_str(), __FILE__, __LINE__);
  });
  return c;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() {
    if (ctx) crypto().md_ctx_free(ctx);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  const Crypto& c = crypto();
  state_->ctx = c.md_ctx_new();
  PEL_ASSERT(state_->ctx != nullptr);
  PEL_ASSERT(c.digest_init(state_->ctx, c.sha256(), nullptr) == 1);
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(ByteView bytes) {
  PEL_ASSERT(state_ != nullptr);
  if (!bytes.empty()) PEL_ASSERT(crypto().digest_update(state_->ctx, bytes.data(), bytes.size()) == 1);
}

Sha256Digest Sha256::finish() {
  PEL_ASSERT(state_ != nullptr);
  Sha256Digest out{};
  unsigned int len = 0;
  PEL_ASSERT(crypto().digest_final(state_->ctx, out.data(), &len) == 1 && len == out.size());
  state_.reset();
  return out;
}

Sha256Digest sha256(ByteView bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

std::string sha256_hex(ByteView bytes) {
  auto d = sha256(bytes);
  return hex::encode(d);
}

std::uint32_t crc32(ByteView bytes, std::uint32_t previous) {
  // libdeflate sums with carry-less multiplication where the processor has it.
  return libdeflate_crc32(previous, bytes.data(), bytes.size());
}

}  // namespace platform::digest
