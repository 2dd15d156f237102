// libFuzzer target of capsule validation. The first byte chooses how the rest is used: as a whole
// capsule (0), or as the package body of a capsule of profile 1, 3, 4, 5 or 6 whose container,
// header and digests are made right around it (the identity taken from the body's manifest when
// the body reads), so that the body rules and the canonical comparison see every input. Whatever the input, validation returns a package or an error
// with a text; a package it returns passes validation again with the same digests.
#include <cstddef>
#include <cstdint>

#include "pelmoric/package_validation.hpp"
#include "pelmoric/testing/capsule_builder.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void check(platform::ByteView capsule) {
  auto validated = pelmoric::package::validate_capsule(capsule);
  if (!validated) {
    require(!validated.error().display().empty());
    return;
  }
  require(validated->capsule_sha256().size() == 64 && validated->capsule_size() == capsule.size());
  auto again = pelmoric::package::validate_capsule(capsule);
  require(again && again->capsule_sha256() == validated->capsule_sha256() && again->files() == validated->files());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const platform::ByteView rest(data + 1, size - 1);
  static constexpr std::uint64_t kProfiles[] = {1, 3, 4, 5, 6};
  if (data[0] == 0) {
    check(rest);
    return 0;
  }
  pelmoric::testing::PackageDescription description;
  description.profile = kProfiles[data[0] % 5];
  auto header = pelmoric::testing::header_of(description, {});
  if (auto body = pelmoric::package::decode_body(rest)) {
    const auto& m = body->manifest;
    header.name = m.name;
    header.version = m.version;
    header.dialect = m.dialect;
    header.encoding = m.encoding;
    header.target = m.target;
  }
  check(pelmoric::testing::assemble(header, rest));
  return 0;
}
