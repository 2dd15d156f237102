// The canonical encodings of the header and the body. Which keys are written, and when one is
// left out, is part of the package format: stored documents must equal these bytes. The records
// are written straight to a sink, so the same code either builds the bytes or checks stored
// bytes against them as they are produced.
#include "pelmoric/canonical_cbor.hpp"
#include "pelmoric/package_records.hpp"

#include "body_reading.hpp"

#include <type_traits>

namespace pelmoric::package {

namespace {

using canonical_cbor::Writer;
using Entries = std::vector<canonical_cbor::TextEntry>;

// Nothing is written yet: the entry holds a callback that runs inside write_map. It keeps a view
// and not a copy, so the text must outlive that call.
void put_text(Entries& entries, std::string_view key, std::string_view text) {
  entries.push_back({key, [text](Writer& writer) { writer.text(text); }});
}

// An unset value leaves the key out altogether instead of writing a null, which would change the
// bytes. A value that is set but empty is still written.
void put_optional(Entries& entries, std::string_view key, const std::optional<std::string>& text) {
  if (text) put_text(entries, key, *text);
}

// The identity keys of a dependency, a manifest or a header (a dependency may leave its dialect
// out, the other two always carry one).
template <class Record>
void put_identity(Entries& entries, const Record& record) {
  put_text(entries, "name", record.name);
  put_text(entries, "version", record.version);
  // A plain string must not go through put_optional: it would become a temporary optional,
  // destroyed before the deferred callback reads the view into it. Hence the choice by field type
  // at compile time.
  if constexpr (std::is_same_v<decltype(Record::dialect), std::string>) {
    put_text(entries, "dialect", record.dialect);
  } else {
    put_optional(entries, "dialect", record.dialect);
  }
  put_optional(entries, "encoding", record.encoding);
  put_optional(entries, "target", record.target);
}

// An empty list leaves its key out, so a record without keywords encodes just as if the key did
// not exist. The list is captured by reference and has to live until the map is written.
void put_list(Entries& entries, std::string_view key, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  entries.push_back({key, [&texts](Writer& writer) {
                       // Major type 4 is a CBOR array, and its head states the item count up
                       // front. Exactly that many items must follow: two keywords give the head
                       // byte 0x82 and then two texts.
                       writer.head(4, texts.size());
                       for (const auto& text : texts) writer.text(text);
                     }});
}

void write_dependency(Writer& writer, const PackageDependency& dependency) {
  Entries entries;
  put_identity(entries, dependency);
  canonical_cbor::write_map(writer, std::move(entries));
}

void write_manifest(Writer& writer, const Manifest& manifest) {
  Entries entries;
  put_identity(entries, manifest);
  put_optional(entries, "description", manifest.description);
  put_list(entries, "keywords", manifest.keywords);
  if (manifest.readme) {
    // Binds a reference to the readme inside the manifest, not to a local, so it is still valid
    // when the callback runs. The nested map is collected and written only then.
    entries.push_back({"readme", [&readme = *manifest.readme](Writer& writer) {
                         Entries fields;
                         put_text(fields, "path", readme.path);
                         put_text(fields, "markdown", readme.markdown);
                         canonical_cbor::write_map(writer, std::move(fields));
                       }});
  }
  put_optional(entries, "license", manifest.license);
  put_list(entries, "license_files", manifest.license_files);
  // Empty facets and entrypoints leave no key, in line with put_list.
  if (!manifest.facets.empty()) {
    entries.push_back(
        {"facets", [&facets = manifest.facets](Writer& writer) { writer.value(facets::facets_cbor(facets)); }});
  }
  if (!manifest.entrypoints.empty()) {
    entries.push_back({"entrypoints", [&entrypoints = manifest.entrypoints](Writer& writer) {
                         Entries names;
                         for (const auto& [name, path] : entrypoints) put_text(names, name, path);
                         canonical_cbor::write_map(writer, std::move(names));
                       }});
  }
  // Unlike the lists above, dependencies are written even when there are none, as an empty array
  // (0x80). Using put_list's rule here would change the bytes of every manifest without
  // dependencies.
  entries.push_back({"dependencies", [&dependencies = manifest.dependencies](Writer& writer) {
                       writer.head(4, dependencies.size());
                       for (const auto& dependency : dependencies) write_dependency(writer, dependency);
                     }});
  canonical_cbor::write_map(writer, std::move(entries));
}

// Bodies of these schemas name each file's kind.
bool writes_kind(std::uint64_t schema) {
  // Both the encoder and the comparison follow this range, so changing it for an existing schema
  // would make stored bodies of that schema stop matching.
  return schema >= 4 && schema <= 6;
}

// The size and digest come from the file entry and are not computed from content. A caller that
// passes other content gets the entry's own values written beside it.
void write_file(Writer& writer, const FileEntry& file, bool with_kind, platform::ByteView content) {
  Entries entries;
  put_text(entries, "path", file.path);
  if (with_kind) put_text(entries, "kind", file_kind_name(file.kind));
  entries.push_back({"executable", [&file](Writer& w) { w.boolean(file.executable); }});
  entries.push_back({"size", [&file](Writer& w) { w.uint(file.size); }});
  put_text(entries, "digest_algorithm", file.digest_algorithm);
  entries.push_back({"digest", [&file](Writer& w) { w.bytes(file.digest); }});
  entries.push_back({"content", [content](Writer& w) { w.bytes(content); }});
  canonical_cbor::write_map(writer, std::move(entries));
}

void write_header(Writer& writer, const Header& header) {
  Entries entries;
  put_text(entries, "profile", header.profile);
  entries.push_back({"profile_version", [&header](Writer& w) { w.uint(header.profile_version); }});
  put_identity(entries, header);
  put_text(entries, "payload_format", header.payload_format);
  put_text(entries, "payload_digest_algorithm", header.payload_digest_algorithm);
  entries.push_back({"payload_digest", [&header](Writer& w) { w.bytes(header.payload_digest); }});
  canonical_cbor::write_map(writer, std::move(entries));
}

// `contents`, when given, holds for each file the content to write in place of its own, or an
// empty view for its own.
void write_body_with(Writer& writer, const Body& body, const std::vector<platform::ByteView>* contents) {
  Entries entries;
  entries.push_back({"schema", [&body](Writer& w) { w.uint(body.schema); }});
  entries.push_back({"manifest", [&body](Writer& w) { write_manifest(w, body.manifest); }});
  entries.push_back({"files", [&body, contents](Writer& w) {
                       // The schema of the body decides for all its files at once, so one body
                       // never mixes entries with and without a kind.
                       const bool with_kind = writes_kind(body.schema);
                       w.head(4, body.files.size());
                       for (std::size_t i = 0; i < body.files.size(); ++i) {
                         const FileEntry& file = body.files[i];
                         // An empty view stands for "no replacement", so this route cannot replace
                         // a file's content with empty content.
                         const bool other = contents && !(*contents)[i].empty();
                         write_file(w, file, with_kind, other ? (*contents)[i] : platform::ByteView(file.content));
                       }
                     }});
  canonical_cbor::write_map(writer, std::move(entries));
}

// Gives the body writer the two-parameter form that encoded and compared take as a function
// pointer.
void write_body(Writer& writer, const Body& body) { write_body_with(writer, body, nullptr); }

// The sink writes into the local buffer, which is returned once the whole record has gone through.
// Sharing the write function with compared keeps building and checking in step.
template <class Record>
platform::Bytes encoded(const Record& record, void (*write)(Writer&, const Record&)) {
  platform::Bytes out;
  canonical_cbor::BufferSink sink(out);
  Writer writer(sink);
  write(writer, record);
  return out;
}

// Checks without building a second copy of the encoding. The write functions return nothing, so
// the outcome is known only from the sink, and equal is asked after the last byte because until
// then the sink has seen just a part of the record.
template <class Record>
bool compared(const Record& record, void (*write)(Writer&, const Record&), platform::ByteView bytes) {
  canonical_cbor::CompareSink sink(bytes);
  Writer writer(sink);
  write(writer, record);
  return sink.equal();
}

}  // namespace

platform::Bytes encode_header(const Header& header) {
  return encoded(header, write_header);
}

platform::Bytes encode_body(const Body& body) {
  return encoded(body, write_body);
}

bool encodes_to(const Header& header, platform::ByteView bytes) {
  return compared(header, write_header, bytes);
}

bool encodes_to(const Body& body, platform::ByteView bytes) {
  return compared(body, write_body, bytes);
}

// Compares as if the given contents stood in the files, without copying them into a Body first.
// The views are only read during this call.
bool encodes_to_with_contents(const Body& body, const std::vector<platform::ByteView>& contents,
                              platform::ByteView bytes) {
  // write_body_with indexes contents by file position, so a shorter vector would be read past its
  // end.
  PEL_ASSERT(contents.size() == body.files.size());
  canonical_cbor::CompareSink sink(bytes);
  Writer writer(sink);
  write_body_with(writer, body, &contents);
  return sink.equal();
}

}  // namespace pelmoric::package
