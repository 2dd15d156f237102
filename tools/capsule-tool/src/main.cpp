// capsule-tool: looks inside Capsule files and builds them.
//   capsule-tool inspect FILE       prints the container's prefix fields, or the container error
//   capsule-tool build DIR -o FILE  writes the capsule of a package directory (package_dir.hpp),
//                                   refusing one that check would refuse
//   capsule-tool check FILE         validates a capsule: its identity and SHA-256, or the refusal
//   capsule-tool unpack FILE DIR    validates a capsule and writes its files below DIR
#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "capsule/capsule.hpp"
#include "package_dir.hpp"
#include "pelmoric/package.hpp"
#include "pelmoric/package_validation.hpp"
#include "pelmoric/testing/capsule_builder.hpp"
#include "platform/support/fs.hpp"
#include "platform/support/quote.hpp"

namespace {

// Goes to standard output when asked for and to standard error after a wrong command line. The
// manifest part describes the keys that package_dir.cpp accepts, and that reader refuses unknown
// ones, so a key added or removed there needs the same change here.
constexpr std::string_view kUsage =
    "Usage: capsule-tool inspect FILE\n"
    "       capsule-tool build DIR -o FILE\n"
    "       capsule-tool check FILE\n"
    "       capsule-tool unpack FILE DIR\n"
    "\n"
    "Commands:\n"
    "  inspect FILE       print the container's version, encoding, header length and CRC\n"
    "  build DIR -o FILE  write the capsule of the files below DIR, as DIR/pelmoric.toml describes\n"
    "                     them, to the new file FILE\n"
    "  check FILE         validate the capsule: print its identity and SHA-256, or why it is refused\n"
    "  unpack FILE DIR    validate the capsule and write its files below DIR, which must not hold them\n"
    "\n"
    "build packs every regular file and symbolic link below DIR (links are not followed, executable\n"
    "files keep their flag), DIR/pelmoric.toml among them, and refuses with the package error a\n"
    "capsule that check would refuse. DIR/pelmoric.toml describes the package:\n"
    "\n"
    "  [package]\n"
    "  name = \"demo\"              # required, like version and dialect\n"
    "  version = \"1.0.0\"\n"
    "  dialect = \"native/cli\"     # a family and a variant\n"
    "  encoding = \"...\"           # optional texts: encoding, target, description, license\n"
    "  keywords = [\"...\"]         # optional lists of texts: keywords, license_files\n"
    "  readme = \"README.md\"       # optional: the README's path; its text is that file's\n"
    "  profile = 6                # optional, 6 when left out\n"
    "\n"
    "  [entrypoints]              # command name = package path\n"
    "  demo = \"bin/demo\"\n"
    "\n"
    "  [dependencies]             # name = requirement, or a table of version, dialect, encoding, target\n"
    "  left-pad = \"^1.2\"\n"
    "  zlib = { version = \"1.3\", dialect = \"c/c99\" }\n"
    "\n"
    "  [facets.\"example.tool\"]    # schema and value; a value of texts, integers, booleans,\n"
    "  schema = \"tool/config@1\"   # arrays and tables\n"
    "  value = { level = 3 }\n";

// The switch has no default, so a compiler can warn when an enumerator is added without a letter.
// The final return covers a value outside the enumerators.
char encoding_letter(capsule_lib::capsule::CapsuleEncoding encoding) {
  switch (encoding) {
    case capsule_lib::capsule::CapsuleEncoding::Ascii: return 'A';
    case capsule_lib::capsule::CapsuleEncoding::Base64: return 'B';
    case capsule_lib::capsule::CapsuleEncoding::Cbor: return 'C';
  }
  return '?';
}

// The file's bytes, or nullopt once the reason is printed. A file larger than any Capsule is
// refused without reading it all.
std::optional<platform::Bytes> read_capsule(const char* path) {
  using pelmoric::package::kCapsuleSizeLimit;
  // Asks for one byte more than the limit. A file of exactly kCapsuleSizeLimit bytes then passes
  // the test below, while a longer one shows itself by that extra byte.
  auto bytes = platform::fs::read_file(path, kCapsuleSizeLimit + 1);
  if (!bytes) {
    fmt::print(stderr, "capsule-tool: cannot read {}: {}\n", platform::quoted(path), bytes.error().display());
    return std::nullopt;
  }
  if (bytes->size() > kCapsuleSizeLimit) {
    fmt::print(stderr, "capsule-tool: {} is larger than {} bytes\n", platform::quoted(path), kCapsuleSizeLimit);
    return std::nullopt;
  }
  // `*bytes` is an lvalue, so without the move the return value would be built from a copy of the
  // buffer.
  return std::move(*bytes);
}

// The validated package, or nullopt once the refusal is printed. The refusal quotes text from
// the capsule, so control characters in it are escaped before they reach the terminal.
std::optional<pelmoric::package::ValidatedPackage> validated(const char* path) {
  // read_capsule has already printed the reason, so this failure is passed on without a second
  // message.
  auto bytes = read_capsule(path);
  if (!bytes) return std::nullopt;
  auto package = pelmoric::package::validate_capsule(*bytes);
  if (!package) {
    fmt::print(stderr, "capsule-tool: {}\n", platform::terminal_safe(package.error().display()));
    return std::nullopt;
  }
  return std::move(*package);
}

// Encoding and target appear when the package names them, so the position of the hash varies: it
// is the fourth field without either and the sixth with both. Whoever parses this output should go
// by the labels.
int check(const char* path) {
  auto package = validated(path);
  if (!package) return 1;
  const auto& identity = package->identity();
  std::string out = fmt::format("name {}\nversion {}\ndialect {}\n", identity.name, identity.version, identity.dialect);
  if (identity.encoding) out += fmt::format("encoding {}\n", *identity.encoding);
  if (identity.target) out += fmt::format("target {}\n", *identity.target);
  out += fmt::format("sha256 {}\n", package->capsule_sha256());
  fmt::print("{}", platform::terminal_safe(out));
  return 0;
}

// Takes the files from the ValidatedPackage, not from the raw bytes, so a capsule that fails
// validation writes nothing below dir.
int unpack(const char* path, const char* dir) {
  auto package = validated(path);
  if (!package) return 1;
  if (auto unpacked = package->unpack_into(dir); !unpacked) {
    fmt::print(stderr, "capsule-tool: {}\n", platform::terminal_safe(unpacked.error().display()));
    return 1;
  }
  return 0;
}

// Parses the container alone and does not run package validation. Exit status 0 therefore says
// less than it does for check: a file can print its fields here and still be refused there.
int inspect(const char* path) {
  auto bytes = read_capsule(path);
  if (!bytes) return 1;
  auto parsed = capsule_lib::capsule::Capsule::parse(*bytes);
  if (!parsed) {
    fmt::print(stderr, "capsule-tool: {}\n", parsed.error().display());
    return 1;
  }
  // The CRC is padded to eight hex digits, so 0x1F prints as 0000001F.
  fmt::print("version {}\nencoding {}\nheader length {}\ncrc {:08X}\n", parsed->version,
             encoding_letter(parsed->encoding), parsed->header_len, parsed->crc);
  return 0;
}

// Goes from directory to description to capsule bytes in memory, then puts those bytes through the
// same validate_capsule that check and unpack use. The output path is first touched by the write
// at the end, so an earlier failure leaves it alone.
int build(const char* dir, const char* out) {
  auto description = capsule_tool::read_package_dir(dir);
  if (!description) {
    fmt::print(stderr, "capsule-tool: {}\n", description.error());
    return 1;
  }
  // The capsule is complete in memory at this point; the bytes validated next are the very ones
  // written afterwards.
  const auto capsule = pelmoric::testing::build_capsule(*description);
  // Nothing is written that `check` would refuse.
  if (auto package = pelmoric::package::validate_capsule(capsule); !package) {
    fmt::print(stderr, "capsule-tool: {}\n", platform::terminal_safe(package.error().display()));
    return 1;
  }
  if (auto written = platform::fs::write_new_file(out, capsule); !written) {
    fmt::print(stderr, "capsule-tool: cannot write {}: {}\n", platform::quoted(out), written.error().display());
    return 1;
  }
  return 0;
}

}  // namespace

// Returns 0 on success, 1 when a command fails and 2 when the command line is wrong. Each form
// needs its exact argument count and order: "build DIR -o FILE" makes argc 5 with -o at index 3,
// so "build -o FILE DIR" ends in the usage text.
int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    fmt::print("{}", kUsage);
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "inspect") return inspect(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "check") return check(argv[2]);
  if (argc == 4 && std::string_view(argv[1]) == "unpack") return unpack(argv[2], argv[3]);
  if (argc == 5 && std::string_view(argv[1]) == "build" && std::string_view(argv[3]) == "-o") return build(argv[2], argv[4]);
  fmt::print(stderr, "{}", kUsage);
  return 2;
}
