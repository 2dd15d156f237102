/*
 * Finds the label shipped beside the installer, a small TOML file naming the application to
 * install, and settles what the run will do. settle_label takes the first usable candidate file,
 * has read_label parse and check it, and merges the result with the command-line arguments and the
 * default hub into a LabelChoice. The field readers pass faults up as Fault values, and read_label
 * renders the first one as text. Fields are visited in file order, so that first fault is the
 * earliest in the file.
 */
#include "installer/core/label.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <toml++/toml.h>

#include "platform/support/fs.hpp"
#include "platform/support/quote.hpp"
#include "platform/support/utf8.hpp"

namespace pelmoric_installer::core {

namespace {

using platform::Result;
using platform::unexpected;

// A fault of the label, with the place in the file it concerns when there is one.
struct Fault {
  std::string message;
  // Empty when the fault concerns the file as a whole, such as a missing schema or an excessive
  // size.
  std::optional<toml::source_region> where;
};

template <class T>
using Read = Result<T, Fault>;

// The fault's text, headed by its place in the file when that is known:
//   TOML parse error at line 2, column 1
//   unknown field `Schema`, expected one of ...
// The source line itself is not repeated: a label carries an enrolment code, which is never
// shown, and a line of the invitation can hold it.
std::string render(const Fault& fault) {
  // Line numbers count from 1, so a line of 0 means the parser recorded no place, and the message
  // then stands without a heading.
  if (!fault.where || fault.where->begin.line == 0) return fault.message + "\n";
  return fmt::format("TOML parse error at line {}, column {}\n{}\n", fault.where->begin.line,
                     fault.where->begin.column, fault.message);
}

// How a value found in the file is named in a wrong-type fault.
std::string found(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string " + platform::quoted(node.as_string()->get());
    case toml::node_type::integer:
      return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", node.as_floating_point()->get());
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", node.as_boolean()->get());
    case toml::node_type::array:
      return "sequence";
    default:  // tables, inline tables, dates, times and date-times
      return "map";
  }
}

// For example, title = 5 gives "invalid type: integer `5`, expected a string", placed at the value
// and not at its key.
Fault wrong_type(const toml::node& node, std::string_view expected) {
  return Fault{fmt::format("invalid type: {}, expected {}", found(node), expected), node.source()};
}

Fault unknown_field(const toml::key& key, std::string_view expected) {
  return Fault{fmt::format("unknown field `{}`, expected {}", key.str(), expected), key.source()};
}

Fault missing_field(std::string_view name, std::optional<toml::source_region> where) {
  return Fault{fmt::format("missing field `{}`", name), where};
}

// These lists serve only the messages. The keys accepted are decided by the comparisons in
// label_from_table and invitation_from_table, so a new key has to be added in both places.
constexpr std::string_view kLabelKeys =
    "one of `schema`, `package`, `hub`, `title`, `invitation`";
constexpr std::string_view kInvitationKeys =
    "one of `email`, `server`, `package_server`, `profile`, `code`, `expires_at`";

// The entries of a table in the order they stand in the file (the table itself keeps them by
// name).
std::vector<std::pair<const toml::key*, const toml::node*>> in_file_order(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (auto&& [key, node] : table) entries.emplace_back(&key, &node);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return entries;
}

Read<std::string> string_field(const toml::node& node) {
  if (const auto* s = node.as_string()) return s->get();
  return unexpected(wrong_type(node, "a string"));
}

Read<std::int64_t> integer_field(const toml::node& node) {
  if (const auto* i = node.as_integer()) return i->get();
  return unexpected(wrong_type(node, "i64"));
}

Read<Invitation> invitation_from_table(const toml::table& table) {
  Invitation inv;
  // An empty string is an accepted value, so presence is tracked apart from the text. The indexes
  // match the names array below, and expires_at has no slot because it is optional.
  bool seen[5] = {};
  for (const auto& [key, node] : in_file_order(table)) {
    std::string_view name = key->str();
    std::string* target = nullptr;
    int index = -1;
    if (name == "email") target = &inv.email, index = 0;
    else if (name == "server") target = &inv.server, index = 1;
    else if (name == "package_server") target = &inv.package_server, index = 2;
    else if (name == "profile") target = &inv.profile, index = 3;
    else if (name == "code") target = &inv.code, index = 4;
    if (target) {
      auto value = string_field(*node);
      if (!value) return unexpected(value.error());
      *target = std::move(*value);
      seen[index] = true;
    } else if (name == "expires_at") {
      auto value = integer_field(*node);
      if (!value) return unexpected(value.error());
      inv.expires_at = *value;
    } else {
      return unexpected(unknown_field(*key, kInvitationKeys));
    }
  }
  static constexpr std::string_view names[5] = {"email", "server", "package_server", "profile",
                                                "code"};
  // Missing fields are looked for only after every entry has been read, so an unknown key or a
  // wrong type is reported before an absent field.
  for (int i = 0; i < 5; ++i) {
    if (!seen[i]) return unexpected(missing_field(names[i], table.source()));
  }
  return inv;
}

// The positional form: the fields in declaration order; elements after the sixth are not read.
Read<Invitation> invitation_from_array(const toml::array& array) {
  Invitation inv;
  std::string* fields[5] = {&inv.email, &inv.server, &inv.package_server, &inv.profile, &inv.code};
  for (std::size_t i = 0; i < 5; ++i) {
    // The length is checked as each element is needed: an array of three strings fails with
    // "invalid length 3", but if its second element is a number, that wrong type is reported
    // instead.
    if (i >= array.size()) {
      return unexpected(Fault{
          fmt::format("invalid length {}, expected struct Invitation with 6 elements", array.size()),
          array.source()});
    }
    auto value = string_field(array[i]);
    if (!value) return unexpected(value.error());
    *fields[i] = std::move(*value);
  }
  // The sixth element, the expiry, may be left out, and the invitation then has no expiry.
  if (array.size() > 5) {
    auto value = integer_field(array[5]);
    if (!value) return unexpected(value.error());
    inv.expires_at = *value;
  }
  return inv;
}

Read<Invitation> invitation_field(const toml::node& node) {
  if (const auto* table = node.as_table()) return invitation_from_table(*table);
  if (const auto* array = node.as_array()) return invitation_from_array(*array);
  // Dates are caught before wrong_type, which would call them a map.
  if (node.is_date() || node.is_time() || node.is_date_time()) {
    return unexpected(Fault{"invalid type: date-time, expected struct Invitation", node.source()});
  }
  return unexpected(wrong_type(node, "struct Invitation"));
}

// Only schema and package are required. An unknown key is a fault and is not skipped, so a label
// with a newly invented key is refused by an installer that does not know it.
Read<Label> label_from_table(const toml::table& root) {
  Label label;
  bool has_schema = false, has_package = false;
  for (const auto& [key, node] : in_file_order(root)) {
    std::string_view name = key->str();
    if (name == "schema" || name == "package" || name == "hub" || name == "title") {
      auto value = string_field(*node);
      if (!value) return unexpected(value.error());
      if (name == "schema") label.schema = std::move(*value), has_schema = true;
      else if (name == "package") label.package = std::move(*value), has_package = true;
      else if (name == "hub") label.hub = std::move(*value);
      else label.title = std::move(*value);
    } else if (name == "invitation") {
      auto value = invitation_field(*node);
      if (!value) return unexpected(value.error());
      label.invitation = std::move(*value);
    } else {
      return unexpected(unknown_field(*key, kLabelKeys));
    }
  }
  if (!has_schema) return unexpected(missing_field("schema", std::nullopt));
  if (!has_package) return unexpected(missing_field("package", std::nullopt));
  return label;
}

// The bytes of a label candidate, at most kLabelSizeLimit + 1 of them; nothing when it is
// missing, cannot be read or is not a regular file. The open does not wait for a FIFO's writer.
std::optional<platform::Bytes> read_candidate(const std::filesystem::path& path) {
  auto fd = platform::fs::open_fd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::nullopt;
  struct ::stat info {};
  // The check is made on the open descriptor and not on the path, so it holds for the very file
  // that is then read.
  if (::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The one byte beyond the limit lets settle_label tell a file of exactly the allowed size from
  // one that is too long, without reading the rest.
  auto bytes = platform::fs::read_up_to(fd->get(), kLabelSizeLimit + 1);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The part after the last slash serves as a title when the label gives none: @quenmoss/brae
// becomes brae, and a name without a slash is used whole.
std::string title_of(std::string_view package) {
  std::size_t slash = package.rfind('/');
  return std::string(slash == std::string_view::npos ? package : package.substr(slash + 1));
}

}  // namespace

// Checks the form of a label but not the value of its schema, which is left to settle_label.
// Syntax errors arrive as exceptions from the TOML parser and are turned into the same rendered
// faults as the field errors.
Result<Label, std::string> read_label(std::string_view text) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return unexpected(render(Fault{std::string(e.description()), e.source()}));
  }
  auto label = label_from_table(root);
  if (!label) return unexpected(render(label.error()));
  return std::move(*label);
}

std::vector<std::filesystem::path> label_candidates(const std::filesystem::path& executable_dir) {
  // The order matters, since the first usable file wins. The second place fits a macOS application
  // bundle, where the executable lies in Contents/MacOS and its data in Contents/Resources.
  return {executable_dir / kLabelFileName, executable_dir / ".." / "Resources" / kLabelFileName};
}

// The label is read and checked even when the package and hub are both given as arguments, so a
// broken label stops the run in that case too. The current time is passed in as now, in the same
// seconds as expires_at.
Result<LabelChoice, std::string> settle_label(const std::vector<std::filesystem::path>& candidates,
                                              const std::optional<std::string>& package,
                                              const std::optional<std::string>& hub,
                                              std::string_view default_hub, std::int64_t now) {
  std::optional<Label> label;
  for (const auto& path : candidates) {
    auto bytes = read_candidate(path);
    if (!bytes) continue;
    // The size is tested before the encoding, because text cut off at the limit could end in the
    // middle of a character and would then be passed over as not UTF-8 instead of being reported.
    if (bytes->size() > kLabelSizeLimit) {
      return unexpected(fmt::format("{} is not a valid label: {}", path.string(),
                                    render(Fault{fmt::format("it holds more than {} bytes", kLabelSizeLimit), {}})));
    }
    std::string_view text = platform::as_text(*bytes);
    // A file that is not UTF-8 is passed over like a missing one, and the next candidate gets its
    // turn. Faults found beyond this point end the search with an error.
    if (!platform::utf8::valid(text)) continue;
    auto read = read_label(text);
    if (!read) return unexpected(fmt::format("{} is not a valid label: {}", path.string(), read.error()));
    if (read->schema != kLabelSchema) {
      return unexpected(fmt::format("{} has schema {}; this installer reads {}", path.string(),
                                    platform::quoted(read->schema), kLabelSchema));
    }
    label = std::move(*read);
    break;
  }

  LabelChoice choice;
  if (package) {
    choice.package = *package;
  } else if (label) {
    choice.package = label->package;
  } else {
    return unexpected(std::string("name the application to install, for example `installer @quenmoss/brae`"));
  }

  // An argument goes before the label, and the label before the default. The label's hub counts
  // even when the package argument names another application than the label does.
  if (hub) choice.hub = *hub;
  else if (label && label->hub) choice.hub = *label->hub;
  else choice.hub = std::string(default_hub);

  // The title and invitation belong to the label's own package. When an argument picks a different
  // one, the title comes from the package name and no invitation is used, so an expired one does
  // not matter either.
  bool applies = label && label->package == choice.package;
  choice.title = applies && label->title ? *label->title : title_of(choice.package);
  if (applies) choice.invitation = label->invitation;

  // The expiry second itself already counts as expired.
  if (choice.invitation && choice.invitation->expires_at && *choice.invitation->expires_at <= now) {
    return unexpected(fmt::format("this invitation expired on {}; ask for a new one",
                                  expiry_date(*choice.invitation->expires_at)));
  }
  return choice;
}

std::string expiry_date(std::int64_t t) {
  std::int64_t days = t / 86400;
  std::int64_t second = t % 86400;
  // Division rounds toward zero, so times before 1970 need this step: t = -1 gives day 0 and
  // second -1, corrected to day -1 and second 86399, which is 1969-12-31 23:59.
  if (second < 0) second += 86400, days -= 1;
  // Civil date from a day count (days since 1970-01-01) in the proleptic Gregorian calendar,
  // counted in 400-year eras of 146097 days from 0000-03-01.
  std::int64_t z = days + 719468;
  // Subtracting 146096 first makes the division round down for negative z: z = -1 falls in era -1
  // as its last day, 146096, and not in era 0.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives the year within the era.
  // For 2000-02-29, day 11016, z is 730484, era 4, doe 146096 and yoe 399.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, which puts the leap day at the very end of the year. In the same
  // example doy is 365, so mp is 11, day is 29 and month is 2.
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year:
  // 1999 becomes 2000 in the example.
  if (month <= 2) year += 1;
  // The sign is written apart because a width of 4 would count it: year -5 gives -0005, not -005.
  std::string year_text = year < 0 ? fmt::format("-{:04}", -year) : fmt::format("{:04}", year);
  return fmt::format("{}-{:02}-{:02} {:02}:{:02} UTC", year_text, month, day, second / 3600,
                     second % 3600 / 60);
}

}  // namespace pelmoric_installer::core
