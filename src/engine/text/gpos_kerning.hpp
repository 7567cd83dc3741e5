#pragma once
// Pair kerning from an OpenType font's GPOS table ('kern' feature, pair
// adjustment lookups). Modern fonts carry their kerning only there; FreeType
// reads just the old 'kern' table.
#include <cstdint>
#include <string>

namespace zp::eng {

class GposKerning {
 public:
  // Takes the raw GPOS table; false when it has no usable pair kerning.
  bool load(std::string table);
  bool empty() const { return lookups_.empty(); }
  // Horizontal adjustment between two glyph indices, in font units.
  int pair(std::uint16_t left, std::uint16_t right) const;

 private:
  std::uint16_t u16(std::size_t at) const;
  int coverage_index(std::size_t coverage, std::uint16_t glyph) const;
  int class_of(std::size_t classdef, std::uint16_t glyph) const;
  // 1 when the subtable covered the pair (applied), 0 otherwise.
  bool subtable(std::size_t at, std::uint16_t left, std::uint16_t right, int& out) const;

  std::string t_;
  std::basic_string<std::uint32_t> lookups_;  // offsets of pair-adjustment lookups
};

}  // namespace zp::eng
