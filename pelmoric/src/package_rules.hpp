#pragma once
// Checks that validation runs on the records of a body as they were read.
#include "pelmoric/package.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::package {

// validate_package_metadata on the presentation metadata of a manifest, without copying it out.
platform::Result<void, PackageError> validate_manifest_metadata(const Manifest& manifest);

}  // namespace pelmoric::package
