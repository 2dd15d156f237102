// libFuzzer target of the package document reader: any input is refused with a text or read;
// the canonical encoding of whatever reads is read again and encodes to itself, and a header
// reads back unchanged (a body may lose file kinds that its schema does not write).
#include <cstddef>
#include <cstdint>

#include "pelmoric/package_records.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

template <class Decode, class Encode>
void round_trip(platform::ByteView input, Decode decode, Encode encode, bool same_record) {
  auto record = decode(input);
  if (!record) {
    require(!record.error().text.empty());
    return;
  }
  const auto canonical = encode(*record);
  auto again = decode(canonical);
  require(again.has_value());
  require(!same_record || *again == *record);
  require(encode(*again) == canonical);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::ByteView input(data, size);
  round_trip(input, pelmoric::package::decode_header, pelmoric::package::encode_header, true);
  round_trip(input, pelmoric::package::decode_body, pelmoric::package::encode_body, false);
  (void)pelmoric::package::decode_payload_wrapper(input);
  return 0;
}
