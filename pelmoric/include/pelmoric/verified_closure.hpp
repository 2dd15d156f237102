#pragma once
// What acquisition hands to the global install: the resolution it acquired and, per package
// name, the package whose capsule was validated and verified against its candidate.
#include <map>
#include <string>

#include "pelmoric/package.hpp"
#include "pelmoric/resolver.hpp"

namespace pelmoric::application {

// Where a verified package came from: the hub's base URL and the publication's storage id
// (the remote form, the only one acquisition produces).
struct VerifiedPackageSource {
  std::string source;
  std::string storage_id;
};

struct VerifiedPackage {
  package::ValidatedPackage package;
  VerifiedPackageSource source;
};

struct VerifiedClosure {
  resolver::Resolution resolution;
  std::map<std::string, VerifiedPackage> packages;  // by name, in byte order
};

}  // namespace pelmoric::application
