#pragma once
// Where any item of a long list starts, without keeping its cell: the
// extent of every item (four bytes each) and, over blocks of them, a
// Fenwick tree of sums, so that once every extent is known an item far from
// the page is placed in O(log n). Items that change are marked and measured
// again at the next question, each alone; items that come or go shift the
// extents that stay, so a change never measures the whole list again.
#include <cstdint>
#include <functional>
#include <vector>

namespace vinca {

class CExtentSums {
  public:
    // An item's extent along the list (0 or more).
    using Measure = std::function<int32_t(int32_t index)>;
    static constexpr int32_t kBlock = 64;

    // Whether extents are kept; until the first question none are.
    bool Kept() const { return m_kept; }
    int32_t Count() const { return int32_t(m_extent.size()); }
    // Forgets everything; the next question measures every item.
    void Drop();
    // Items came before `first` (at `first`) or went; nothing is measured.
    void Insert(int32_t first, int32_t n);
    void Remove(int32_t first, int32_t last);
    // Items first..last (clamped) may have other extents now.
    void Forget(int32_t first, int32_t last);

    // The sum of the extents of the items before `index` (0..count), with
    // the list's `count` items: the items not known yet are measured first.
    int64_t Start(int32_t index, int32_t count, const Measure& measure);
    // One item's extent, measured when not known.
    int32_t Extent(int32_t index, int32_t count, const Measure& measure);

  private:
    // Unknown extents keep the old one, bit-inverted (negative), so the
    // sums can be corrected by the difference once measured.
    static bool Known(int32_t e) { return e >= 0; }
    static int32_t Old(int32_t e) { return e >= 0 ? e : ~e; }
    void Refresh(int32_t count, const Measure& measure);
    void RebuildTree();
    void AddToBlock(int32_t block, int64_t delta);
    int64_t BlocksBefore(int32_t block) const;

    bool m_kept{false};
    std::vector<int32_t> m_extent;
    std::vector<int64_t> m_tree; // Fenwick tree over the blocks' sums, 1-based
    bool m_treeValid{false};
    // The stretch where unknown extents may lie (empty when first > last).
    int32_t m_unknownFirst{0};
    int32_t m_unknownLast{-1};
};

} // namespace vinca
