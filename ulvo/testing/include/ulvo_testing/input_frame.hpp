#pragma once
// A frame for the input snapshot without a layout tree: the elements that have boxes, the open
// modal and the canvas boxes are given by hand.
#include <any>
#include <memory>
#include <optional>

#include "ulvo/document/document.hpp"
#include "ulvo/input/snapshot.hpp"

namespace ulvo_testing {

struct InputFrame final : ulvo::input::snapshot::Frame {
  // With no box list every element has a box.
  std::optional<ulvo::document::IdSet> boxes;
  std::optional<ulvo::document::NodeId> top;
  ulvo::document::IdMap<bool> canvases;  // canvas boxes and whether each may own capture
  ulvo::document::IdMap<ulvo::input::snapshot::RangeTrack> tracks;
  std::any slot;

  bool has_box(ulvo::document::NodeId node) const override { return !boxes || boxes->contains(node); }
  std::optional<ulvo::document::NodeId> modal() const override { return top; }
  std::optional<bool> canvas_captures(ulvo::document::NodeId node) const override {
    auto it = canvases.find(node);
    if (it == canvases.end()) return std::nullopt;
    return it->second;
  }
  std::optional<ulvo::input::snapshot::RangeTrack> range_track(ulvo::document::NodeId node) const override {
    auto it = tracks.find(node);
    if (it == tracks.end()) return std::nullopt;
    return it->second;
  }
  std::any& table_slot() override { return slot; }
};

// A snapshot of the document in which every element has a box, carrying over the table slot of
// the previous frame when one is given.
inline ulvo::input::snapshot::Snapshot snapshot_of(const ulvo::document::Document& document,
                                                    const std::any* previous_slot = nullptr) {
  auto frame = std::make_unique<InputFrame>();
  if (previous_slot != nullptr) frame->slot = *previous_slot;
  return ulvo::input::snapshot::Snapshot::build(document, std::move(frame));
}

}  // namespace ulvo_testing
