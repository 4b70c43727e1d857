#pragma once

namespace vorrelind {

struct Aim;

// The aim's turn from the dome's frame to the sky's: roll about the disc's vertical axis, then
// pitch about its horizontal axis, then yaw about the zenith (see Aim for the signs).
class Rotation {
 public:
  explicit Rotation(const Aim& aim) noexcept;

  // The dome's direction d (a Direction, or anything with x, y and z) in the sky's frame.
  template <class D>
  D apply(const D& d) const noexcept {
    return D{m_[0][0] * d.x + m_[0][1] * d.y + m_[0][2] * d.z,
             m_[1][0] * d.x + m_[1][1] * d.y + m_[1][2] * d.z,
             m_[2][0] * d.x + m_[2][1] * d.y + m_[2][2] * d.z};
  }
  // The sky's direction d in the dome's frame: the transpose undoes the turn.
  template <class D>
  D undo(const D& d) const noexcept {
    return D{m_[0][0] * d.x + m_[1][0] * d.y + m_[2][0] * d.z,
             m_[0][1] * d.x + m_[1][1] * d.y + m_[2][1] * d.z,
             m_[0][2] * d.x + m_[1][2] * d.y + m_[2][2] * d.z};
  }
  // Row i, column j of the matrix (sky = matrix * dome).
  double at(int i, int j) const noexcept { return m_[i][j]; }

 private:
  double m_[3][3];
};

}  // namespace vorrelind
