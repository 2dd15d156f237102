#pragma once
// The error of a workspace: its manifest, its npm members, its state and its source store.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "pelmoric/manifest.hpp"
#include "pelmoric/source_store.hpp"
#include "platform/json/json.hpp"
#include "platform/support/fs.hpp"

namespace pelmoric::workspace {

struct WorkspaceError {
  struct ReadInput {
    std::string path;
    platform::fs::IoError error;
  };
  struct ParseManifest {
    std::string path;
    std::string error;  // the TOML reader's message
  };
  struct ParseNpmMember {
    std::string path;
    platform::json::JsonError error;
  };
  struct InvalidHybrid {
    std::string text;
  };
  struct SnapshotRace {
    std::string text;
  };
  struct EncodeState {
    platform::json::JsonError error;
  };
  struct EncodeManifest {
    std::string error;  // the TOML writer's message
  };
  struct WriteManifest {
    std::string path;
    platform::fs::IoError error;
  };
  struct Manifest {
    manifest::ManifestError error;
  };
  struct SourceStore {
    source_store::SourceStoreError error;
  };

  using Form = std::variant<ReadInput, ParseManifest, ParseNpmMember, InvalidHybrid, SnapshotRace, EncodeState,
                            EncodeManifest, WriteManifest, Manifest, SourceStore>;
  Form form;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, WorkspaceError>)
  WorkspaceError(T value) : form(std::move(value)) {}  // NOLINT: every form converts

  std::string display() const;
};

}  // namespace pelmoric::workspace
