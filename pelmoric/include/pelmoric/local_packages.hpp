/*
 * Gathers the failures of several lower layers, and a few of its own, into one value type. Each
 * nested struct is one case: some wrap another component's error whole, others carry just the
 * strings that identify the problem. A case converts implicitly to the error, which keeps it in a
 * variant.
 */
#pragma once
// The error of local package directories.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "pelmoric/c_package.hpp"
#include "pelmoric/cache.hpp"
#include "pelmoric/lockfile.hpp"
#include "pelmoric/package.hpp"
#include "pelmoric/package_client.hpp"
#include "pelmoric/resolver.hpp"
#include "pelmoric/universe.hpp"
#include "platform/json/json.hpp"
#include "platform/support/fs.hpp"

namespace pelmoric::local_packages {

struct LocalPackageError {
  struct Client {
    package_client::PackageClientError error;
  };
  struct Package {
    package::PackageError error;
  };
  struct Resolve {
    resolver::ResolveError error;
  };
  struct Lock {
    lockfile::LockError error;
  };
  struct Universe {
    universe::UniverseError error;
  };
  struct Cache {
    cache::CacheError error;
  };
  struct CPackage {
    c_package::CPackageError error;
  };
  struct OfflineCacheMissing {
    std::string capsule_sha256;
    std::string package;
  };
  struct ClosureMissing {
    std::string package;
  };
  // Holds a single string like ClosureMissing and NotInstalled, so only the struct's type tells
  // these cases apart.
  struct UnmanagedDirectory {
    std::string path;
  };
  struct NotInstalled {
    std::string package;
  };
  struct Modify {
    std::string path;
    platform::fs::IoError error;
  };
  struct EncodeMarker {
    platform::json::JsonError error;
  };

  using Form = std::variant<Client, Package, Resolve, Lock, Universe, Cache, CPackage, OfflineCacheMissing,
                            ClosureMissing, UnmanagedDirectory, NotInstalled, Modify, EncodeMarker>;
  Form form;

  // Implicit, so a function returning this error can return NotInstalled{name} directly; a bare
  // PackageError must first be wrapped in Package. The constraint leaves copying and moving to the
  // implicit constructors.
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, LocalPackageError>)
  LocalPackageError(T value) : form(std::move(value)) {}  // NOLINT: every form converts

  std::string display() const;
};

}  // namespace pelmoric::local_packages
