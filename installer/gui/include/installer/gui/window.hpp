#pragma once
// The installer window's component: its state, the element tree that shows it, and the update
// that turns changed fields into document ops, committed as one patch per flush. The steps of an
// install are keyed rows, reconciled so that only changed rows get ops.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/result.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/event.hpp"
#include "ulvo_reactor/keyed.hpp"
#include "ulvo_reactor/list.hpp"
#include "ulvo_reactor/runtime.hpp"

namespace pelmoric_installer::gui::ui::types {

// One step of the install. Change bits: key 0, text 1, done 2.
struct Step {
  std::int64_t key = 0;
  std::string text;
  bool done = false;

  friend bool operator==(const Step&, const Step&) = default;
};

inline constexpr std::uint64_t STEP_KEY = 1U << 0;
inline constexpr std::uint64_t STEP_TEXT = 1U << 1;
inline constexpr std::uint64_t STEP_DONE = 1U << 2;

struct StepListExt {
  // Makes the list equal to `steps`, touching only what differs: the common prefix and suffix
  // stay, a middle of the same length is updated in place with per-field change bits, any other
  // middle is replaced (its items all changed). True when anything changed.
  static bool update_from(ulvo_reactor::list::ListMut<Step> list, std::span<const Step> steps);
};

}  // namespace pelmoric_installer::gui::ui::types

namespace pelmoric_installer::gui::ui::window {

using types::Step;
using ulvo::document::NodeId;

// The window stylesheet, carried by the window's own `style` element.
std::string_view stylesheet();

// Dirty bits, one per State field.
enum Field : unsigned {
  PHASE = 0,
  MARK = 1,
  HEADING = 2,
  SUBTITLE = 3,
  PLAN = 4,
  PATH_OFFERED = 5,
  PATH_LABEL = 6,
  PATH_CHECKED = 7,
  ACTION = 8,
  STEPS = 9,
  NOTE = 10,
  OUTCOME = 11,
  ERROR = 12,
  TITLE = 13,
};

struct State {
  std::string phase = "loading";  // "loading", "offer", "running", "done" or "failed"
  std::string mark = "\u2026";
  std::string heading = "Getting ready\u2026";
  std::string subtitle;
  std::string plan;
  bool path_offered = false;
  std::string path_label;
  bool path_checked = true;
  std::string action = "Install";
  ulvo_reactor::list::List<Step> steps;
  std::string note;
  std::string outcome;
  std::string error;
  std::string title = "Installer";  // the window's title, which also names the window's root
};

// One rendered step row: the branch it shows (0 none, 1 done, 2 working), its `p` and text node.
struct Row34 {
  std::uint8_t branch = 0;
  std::optional<NodeId> p;
  std::optional<NodeId> text;

  std::optional<NodeId> first_node() const { return p; }
  // Brings the row in line with `step`: a changed text is rewritten in place, a changed branch
  // rebuilds the row before `before`.
  void update(ulvo_reactor::Cx& cx, const Step& step, std::uint64_t mask, NodeId parent,
              std::optional<NodeId> before);
};

struct If35 {
  static Row34 create(ulvo_reactor::Cx& cx, const Step& step, NodeId parent, std::optional<NodeId> before);
};

using Rows = ulvo_reactor::keyed::Rows<std::int64_t, Row34>;

// Reconciles the rendered rows under `parent` (div.steps) with the state's steps.
void flush_for34(ulvo_reactor::Cx& cx, const State& state, Rows& rows, NodeId parent);

// A shown text block: its top element and the text node updates rewrite.
struct TextBlock {
  NodeId top;
  NodeId text;
};

struct Checkbox {  // If19
  NodeId label;
  NodeId row;
  NodeId input;
  bool last_checked = false;
  std::optional<TextBlock> label_text;  // If28
};

struct Offer16 {  // If16
  TextBlock plan;
  std::optional<Checkbox> checkbox;
};

struct Steps32 {  // If32
  NodeId div;
  Rows rows;
};

struct Buttons62 {  // If62
  std::uint8_t branch = 0;  // 0 nothing, 1 Cancel and Install, 2 pending Install, 3 Close
  std::vector<NodeId> nodes;
  std::optional<NodeId> cancel;
  std::optional<NodeId> install;
  std::optional<NodeId> install_label;
  std::optional<NodeId> close;
};

struct View {
  NodeId root;
  NodeId page;
  NodeId mark_text;
  NodeId head_text;
  NodeId heading_text;
  NodeId grow;
  NodeId footer;
  std::optional<TextBlock> subtitle;
  std::optional<Offer16> offer;
  std::optional<Steps32> steps;
  std::optional<TextBlock> note;
  std::optional<TextBlock> success;  // If43
  std::optional<TextBlock> failure;  // If51
  Buttons62 buttons;
};

class Window;

// What the window's buttons call; the controller implements it.
class WindowHandlers {
 public:
  virtual ~WindowHandlers() = default;
  virtual void on_install(Window& window) = 0;
  virtual void on_close() = 0;
};

class Window {
 public:
  explicit Window(ulvo_reactor::Ids ids);

  // Builds the tree into a batch that waits for the first flush; the root goes under `parent`
  // before `before`, or becomes the document root when there is no parent.
  void mount(std::optional<NodeId> parent, std::optional<NodeId> before);
  // Builds the tree when there is no view yet.
  void create(ulvo_reactor::Cx& cx, std::optional<NodeId> parent, std::optional<NodeId> before);
  // The ops for the dirty fields and the blocks whose condition changed.
  void update(ulvo_reactor::Cx& cx);
  // One batch from update to commit. A rejected patch stays waiting and comes first next time.
  platform::Result<ulvo::document::Revision, ulvo_reactor::FlushError> flush_with_adoptions(
      ulvo::document::Document& document, ulvo_reactor::Adoptions adoptions = {});
  // Handles one event of the window's own controls; true when it was one.
  bool dispatch(WindowHandlers& handlers, const ulvo::document::event::SemanticEvent& event);

  State& state() noexcept { return state_; }
  const State& state() const noexcept { return state_; }
  // Marks a State field as changed.
  void mark(Field field) noexcept { dirty_ |= std::uint64_t{1} << field; }
  std::uint64_t dirty() const noexcept { return dirty_; }
  const std::optional<View>& view() const noexcept { return view_; }
  const ulvo_reactor::Flush& pending() const noexcept { return flush_; }

 private:
  bool changed(Field field) const noexcept { return (dirty_ >> field) & 1U; }
  std::optional<NodeId> anchor_after_offer() const;
  std::optional<NodeId> anchor_after_steps() const;
  std::optional<NodeId> anchor_after_note() const;
  std::optional<NodeId> anchor_after_success() const;
  void update_offer(ulvo_reactor::Cx& cx);
  void update_checkbox(ulvo_reactor::Cx& cx, Offer16& offer, std::optional<NodeId> anchor);
  void update_buttons(ulvo_reactor::Cx& cx);

  std::optional<View> view_;
  State state_;
  ulvo_reactor::Flush flush_;
  ulvo_reactor::Ids ids_;
  std::uint64_t dirty_ = 0;
};

}  // namespace pelmoric_installer::gui::ui::window
