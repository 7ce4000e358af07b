/*
 * Turns presses, moves, releases, timer ticks and key moves into changes to the shared set of
 * selected rows and to the current row, the anchor and the track anchor. Each selection change
 * runs between the pane's ChangeBatch(0) and ChangeBatch(1), and the current row moves afterwards
 * through SetCurrent, which tells the pane only of a real change. A press either starts a border
 * drag, waits for its release on a selected row while drag mode is on, or selects at once through
 * TrackTo. Later moves take capture, extend from the track anchor or run the auto-scroll timer,
 * and the release ends all of this. Row insertions and removals shift the stored indexes.
 */
#include "vinca/views/mouse_tracker.h"

#include <utility>

namespace vinca {

void CMouseTracker::SelectRange(int32_t a, int32_t b, bool on) {
    // A negative end changes nothing; the ends are put in order, so (7, 3) works on rows 3..7.
    if (a < 0 || b < 0) return;
    if (a > b) std::swap(a, b);
    if (on)
        m_rows.Add(a, b);
    else
        m_rows.Remove(a, b);
}

void CMouseTracker::SetSelection(int32_t first, int32_t last, bool select) {
    if (first < 0 && last < 0) return;
    m_pane.ChangeBatch(0);
    SelectRange(first, last, select);
    m_pane.ChangeBatch(1);
}

void CMouseTracker::SetCurrent(int32_t row) {
    // The pane hears of the current row only when it really changes.
    if (row == m_current) return;
    m_current = row;
    m_pane.CurrentChanged(row);
}

// Single selection: the selection follows the current row.
void CMouseTracker::MoveSingle(int32_t row) {
    m_pane.ChangeBatch(0);
    // The old current row is deselected and the new one selected in one batch, and the current row
    // moves only after the batch closes.
    if (m_current >= 0) m_rows.Remove(m_current, m_current);
    m_rows.Add(row, row);
    m_pane.ChangeBatch(1);
    SetCurrent(row);
}

void CMouseTracker::MoveCurrent(int32_t row) {
    if (!Valid(row)) return;
    if (m_mode == SELECT_SINGLE)
        MoveSingle(row);
    else
        SetCurrent(row);
}

void CMouseTracker::ForgetCurrent() {
    if (m_current < 0) return;
    if (m_mode == SELECT_SINGLE) {
        m_pane.ChangeBatch(0);
        m_rows.Remove(m_current, m_current);
        m_pane.ChangeBatch(1);
    }
    // Set directly and not through SetCurrent, so the pane is not told again.
    m_current = -1;
}

void CMouseTracker::KeyMove(int32_t row, bool shift, bool keepOthers) {
    if (!Valid(row)) return;
    // Outside extended mode a key move forgets the anchor, so a later Shift range starts afresh.
    if (m_mode != SELECT_EXTENDED) {
        ResetAnchor();
        MoveCurrent(row);
    } else if (shift) {
        ExtendTo(row, keepOthers);
    } else {
        ResetAnchor();
        TrackTo(row, 0);
    }
}

void CMouseTracker::TrackTo(int32_t row, uint32_t keys) {
    if (!Valid(row)) return;
    switch (m_mode) {
    case SELECT_SINGLE:
        MoveSingle(row);
        break;
    case SELECT_MULTIPLE:
        m_pane.ChangeBatch(0);
        // Multiple mode: each press toggles its row.
        SelectRange(row, row, !m_rows.Contains(row));
        m_pane.ChangeBatch(1);
        SetCurrent(row);
        break;
    case SELECT_EXTENDED:
        // The anchor falls back to the current row, then to the pressed row: with current 4 and no
        // anchor, Shift-click on 9 selects 4..9.
        if (!Valid(m_anchor)) m_anchor = Valid(m_current) ? m_current : row;
        m_pane.ChangeBatch(0);
        if (keys & MK_SHIFT) {
            m_rows.Remove(0, -1);
            SelectRange(m_anchor, row, true);
        } else if (keys & MK_CONTROL) {
            // Ctrl toggles the row alone and makes it the new anchor.
            SelectRange(row, row, !m_rows.Contains(row));
            m_anchor = row;
        } else {
            m_rows.Remove(0, -1);
            SelectRange(row, row, true);
            m_anchor = row;
        }
        m_pane.ChangeBatch(1);
        SetCurrent(row);
        break;
    default:
        SetCurrent(row);
        break;
    }
}

void CMouseTracker::Extend(int32_t row) {
    if (!Valid(row)) return;
    if (m_mode != SELECT_EXTENDED) {
        if (m_mode == SELECT_SINGLE)
            MoveSingle(row);
        else
            SetCurrent(row);
        return;
    }
    // The drag's own anchor comes from the anchor, else the current row, else the row itself, and
    // it holds until tracking stops.
    if (!Valid(m_trackAnchor)) m_trackAnchor = Valid(m_anchor) ? m_anchor : m_current;
    if (!Valid(m_trackAnchor)) m_trackAnchor = row;
    m_pane.ChangeBatch(0);
    // The old extent is cleared first, so moving back shrinks the range: track anchor 5, current
    // 9, move to 7 turns 5..9 off and 5..7 on, leaving 8 and 9 unselected.
    if (Valid(m_current)) SelectRange(m_trackAnchor, m_current, false);
    SelectRange(m_trackAnchor, row, true);
    m_pane.ChangeBatch(1);
    SetCurrent(row);
}

void CMouseTracker::OnButtonDown(Point p, uint32_t keys) {
    m_deferred = false;
    // A press that comes while an earlier one is still down or captured ends that one first.
    if (m_buttonDown || m_captured) OnButtonUp(p, keys);
    m_cursor = p;
    // Borders are dragged with the left button only.
    if ((keys & MK_LBUTTON) && PickResizeTracker() && m_resize->HitTest(p)) {
        m_pane.DrawTracker([&](Dc& dc) { m_resize->Begin(p, dc); });
        m_pane.SetCapture(true);
        m_captured = true;
        return;
    }
    m_buttonDown = true;
    // The exact row first; off the rows the nearest one, ignored when below LowestRow.
    int32_t row = m_pane.PositionAt(p, 2);
    if (row < 0) {
        row = m_pane.PositionAt(p, 1);
        if (!Valid(row) || row < m_pane.LowestRow()) return;
    }
    // Shift or Ctrl clicks never wait for the release.
    bool modifier = keys & (MK_SHIFT | MK_CONTROL);
    if (m_dragMode != 0 && !modifier && m_rows.Contains(row)) {
        // A selected row may be dragged away with the rest of the
        // selection: its click waits for the release, which selects it
        // alone (or toggles it) unless a drag took the press meanwhile.
        m_deferred = true;
        SetCurrent(row);
        return;
    }
    // Elsewhere the press selects at once, so a drag that follows takes the
    // pressed row.
    if (m_mode == SELECT_SINGLE && !m_pane.Accept(row)) return;
    TrackTo(row, keys);
    // The pressed row anchors the drag; with Shift the track anchor is left for Extend to choose.
    if (m_mode == SELECT_EXTENDED && !(keys & MK_SHIFT)) m_trackAnchor = row;
}

void CMouseTracker::OnMouseMove(Point p, uint32_t keys) {
    m_cursor = p;
    if (!(keys & MK_LBUTTON)) return;
    if (m_resize && m_resize->IsTracking()) {
        m_pane.DrawTracker([&](Dc& dc) { m_resize->Track(p, dc); });
        return;
    }
    // With drag mode on, moves never extend the selection.
    if (!m_buttonDown || m_dragMode != 0) return;
    // The first move only takes capture; extending starts with the next one.
    if (!m_captured) {
        if (!m_dragging) {
            m_pane.SetCapture(true);
            m_captured = true;
        }
        return;
    }
    int32_t row = m_pane.PositionAt(p, 2);
    if (row < 0) {
        // Ticks then extend to the nearest row through OnTimer until the pointer is back on a row.
        m_timer.Start(m_timers); // outside the rows: scroll on the timer
        return;
    }
    m_timer.Stop(m_timers);
    Extend(row);
}

void CMouseTracker::OnButtonUp(Point p, uint32_t keys) {
    m_buttonDown = false;
    if (m_resize && m_resize->IsTracking()) {
        int32_t size = 0;
        m_pane.DrawTracker([&](Dc& dc) { size = m_resize->End(dc); });
        m_pane.SetCapture(false);
        m_captured = false;
        // m_resize is cleared before ResizeDone, so ActiveResizeTracker answers null during that
        // call.
        CResizeTracker* done = m_resize;
        m_resize = nullptr;
        m_pane.ResizeDone(done, size);
        return;
    }
    // Without Shift the next press starts a new drag anchor.
    if (!(keys & MK_SHIFT)) m_trackAnchor = -1;
    StopTracking();
    // The flag is cleared in every case; the waiting click applies only when no drag took the
    // press and no modifier is held, at the row under the release point.
    if (std::exchange(m_deferred, false) && !m_dragging && !(keys & (MK_SHIFT | MK_CONTROL))) {
        int32_t row = m_pane.PositionAt(p, 2);
        if (Valid(row)) TrackTo(row, keys);
    }
}

void CMouseTracker::OnTimer(uint32_t id, Point cursor) {
    // Ticks of other timers, or after the timer stopped, do nothing.
    if (id != kAutoScrollTimer || !m_timer.IsRunning()) return;
    int32_t row = m_pane.PositionAt(cursor, 1);
    if (!Valid(row)) return;
    if (m_mode == SELECT_SINGLE && !m_pane.Accept(row)) return;
    Extend(row);
}

void CMouseTracker::SetSelectionMode(int32_t mode) {
    if (mode == m_mode) return;
    // Switching to single mode collapses the selection to the current row.
    if (mode == SELECT_SINGLE && Valid(m_current)) {
        m_pane.ChangeBatch(0);
        m_rows.Remove(0, -1);
        m_rows.Add(m_current, m_current);
        m_pane.ChangeBatch(1);
    }
    m_mode = mode;
}

void CMouseTracker::ExtendTo(int32_t row, bool keepOthers) {
    if (m_mode != SELECT_EXTENDED || !Valid(row)) return;
    // The first Shift move with no current row extends from row 0.
    if (!m_keyboardExtend) {
        m_keyboardExtend = true;
        if (!Valid(m_current)) m_current = 0;
    }
    if (!Valid(m_anchor)) m_anchor = m_current;
    m_pane.ChangeBatch(0);
    // The rows selected before the anchor was set are no part of the range.
    if (keepOthers)
        SelectRange(m_anchor, m_current, false);
    else
        m_rows.Remove(0, -1);
    SelectRange(m_anchor, row, true);
    m_pane.ChangeBatch(1);
    SetCurrent(row);
}

void CMouseTracker::ResetAnchor() {
    m_keyboardExtend = false;
    m_anchor = -1;
}

void CMouseTracker::SetDragMode(int32_t mode) {
    m_dragMode = mode;
    m_dragging = false;
    if (mode != 0) StopTracking();
}

void CMouseTracker::SetDragging(bool on) {
    m_dragging = on;
    if (on) {
        m_deferred = false;
        StopTracking();
    }
}

void CMouseTracker::StopTracking() {
    if (m_captured && m_pane.HasCapture()) m_pane.SetCapture(false);
    m_captured = false;
    m_trackAnchor = -1;
    m_timer.Stop(m_timers);
}

void CMouseTracker::OnRowsInserted(int32_t first, int32_t last) {
    // Inserting 3..4 adds 2: a current row 5 becomes 7, and a current row 3 becomes 5.
    int32_t n = last - first + 1;
    m_rows.OnItemsInserted(first, last);
    m_lastRow += n;
    for (int32_t* r : {&m_current, &m_anchor, &m_trackAnchor})
        if (*r >= first) *r += n;
}

void CMouseTracker::OnRowsRemoved(int32_t first, int32_t last) {
    int32_t n = last - first + 1;
    m_rows.OnItemsRemoved(first, last);
    m_lastRow = std::max(-1, m_lastRow - n);
    // An anchor inside the removed rows is dropped rather than moved.
    for (int32_t* r : {&m_anchor, &m_trackAnchor}) {
        if (*r > last)
            *r -= n;
        else if (*r >= first)
            *r = -1;
    }
    if (m_current > last) {
        m_current -= n;
    } else if (m_current >= first) {
        // The current row went with the removed ones: the row before them.
        int32_t row = std::min(first - 1, m_lastRow);
        if (row < 0 && m_lastRow >= 0) row = 0;
        m_current = -1;
        if (row >= 0) {
            if (m_mode == SELECT_SINGLE)
                MoveSingle(row);
            else
                SetCurrent(row);
        } else {
            // No rows left: the pane learns that no row is current.
            m_pane.CurrentChanged(-1);
        }
    }
}

void CMouseTracker::SetRowCount(int32_t n) {
    m_lastRow = n - 1;
    for (int32_t* r : {&m_current, &m_anchor, &m_trackAnchor})
        if (*r > m_lastRow) *r = m_lastRow;
    m_rows.Truncate(std::max(0, n));
}

bool CMouseTracker::PickResizeTracker() {
    // A tracker that is tracking stays; otherwise the one under the last cursor point is taken, or
    // none.
    if (!m_resize || !m_resize->IsTracking()) m_resize = m_pane.FindResizeTracker(m_cursor);
    return m_resize != nullptr;
}

} // namespace vinca
