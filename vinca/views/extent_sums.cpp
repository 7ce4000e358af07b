/*
 * Keeps every item's extent and a Fenwick tree over the sums of blocks of 64 items, so Start costs
 * a tree prefix plus at most 63 single extents. Insert, Remove and Forget only mark items unknown
 * and move the stretch where unknown items may lie. The next Start or Extent calls Refresh, which
 * measures just that stretch. Refresh then patches the tree by each item's difference, or rebuilds
 * it when items came or went.
 */
#include "vinca/views/extent_sums.h"

#include <algorithm>

namespace vinca {

void CExtentSums::Drop() {
    m_kept = false;
    m_extent.clear();
    m_extent.shrink_to_fit();
    m_tree.clear();
    m_tree.shrink_to_fit();
    m_treeValid = false;
    m_unknownFirst = 0;
    m_unknownLast = -1;
}

void CExtentSums::Insert(int32_t first, int32_t n) {
    if (!m_kept || n <= 0) return;
    first = std::clamp(first, 0, Count());
    // New items enter as ~0: unknown, with an old extent of 0.
    m_extent.insert(m_extent.begin() + first, size_t(n), ~0);
    // The stretch of unknown extents moves with its items and takes in the
    // new ones.
    if (m_unknownFirst > m_unknownLast) {
        m_unknownFirst = first;
        m_unknownLast = first + n - 1;
    } else {
        // Example: an unknown stretch 5..8 and 3 items inserted at 6 give 5..11; the end shifts by
        // 3 and the stretch still covers the new items 6..8.
        if (m_unknownLast >= first) m_unknownLast += n;
        if (m_unknownFirst >= first) m_unknownFirst += n;
        m_unknownFirst = std::min(m_unknownFirst, first);
        m_unknownLast = std::max(m_unknownLast, first + n - 1);
    }
    // Items that come or go move the block boundaries, so the tree is rebuilt rather than patched.
    m_treeValid = false;
}

void CExtentSums::Remove(int32_t first, int32_t last) {
    if (!m_kept) return;
    first = std::max(first, 0);
    last = std::min(last, Count() - 1);
    if (last < first) return;
    const int32_t n = last - first + 1;
    m_extent.erase(m_extent.begin() + first, m_extent.begin() + last + 1);
    // Where the stretch of unknown extents lies now (it may take in a known
    // item or two at its ends, which costs nothing but a look).
    auto moved = [&](int32_t i) { return i < first ? i : i > last ? i - n : first; };
    if (m_unknownFirst <= m_unknownLast) {
        m_unknownFirst = moved(m_unknownFirst);
        m_unknownLast = std::min(moved(m_unknownLast), Count() - 1);
    }
    m_treeValid = false;
}

void CExtentSums::Forget(int32_t first, int32_t last) {
    if (!m_kept || m_extent.empty()) return;
    first = std::max(first, 0);
    last = std::min(last, Count() - 1);
    if (last < first) return;
    // Inverting keeps the old extent, so the tree stays valid and Refresh can correct it by the
    // difference. Items that are already unknown keep their old value.
    for (int32_t i = first; i <= last; ++i)
        if (Known(m_extent[size_t(i)])) m_extent[size_t(i)] = ~m_extent[size_t(i)];
    if (m_unknownFirst > m_unknownLast) {
        m_unknownFirst = first;
        m_unknownLast = last;
    } else {
        m_unknownFirst = std::min(m_unknownFirst, first);
        m_unknownLast = std::max(m_unknownLast, last);
    }
}

void CExtentSums::Refresh(int32_t count, const Measure& measure) {
    if (!m_kept || Count() != count) {
        // First question (or a list that changed unseen): every item.
        m_kept = true;
        // Every item is unknown with an old extent of 0; the tree is rebuilt from the measured
        // values anyway.
        m_extent.assign(size_t(std::max(count, 0)), ~0);
        m_unknownFirst = 0;
        m_unknownLast = count - 1;
        m_treeValid = false;
    }
    const int32_t last = std::min(m_unknownLast, count - 1);
    for (int32_t i = std::max(m_unknownFirst, 0); i <= last; ++i) {
        int32_t& e = m_extent[size_t(i)];
        if (Known(e)) continue;
        const int32_t was = Old(e);
        // A negative measure counts as 0.
        e = std::max(0, measure(i));
        // With a valid tree only the block holding item i changes, by the new extent minus the old
        // one.
        if (m_treeValid && e != was) AddToBlock(i / kBlock, int64_t(e) - was);
    }
    m_unknownFirst = 0;
    m_unknownLast = -1;
    if (!m_treeValid) RebuildTree();
}

void CExtentSums::RebuildTree() {
    const size_t blocks = (m_extent.size() + kBlock - 1) / kBlock;
    // Slot 0 is unused and node b + 1 holds block b. In the linear build, node & (~node + 1) is
    // the node's lowest set bit, which leads to its parent.
    m_tree.assign(blocks + 1, 0);
    for (size_t i = 0; i < m_extent.size(); ++i)
        m_tree[i / kBlock + 1] += m_extent[i];
    // Each node takes its share into the node above it: a linear build.
    for (size_t node = 1; node <= blocks; ++node)
        if (const size_t up = node + (node & (~node + 1)); up <= blocks) m_tree[up] += m_tree[node];
    m_treeValid = true;
}

void CExtentSums::AddToBlock(int32_t block, int64_t delta) {
    for (size_t node = size_t(block) + 1; node < m_tree.size(); node += node & (~node + 1))
        m_tree[node] += delta;
}

int64_t CExtentSums::BlocksBefore(int32_t block) const {
    int64_t sum = 0;
    // Each step strips the lowest set bit, so the loop sums nodes covering blocks 0..block - 1.
    for (size_t node = size_t(block); node > 0; node &= node - 1)
        sum += m_tree[node];
    return sum;
}

int64_t CExtentSums::Start(int32_t index, int32_t count, const Measure& measure) {
    Refresh(count, measure);
    index = std::clamp(index, 0, Count());
    const int32_t block = index / kBlock;
    // Example: index 130 lies in block 2; the tree gives items 0..127 and the loop adds items 128
    // and 129.
    int64_t sum = BlocksBefore(block);
    for (int32_t i = block * kBlock; i < index; ++i)
        sum += m_extent[size_t(i)];
    return sum;
}

int32_t CExtentSums::Extent(int32_t index, int32_t count, const Measure& measure) {
    // Outside 0..count - 1 the answer is 0, and nothing is refreshed.
    if (index < 0 || index >= count) return 0;
    Refresh(count, measure);
    return m_extent[size_t(index)];
}

} // namespace vinca
