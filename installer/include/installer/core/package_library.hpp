#pragma once
// The package library behind the flow's interfaces: the package application of a hub, the global
// install under a home, and the verified closures that acquisition hands over.
#include <memory>

#include "installer/core/library.hpp"
#include "pelmoric/verified_closure.hpp"

namespace pelmoric_installer::core {

// The verified packages of `closure`, installed through the transactional global install.
std::unique_ptr<VerifiedPackages> verified_packages(pelmoric::application::VerifiedClosure closure);

}  // namespace pelmoric_installer::core
