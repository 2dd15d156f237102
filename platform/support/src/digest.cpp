#include "platform/support/digest.hpp"

#include <libdeflate.h>
#include <openssl/evp.h>

#include "platform/support/hex.hpp"
#include "platform/support/result.hpp"

namespace platform::digest {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  PEL_ASSERT(state_->ctx != nullptr);
  PEL_ASSERT(EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) == 1);
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(ByteView bytes) {
  PEL_ASSERT(state_ != nullptr);
  if (!bytes.empty()) PEL_ASSERT(EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) == 1);
}

Sha256Digest Sha256::finish() {
  PEL_ASSERT(state_ != nullptr);
  Sha256Digest out{};
  unsigned int len = 0;
  PEL_ASSERT(EVP_DigestFinal_ex(state_->ctx, out.data(), &len) == 1 && len == out.size());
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
