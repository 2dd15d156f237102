#pragma once
// The descriptor that C/C++ packages carry, pelmoric-c.toml: its components (public headers and
// sources by file pattern, include roots, definitions, internal and public dependencies, link
// names, language standard), read from TOML and checked against the package that carries it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pelmoric/package.hpp"
#include "pelmoric/universe.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::c_package {

inline constexpr std::string_view kDescriptorPath = "pelmoric-c.toml";
inline constexpr std::string_view kSchema = "pelmoric/c-package@1";
inline constexpr std::size_t kMaxDescriptorBytes = 1048576;
inline constexpr std::size_t kMaxComponents = 256;
inline constexpr std::size_t kMaxDeclarations = 10000;

enum class CComponentKind : std::uint8_t { SourceLibrary, HeaderOnly };

// "source-library" or "header-only".
std::string_view kind_name(CComponentKind kind);

struct ComponentInput {
  CComponentKind kind = CComponentKind::SourceLibrary;
  std::vector<std::string> public_headers;  // file patterns
  std::vector<std::string> sources;         // file patterns
  std::vector<std::string> include_roots;
  std::vector<std::string> public_defines;
  std::vector<std::string> components;
  std::vector<std::string> public_dependencies;
  std::map<std::string, std::string> dependency_components;  // dependency name to its component
  std::vector<std::string> system_libraries;
  std::vector<std::string> frameworks;
  std::optional<std::string> standard;
  bool extensions = false;

  friend bool operator==(const ComponentInput&, const ComponentInput&) = default;
};

struct Descriptor {
  std::string schema;
  std::map<std::string, ComponentInput> components;

  friend bool operator==(const Descriptor&, const Descriptor&) = default;
};

// A descriptor that cannot be read: the TOML reader's message, or a key-level fault ("missing
// field `kind`"), with the line and column where it lies.
struct DescriptorReadError {
  std::string message;
  std::uint32_t line = 0;    // 1-based; 0 when unknown
  std::uint32_t column = 0;

  // "{message} at line {line}, column {column}"
  std::string display() const;
};

platform::Result<Descriptor, DescriptorReadError> read_descriptor(std::string_view text);

struct CComponentExports {
  CComponentKind kind = CComponentKind::SourceLibrary;
  std::vector<std::string> public_headers;  // packaged paths
  std::vector<std::string> sources;         // packaged paths
  std::vector<std::string> include_roots;
  std::vector<std::string> public_defines;
  std::vector<std::string> components;
  std::vector<std::string> public_dependencies;
  std::map<std::string, std::string> dependency_components;
  std::vector<std::string> system_libraries;
  std::vector<std::string> frameworks;
  std::optional<std::string> standard;
  bool extensions = false;

  friend bool operator==(const CComponentExports&, const CComponentExports&) = default;
};

struct CPackageExports {
  std::string schema;
  std::string name;
  std::string version;
  std::string dialect;
  std::optional<std::string> target;
  std::map<std::string, CComponentExports> components;

  friend bool operator==(const CPackageExports&, const CPackageExports&) = default;
};

struct CPackageError {
  enum class Kind {
    Package,                      // the package error's own text
    MissingDescriptor,            // "package does not contain pelmoric-c.toml"
    DescriptorNotUtf8,            // "C/C++ descriptor is not UTF-8"
    DescriptorTooLarge,           // "C/C++ descriptor exceeds its byte limit"
    Parse,                        // "failed to parse C/C++ descriptor: {}"
    Invalid,                      // "invalid C/C++ package: {}"
    ProjectionDestinationExists,  // "projection destination already exists: {}"
    Io,                           // "failed to access {}: {}"
    ProjectionEncode,             // "failed to encode C/C++ projection: {}"
    Universe,                     // the universe error's own text
  };

  Kind kind = Kind::Invalid;
  package::PackageError package;  // Package
  // Parse: the reader's error; Invalid: the rule's message; ProjectionEncode: the encoder's
  // error.
  std::string text;
  std::string path;          // ProjectionDestinationExists, Io
  platform::fs::IoError io;  // Io
  std::optional<universe::UniverseError> universe;  // Universe

  std::string display() const;

  static CPackageError of(Kind kind, std::string text = {});
  static CPackageError invalid(std::string reason) { return of(Kind::Invalid, std::move(reason)); }
  static CPackageError universe_error(universe::UniverseError error);
};

template <class T>
using Result = platform::Result<T, CPackageError>;

// No descriptor (nullopt), the exports of a valid one, or the first rule it breaks.
Result<std::optional<CPackageExports>> inspect_package(const package::ValidatedPackage& package);

// The checks the inspection is made of.
bool is_c_dialect(std::string_view dialect);
Result<void> validate_component_name(std::string_view name);
Result<void> validate_count(std::string_view component, const ComponentInput& input);
Result<std::vector<std::string>> expand_patterns(std::string_view component, std::string_view list,
                                                 const std::vector<std::string>& patterns,
                                                 const std::set<std::string>& packaged_paths);
Result<void> validate_projection_path(std::string_view component, std::string_view path);
// Packaged path to the component and role ("public header" or "source") that claimed it.
using FileRoles = std::map<std::string, std::pair<std::string, std::string>>;
Result<void> assign_role(FileRoles& roles, std::string_view component, std::string_view role, const std::string& path);
Result<std::vector<std::string>> sorted_unique(std::string_view component, std::string_view list,
                                               const std::vector<std::string>& entries);
Result<void> validate_definition(std::string_view component, std::string_view definition);
Result<void> validate_link_name(std::string_view component, std::string_view name, bool framework);
Result<void> validate_standard(std::string_view dialect, const std::optional<std::string>& standard);
Result<void> validate_component_graph(const std::map<std::string, CComponentExports>& components);

}  // namespace pelmoric::c_package
