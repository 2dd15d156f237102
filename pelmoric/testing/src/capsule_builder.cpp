/*
 * Builds capsules from the inside out. A description becomes a body, the encoded body is
 * compressed and wrapped as the payload section, the header records that section's digest, and the
 * container puts a checksummed prefix before both. The order is forced: the header needs the
 * finished payload section, and the prefix needs the finished header. `assemble` enters the same
 * path with ready body bytes.
 */
#include "pelmoric/testing/capsule_builder.hpp"

#include <fmt/format.h>
#include <zstd.h>

#include "platform/cbor/writer.hpp"
#include "platform/support/digest.hpp"
#include "platform/support/result.hpp"

namespace pelmoric::testing {

namespace {

// Copies the digest into a Bytes value, the form in which headers and file entries store it.
platform::Bytes digest_bytes(platform::ByteView bytes) {
  const auto digest = platform::digest::sha256(bytes);
  return platform::Bytes(digest.begin(), digest.end());
}

}  // namespace

package::Body body_of(const PackageDescription& description) {
  package::Body body;
  body.schema = description.profile;
  package::Manifest& manifest = body.manifest;
  manifest.name = description.name;
  manifest.version = description.version;
  manifest.dialect = description.dialect;
  manifest.encoding = description.encoding;
  manifest.target = description.target;
  manifest.description = description.metadata.description;
  manifest.keywords = description.metadata.keywords;
  manifest.readme = description.metadata.readme;
  manifest.license = description.metadata.license;
  manifest.license_files = description.metadata.license_files;
  manifest.facets = description.facets;
  manifest.entrypoints = description.entrypoints;
  manifest.dependencies = description.dependencies;
  for (const auto& file : description.files) {
    package::FileEntry entry;
    entry.path = file.path;
    entry.kind = file.symlink ? package::PackageFileKind::Symlink : package::PackageFileKind::Regular;
    entry.executable = file.executable;
    entry.content = platform::to_bytes(file.content);
    // Size and digest are both taken from the stored content, so they agree with it by
    // construction. For a symlink they describe the target text, not the file it points to.
    entry.size = entry.content.size();
    entry.digest_algorithm = "sha256";
    entry.digest = digest_bytes(entry.content);
    body.files.push_back(std::move(entry));
  }
  return body;
}

package::Header header_of(const PackageDescription& description, platform::ByteView payload_section) {
  package::Header header;
  header.profile = "pelmoric/package";
  header.profile_version = description.profile;
  header.name = description.name;
  header.version = description.version;
  header.dialect = description.dialect;
  header.encoding = description.encoding;
  header.target = description.target;
  header.payload_format = "pelmoric/package-body+cbor+zstd";
  header.payload_digest_algorithm = "sha256";
  // The digest covers the whole section, including the CBOR head in front of the zstd data.
  header.payload_digest = digest_bytes(payload_section);
  return header;
}

platform::Bytes build_capsule(const PackageDescription& description) {
  const auto payload = payload_section(package::encode_body(body_of(description)));
  return container(package::encode_header(header_of(description, payload)), payload);
}

platform::Bytes assemble(package::Header header, platform::ByteView body) {
  const auto payload = payload_section(body);
  // Only the digest is replaced; the algorithm name and all other header fields stay as the caller
  // set them. The header came by value, so the caller's copy is unchanged.
  header.payload_digest = digest_bytes(payload);
  return container(package::encode_header(header), payload);
}

platform::Bytes payload_section(platform::ByteView body) {
  const auto compressed = zstd_compress(body);
  platform::Bytes out;
  // Major type 2 is a byte string; 3 compressed bytes would get the single head byte 0x43.
  platform::cbor::write_head(2, compressed.size(), out);
  out.insert(out.end(), compressed.begin(), compressed.end());
  return out;
}

platform::Bytes container(platform::ByteView header, platform::ByteView payload, std::uint16_t version,
                          char encoding) {
  // {:04X} sets a minimum width, so a longer header would print a fifth digit and shift the rest
  // of the prefix.
  PEL_ASSERT(header.size() <= 0xFFFF);
  std::uint32_t crc = platform::digest::crc32(header);
  // Continues from the header's CRC, so the result covers header and payload as one run of bytes.
  // The prefix itself is not covered.
  crc = platform::digest::crc32(payload, crc);
  const std::string prefix = fmt::format("CAPSULE{:04X}{}{:04X}{:08X}", version, encoding, header.size(), crc);
  platform::Bytes out = platform::to_bytes(prefix);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

platform::Bytes zstd_compress(platform::ByteView bytes, int level) {
  // Reserves zstd's worst-case size for one call, then trims to what was written.
  platform::Bytes out(ZSTD_compressBound(bytes.size()));
  const std::size_t written = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level);
  PEL_ASSERT(!ZSTD_isError(written));
  out.resize(written);
  return out;
}

platform::Bytes zstd_decompress(platform::ByteView frames, std::size_t limit) {
  ZSTD_DStream* stream = ZSTD_createDStream();
  PEL_ASSERT(stream != nullptr);
  platform::Bytes out;
  std::uint8_t chunk[1 << 14];
  ZSTD_inBuffer in{frames.data(), frames.size(), 0};
  // Starting at 1 makes the loop run for empty input too, which then aborts as a cut-short frame.
  // With input left after a finished frame, the loop goes on to the next one.
  std::size_t pending = 1;  // 0 once a frame is complete and flushed
  while (in.pos < in.size || pending != 0) {
    ZSTD_outBuffer buffer{chunk, sizeof chunk, 0};
    pending = ZSTD_decompressStream(stream, &buffer, &in);
    PEL_ASSERT(!ZSTD_isError(pending));
    out.insert(out.end(), chunk, chunk + buffer.pos);
    // Checked after each append, so the output can pass the limit by at most one 16 KiB chunk
    // before the abort.
    PEL_ASSERT(out.size() <= limit);
    // Input used up inside a frame: the frames are cut short.
    PEL_ASSERT(!(in.pos == in.size && pending != 0 && buffer.pos < buffer.size));
  }
  ZSTD_freeDStream(stream);
  return out;
}

// The same size and seed give the same string. The seed must not be 0, because xorshift never
// leaves 0 and every byte would be zero.
std::string incompressible(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  for (auto& c : out) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

}  // namespace pelmoric::testing
