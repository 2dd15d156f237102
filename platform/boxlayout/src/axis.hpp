#pragma once
// The two axes of a flex container as main and cross: `row` puts the main axis across.
// The sides of a Rect are physical: lo is left or top, hi is right or bottom.
#include "platform/boxlayout/geometry.hpp"

namespace platform::boxlayout::detail {

struct Axis {
  bool row = true;

  template <class T> T main(const Size<T>& s) const { return row ? s.width : s.height; }
  template <class T> T cross(const Size<T>& s) const { return row ? s.height : s.width; }
  template <class T> Size<T> size(T main, T cross) const { return row ? Size<T>{main, cross} : Size<T>{cross, main}; }

  template <class T> T& main_lo(Rect<T>& r) const { return row ? r.left : r.top; }
  template <class T> T& main_hi(Rect<T>& r) const { return row ? r.right : r.bottom; }
  template <class T> T& cross_lo(Rect<T>& r) const { return row ? r.top : r.left; }
  template <class T> T& cross_hi(Rect<T>& r) const { return row ? r.bottom : r.right; }
  template <class T> T main_lo(const Rect<T>& r) const { return row ? r.left : r.top; }
  template <class T> T main_hi(const Rect<T>& r) const { return row ? r.right : r.bottom; }
  template <class T> T cross_lo(const Rect<T>& r) const { return row ? r.top : r.left; }
  template <class T> T cross_hi(const Rect<T>& r) const { return row ? r.bottom : r.right; }
  float main_sum(const Rect<float>& r) const { return main_lo(r) + main_hi(r); }
  float cross_sum(const Rect<float>& r) const { return cross_lo(r) + cross_hi(r); }
};

}  // namespace platform::boxlayout::detail
