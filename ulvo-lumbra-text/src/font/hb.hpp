#pragma once
// HarfBuzz handles that release themselves.
#include <hb.h>

#include <cstdint>

#include "lumbra_text/font/database.hpp"

namespace lumbra_text::font {

class HbFace {
 public:
  explicit HbFace(hb_face_t* face) : face_(face) {}
  ~HbFace() { hb_face_destroy(face_); }
  HbFace(const HbFace&) = delete;
  HbFace& operator=(const HbFace&) = delete;
  hb_face_t* get() const { return face_; }

 private:
  hb_face_t* face_;
};

// A HarfBuzz face over shared font bytes (the face keeps them alive); null when HarfBuzz
// refuses the blob.
hb_face_t* make_hb_face(const SharedBytes& data, std::uint32_t index);

}  // namespace lumbra_text::font
