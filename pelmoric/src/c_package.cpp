/*
 * Turns the C/C++ descriptor carried by a validated package into checked exports for its
 * components. inspect_package finds the descriptor, read_descriptor parses its TOML and feeds the
 * tables to the generic record reader through TableForm, and component_exports then checks one
 * component at a time and expands its patterns over the packaged paths. One role map is shared by
 * the components of a package, so a file claimed by two of them is refused. The component graph is
 * walked last, because the walk relies on every referenced name having been found. The first
 * failure ends the inspection.
 */
#include "pelmoric/c_package.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <toml++/toml.h>

#include "pelmoric/package_metadata.hpp"
#include "pelmoric/package_names.hpp"
#include "pelmoric/records.hpp"
#include "platform/glob/glob.hpp"
#include "platform/support/quote.hpp"
#include "platform/support/utf8.hpp"

namespace pelmoric::records {

// The texts are the keys looked for in the TOML. A new list must also be added to for_each_list,
// or validate_count will not count its entries.
template <>
struct Table<c_package::ComponentInput> {
  using R = c_package::ComponentInput;
  static constexpr std::string_view name = "ComponentInput";
  static constexpr auto fields = std::tuple(
      required("kind", &R::kind), defaulted("public_headers", &R::public_headers), defaulted("sources", &R::sources),
      defaulted("include_roots", &R::include_roots), defaulted("public_defines", &R::public_defines),
      defaulted("components", &R::components), defaulted("public_dependencies", &R::public_dependencies),
      defaulted("dependency_components", &R::dependency_components),
      defaulted("system_libraries", &R::system_libraries), defaulted("frameworks", &R::frameworks),
      defaulted("standard", &R::standard), defaulted("extensions", &R::extensions));
};

template <>
struct Table<c_package::Descriptor> {
  using R = c_package::Descriptor;
  static constexpr std::string_view name = "Descriptor";
  static constexpr auto fields = std::tuple(required("schema", &R::schema), required("components", &R::components));
};

}  // namespace pelmoric::records

namespace pelmoric::c_package {

namespace {

using platform::unexpected;

// The order must match the values of CComponentKind: read_node casts an index in this array to the
// enum, and kind_name uses the enum as an index.
constexpr std::string_view kKindNames[] = {"source-library", "header-only"};

// ---- reading ---------------------------------------------------------------------------------

template <class T>
using Read = platform::Result<T, DescriptorReadError>;

unexpected<DescriptorReadError> read_fault(std::string message, const toml::source_region& where) {
  return unexpected(DescriptorReadError{std::move(message), where.begin.line, where.begin.column});
}

// What an "invalid type" says was found.
std::string found(const toml::node& node) {
  if (auto s = node.as_string()) return records::found::string(s->get());
  if (auto i = node.as_integer()) {
    const std::int64_t n = i->get();
    // A negative n is handed over as -(n + 1), so -1 becomes 0 and -5 becomes 4. Adding one first
    // keeps the smallest 64-bit value from overflowing when negated.
    return n >= 0 ? records::found::integer(static_cast<std::uint64_t>(n))
                  : records::found::negative(static_cast<std::uint64_t>(-(n + 1)));
  }
  if (auto f = node.as_floating_point()) return records::found::floating(f->get());
  if (auto b = node.as_boolean()) return records::found::boolean(b->get());
  if (node.is_array()) return "sequence";
  if (node.is_table()) return "map";
  // What remains is a TOML date, time or date-time, and all three are reported under this one
  // word.
  return "datetime";
}

unexpected<DescriptorReadError> type_fault(const toml::node& node, std::string_view expected) {
  return read_fault(records::invalid_type(found(node), expected), node.source());
}

// Declared ahead because TableForm::value calls it, while its own record branch builds a
// TableForm.
template <class T>
Read<void> read_node(const toml::node& node, T& out);

// The entries of a TOML table as a record's map form.
class TableForm {
 public:
  using Error = DescriptorReadError;

  // Only a reference to the table is kept, so the table must outlive the form.
  explicit TableForm(const toml::table& table) : table_(table), next_(table.begin()) {}

  // Moves to the next entry and remembers it for value() and fail(). toml++ keeps table keys
  // sorted, so entries come in key order and not in the order of the document; of two faulty keys,
  // the one that sorts first is met first.
  Read<std::optional<records::Key>> next_key() {
    if (next_ == table_.end()) return std::nullopt;
    current_ = next_++;
    return records::Key{std::string(current_->first.str()), std::nullopt};
  }

  // Valid only after next_key() has returned a key; before that current_ is the end iterator and
  // must not be dereferenced.
  template <class T>
  Read<void> value(T& member) {
    return read_node(current_->second, member);
  }

  // Points at the key last handed out, or at the table itself when there has been none, as with an
  // empty table.
  DescriptorReadError fail(std::string text) {
    const auto& where = current_ == table_.end() ? table_.source() : current_->first.source();
    return DescriptorReadError{std::move(text), where.begin.line, where.begin.column};
  }

 private:
  const toml::table& table_;
  toml::table::const_iterator next_;
  toml::table::const_iterator current_ = table_.end();
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The type of `out` picks the branch at compile time. The final branch takes whatever the others
// do not, so a new member type needs a branch before it unless it is a map with text keys. After a
// failure `out` may be partly filled and should be dropped.
template <class T>
Read<void> read_node(const toml::node& node, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    const auto* s = node.as_string();
    if (!s) return type_fault(node, "a string");
    out = s->get();
  } else if constexpr (std::is_same_v<T, bool>) {
    const auto* b = node.as_boolean();
    if (!b) return type_fault(node, "a boolean");
    out = b->get();
  } else if constexpr (std::is_same_v<T, CComponentKind>) {
    const auto* s = node.as_string();
    if (!s) return type_fault(node, "enum CComponentKind");
    const auto it = std::find(std::begin(kKindNames), std::end(kKindNames), s->get());
    if (it == std::end(kKindNames)) {
      return read_fault(records::unknown_variant(s->get(), kKindNames), node.source());
    }
    // The position in kKindNames is the enum value: "header-only" is found at index 1 and becomes
    // the enumerator with value 1.
    out = static_cast<CComponentKind>(it - std::begin(kKindNames));
  } else if constexpr (IsOptional<T>::value) {
    // TOML has no null, so a key that is present must hold a value of the inner type. The optional
    // stays empty only when its key is absent and this is never called.
    typename T::value_type inner{};
    if (auto read = read_node(node, inner); !read) return read;
    out = std::move(inner);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    const auto* array = node.as_array();
    if (!array) return type_fault(node, "a sequence");
    // Elements are appended in the order written, so `out` has to start empty. A fault in an
    // element carries that element's position, not the array's.
    for (const auto& element : *array) {
      std::string text;
      if (auto read = read_node(element, text); !read) return read;
      out.push_back(std::move(text));
    }
  } else if constexpr (records::Record<T>) {
    const auto* table = node.as_table();
    if (!table) return type_fault(node, records::shape_of<T>().type_text());
    TableForm form(*table);
    auto record = records::read_map<T>(form);
    if (!record) return unexpected(std::move(record.error()));
    out = std::move(*record);
  } else {  // a map from text keys
    const auto* table = node.as_table();
    if (!table) return type_fault(node, "a map");
    // Keys within one TOML table are unique, so emplace drops nothing as long as `out` starts
    // empty.
    for (const auto& [key, value] : *table) {
      typename T::mapped_type item{};
      if (auto read = read_node(value, item); !read) return read;
      out.emplace(std::string(key.str()), std::move(item));
    }
  }
  return {};
}

// ---- inspection ------------------------------------------------------------------------------

unexpected<CPackageError> refuse(std::string reason) {
  return unexpected(CPackageError::invalid(std::move(reason)));
}

// Compares against ASCII ranges and not through the locale, so the bytes of a multi-byte UTF-8
// character never count as letters.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The eight lists a component declares, with their names.
template <class F>
void for_each_list(const ComponentInput& input, F&& f) {
  f("public_headers", input.public_headers);
  f("sources", input.sources);
  f("include_roots", input.include_roots);
  f("public_defines", input.public_defines);
  f("components", input.components);
  f("public_dependencies", input.public_dependencies);
  f("system_libraries", input.system_libraries);
  f("frameworks", input.frameworks);
}

// Depth-first walk. `on_path` holds the chain of components from the starting one down to this
// one, and `finished` those whose whole subtree is known to have no cycle. The recursion goes no
// deeper than the number of components, which inspect_package bounds.
Result<void> visit(const std::map<std::string, CComponentExports>& components, const std::string& name,
                   std::set<std::string>& on_path, std::set<std::string>& finished) {
  // A component needed along two branches is walked once. If a needs b and c, and both need d, the
  // second arrival at d ends here and is not taken for a cycle.
  if (finished.count(name)) return {};
  // A name already on the chain closes a cycle. If a needs b and b needs a, then a and b go in,
  // the second insert of a fails, and the message names a.
  if (!on_path.insert(name).second) {
    return refuse(fmt::format("component dependency graph contains a cycle through {}", platform::quoted(name)));
  }
  const auto it = components.find(name);
  // component_exports has refused unknown names by now, so a miss here is an error in the program
  // and not in the package.
  PEL_ASSERT(it != components.end());
  for (const auto& needed : it->second.components) {
    if (auto ok = visit(components, needed, on_path, finished); !ok) return ok;
  }
  on_path.erase(name);
  finished.insert(name);
  return {};
}

// Checks one component and builds its exports. `components` is the parsed input and serves only to
// tell whether a name exists, while `roles` is carried from one component to the next and gains
// this one's files.
Result<CComponentExports> component_exports(const std::string& name, const ComponentInput& input,
                                            const package::PackageIdentity& identity,
                                            const std::set<std::string>& packaged,
                                            const std::set<std::string>& dependencies,
                                            const std::map<std::string, ComponentInput>& components, FileRoles& roles) {
  if (auto ok = validate_component_name(name); !ok) return unexpected(std::move(ok.error()));
  // Counted before the patterns are expanded, since expansion tries each pattern against every
  // packaged path.
  if (auto ok = validate_count(name, input); !ok) return unexpected(std::move(ok.error()));
  CComponentExports out;
  out.kind = input.kind;
  auto headers = expand_patterns(name, "public_headers", input.public_headers, packaged);
  if (!headers) return unexpected(std::move(headers.error()));
  auto sources = expand_patterns(name, "sources", input.sources, packaged);
  if (!sources) return unexpected(std::move(sources.error()));
  out.public_headers = std::move(*headers);
  out.sources = std::move(*sources);
  // The expanded paths are checked, not the patterns: a pattern may contain wildcards that would
  // be refused in a path.
  for (const auto* list : {&out.public_headers, &out.sources}) {
    for (const auto& path : *list) {
      if (auto ok = validate_projection_path(name, path); !ok) return unexpected(std::move(ok.error()));
    }
  }
  // A pattern without a match has already been refused, so an empty list here means that no source
  // pattern was declared at all.
  if (input.kind == CComponentKind::HeaderOnly && !out.sources.empty()) {
    return refuse(fmt::format("header-only component {} may not declare sources", platform::quoted(name)));
  }
  if (input.kind == CComponentKind::SourceLibrary && out.sources.empty()) {
    return refuse(fmt::format("component {} is a source-library but has no sources", platform::quoted(name)));
  }
  // Each expanded list holds a path once, so a clash comes either from another component or from a
  // file that is both header and source in this one.
  for (const auto& path : out.public_headers) {
    if (auto ok = assign_role(roles, name, "public header", path); !ok) return unexpected(std::move(ok.error()));
  }
  for (const auto& path : out.sources) {
    if (auto ok = assign_role(roles, name, "source", path); !ok) return unexpected(std::move(ok.error()));
  }

  auto roots = sorted_unique(name, "include_roots", input.include_roots);
  if (!roots) return unexpected(std::move(roots.error()));
  for (const auto& root : *roots) {
    if (auto ok = package::validate_package_path(root); !ok) {
      // The path error is kept whole in `package`, from which display() takes its text for this
      // kind.
      CPackageError error = CPackageError::of(CPackageError::Kind::Package);
      error.package = std::move(ok.error());
      return unexpected(std::move(error));
    }
    if (auto ok = validate_projection_path(name, root); !ok) return unexpected(std::move(ok.error()));
    // The character after the prefix must be a slash. The root "include" is reached by
    // "include/a.h" but not by "include2/a.h", where that character is '2'.
    const bool reached = std::any_of(out.public_headers.begin(), out.public_headers.end(), [&](const std::string& h) {
      return h == root || (h.size() > root.size() && h.compare(0, root.size(), root) == 0 && h[root.size()] == '/');
    });
    if (!reached) {
      return refuse(fmt::format("component {} include root {} contains no declared public header", platform::quoted(name),
                                platform::quoted(root)));
    }
  }
  // Together with the loop above, this makes include roots and public headers either both present
  // or both absent.
  if (roots->empty() && !out.public_headers.empty()) {
    return refuse(fmt::format("component {} declares public headers but no include root", platform::quoted(name)));
  }
  out.include_roots = std::move(*roots);

  auto defines = sorted_unique(name, "public_defines", input.public_defines);
  if (!defines) return unexpected(std::move(defines.error()));
  for (const auto& define : *defines) {
    if (auto ok = validate_definition(name, define); !ok) return unexpected(std::move(ok.error()));
  }
  out.public_defines = std::move(*defines);

  auto needed = sorted_unique(name, "components", input.components);
  if (!needed) return unexpected(std::move(needed.error()));
  for (const auto& other : *needed) {
    // The lookup uses the parsed input, so a component may name one that is handled later. It also
    // establishes what visit() asserts; longer cycles than a self-reference are left to the graph
    // check.
    if (other == name || !components.count(other)) {
      return refuse(fmt::format("component {} references unknown or self component {}", platform::quoted(name), platform::quoted(other)));
    }
  }
  out.components = std::move(*needed);

  auto exposed = sorted_unique(name, "public_dependencies", input.public_dependencies);
  if (!exposed) return unexpected(std::move(exposed.error()));
  for (const auto& dependency : *exposed) {
    if (!dependencies.count(dependency)) {
      return refuse(fmt::format("component {} public dependency {} is absent from pelmoric.toml", platform::quoted(name),
                                platform::quoted(dependency)));
    }
  }
  for (const auto& [dependency, component] : input.dependency_components) {
    // The binary search needs the order given by sorted_unique, and the loop must run before
    // `exposed` is moved away below.
    if (!std::binary_search(exposed->begin(), exposed->end(), dependency)) {
      return refuse(fmt::format("component {} maps component {} for {}, which is not a public dependency", platform::quoted(name),
                                platform::quoted(component), platform::quoted(dependency)));
    }
    // Only the form of the name is checked. Whether the dependency has such a component is not
    // looked up here.
    if (auto ok = validate_component_name(component); !ok) return unexpected(std::move(ok.error()));
  }
  out.public_dependencies = std::move(*exposed);
  out.dependency_components = input.dependency_components;

  auto libraries = sorted_unique(name, "system_libraries", input.system_libraries);
  if (!libraries) return unexpected(std::move(libraries.error()));
  auto frameworks = sorted_unique(name, "frameworks", input.frameworks);
  if (!frameworks) return unexpected(std::move(frameworks.error()));
  for (const auto& library : *libraries) {
    if (auto ok = validate_link_name(name, library, false); !ok) return unexpected(std::move(ok.error()));
  }
  for (const auto& framework : *frameworks) {
    if (auto ok = validate_link_name(name, framework, true); !ok) return unexpected(std::move(ok.error()));
  }
  out.system_libraries = std::move(*libraries);
  out.frameworks = std::move(*frameworks);

  // The dialect belongs to the whole package while each component may name a standard, so every
  // component is checked against the same dialect.
  if (auto ok = validate_standard(identity.dialect, input.standard); !ok) return unexpected(std::move(ok.error()));
  out.standard = input.standard;
  out.extensions = input.extensions;
  return out;
}

}  // namespace

std::string_view kind_name(CComponentKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::string DescriptorReadError::display() const {
  if (line == 0) return message;
  return fmt::format("{} at line {}, column {}", message, line, column);
}

// toml++ reports syntax errors by throwing; they are turned into the same error type as a wrong
// field, so callers handle a single form. `document` has to live until read_map returns, because
// the form refers to it.
platform::Result<Descriptor, DescriptorReadError> read_descriptor(std::string_view text) {
  toml::table document;
  try {
    document = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return read_fault(std::string(error.description()), error.source());
  }
  TableForm form(document);
  return records::read_map<Descriptor>(form);
}

std::string CPackageError::display() const {
  switch (kind) {
    case Kind::Package: return package.display();
    case Kind::MissingDescriptor: return fmt::format("package does not contain {}", kDescriptorPath);
    case Kind::DescriptorNotUtf8: return "C/C++ descriptor is not UTF-8";
    case Kind::DescriptorTooLarge: return "C/C++ descriptor exceeds its byte limit";
    case Kind::Parse: return fmt::format("failed to parse C/C++ descriptor: {}", text);
    case Kind::Invalid: return fmt::format("invalid C/C++ package: {}", text);
    case Kind::ProjectionDestinationExists: return fmt::format("projection destination already exists: {}", path);
    case Kind::Io: return fmt::format("failed to access {}: {}", path, io.display());
    case Kind::ProjectionEncode: return fmt::format("failed to encode C/C++ projection: {}", text);
    case Kind::Universe:
      // This kind must be built through universe_error, which fills the field; of() alone leaves
      // it empty and the assertion fails.
      PEL_ASSERT(universe.has_value());
      return universe->display();
  }
  return {};
}

CPackageError CPackageError::of(Kind kind, std::string text) {
  CPackageError error;
  error.kind = kind;
  error.text = std::move(text);
  return error;
}

CPackageError CPackageError::universe_error(universe::UniverseError error) {
  CPackageError out = of(Kind::Universe);
  out.universe = std::move(error);
  return out;
}

// The slash is part of each prefix, so "c/" does not accept "cpp/" or a bare "c".
bool is_c_dialect(std::string_view dialect) {
  return dialect.starts_with("c/") || dialect.starts_with("c++/") || dialect.starts_with("cpp/");
}

Result<void> validate_component_name(std::string_view name) {
  // The test for an empty name comes first, so name[0] is read only when it exists. "core-2"
  // passes, while "Core" and "2core" fail on their first character.
  bool ok = !name.empty() && name.size() <= 128 && name[0] >= 'a' && name[0] <= 'z';
  for (char c : name) {
    if (!ok) break;
    ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }
  if (ok) return {};
  return refuse(fmt::format("invalid component name {}", platform::quoted(name)));
}

// Counts the entries as written: a pattern counts as one however many files it matches. The map of
// dependency components is not among the eight lists and is added separately. Exactly
// kMaxDeclarations is still accepted.
Result<void> validate_count(std::string_view component, const ComponentInput& input) {
  std::size_t count = input.dependency_components.size();
  for_each_list(input, [&](std::string_view, const std::vector<std::string>& list) { count += list.size(); });
  if (count <= kMaxDeclarations) return {};
  return refuse(fmt::format("component {} contains more than {} declarations", platform::quoted(component), kMaxDeclarations));
}

Result<std::vector<std::string>> expand_patterns(std::string_view component, std::string_view list,
                                                 const std::vector<std::string>& patterns,
                                                 const std::set<std::string>& packaged_paths) {
  // The set keeps a path matched by several patterns once and makes the result sorted, whatever
  // the order of the patterns.
  std::set<std::string> matched;
  for (const auto& pattern : patterns) {
    if (!package::is_normalized_relative_path(pattern)) {
      return refuse(fmt::format("component {} contains unsafe {} pattern {}", platform::quoted(component), list, platform::quoted(pattern)));
    }
    auto compiled = platform::glob::Pattern::compile(pattern);
    if (!compiled) {
      return refuse(fmt::format("component {} {} pattern {}: {}", platform::quoted(component), list, platform::quoted(pattern),
                                compiled.error().display()));
    }
    const std::size_t before = matched.size();
    for (const auto& path : packaged_paths) {
      if (compiled->matches(path)) matched.insert(path);
    }
    if (matched.size() == before) {
      return refuse(fmt::format("component {} {} pattern {} matched no packaged file", platform::quoted(component), list,
                                platform::quoted(pattern)));
    }
  }
  return std::vector<std::string>(matched.begin(), matched.end());
}

// Only the characters are checked, so spaces, quotes, backslashes and non-ASCII bytes are refused.
// An empty path would pass, and the shape of a path is left to the other checks.
Result<void> validate_projection_path(std::string_view component, std::string_view path) {
  const bool ok = std::all_of(path.begin(), path.end(), [](char c) {
    return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '_';
  });
  if (ok) return {};
  return refuse(fmt::format("component {} path {} cannot be represented safely in consumer projections",
                            platform::quoted(component), platform::quoted(path)));
}

Result<void> assign_role(FileRoles& roles, std::string_view component, std::string_view role, const std::string& path) {
  // try_emplace leaves an existing entry as it was, so the message can name the first claim beside
  // the new one.
  const auto [it, inserted] = roles.try_emplace(path, std::string(component), std::string(role));
  if (inserted) return {};
  return refuse(fmt::format("file {} is assigned to {} as {} and to {} as {}", platform::quoted(path), platform::quoted(it->second.first),
                            it->second.second, platform::quoted(component), role));
}

// Returns a sorted copy, so the exports do not depend on the order in which the descriptor lists
// its entries. Duplicates are refused and not merged.
Result<std::vector<std::string>> sorted_unique(std::string_view component, std::string_view list,
                                               const std::vector<std::string>& entries) {
  for (const auto& entry : entries) {
    if (entry.empty() || !package::is_trimmed(entry)) {
      return refuse(fmt::format("component {} {} entries must be non-empty and trimmed", platform::quoted(component), list));
    }
  }
  std::vector<std::string> sorted = entries;
  std::stable_sort(sorted.begin(), sorted.end());
  // Sorting puts equal entries side by side: "m", "dl", "m" becomes "dl", "m", "m", and the last
  // two match.
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    return refuse(fmt::format("component {} contains duplicate {} entries", platform::quoted(component), list));
  }
  return sorted;
}

Result<void> validate_definition(std::string_view component, std::string_view definition) {
  const auto eq = definition.find('=');
  // Without an equals sign `eq` is npos and the whole text is the name, so "NDEBUG" is a
  // definition without a value.
  const auto name = definition.substr(0, eq);
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  bool ok = !name.empty() && !is_digit(name[0]);
  for (char c : name) ok = ok && (is_ascii_alnum(c) || c == '_');
  if (ok && eq != std::string_view::npos) {
    const auto value = definition.substr(eq + 1);
    // The value begins after the first equals sign. "LEVEL=2" passes, "LEVEL=" fails because its
    // value is empty, and "A=B=C" fails because the value "B=C" contains a character outside the
    // set.
    ok = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
      return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
    });
  }
  if (ok) return {};
  return refuse(fmt::format("component {} contains unsafe public definition {}", platform::quoted(component), platform::quoted(definition)));
}

Result<void> validate_link_name(std::string_view component, std::string_view name, bool framework) {
  // The first character must be a letter or digit, so "m" passes and "-lm" does not. A space is
  // accepted only within a framework name.
  bool ok = !name.empty() && name.size() <= 128 && is_ascii_alnum(name[0]);
  for (char c : name) {
    ok = ok && (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_' || (framework && c == ' '));
  }
  if (ok) return {};
  return refuse(fmt::format("component {} contains unsafe link name {}", platform::quoted(component), platform::quoted(name)));
}

Result<void> validate_standard(std::string_view dialect, const std::optional<std::string>& standard) {
  if (!standard) return {};
  static constexpr std::string_view kC[] = {"c89", "c90", "c99", "c11", "c17", "c23"};
  static constexpr std::string_view kCxx[] = {"c++98", "c++03", "c++11", "c++14", "c++17", "c++20", "c++23", "c++26"};
  // Any dialect that does not begin with "c/" is held to the C++ list. That fits "c++/" and
  // "cpp/", the only others inspect_package lets through. Spelling must match exactly, so "gnu17"
  // is refused everywhere, and "c17" under a C++ dialect.
  const bool ok = dialect.starts_with("c/") ? std::find(std::begin(kC), std::end(kC), *standard) != std::end(kC)
                                            : std::find(std::begin(kCxx), std::end(kCxx), *standard) != std::end(kCxx);
  if (ok) return {};
  return refuse(fmt::format("language standard {} is incompatible with dialect {}", platform::quoted(*standard), platform::quoted(dialect)));
}

// Starts from every component, because a cycle may be out of reach of the first one. `finished` is
// kept between starts, so no component's needs are walked twice, and `on_path` is empty again
// after each successful start.
Result<void> validate_component_graph(const std::map<std::string, CComponentExports>& components) {
  std::set<std::string> on_path, finished;
  for (const auto& [name, exports] : components) {
    if (auto ok = visit(components, name, on_path, finished); !ok) return ok;
  }
  return {};
}

Result<std::optional<CPackageExports>> inspect_package(const package::ValidatedPackage& package) {
  const package::PackageFile* descriptor = nullptr;
  for (const auto& file : package.files()) {
    if (file.path == kDescriptorPath) {
      descriptor = &file;
      break;
    }
  }
  // A package without a descriptor is a success with an empty optional, so callers must test both
  // the result and the optional.
  if (!descriptor) return std::optional<CPackageExports>();
  // Size and encoding are checked before parsing, so an oversized descriptor is never parsed and
  // each of the two faults keeps its own error kind.
  if (descriptor->content.size() > kMaxDescriptorBytes) {
    return unexpected(CPackageError::of(CPackageError::Kind::DescriptorTooLarge));
  }
  const auto text = platform::as_text(descriptor->content);
  if (!platform::utf8::valid(text)) return unexpected(CPackageError::of(CPackageError::Kind::DescriptorNotUtf8));
  auto read = read_descriptor(text);
  if (!read) return unexpected(CPackageError::of(CPackageError::Kind::Parse, read.error().display()));
  const Descriptor& parsed = *read;
  if (parsed.schema != kSchema) return refuse(fmt::format("unsupported descriptor schema {}", platform::quoted(parsed.schema)));
  const auto& identity = package.identity();
  // The dialect matters only once a descriptor is present; a package of another dialect without
  // one has already returned above.
  if (!is_c_dialect(identity.dialect)) {
    return refuse(fmt::format("{} requires a c/*, c++/*, or cpp/* package dialect", kDescriptorPath));
  }
  if (parsed.components.empty() || parsed.components.size() > kMaxComponents) {
    return refuse(fmt::format("descriptor must contain 1 to {} components", kMaxComponents));
  }

  std::set<std::string> packaged, dependencies;
  for (const auto& file : package.files()) packaged.insert(file.path);
  for (const auto& dependency : package.dependencies()) dependencies.insert(dependency.name);
  FileRoles roles;
  CPackageExports exports;
  // Components are handled in name order, so when two claim the same file, the one whose name
  // sorts later is refused.
  for (const auto& [name, input] : parsed.components) {
    auto component = component_exports(name, input, identity, packaged, dependencies, parsed.components, roles);
    if (!component) return unexpected(std::move(component.error()));
    exports.components.emplace(name, std::move(*component));
  }
  // Runs only after the loop has exported every component, since the walk looks up each needed
  // name in `exports`.
  if (auto ok = validate_component_graph(exports.components); !ok) return unexpected(std::move(ok.error()));
  exports.schema = std::string(kSchema);
  exports.name = identity.name;
  exports.version = identity.version;
  exports.dialect = identity.dialect;
  exports.target = identity.target;
  return std::optional<CPackageExports>(std::move(exports));
}

}  // namespace pelmoric::c_package
