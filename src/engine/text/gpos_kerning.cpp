/*
 * Finds the horizontal kerning of a glyph pair directly in the raw GPOS bytes. load() keeps the
 * table and collects the offsets of the pair lookups that kern features use; pair() then walks
 * those lookups, and subtable() resolves the pair through coverage and class tables. Offsets in
 * the table are relative to the structure holding them, so each step adds its own base. All 16-bit
 * reads go through u16(), which checks bounds.
 */
#include "engine/text/gpos_kerning.hpp"

#include <bit>

namespace zp::eng {

namespace {
constexpr std::uint16_t PAIR_POS = 2;
constexpr std::uint16_t EXTENSION = 9;
}  // namespace

std::uint16_t GposKerning::u16(std::size_t at) const {
  // Reads past the end give 0: a damaged table just stops applying.
  if (at + 2 > t_.size()) return 0;
  // GPOS numbers are big-endian; the casts to unsigned char keep bytes above 0x7F from being
  // sign-extended.
  return static_cast<std::uint16_t>((static_cast<unsigned char>(t_[at]) << 8) | static_cast<unsigned char>(t_[at + 1]));
}

bool GposKerning::load(std::string table) {
  t_ = std::move(table);
  // Cleared before the header check, so a rejected table leaves empty() true.
  lookups_.clear();
  if (t_.size() < 10 || u16(0) != 1) return false;
  const std::size_t features = u16(6), lookup_list = u16(8);
  const std::uint16_t nfeat = u16(features);
  const std::uint16_t nlookups = u16(lookup_list);
  // Marking lookups by index first keeps one that several kern features list from being applied
  // twice, and the second loop collects them in lookup-list order.
  std::basic_string<bool> wanted(nlookups, false);
  for (std::uint16_t i = 0; i < nfeat; ++i) {
    // A feature record is a 4-byte tag and a 2-byte offset, after the 2-byte count.
    std::size_t rec = features + 2 + 6u * i;
    if (rec + 6 > t_.size()) break;
    if (t_.compare(rec, 4, "kern") != 0) continue;
    std::size_t feat = features + u16(rec + 4);
    std::uint16_t n = u16(feat + 2);
    for (std::uint16_t k = 0; k < n; ++k) {
      std::uint16_t idx = u16(feat + 4 + 2u * k);
      if (idx < nlookups) wanted[idx] = true;
    }
  }
  for (std::uint16_t i = 0; i < nlookups; ++i) {
    if (!wanted[i]) continue;
    std::size_t lookup = lookup_list + u16(lookup_list + 2 + 2u * i);
    std::uint16_t type = u16(lookup);
    if (type == PAIR_POS) {
      lookups_.push_back(static_cast<std::uint32_t>(lookup));
    } else if (type == EXTENSION) {
      // Kept if its first subtable extends a pair lookup; all subtables of
      // one lookup share the type.
      std::size_t sub = lookup + u16(lookup + 6);
      if (u16(sub + 2) == PAIR_POS) lookups_.push_back(static_cast<std::uint32_t>(lookup));
    }
  }
  return !lookups_.empty();
}

// Returns the glyph's position in the coverage table, or -1 when it is not covered. Both formats
// are sorted, hence the binary searches; an empty table gives hi = -1 and skips the loop.
int GposKerning::coverage_index(std::size_t cov, std::uint16_t g) const {
  std::uint16_t format = u16(cov), n = u16(cov + 2);
  if (format == 1) {
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      std::uint16_t v = u16(cov + 4 + 2u * static_cast<unsigned>(mid));
      if (v == g) return mid;
      if (v < g) lo = mid + 1;
      else hi = mid - 1;
    }
  } else if (format == 2) {
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      std::size_t r = cov + 4 + 6u * static_cast<unsigned>(mid);
      std::uint16_t start = u16(r), end = u16(r + 2);
      if (g < start) hi = mid - 1;
      else if (g > end) lo = mid + 1;
      else return u16(r + 4) + (g - start);
    }
  }
  return -1;
}

// Format 1 is an array of classes from a start glyph, format 2 a sorted list of ranges. Glyphs in
// neither belong to class 0, which is a valid class.
int GposKerning::class_of(std::size_t cd, std::uint16_t g) const {
  std::uint16_t format = u16(cd);
  if (format == 1) {
    std::uint16_t start = u16(cd + 2), n = u16(cd + 4);
    if (g >= start && g < start + n) return u16(cd + 6 + 2u * (g - start));
  } else if (format == 2) {
    int lo = 0, hi = u16(cd + 2) - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      std::size_t r = cd + 4 + 6u * static_cast<unsigned>(mid);
      if (g < u16(r)) hi = mid - 1;
      else if (g > u16(r + 2)) lo = mid + 1;
      else return u16(r + 4);
    }
  }
  return 0;
}

// Adds to out rather than setting it, so pair() can sum over lookups. A covered pair returns true
// even when its adjustment is 0.
bool GposKerning::subtable(std::size_t at, std::uint16_t left, std::uint16_t right, int& out) const {
  std::uint16_t format = u16(at);
  int ci = coverage_index(at + u16(at + 2), left);
  if (ci < 0) return false;
  std::uint16_t vf1 = u16(at + 4), vf2 = u16(at + 6);
  // Each set bit of a value format stands for one 2-byte field, so format 0x5 makes a 4-byte
  // record.
  std::size_t size1 = 2u * static_cast<unsigned>(std::popcount(vf1));
  std::size_t size2 = 2u * static_cast<unsigned>(std::popcount(vf2));
  // x advance is the third field of a value record; before it come the
  // placements the format has.
  auto x_advance = [&](std::size_t rec) -> int {
    if (!(vf1 & 0x4)) return 0;
    std::size_t off = 2u * static_cast<unsigned>(std::popcount(static_cast<unsigned>(vf1 & 0x3)));
    // The cast restores the sign: 0xFFCE is -50, which moves the glyphs closer.
    return static_cast<std::int16_t>(u16(rec + off));
  };
  if (format == 1) {
    // Format 1 has one pair set per covered left glyph, with records sorted by right glyph.
    std::uint16_t nsets = u16(at + 8);
    if (ci >= nsets) return false;
    std::size_t set = at + u16(at + 10 + 2u * static_cast<unsigned>(ci));
    std::uint16_t n = u16(set);
    // The second glyph's values count only towards the stride; they are not applied.
    std::size_t rec_size = 2 + size1 + size2;
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      std::size_t rec = set + 2 + rec_size * static_cast<unsigned>(mid);
      std::uint16_t second = u16(rec);
      if (second == right) {
        out += x_advance(rec + 2);
        return true;
      }
      if (second < right) lo = mid + 1;
      else hi = mid - 1;
    }
    return false;
  }
  if (format == 2) {
    std::uint16_t n1 = u16(at + 12), n2 = u16(at + 14);
    int c1 = class_of(at + u16(at + 8), left), c2 = class_of(at + u16(at + 10), right);
    if (c1 >= n1 || c2 >= n2) return false;
    // The class matrix is stored row by row: classes 2 and 3 with n2 = 10 and 2-byte records land
    // 46 bytes after the 16-byte header.
    std::size_t rec = at + 16 + (static_cast<std::size_t>(c1) * n2 + static_cast<std::size_t>(c2)) * (size1 + size2);
    out += x_advance(rec);
    return true;
  }
  return false;
}

// Adjustments of different lookups add up; a pair found in none gives 0.
int GposKerning::pair(std::uint16_t left, std::uint16_t right) const {
  int total = 0;
  for (std::uint32_t lookup : lookups_) {
    std::uint16_t type = u16(lookup), n = u16(lookup + 4);
    for (std::uint16_t s = 0; s < n; ++s) {
      std::size_t sub = lookup + u16(lookup + 6 + 2u * s);
      if (type == EXTENSION) {
        if (u16(sub + 2) != PAIR_POS) continue;
        // Extension subtables hold a 32-bit offset, counted from the extension subtable itself, to
        // the real pair subtable.
        std::size_t off = (std::size_t{u16(sub + 4)} << 16) | u16(sub + 6);
        sub += off;
      }
      if (subtable(sub, left, right, total)) break;  // the first covering subtable of a lookup applies
    }
  }
  return total;
}

}  // namespace zp::eng
