/*
 * Lays items out in a line along one axis and keeps their measured cells in a map keyed by item
 * index. MeasureItem supplies each item's cell and extent, and m_axis turns window sizes and
 * points into list terms, with cy along the items and cx across them. Recalc places items from
 * m_top until the client fills, but only when the layout is invalid or a dirty range is pending;
 * every query that reads positions calls it first. Sums in m_sums give starts of items far from
 * the page without keeping their cells. The scroller steps count items on the item axis and pixels
 * on the cross axis.
 */
#include "vinca/views/list_box.h"

#include <algorithm>

namespace vinca {

void CMVListBox::SetClientRect(const Rect& r) {
    if (r == m_client) return;
    const bool resized = r.Width() != m_client.Width() || r.Height() != m_client.Height();
    m_client = r;
    // Items may be laid out to the client's width: a new size measures them
    // again (their extents too, where they follow the width); a move only
    // shifts them.
    if (resized && !m_measureAll) {
        // InvalidateItems over 0..-1 also sets m_allDirty and drops every cached cell; RelayItems
        // is used instead when an item's extent does not depend on the client width.
        if (ExtentsFollowWidth())
            InvalidateItems(0, -1);
        else
            RelayItems(0, -1);
    }
}

// The default draws the cell at the item rectangle's top-left, passing kCellSelected as its state;
// an item without a cell draws nothing.
void CMVListBox::DrawItem(Dc& dc, int32_t, const Rect& rect, bool selected, CCellMetrics* cell,
                          const Rect& clip) {
    if (cell) cell->Draw(dc, rect.left, rect.top, clip, selected ? kCellSelected : 0);
}

// One DC is made on first use and reused for every measure; subclasses may return another.
Dc& CMVListBox::MeasureDc() {
    if (!m_metricsDc) m_metricsDc = std::make_unique<Dc>();
    return *m_metricsDc;
}

// Extents are clamped to 0. With m_uniform on, the first item measured fixes the extent: if it
// measures 20 and a later one 35, the later one is stored as 20. Trimming runs before the new
// entry is stored, so the new entry is kept even when it lies outside the kept window. For
// example, with keep 10, m_top 100 and m_last 120, more than 80 entries shrink to indexes 90..130.
const CMVListBox::Entry* CMVListBox::Measure(int32_t index) {
    Size extent{0, 0};
    std::unique_ptr<CCellMetrics> cell = MeasureItem(index, MeasureDc(), extent);
    Size along = m_axis.ToList(extent);
    along.cx = std::max(0, along.cx);
    along.cy = std::max(0, along.cy);
    if (m_uniform) {
        // The first item measured sets the extent of every item.
        if (m_uniformExtent <= 0)
            m_uniformExtent = along.cy;
        else
            along.cy = m_uniformExtent;
    }
    // Items measured far from the page (one at a time, for their places)
    // are let go again before they add up, the page's own kept.
    const int32_t keep = KeptItems();
    if (!m_measureAll && m_cache.size() > size_t(8 * keep)) {
        m_cache.erase(m_cache.begin(), m_cache.lower_bound(m_top - keep));
        m_cache.erase(m_cache.upper_bound(m_last + keep), m_cache.end());
    }
    Entry& e = m_cache[index];
    e.extent = along;
    e.cell = std::move(cell);
    return &e;
}

Size CMVListBox::ExtentOf(int32_t index) {
    auto it = m_cache.find(index);
    if (it != m_cache.end()) return it->second.extent;
    return Measure(index)->extent;
}

// Recalc runs first so the page's cells exist; an item that has no cached entry, such as one far
// off the page, gives null.
CCellMetrics* CMVListBox::ItemCell(int32_t index) {
    Recalc();
    auto it = m_cache.find(index);
    return it != m_cache.end() ? it->second.cell.get() : nullptr;
}

// The map iterates in ascending index order, so this returns the lowest cached index whose cell
// `same` rejects. Entries without a cell are skipped, and the result is -1 when none fails.
int32_t CMVListBox::FirstCachedMismatch(const std::function<bool(int32_t, CCellMetrics*)>& same) const {
    for (const auto& [index, entry] : m_cache)
        if (entry.cell && !same(index, entry.cell.get())) return index;
    return -1;
}

// Unlike ExtentOf, this keeps neither the cell nor the extent, and it does not apply the uniform
// extent. m_sums can therefore size items far from the page without filling the cache.
int32_t CMVListBox::MeasureExtent(int32_t index) {
    if (const auto it = m_cache.find(index); it != m_cache.end()) return it->second.extent.cy;
    Size extent{0, 0};
    MeasureItem(index, MeasureDc(), extent);
    return std::max(0, m_axis.ToList(extent).cy);
}

// The start of an item from the beginning of the list, as 64 bits so long lists do not overflow.
// Item n is preceded by n spacings: with uniform extent 20 and spacing 2, item 5 starts at 110.
// Since the index is clamped to m_count, StartOf(m_count) is the full length.
int64_t CMVListBox::StartOf(int32_t index) {
    index = std::clamp(index, 0, m_count);
    if (index == 0) return 0;
    if (m_uniform) return int64_t(index) * (ExtentOf(0).cy + m_spacing);
    return m_sums.Start(index, m_count, [this](int32_t i) { return MeasureExtent(i); }) +
           int64_t(index) * m_spacing;
}

// Counts from item 0, not from m_top, and caches every item it passes through ExtentOf.
int32_t CMVListBox::OffsetOf(int32_t index) {
    int32_t offset = 0;
    for (int32_t i = 0; i < std::min(index, m_count); ++i)
        offset += ExtentOf(i).cy + m_spacing;
    return offset;
}

// Two ranges: first..last is re-laid out and its cells dropped, while changedFirst..changedLast is
// forgotten by the sums. In both, -1 means to the end. With 10 items, first 3 and last -1,
// m_allDirty is set and cells 3..9 go. A uniform extent is measured afresh when the dirty range
// reaches the top item.
void CMVListBox::InvalidateItems(int32_t first, int32_t last, int32_t changedFirst, int32_t changedLast) {
    if (m_count == 0) return;
    if (changedLast == -1 || changedLast >= m_count) changedLast = m_count - 1;
    if (changedFirst <= changedLast) m_sums.Forget(changedFirst, changedLast);
    if (last == -1 || last >= m_count) {
        if (last == -1) m_allDirty = true;
        last = m_count - 1;
    }
    first = std::clamp(first, 0, m_count - 1);
    if (last < first) return;
    m_dirtyFirst = std::min(m_dirtyFirst, first);
    m_dirtyLast = std::max(m_dirtyLast, last);
    // Cells of dirty items are made again when they are next laid out, so
    // none that is out of sight stays stale.
    m_cache.erase(m_cache.lower_bound(first), m_cache.upper_bound(last));
    if (m_uniform && first <= std::max(m_top, 0)) m_uniformExtent = 0;
    m_layoutValid = false;
}

void CMVListBox::SetUniformExtent(bool on) {
    if (on == m_uniform) return;
    m_uniform = on;
    m_uniformExtent = 0;
    // Switching modes changes every extent from the top item on.
    InvalidateItems(std::max(m_top, 0), -1);
}

void CMVListBox::SetCount(int32_t n) {
    n = std::max(0, n);
    // An equal count re-measures everything; growing appends at the end and shrinking cuts the
    // tail.
    if (n == 0)
        Clear();
    else if (n == m_count)
        InvalidateItems(0, -1);
    else if (n > m_count)
        InsertItems(m_count, n - 1);
    else
        RemoveItems(n, m_count - 1);
}

void CMVListBox::Clear() {
    m_cache.clear();
    m_sums.Drop();
    m_count = 0;
    // -1 for m_top and m_last marks a list with no items.
    m_top = m_last = -1;
    m_pos.clear();
    m_widest = 0;
    m_uniformExtent = 0;
    ResetDirty();
    m_layoutValid = false;
}

void CMVListBox::InsertItems(int32_t first, int32_t last) {
    // Clamping lets first == m_count append. InsertItems(m_count, n - 1) is how SetCount grows.
    first = std::clamp(first, 0, m_count);
    if (last < first) return;
    const int32_t n = last - first + 1;
    // Entries at and after the insertion move down by n.
    std::map<int32_t, Entry> moved;
    // Map keys cannot change in place, so the shifted entries go through a second map. Inserting 2
    // items at 3 turns entry 5 into entry 7.
    for (auto it = m_cache.lower_bound(first); it != m_cache.end();)
        moved.emplace(it->first + n, std::move(it->second)), it = m_cache.erase(it);
    m_cache.merge(moved);
    m_sums.Insert(first, n);
    m_count += n;
    // The item that was on top stays on top; a list that was empty starts at item 0.
    if (m_top < 0)
        m_top = 0;
    else if (first < m_top)
        m_top += n;
    InvalidateItems(first, last);
}

void CMVListBox::RemoveItems(int32_t first, int32_t last) {
    first = std::max(first, 0);
    last = std::min(last, m_count - 1);
    if (last < first) return;
    const int32_t n = last - first + 1;
    m_cache.erase(m_cache.lower_bound(first), m_cache.upper_bound(last));
    std::map<int32_t, Entry> moved;
    for (auto it = m_cache.upper_bound(last); it != m_cache.end();)
        moved.emplace(it->first - n, std::move(it->second)), it = m_cache.erase(it);
    m_cache.merge(moved);
    m_sums.Remove(first, last);
    m_count -= n;
    if (m_count == 0) {
        Clear();
        return;
    }
    // A top inside the removed range goes to the first item after it, or to the new last item.
    // With 10 items, top 7 and 5..8 removed, 6 items remain and the top becomes 5.
    if (m_top > last)
        m_top -= n;
    else if (m_top >= first)
        m_top = std::min(first, m_count - 1);
    // Items after the removed ones move up: their places are laid out again,
    // at the extents they had.
    RelayItems(std::min(first, m_count - 1), std::min(first, m_count - 1));
}

// m_pos[k] is the offset of item m_top + k inside the client, and m_last is the item that reaches
// the client's end. For example, with a client of 100, extents of 30 and spacing 5, items sit at
// 0, 35 and 70, and the third ends at exactly 100, so it is m_last. m_measureAll places every item
// from 0.
void CMVListBox::Recalc() {
    if (m_count == 0) {
        m_top = m_last = -1;
        m_pos.clear();
        m_widest = 0;
        ResetDirty();
        m_layoutValid = true;
        return;
    }
    if (m_layoutValid && m_dirtyLast < m_dirtyFirst) return;
    m_top = std::clamp(m_top, 0, m_count - 1);
    const Size client = ListClient();
    // Here m_layoutValid stays false and the dirty range is kept, so the layout runs again once a
    // size arrives.
    if (client.cy <= 0 && !m_measureAll) {
        // Nothing shows: the dirty range waits for a size.
        m_last = m_top;
        m_pos.assign(1, 0);
        m_widest = 0;
        return;
    }
    if (m_measureAll) m_top = 0;
    m_pos.clear();
    m_widest = 0;
    m_last = m_count - 1;
    int32_t run = 0;
    for (int32_t i = m_top; i < m_count; ++i) {
        Size e = ExtentOf(i);
        m_pos.push_back(run);
        m_widest = std::max(m_widest, e.cx);
        run += e.cy;
        if (!m_measureAll && run >= client.cy) {
            m_last = i;
            break;
        }
        run += m_spacing;
    }
    ResetDirty();
    m_layoutValid = true;
    // Items far from the page are measured again when they come back, so a
    // walk through a long list keeps only a few pages of cells.
    const int32_t keep = KeptItems();
    // This trims at 4 * keep, more tightly than Measure's 8 * keep.
    if (!m_measureAll && m_cache.size() > size_t(4 * keep)) {
        m_cache.erase(m_cache.begin(), m_cache.lower_bound(m_top - keep));
        m_cache.erase(m_cache.upper_bound(m_last + keep), m_cache.end());
    }
    ItemsMeasured();
}

Rect CMVListBox::GetItemRect(int32_t index) {
    Recalc();
    if (index < m_top || index > m_last || m_pos.empty()) return {};
    const Size e = ExtentOf(index);
    const int32_t pos = PosOf(index);
    // The cross position starts at -m_cross, so sideways scrolling moves items left.
    Rect list{-m_cross, pos, -m_cross + e.cx, pos + e.cy};
    return m_axis.ToWindow(list).Offset(m_client.left, m_client.top);
}

// 2: shown whole (also for an empty list); 1: partly shown; 0: not shown.
int32_t CMVListBox::GetItemVisibility(int32_t index) {
    if (m_count == 0) return 2;
    Recalc();
    if (index < m_top || index > m_last || m_pos.empty()) return 0;
    // Judged along the items: a row wider than the window still shows whole
    // when its whole height does, or the last page could never be reached.
    const int32_t start = PosOf(index), end = start + ExtentOf(index).cy, client = ListClient().cy;
    if (end <= start) return start < client ? 2 : 0;
    if (start >= 0 && end <= client) return 2;
    return start < client && end > 0 ? 1 : 0;
}

int32_t CMVListBox::ItemFromPoint(Point p, int32_t mode) {
    Recalc();
    if (m_count == 0) return -1;
    // Mode 2 answers -1 outside the client, in spacing or past the last item. Other modes answer
    // the nearest item: the one before the top when above, the one after the spacing, or the one
    // after m_last, clamped.
    const bool exact = mode == 2;
    if (exact && !m_client.Contains(p)) return -1;
    const Point q = m_axis.ToList(Point{p.x - m_client.left, p.y - m_client.top});
    if (q.y < 0) return exact ? -1 : std::max(0, m_top - 1);
    if (!m_pos.empty()) {
        for (int32_t i = m_top; i <= m_last; ++i) {
            const int32_t start = PosOf(i), end = start + ExtentOf(i).cy;
            if (q.y < start) return exact ? -1 : i; // in the spacing before it
            if (q.y < end) return i;
        }
    }
    return exact ? -1 : std::min(m_count - 1, m_last + 1);
}

bool CMVListBox::HitTest(Point p, CHitTestInfo& info, int32_t* index) {
    const int32_t i = ItemFromPoint(p, 2);
    if (i < 0) return false;
    if (index) *index = i;
    const Rect r = GetItemRect(i);
    CCellMetrics* cell = ItemCell(i);
    // The cell tests in its own coordinates. Its answer rectangle is moved back into the window
    // and clipped by the item and the client, and allVisible is cleared when the clipping cut it.
    if (cell && cell->HitTest({p.x - r.left, p.y - r.top}, info)) {
        const Rect hit = info.rect.Offset(r.left, r.top);
        const Rect shown = hit.Intersect(r).Intersect(m_client);
        if (!(shown == hit)) info.allVisible = false;
        info.rect = shown;
    } else {
        info.rect = r.Intersect(m_client);
        info.allVisible = info.rect == r;
    }
    return true;
}

int32_t CMVListBox::ScrollToItem(int32_t index) {
    // A target outside 0..m_count-1 leaves the top where it was, and the stored top is still
    // clamped into range.
    if (m_mode == MODE_ITEM_STEP) {
        // Exactly the difference; the new page is laid out when it is next
        // asked for, so a thumb drag lays out only the page it stops at.
        if (m_count == 0) return m_top = -1;
        if (index >= 0 && index < m_count && index != m_top) {
            m_top = index;
            m_layoutValid = false;
        }
        return m_top = std::clamp(m_top, 0, m_count - 1);
    }
    Recalc();
    if (m_count == 0 || index == m_top || index < 0 || index >= m_count) return m_top;
    // Nothing new would show.
    if (index == 0 && GetItemVisibility(0) == 2) return m_top;
    if (index + 1 == m_count - 1 && GetItemVisibility(m_count - 1) == 2) return m_top;
    if (m_top == index + 1 && GetItemVisibility(0) == 2) return m_top;
    // Down while the last item already shows: one item at a time.
    if (index > m_top && GetItemVisibility(m_count - 1) != 0) index = m_top + 1;
    m_top = index;
    m_layoutValid = false;
    Recalc();
    return m_top;
}

// Walks back from the last item while extents plus spacing fit. With a client of 100, extents of
// 30 and spacing 5, h grows 30, 65, 100, so the last page starts 3 items before the end. An item
// taller than the client gives m_count - 1.
int32_t CMVListBox::LastPageTop() {
    if (m_count == 0) return 0;
    const int32_t avail = ListClient().cy;
    int32_t top = m_count - 1, h = ExtentOf(top).cy;
    while (top > 0) {
        const int32_t more = ExtentOf(top - 1).cy + m_spacing;
        if (h + more > avail) break;
        h += more;
        --top;
    }
    return top;
}

// A signed pixel distance from only cached extents. It is nullopt when an item between them is not
// cached, or when the sum reaches the client extent, meaning the whole page would change.
std::optional<int32_t> CMVListBox::Distance(int32_t from, int32_t to) const {
    const int32_t client = ListClient().cy;
    int32_t sum = 0;
    for (int32_t i = std::min(from, to); i < std::max(from, to); ++i) {
        const auto it = m_cache.find(i);
        if (it == m_cache.end()) return std::nullopt;
        sum += it->second.extent.cy + m_spacing;
        if (sum >= client) return std::nullopt;
    }
    return to >= from ? sum : -sum;
}

void CMVListBox::Paint(Dc& dc, const Rect& clip) {
    if (m_client.IsEmpty()) return;
    Recalc();
    const Rect area = clip.Intersect(m_client);
    if (area.IsEmpty()) return;
    const Size client = ListClient();
    int32_t end = 0;
    bool drawn = false;
    // Each band spans the client across and covers the item and the spacing after it. Bands before
    // the clip are skipped, and the loop stops at the first band past the drawn ones that misses
    // the clip.
    for (int32_t i = m_top; i >= 0 && i <= m_last && !m_pos.empty(); ++i) {
        const Size e = ExtentOf(i);
        const int32_t pos = PosOf(i);
        end = pos + e.cy + m_spacing;
        // The band across the whole client, behind the item and its spacing.
        const Rect band =
            m_axis.ToWindow(Rect{0, pos, client.cx, pos + e.cy + m_spacing}).Offset(m_client.left, m_client.top);
        const Rect bandClip = band.Intersect(area);
        if (bandClip.IsEmpty()) {
            if (drawn) break;
            continue;
        }
        EraseBand(dc, bandClip);
        const Rect item = GetItemRect(i);
        DrawItem(dc, i, item, IsItemSelected(i), ItemCell(i), bandClip.Intersect(item));
        drawn = true;
    }
    // The client below the last band is erased as well.
    if (end < client.cy) {
        const Rect rest = m_axis.ToWindow(Rect{0, end, client.cx, client.cy}).Offset(m_client.left, m_client.top);
        const Rect restClip = rest.Intersect(area);
        if (!restClip.IsEmpty()) EraseBand(dc, restClip);
    }
}

// ---- scroller steps ----

int32_t CMVListBox::Bottom(int axis) {
    // On the cross axis the scroll range is the widest item minus the client width, and never
    // below 0.
    if (IsItemAxis(axis)) return LastPageTop();
    return std::max(0, Widest() - ListClient().cx);
}

int32_t CMVListBox::LineUp(int axis) {
    if (IsItemAxis(axis)) return std::max(0, m_top - 1);
    // Cross steps are kCrossLine pixels and are not clamped here.
    return m_cross - kCrossLine;
}

int32_t CMVListBox::LineDown(int axis) {
    if (!IsItemAxis(axis)) return m_cross + kCrossLine;
    if (m_count == 0 || GetItemVisibility(m_count - 1) == 2) return std::max(m_top, 0);
    return std::min(m_top + 1, m_count - 1);
}

int32_t CMVListBox::PageUp(int axis) {
    if (!IsItemAxis(axis)) return m_cross - ListClient().cx;
    Recalc();
    // When not even the item just above fits in a page, the step still moves up one item.
    if (m_top <= 0 || GetItemVisibility(0) == 2) return std::max(m_top, 0);
    // The items above, summed up to the client extent.
    const int32_t avail = ListClient().cy;
    int32_t top = m_top, h = 0;
    while (top > 0) {
        const int32_t more = ExtentOf(top - 1).cy + m_spacing;
        if (h + more > avail) break;
        h += more;
        --top;
    }
    return top == m_top ? m_top - 1 : top;
}

int32_t CMVListBox::PageDown(int axis) {
    if (!IsItemAxis(axis)) return m_cross + ListClient().cx;
    Recalc();
    if (m_count == 0 || GetItemVisibility(m_count - 1) == 2) return std::max(m_top, 0);
    // Moves a page forward but no further than the last page's top, and never backward.
    return std::min(m_top + PageSize(axis), std::max(LastPageTop(), m_top));
}

int32_t CMVListBox::PositionForThumb(int axis, int32_t value) {
    if (!IsItemAxis(axis)) return value;
    return std::clamp(value, 0, LastPageTop());
}

int32_t CMVListBox::PageSize(int axis) {
    if (!IsItemAxis(axis)) return ListClient().cx;
    Recalc();
    if (m_count == 0 || m_pos.empty()) return 1;
    // The items between m_top and m_last, plus m_last when it shows whole. With top 10 and last 14
    // partly shown this is 4; it is never below 1.
    return std::max(1, m_last - m_top + (GetItemVisibility(m_last) == 2 ? 1 : 0));
}

} // namespace vinca
