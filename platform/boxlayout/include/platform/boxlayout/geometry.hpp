#pragma once
// Geometry value types of the box-layout engine. All lengths are CSS pixels (float).
#include <optional>

namespace platform::boxlayout {

// A pair of values, one per axis.
template <class T>
struct Size {
  T width{};
  T height{};
  friend bool operator==(const Size&, const Size&) = default;
};

template <class T>
struct Point {
  T x{};
  T y{};
  friend bool operator==(const Point&, const Point&) = default;
};

// Four sides, in the order left, right, top, bottom.
template <class T>
struct Rect {
  T left{};
  T right{};
  T top{};
  T bottom{};
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The two ends of one axis.
template <class T>
struct Line {
  T start{};
  T end{};
  friend bool operator==(const Line&, const Line&) = default;
};

// The room a node may use along one axis: a definite length, or the room that makes its
// content as narrow as it can be (min-content) or as wide as it wants (max-content).
class AvailableSpace {
 public:
  enum class Kind : unsigned char { Definite, MinContent, MaxContent };

  constexpr AvailableSpace() = default;
  static constexpr AvailableSpace definite(float value) { return {Kind::Definite, value}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
  // A known length becomes definite space; an unknown one the given fallback.
  static constexpr AvailableSpace from(std::optional<float> value, AvailableSpace fallback) {
    return value ? definite(*value) : fallback;
  }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_definite() const { return kind_ == Kind::Definite; }
  // The definite length, or nothing for min-content and max-content.
  constexpr std::optional<float> value() const {
    return kind_ == Kind::Definite ? std::optional<float>(value_) : std::nullopt;
  }
  // Definite space shrunk by `amount` (at least 0); the content kinds are unchanged.
  AvailableSpace minus(float amount) const;

  friend constexpr bool operator==(const AvailableSpace& a, const AvailableSpace& b) {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::Definite || a.value_ == b.value_);
  }

 private:
  constexpr AvailableSpace(Kind kind, float value) : kind_(kind), value_(value) {}
  Kind kind_ = Kind::MaxContent;
  float value_ = 0.0f;
};

}  // namespace platform::boxlayout
