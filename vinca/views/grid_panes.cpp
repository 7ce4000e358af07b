/*
 * Builds the attribute sources that a grid cell reads, and runs the panes of a grid: a corner, a
 * list of column titles, a list of row titles, and a list of rows whose items are CGridRowView
 * lists of border cells. CGridCellSources answers a key from the cell's own entry first, then from
 * the row, column and grid definition sets in the order AppendGridCellSources adds them, then from
 * the grid, then from a few computed answers, and last from the shared defaults. CGridPanes splits
 * its rectangle into the four areas and keeps the row count in step with the tree, or with the
 * owner item's children in an item grid. It drops cached rows when items, columns or sizes change.
 * Rows holding nothing but short plain text share one measured height per key in m_plainRows, and
 * that cache is valid only while the host reports the same defaults epoch.
 */
#include "vinca/views/grid_panes.h"

#include <algorithm>
#include <climits>

#include "platform/com/bstr.h"
#include "platform/gdi/font.h"
#include "vinca/model/item.h"
#include "vinca/model/names.h"
#include "vinca/views/tree_cell.h"

namespace vinca {

// ---- attribute sources ----------------------------------------------------------

namespace {

// Null when there is no item, when the item has no data, or when the data has no set under that
// name.
const CAttrSet* RowSet(CItem* item, const char* key) {
    CItemData* data = item ? item->ItemData() : nullptr;
    return data ? data->GetValueSet(GlobalName(key), false) : nullptr;
}

// The entry an item keeps for a column, holding the cell's value and its
// own definition.
const CAttrEntry* CellEntry(CTreeGrid& grid, CItem* item, int32_t col) {
    CColumnDef* def = grid.Column(col);
    CItemData* data = item ? item->ItemData() : nullptr;
    // Null when the column has no definition or the item has no data.
    return def && data ? data->Values().Find(def->Key()) : nullptr;
}

} // namespace

// Lookup stops at the first set holding a non-empty entry, so the order of adding decides which
// set wins. The title row reads only the column-title definition. Column 0 reads the column's
// title definitions, then the row sets, then the row-title definition. A data cell reads the same
// row sets but ends with the grid-cell definition. The row's "__Tree" set is added in an item
// grid, and in a tree grid only for the tree column.
void AppendGridCellSources(CTreeGrid& grid, CItem* item, int32_t row, int32_t col,
                           std::vector<const CAttrSet*>& out) {
    const bool treeGrid = grid.GetKind() == CTreeGrid::TREE_GRID;
    CColumnDef* def = grid.Column(col);
    // Null sets are skipped, so every pointer in out can be read without a check.
    auto add = [&](const CAttrSet* set) {
        if (set) out.push_back(set);
    };
    auto rowSets = [&](bool withTree) {
        if (withTree) add(RowSet(item, "__Tree"));
        add(RowSet(item, treeGrid ? "__TreeGridRowDef" : "__ItemGridRowDef"));
    };
    if (row == 0) {
        add(grid.ColTitleCellDef(false));
    } else if (col == 0) {
        if (def) add(def->TitleDefs(false));
        rowSets(!treeGrid);
        add(grid.RowTitleCellDef(false));
    } else {
        if (def) add(def->TitleDefs(false));
        // The tree column also takes what the row's tree cell defines.
        rowSets(!treeGrid || grid.ColumnKey(col) == names::Tree());
        add(grid.GridCellDef(false));
    }
}

// With no host the defaults stay empty. Otherwise the colours come from the host's settings first,
// and the host adds its own defaults after them.
CGridCellDefaults::CGridCellDefaults(IViewHost* host) {
    if (!host) return;
    const ViewSettings& s = host->Settings();
    SetInt("__ForeColor", int32_t(s.foreColor));
    SetInt("__SelFrColor", int32_t(s.selForeColor)).SetInt("__SelBkColor", int32_t(s.selBackColor));
    host->DefaultCellAttributes(*this);
}

// Defaults passed in are shared and nothing is built. Otherwise a host yields a private copy in
// m_ownDefaults, and with neither the defaults stay null. m_defaults reads m_ownDefaults.get(), so
// it relies on m_ownDefaults being initialised before it. Negative line thicknesses are stored as
// 0.
CGridCellSources::CGridCellSources(CTreeGrid& grid, CItem* item, int32_t row, int32_t col, IViewHost* host,
                                   const CGridCellDefaults* defaults)
    : m_grid(grid), m_ownDefaults(defaults || !host ? nullptr : std::make_unique<CGridCellDefaults>(host)),
      m_defaults(defaults ? defaults : m_ownDefaults.get()), m_row(row), m_col(col),
      m_autoFillCol(grid.m_autoFillColTitles), m_autoFillRow(grid.m_autoFillRowTitles),
      m_horThickness(std::max(0, grid.m_horThickness)), m_verThickness(std::max(0, grid.m_verThickness)) {
    CColumnDef* def = grid.Column(col);
    // The title row takes the column's title entry as the cell's own. Every other row takes the
    // entry the item keeps for the column.
    m_own = row == 0 ? (def ? def->TitleEntry(false) : nullptr) : CellEntry(grid, item, col);
    AppendGridCellSources(grid, item, row, col, m_sets);
    // Without a column definition m_width stays empty, and "__Width" then falls through to the
    // defaults.
    if (def) m_width = def->Width();
}

// Only keys found in the global name table search the own entry, the sets and the grid. A computed
// key such as "__TextAlign" gives 2 only when none of those earlier sources holds it. False when
// nothing answers and there are no defaults.
bool CGridCellSources::Lookup(std::string_view key, plat::Variant& out) const {
    if (const CVincaName* name = GlobalNameTable().Find(key)) {
        if (m_own && m_own->GetValue(name, out)) return true;
        for (const CAttrSet* set : m_sets)
            if (const CAttrEntry* e = set->Find(name); e && !e->IsEmpty()) {
                out = e->Value();
                return true;
            }
        if (m_grid.Lookup(name, out)) {
            // Cells read flags as whole numbers.
            if (out.vt == plat::VT_BOOL) out = plat::Variant(int32_t(out.boolVal ? 1 : 0));
            return true;
        }
    }
    // Titles are numbered 1, 2, ... or lettered A, B, ...
    auto index = [&](int32_t autoFill, int32_t n) {
        // An autoFill of 1 gives the number itself. Any other value gives the letters of n - 1, so
        // column 1 passes 0 to ColumnLetters. The row index is the grid row, whose data rows start
        // at 1.
        out = autoFill == 1 ? plat::Variant(n) : plat::Variant(std::string_view(ColumnLetters(n - 1)));
        return true;
    };
    if (key == "__ColTitleIndex") return index(m_autoFillCol, m_col);
    if (key == "__RowTitleIndex") return index(m_autoFillRow, m_row);
    auto answer = [&](int32_t v) {
        out = plat::Variant(v);
        return true;
    };
    // Answered only when the column had a definition when the sources were built.
    if (key == "__Width" && m_width) return answer(*m_width);
    if (key == "__HorLineThickness") return answer(m_horThickness);
    if (key == "__VerLineThickness") return answer(m_verThickness);
    if (key == "__TextAlign" || key == "__InnerTextAlign") return answer(2);
    // False when there are no defaults, which happens with no host and no shared defaults.
    return m_defaults && m_defaults->Lookup(key, out);
}

// ---- the lists --------------------------------------------------------------------

class CGridPanes::ColumnTitles : public CMVHorizontalListBox {
  public:
    explicit ColumnTitles(CGridPanes& panes) : m_panes(panes) {}

  protected:
    // The list index is a visible position and is turned into a column index. The extent is set
    // even for a missing column, so that position keeps a width of 0 and has no cell.
    std::unique_ptr<CCellMetrics> MeasureItem(int32_t index, Dc& dc, Size& extent) override {
        CTreeGrid* grid = m_panes.Grid();
        const int32_t col = grid ? grid->ColumnAtVisible(index) : -1;
        const int32_t w = m_panes.ColumnWidth(col);
        extent = {w, m_panes.TitleHeight()};
        if (col < 0) return nullptr;
        return m_panes.MakeCell(nullptr, 0, col, dc, extent);
    }

  private:
    CGridPanes& m_panes;
};

class CGridPanes::RowTitles : public CMVVerticalListBox {
  public:
    explicit RowTitles(CGridPanes& panes) : m_panes(panes) {}

  protected:
    std::unique_ptr<CCellMetrics> MeasureItem(int32_t index, Dc& dc, Size& extent) override;
    // isSelected is an optional callback. When it is unset, no row title shows as selected.
    bool IsItemSelected(int32_t row) override { return m_panes.isSelected && m_panes.isSelected(row); }

  private:
    CGridPanes& m_panes;
};

class CGridPanes::CellRows : public CMVVerticalListBox {
  public:
    explicit CellRows(CGridPanes& panes) : m_panes(panes) {}

  protected:
    // Each row is a CGridRowView laid out with an empty chain and no size limit. Its grid row is
    // index + 1 because grid row 0 is the title row. The row's extent is whatever the view
    // measured.
    std::unique_ptr<CCellMetrics> MeasureItem(int32_t index, Dc& dc, Size& extent) override {
        auto view = std::make_unique<CGridRowView>(m_panes, m_panes.RowItem(index), index + 1);
        CMapAttrChain none;
        view->Layout(dc, {-1, -1}, none, LAYOUT_FULL);
        extent = view->GetSize();
        return view;
    }
    bool IsItemSelected(int32_t row) override { return m_panes.isSelected && m_panes.isSelected(row); }
    // A row given a height of its own is that high without making its
    // cells; placing far rows measures every row once, and a plain row is
    // as high as the first of its kind, so only that one makes its cells.
    int32_t MeasureExtent(int32_t index) override {
        CItem* item = m_panes.RowItem(index);
        if (const int32_t h = m_panes.RowHeightOf(item); h >= 0) return h;
        const uint64_t key = m_panes.PlainRowKey(item);
        // A key of 0 marks a row that is not plain, and such a row is measured in full.
        if (!key) return CMVVerticalListBox::MeasureExtent(index);
        // A cached height is used only when the columns and the text widths still match the kind
        // that was kept.
        if (const auto h = m_panes.PlainRowHeight(item, key)) return *h;
        Size extent{0, 0};
        // The first row of a kind is built on the list's measuring DC only to learn its height.
        // The row is dropped when this returns. If KeepPlainRow refuses it, the next row with the
        // same key is measured again.
        std::unique_ptr<CCellMetrics> row = MeasureItem(index, MeasureDc(), extent);
        const int32_t h = std::max(0, extent.cy);
        if (row) m_panes.KeepPlainRow(item, key, static_cast<CGridRowView&>(*row), h);
        return h;
    }
    bool ExtentsFollowWidth() const override { return false; }

  private:
    CGridPanes& m_panes;
};

// Asking m_rows for the extent measures that cell row if it has not been measured yet, so a row
// title always follows the height of its row.
std::unique_ptr<CCellMetrics> CGridPanes::RowTitles::MeasureItem(int32_t index, Dc& dc, Size& extent) {
    // As high as the row's cells.
    const int32_t h = m_panes.m_rows->ItemExtent(index).cy;
    extent = {m_panes.RowTitleWidth(), h};
    if (!m_panes.Grid()) return nullptr;
    return m_panes.MakeCell(m_panes.RowItem(index), index + 1, 0, dc, extent);
}

// ---- one row ------------------------------------------------------------------------

CGridRowView::CGridRowView(CGridPanes& panes, CItem* item, int32_t gridRow)
    : CMVHorizontalListBox(0, MODE_ITEM_STEP, true), m_panes(panes), m_item(item), m_gridRow(gridRow) {}

// Cells are built at the column's width and at m_rowHeight. That height is -1 on the first pass of
// Layout, unless the row has a height of its own, and the tallest cell's height on the second
// pass.
std::unique_ptr<CCellMetrics> CGridRowView::MeasureItem(int32_t index, Dc& dc, Size& extent) {
    CTreeGrid* grid = m_panes.Grid();
    const int32_t col = grid ? grid->ColumnAtVisible(index) : -1;
    const int32_t w = m_panes.ColumnWidth(col);
    auto cell = col >= 0 ? m_panes.MakeCell(m_item.get(), m_gridRow, col, dc, {w, m_rowHeight}) : nullptr;
    if (cell) cell->SetParent(this);
    extent = {w, cell ? cell->Height() : 0};
    return cell;
}

// Layout makes up to two passes. Example: first-pass cells of 18, 24 and 18 pixels are uneven, so
// m_rowHeight becomes 24 and every cell is rebuilt at 24, giving a row 24 high. A row with a fixed
// height gets one pass, because its cells were already built at that height. The width is the sum
// of the first pass's cell widths. m_layoutDc points at dc only while Layout runs.
void CGridRowView::Layout(Dc& dc, Size, const IAttrChain&, int32_t) {
    CTreeGrid* grid = m_panes.Grid();
    m_layoutDc = &dc;
    // A row given a height of its own is exactly that high, whatever its
    // cells would need.
    m_rowHeight = m_panes.RowHeightOf(m_item.get());
    const bool fixed = m_rowHeight >= 0;
    SetCount(grid ? grid->VisibleColumnCount() : 0);
    InvalidateItems(0, -1);
    Recalc();
    // Every cell takes the height of the tallest, so the lines of a row meet.
    int32_t tallest = 0, width = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        const Size e = ItemExtent(i);
        tallest = std::max(tallest, e.cy);
        width += e.cx;
    }
    if (fixed) tallest = m_rowHeight;
    bool uneven = false;
    // The loop is skipped for a fixed row, so uneven stays false and no second pass runs.
    for (int32_t i = 0; i < Count() && !fixed; ++i)
        uneven = uneven || ItemExtent(i).cy != tallest;
    if (uneven) {
        m_rowHeight = tallest;
        InvalidateItems(0, -1);
        Recalc();
    }
    m_width = width;
    m_height = tallest;
    SetClientRect({0, 0, m_width, m_height});
    m_layoutDc = nullptr;
}

// Relies on every item cell being the CMVBorderCellMetrics that MakeCell returns.
CMVBorderCellMetrics* CGridRowView::CellAt(int32_t pos) {
    return static_cast<CMVBorderCellMetrics*>(ItemCell(pos));
}

void CGridRowView::DrawItem(Dc& dc, int32_t, const Rect& rect, bool, CCellMetrics* cell, const Rect& clip) {
    // The selected state comes from m_selected, which Draw sets for the whole row.
    if (cell) cell->Draw(dc, rect.left, rect.top, clip, m_selected ? kCellSelected : 0);
}

// The client rect is moved to the drawing origin only while painting, then put back at 0, 0 so
// that hit tests and layout stay relative to the row.
void CGridRowView::Draw(Dc& dc, int32_t x, int32_t y, const Rect& clip, uint32_t state) {
    m_selected = (state & kCellSelected) != 0;
    SetClientRect({x, y, x + m_width, y + m_height});
    Paint(dc, clip);
    SetClientRect({0, 0, m_width, m_height});
}

// The base hit test is not const, hence the cast. After a hit, the row and column are replaced by
// the grid row and by the column at the visible position that was hit. False when nothing was hit
// or the hit kind is HIT_NONE.
bool CGridRowView::HitTest(Point p, CHitTestInfo& info) const {
    auto* self = const_cast<CGridRowView*>(this);
    int32_t index = -1;
    if (!self->CMVListBox::HitTest(p, info, &index)) return false;
    // The cell's place in the grid, whatever the cell inside reported.
    info.row = m_gridRow;
    info.col = m_panes.Grid() ? m_panes.Grid()->ColumnAtVisible(index) : -1;
    return info.kind != HIT_NONE;
}

// ---- the pane group ------------------------------------------------------------------

CGridPanes::CGridPanes(CVincaEngine& engine, IViewHost& host)
    : m_engine(engine), m_host(host), m_treeCells(host), m_titles(std::make_unique<ColumnTitles>(*this)),
      m_rowTitles(std::make_unique<RowTitles>(*this)), m_rows(std::make_unique<CellRows>(*this)) {}

// Defined here, where ColumnTitles, RowTitles and CellRows are complete types, so that their
// unique_ptr members can be destroyed.
CGridPanes::~CGridPanes() = default;

// The list's top index is clamped to 0 when it is negative.
int32_t CGridPanes::TopRow() const {
    return std::max(0, m_rows->TopIndex());
}

int32_t CGridPanes::FirstColumn() const {
    return std::max(0, m_titles->TopIndex());
}

int32_t CGridPanes::RangeX() const {
    return m_titles->ItemRange();
}

int32_t CGridPanes::RangeY() const {
    return m_rows->ItemRange();
}

int32_t CGridPanes::LastPageTop() {
    return m_rows->LastPageTop();
}

// Recalc runs first so that LastVisible reflects the current layout. The last row is dropped when
// its visibility is not 2, but the result never goes above the top row.
int32_t CGridPanes::BottomRow() {
    m_rows->Recalc();
    const int32_t top = TopRow();
    int32_t last = m_rows->LastVisible();
    if (last > top && m_rows->GetItemVisibility(last) != 2) --last;
    return std::max(top, last);
}

// Axis 0 is the horizontal list of column titles, and any other axis is the list of cell rows.
CMVListBox& CGridPanes::List(int axis) {
    return axis == 0 ? static_cast<CMVListBox&>(*m_titles) : static_cast<CMVListBox&>(*m_rows);
}

// Every cache and list is emptied before the new grid is taken, so a null grid leaves empty panes.
// A grid then gets its column count, its rows and a layout, in that order.
void CGridPanes::Connect(CTreeGrid* grid) {
    m_grid = Ref<CTreeGrid>(grid);
    m_cornerCell.reset();
    m_plainRows.clear();
    m_titles->Clear();
    m_rowTitles->Clear();
    m_rows->Clear();
    m_rowCount = 0;
    if (!grid) return;
    m_titles->SetCount(grid->VisibleColumnCount());
    ResetRows();
    Layout();
}

int32_t CGridPanes::CountRows() const {
    if (!m_grid) return 0;
    // The tree grid has a row for every row of the tree; an item grid one
    // for each child of its item.
    return m_grid->GetKind() == CTreeGrid::TREE_GRID ? m_engine.VisibleCount() : m_grid->RowCount();
}

CItem* CGridPanes::RowItem(int32_t row) const {
    if (!m_grid || row < 0) return nullptr;
    // In a tree grid, list row r is the engine's visible row r. In an item grid it is the grid's
    // row r + 1.
    return m_grid->GetKind() == CTreeGrid::TREE_GRID ? m_engine.RowItem(row) : m_grid->RowItem(row + 1);
}

int32_t CGridPanes::ColumnWidth(int32_t col) const {
    CColumnDef* def = m_grid ? m_grid->Column(col) : nullptr;
    // A missing column and a negative width both give 0.
    return def ? std::max(0, def->Width()) : 0;
}

// In an item grid only a direct child of the owner item has a row, and that row is the child's
// index. Any other item gives -1.
int32_t CGridPanes::RowOfItem(CItem* item) {
    if (!m_grid || !item) return -1;
    if (!ItemGrid()) return m_engine.RowOf(item);
    CItem* owner = m_grid->OwnerItem();
    CItemNode* node = owner ? owner->ChildNode() : nullptr;
    return node && item->ParentNode() == node ? item->GetIndex() : -1;
}

// Twips become pixels as ppi × twips / 1440; at 96 ppi, 360 twips give 24 pixels. A negative
// height, or a NaN that fails the >= test, gives -1, meaning the row has no height of its own.
// Twips are capped at 2e9 before the integer conversion.
int32_t CGridPanes::RowHeightOf(CItem* item) const {
    if (!item) return -1;
    float twips = -1;
    m_engine.GetItemHeight(0, item, twips);
    if (!(twips >= 0)) return -1;
    return plat::gdi::MulDiv(plat::gdi::ScreenPixelsPerInch(), int32_t(std::min(twips, 2.0e9f)), 1440);
}

// Raised to at least kMinTitleHeight. Example: 24 pixels at 96 ppi are stored as 360 twips.
// Nothing is invalidated when the engine refuses the height or the row lies beyond the counted
// rows.
void CGridPanes::SetRowHeight(int32_t row, int32_t px) {
    CItem* item = RowItem(row);
    if (!item) return;
    // Kept in twips: the pixels come back the same at this resolution.
    const float twips =
        float(std::max(px, kMinTitleHeight)) * 1440.0f / float(plat::gdi::ScreenPixelsPerInch());
    if (m_engine.SetItemHeight(0, item, twips) != VE_OK) return;
    if (row < m_rowCount) {
        m_rows->InvalidateItems(row, row);
        m_rowTitles->InvalidateItems(row, row);
    }
}

// Clears the plain-row cache, recounts, and marks every row and row title for measuring again.
void CGridPanes::ResetRows() {
    m_plainRows.clear();
    m_rowCount = CountRows();
    m_rows->SetCount(m_rowCount);
    m_rowTitles->SetCount(m_rowCount);
    m_rows->InvalidateItems(0, -1);
    m_rowTitles->InvalidateItems(0, -1);
}

// Item grids only. A cached cell that is not a row view counts as a match. A row view matches when
// its row is still in range and shows the same item. Returns true only when the row count changed.
bool CGridPanes::FollowOwnerRows() {
    if (!ItemGrid()) return false;
    const int32_t n = CountRows();
    auto same = [&](int32_t row, CCellMetrics* cell) {
        auto* view = dynamic_cast<CGridRowView*>(cell);
        return !view || (row < n && view->Item() == RowItem(row));
    };
    int32_t first = m_rows->FirstCachedMismatch(same);
    // Neither the count nor any measured row changed: the notice was about
    // other items of the tree.
    if (n == m_rowCount && first < 0) return false;
    // Rows past every measured one changed: they are measured when they show.
    if (first < 0) first = std::min(n, m_rowCount);
    // Keeps first inside both the old and the new count, so the insert or remove range starts at a
    // real row.
    first = std::min(first, std::min(n, m_rowCount));
    if (n > m_rowCount) {
        // Example: going from 5 rows to 7 with first = 2 inserts rows 2 to 3; going from 7 to 5
        // with first = 2 removes rows 2 to 3.
        m_rows->InsertItems(first, first + n - m_rowCount - 1);
        m_rowTitles->InsertItems(first, first + n - m_rowCount - 1);
    } else if (n < m_rowCount) {
        m_rows->RemoveItems(first, first + m_rowCount - n - 1);
        m_rowTitles->RemoveItems(first, first + m_rowCount - n - 1);
    }
    const bool counted = n != m_rowCount;
    m_rowCount = n;
    // From there on rows hold other items and titles other numbers.
    m_rows->InvalidateItems(first, -1);
    m_rowTitles->InvalidateItems(first, -1);
    return counted;
}

// first and last are the tree's visible rows, and each is mapped to its item's index among the
// owner's children. Expects a connected grid, because m_grid is used without a check.
void CGridPanes::RefreshOwnerRows(int32_t first, int32_t last) {
    FollowOwnerRows();
    CItem* owner = m_grid->OwnerItem();
    CItemNode* node = owner ? owner->ChildNode() : nullptr;
    // The children show in the tree only under an owner open on a row.
    if (!node || m_rowCount == 0 || !owner->IsExpanded() || m_engine.RowOf(owner) < 0) return;
    const int32_t count = m_engine.VisibleCount();
    last = last < 0 ? count - 1 : std::min(last, count - 1);
    first = std::max(first, 0);
    // A long stretch: every row is measured again, which costs the page
    // that shows; a short one is looked at row by row.
    if (last - first > std::max(64, 2 * (m_rows->LastVisible() - m_rows->TopIndex() + 1))) {
        m_plainRows.clear();
        m_rows->InvalidateItems(0, -1);
        m_rowTitles->InvalidateItems(0, -1);
        return;
    }
    for (int32_t r = first; r <= last; ++r) {
        CItem* item = m_engine.RowItem(r);
        // A tree row that is not a child of the owner has no row in this grid.
        if (!item || item->ParentNode() != node) continue;
        const int32_t row = item->GetIndex();
        m_rows->InvalidateItems(row, row);
        m_rowTitles->InvalidateItems(row, row);
    }
}

// A tree grid takes the range directly and m_rowCount follows the list. An item grid recounts from
// its owner instead.
void CGridPanes::RowsInserted(int32_t first, int32_t last) {
    if (ItemGrid()) {
        FollowOwnerRows();
        return;
    }
    m_rows->InsertItems(first, last);
    m_rowTitles->InsertItems(first, last);
    m_rowCount = m_rows->Count();
    // Lines of the rows just above may change with the new ones.
    if (first > 0) RefreshRows(first - 1, first - 1);
}

void CGridPanes::RowsRemoved(int32_t first, int32_t last) {
    if (ItemGrid()) {
        FollowOwnerRows();
        return;
    }
    m_rows->RemoveItems(first, last);
    m_rowTitles->RemoveItems(first, last);
    m_rowCount = m_rows->Count();
    if (first > 0) RefreshRows(first - 1, first - 1);
}

// first below 1 together with last = -1 means everything: the titles, the corner and the plain-row
// cache are dropped as well, and m_allRefreshed stays set until the next Paint.
void CGridPanes::RefreshRows(int32_t first, int32_t last) {
    if (first < 1 && last == -1) {
        m_allRefreshed = true;
        m_plainRows.clear();
        m_cornerCell.reset();
        m_titles->InvalidateItems(0, -1);
        m_rows->InvalidateItems(0, -1);
        m_rowTitles->InvalidateItems(0, -1);
        return;
    }
    first = std::max(first, 0);
    m_rows->InvalidateItems(first, last);
    m_rowTitles->InvalidateItems(first, last);
}

void CGridPanes::TreeRowsChanged(int32_t first, int32_t last) {
    if (ItemGrid())
        RefreshOwnerRows(first, last);
    else
        RefreshRows(first, last);
}

// Rebuilds only when the number of visible columns differs from the number of titles.
bool CGridPanes::FollowColumnCount() {
    if (!m_grid || m_titles->Count() == m_grid->VisibleColumnCount()) return false;
    ColumnsChanged();
    return true;
}

// Every row is invalidated too, because the cells of each row depend on the columns.
void CGridPanes::ColumnsChanged() {
    if (!m_grid) return;
    m_titles->SetCount(m_grid->VisibleColumnCount());
    RefreshRows(0, -1);
    Layout();
}

void CGridPanes::SetRect(const Rect& r) {
    m_rect = r;
    Layout();
}

// Bit 1 of m_titleBands shows the column-title row and bit 2 the row-title column; a cleared bit
// sizes that band 0. A negative title height means the default. Example: a rect of 0,0,500,300
// with rw 40 and th 20 gives cells at 40,20,500,300 and a corner at 0,0,40,20. A change of either
// size drops the corner cell and every title.
void CGridPanes::Layout() {
    const int32_t w = m_rect.Width(), h = m_rect.Height();
    if (w <= 0 || h <= 0) return;
    int32_t rw = kDefaultRowTitleWidth, th = kDefaultTitleHeight;
    if (m_grid) {
        rw = std::max(0, m_grid->RowTitleWidthPixels());
        const int32_t px = m_grid->ColTitleHeightPixels();
        th = px < 0 ? kDefaultTitleHeight : std::max(px, kMinTitleHeight);
        if (!(m_grid->m_titleBands & 2)) rw = 0;
        if (!(m_grid->m_titleBands & 1)) th = 0;
    }
    rw = std::min(rw, w);
    th = std::min(th, h);
    if (th != m_titleHeight || rw != m_rowTitleWidth) {
        m_cornerCell.reset();
        m_titles->InvalidateItems(0, -1);
        m_rowTitles->InvalidateItems(0, -1);
    }
    m_titleHeight = th;
    m_rowTitleWidth = rw;
    const int32_t x = m_rect.left, y = m_rect.top;
    m_cellsRect = {x + rw, y + th, m_rect.right, m_rect.bottom};
    m_corner = {x, y, x + rw, y + th};
    m_rowTitlesRect = {x, y + th, x + rw, m_rect.bottom};
    m_colTitlesRect = {x + rw, y, m_rect.right, y + th};
    m_rows->SetClientRect(m_cellsRect);
    m_rowTitles->SetClientRect(m_rowTitlesRect);
    // A hidden title row still lays its columns out: the cells follow them.
    m_titles->SetClientRect({m_colTitlesRect.left, y, m_colTitlesRect.right, y + std::max(th, 1)});
    FollowColumns();
}

// Stored in the grid as well, so the Layout that follows reads the same height back.
void CGridPanes::SetTitleHeight(int32_t px) {
    px = std::max(px, kMinTitleHeight);
    if (m_grid) m_grid->SetColTitleHeightPixels(px);
    m_titleHeight = px;
    m_cornerCell.reset();
    m_titles->InvalidateItems(0, -1);
    Layout();
}

// Negative widths become 0, and the width is stored in the grid for Layout to read back.
void CGridPanes::SetRowTitleWidth(int32_t px) {
    px = std::max(px, 0);
    if (m_grid) m_grid->SetRowTitleWidthPixels(px);
    m_rowTitleWidth = px;
    m_cornerCell.reset();
    m_rowTitles->InvalidateItems(0, -1);
    Layout();
}

void CGridPanes::FollowColumns() {
    // The cells scroll sideways with their titles.
    m_rows->SetCrossOffset(m_titles->OffsetOf(FirstColumn()));
}

// The row titles scroll to whatever top the rows reached, not to the row asked for. Returns the
// column and top row, each clamped to 0.
Point CGridPanes::ScrollTo(int32_t column, int32_t row) {
    const int32_t col = m_titles->ScrollToItem(column);
    const int32_t top = m_rows->ScrollToItem(row);
    m_rowTitles->ScrollToItem(top);
    FollowColumns();
    return {std::max(col, 0), std::max(top, 0)};
}

// Returns the pixel shift of the content for a scroll. dy is set only when Distance can tell how
// far apart the old and new tops are. Example: a cross offset going from 100 to 160 gives dx =
// -60. A sideways move as wide as the cells or wider leaves dx at Move's default.
CGridPanes::Move CGridPanes::ScrollWith(int32_t column, int32_t row) {
    const int32_t oldTop = TopRow(), oldCross = m_rows->CrossOffset();
    Move m;
    m.at = ScrollTo(column, row);
    // The rows between the two tops were laid out on one page or the
    // other; the titles' offsets are the columns' widths.
    if (const auto along = m_rows->Distance(oldTop, TopRow())) m.dy = -*along;
    const int32_t dx = oldCross - m_rows->CrossOffset();
    if (std::abs(dx) < m_cellsRect.Width()) m.dx = dx;
    return m;
}

int32_t CGridPanes::CrossOffset() const {
    return m_rows->CrossOffset();
}

// Returns the top row that shows first through last. Example: with 100 pixels available, rows 20
// high and no spacing, last = 9 gives t = 5. min(t, first) keeps first in view when the rows do
// not all fit, and max(…, top) never moves the top back up. The top stays as it is when last is
// already fully visible.
int32_t CGridPanes::TopForRows(int32_t first, int32_t last) {
    if (m_rowCount == 0) return 0;
    first = std::clamp(first, 0, m_rowCount - 1);
    last = std::clamp(last, first, m_rowCount - 1);
    const int32_t top = TopRow();
    if (first < top) return first;
    if (m_rows->GetItemVisibility(last) == 2) return top;
    // The top that puts the last row at the bottom of the cells.
    const int32_t avail = m_cellsRect.Height();
    int32_t t = last, h = m_rows->ItemExtent(last).cy;
    while (t > 0) {
        const int32_t above = m_rows->ItemExtent(t - 1).cy + m_rows->Spacing();
        if (h + above > avail) break;
        h += above;
        --t;
    }
    // Rows taller together than the cells show from the first.
    return std::max(std::min(t, first), top);
}

int32_t CGridPanes::RowFromPoint(Point p) {
    if (m_rowTitlesRect.Contains(p)) return m_rowTitles->ItemFromPoint(p, 2);
    return m_rows->ItemFromPoint(p, 2);
}

Rect CGridPanes::RowRect(int32_t row) {
    // Rows above the top or past the end are known not to show without
    // laying the page out (a thumb drag passes pages unlaid).
    if (row < TopRow() || row >= m_rowCount) return {};
    const Rect r = m_rows->GetItemRect(row);
    if (r.IsEmpty()) return {};
    return {m_rect.left, r.top, m_cellsRect.right, r.bottom};
}

Rect CGridPanes::RowCellsRect(int32_t row) {
    Rect band = RowRect(row);
    if (band.IsEmpty()) return {};
    // The row's cells end where its last column does, short of the window's
    // edge when the columns do not fill it.
    band.right = std::clamp(m_rows->GetItemRect(row).right, m_cellsRect.left, m_cellsRect.right);
    return band;
}

// Null when the row has no rect on the current page.
CGridRowView* CGridPanes::LaidOutRow(int32_t row) {
    if (m_rows->GetItemRect(row).IsEmpty()) return nullptr;
    return dynamic_cast<CGridRowView*>(m_rows->ItemCell(row));
}

// Rows within KeptItems of the top are summed row by row from the top. Farther rows are placed
// from the difference of their start offsets. That y is computed in 64 bits and gives an empty
// rect when it falls outside half the int32 range.
Rect CGridPanes::RowRectAnywhere(int32_t row) {
    if (!m_grid || row < 0 || row >= m_rowCount) return {};
    const int32_t top = TopRow();
    if (std::abs(int64_t(row) - top) > m_rows->KeptItems()) {
        // A far row: placed by the running sums of the rows' heights (by
        // their number when all have one height), without measuring the
        // rows between each time.
        const int64_t y = m_cellsRect.top + m_rows->StartOf(row) - m_rows->StartOf(top);
        const int32_t h = m_rows->ItemExtent(row).cy;
        if (y < INT32_MIN / 2 || y > INT32_MAX / 2) return {};
        return {m_rect.left, int32_t(y), m_cellsRect.right, int32_t(y) + h};
    }
    int32_t y = m_cellsRect.top;
    for (int32_t r = top; r < row; ++r)
        y += m_rows->ItemExtent(r).cy + m_rows->Spacing();
    for (int32_t r = row; r < top; ++r)
        y -= m_rows->ItemExtent(r).cy + m_rows->Spacing();
    return {m_rect.left, y, m_cellsRect.right, y + m_rows->ItemExtent(row).cy};
}

int32_t CGridPanes::TreeColumnPosition() const {
    if (!m_grid) return -1;
    // The search starts at column 1 because column 0 holds the row titles. The result is the tree
    // column's visible position.
    for (int32_t c = 1; c < m_grid->ColumnCount(); ++c)
        if (m_grid->ColumnKey(c) == names::Tree()) return m_grid->VisiblePosition(c);
    return -1;
}

// cellRect is in pane coordinates: the cells' left edge, plus the column's offset among the
// titles, minus the cross offset, plus the tree cell's own place inside its border cell. Null when
// the row has no tree cell.
CVincaTreeCellMetrics* CGridPanes::TreeCell(int32_t row, const Rect& rowRect, Rect& cellRect) {
    cellRect = {};
    if (!m_grid || rowRect.IsEmpty()) return nullptr;
    const int32_t pos = TreeColumnPosition();
    // A row off the page is measured for it.
    if (pos >= 0) m_rows->ItemExtent(row);
    auto* view = pos >= 0 ? dynamic_cast<CGridRowView*>(m_rows->ItemCell(row)) : nullptr;
    CMVBorderCellMetrics* cell = view ? view->CellAt(pos) : nullptr;
    auto* tree = cell ? dynamic_cast<CVincaTreeCellMetrics*>(&cell->Inner()) : nullptr;
    if (!tree) return nullptr;
    const int32_t left = m_cellsRect.left + m_titles->OffsetOf(pos) - m_rows->CrossOffset();
    cellRect = {left + tree->X(), rowRect.top + tree->Y(), left + tree->X() + tree->Width(),
                rowRect.top + tree->Y() + tree->Height()};
    return tree;
}

// The area that holds p decides which list is asked. A column-title hit reports row -1. The corner
// cell is built on first use, and its hit rect is moved from the corner's own coordinates to pane
// coordinates.
bool CGridPanes::HitTest(Point p, CHitTestInfo& info, int32_t* row) {
    int32_t index = -1;
    if (row) *row = -1;
    if (!m_grid || !m_rect.Contains(p)) return false;
    bool hit = false;
    if (m_cellsRect.Contains(p)) {
        hit = m_rows->HitTest(p, info, &index);
    } else if (m_rowTitlesRect.Contains(p)) {
        hit = m_rowTitles->HitTest(p, info, &index);
    } else if (m_colTitlesRect.Contains(p)) {
        hit = m_titles->HitTest(p, info, nullptr);
        index = -1;
    } else if (m_corner.Contains(p)) {
        if (!m_cornerCell) CellRect(0, 0); // lays the corner out
        if (m_cornerCell) {
            hit = m_cornerCell->HitTest({p.x - m_corner.left, p.y - m_corner.top}, info);
            info.rect = info.rect.Offset(m_corner.left, m_corner.top);
        }
    }
    if (!hit || info.kind == HIT_NONE) return false;
    if (row) *row = index;
    return true;
}

// ---- plain rows ----------------------------------------------------------------------

namespace {

// Only VT_ANSI strings are read, using their byte length, so the text needs no terminator. Any
// other type gives an empty view.
std::string_view ValueText(const plat::VARIANT& v) {
    if (v.vt != plat::VT_ANSI || !v.bstrVal) return {};
    return {reinterpret_cast<const char*>(v.bstrVal), plat::SysStringByteLen(v.bstrVal)};
}

} // namespace

// Expects a connected grid and an item. The tree column shows the item's own text, and any other
// column shows its stored value.
std::string_view CGridPanes::PlainCellText(CItem* item, int32_t col) const {
    const CVincaName* key = m_grid->ColumnKey(col);
    if (CTreeGrid::IsTreeColumnKey(key)) return item->Text();
    const CAttrEntry* e = CellEntry(*m_grid, item, col);
    return e ? ValueText(e->Value()) : std::string_view();
}

// Any item that cannot be plain gives 0: an item with a grid of its own, text that is not plain,
// more than 32 visible columns, or a level outside 0 to 0xFFF.
uint64_t CGridPanes::PlainRowKey(CItem* item) const {
    if (!m_grid || !item || item->Grid() || !IsPlainRowText(item->Text())) return 0;
    const int32_t n = m_grid->VisibleColumnCount();
    const int32_t level = item->GetItemLevel();
    if (n > 32 || level < 0 || level > 0xFFF) return 0;
    if (CItemData* data = item->ItemData()) {
        // Nothing but plain text values of the grid's columns: no cell of
        // its own definition, no row or tree attributes.
        const CAttrSet& values = data->Values();
        // A nested set, an entry that is not one of the grid's columns, a value that is neither
        // text nor empty, or text that is not plain all rule the row out.
        for (int32_t i = 0; i < values.GetCount(); ++i) {
            CAttrEntry* e = values.GetAt(i);
            if (!e || e->NestedSet(false)) return 0;
            bool column = false;
            for (int32_t c = 1; c < m_grid->ColumnCount() && !column; ++c)
                column = m_grid->ColumnKey(c) == e->Name();
            const plat::VARIANT& v = e->Value();
            if (!column || (v.vt != plat::VT_ANSI && v.vt != plat::VT_EMPTY) || !IsPlainRowText(ValueText(v)))
                return 0;
        }
    }
    uint64_t empty = 0;
    for (int32_t pos = 0; pos < n; ++pos) {
        const int32_t col = m_grid->ColumnAtVisible(pos);
        if (col < 0 || PlainCellText(item, col).empty()) empty |= uint64_t(1) << pos;
    }
    // Bit 0 is always set, so a plain row's key is never 0. Bit 1 marks children and bit 2 an
    // expanded item. The mark starts at bit 3, the level at bit 11, and the mask of empty visible
    // columns at bit 23. Example: an expanded item with children at level 2 whose second visible
    // column is empty gives 1|2|4|(2<<11)|(1<<24).
    return 1 | (item->HasChildren() ? 2 : 0) | (item->IsExpanded() ? 4 : 0) | (uint64_t(item->Mark()) << 3) |
           (uint64_t(level) << 11) | (empty << 23);
}

// A missing or changed epoch clears the cache. Returns false when the host gives no epoch, which
// turns plain-row caching off.
bool CGridPanes::PlainRowsCurrent() {
    const std::optional<uint64_t> epoch = m_host.CellDefaultsEpoch();
    if (!epoch || epoch != m_plainEpoch) {
        m_plainRows.clear();
        m_plainEpoch = epoch;
    }
    return epoch.has_value();
}

// Null forces a full measure. Any change in the visible columns or their widths drops the whole
// cache. For a column whose text can break, this row's text is summed one advance per character;
// if it is wider than the kept line limit, it might wrap and so needs a full measure.
std::optional<int32_t> CGridPanes::PlainRowHeight(CItem* item, uint64_t key) {
    if (!PlainRowsCurrent()) return std::nullopt;
    const auto it = m_plainRows.find(key);
    if (it == m_plainRows.end()) return std::nullopt;
    const PlainRow& kind = it->second;
    if (int32_t(kind.columns.size()) != m_grid->VisibleColumnCount()) {
        m_plainRows.clear();
        return std::nullopt;
    }
    for (size_t pos = 0; pos < kind.columns.size(); ++pos) {
        const PlainColumn& c = kind.columns[pos];
        if (m_grid->ColumnAtVisible(int32_t(pos)) != c.col || ColumnWidth(c.col) != c.width) {
            m_plainRows.clear();
            return std::nullopt;
        }
        if (c.lineLimit < 0) continue;
        // One line as long as it fits (plain text: one character, one advance).
        int32_t w = 0;
        for (const char ch : PlainCellText(item, c.col))
            w += c.font.Advance(char32_t(uint8_t(ch)));
        if (w > c.lineLimit) return std::nullopt;
    }
    return kind.height;
}

// Keeps at most 4096 kinds. Nothing is stored if a cell is missing, a tree cell holds a nested
// grid, the text is rich, the shown text differs from the plain text (an empty value shown as " "
// still counts as the same), or the text is wider than its line limit. The font and line limit
// kept here are what PlainRowHeight measures against.
void CGridPanes::KeepPlainRow(CItem* item, uint64_t key, CGridRowView& row, int32_t height) {
    if (!PlainRowsCurrent() || m_plainRows.size() >= 4096) return;
    PlainRow kind{height, {}};
    const int32_t n = m_grid->VisibleColumnCount();
    for (int32_t pos = 0; pos < n; ++pos) {
        const int32_t col = m_grid->ColumnAtVisible(pos);
        CMVBorderCellMetrics* border = row.CellAt(pos);
        if (col < 0 || !border) return;
        // The text part of the cell: a grid cell, or the tree cell's text.
        const CMVGridCellMetrics* text = dynamic_cast<const CMVGridCellMetrics*>(&border->Inner());
        if (const auto* tree = dynamic_cast<const CVincaTreeCellMetrics*>(&border->Inner())) {
            if (tree->ItemGrid() || tree->TreeGrid()) return;
            text = &tree->TextCell();
        }
        if (!text || text->IsRich()) return;
        // It shows the text the row's key was made from, on one line.
        const std::string_view shown = PlainCellText(item, col);
        if (text->Text() != shown && !(shown.empty() && text->Text() == " ")) return;
        const plat::gdi::Font& font = text->Font().GetHandle();
        if (text->LineLimit() >= 0 && font.Extent(shown) > text->LineLimit()) return;
        kind.columns.push_back({col, ColumnWidth(col), font, text->LineLimit()});
    }
    m_plainRows.emplace(key, std::move(kind));
}

// Rebuilt whenever the epoch changes. With no epoch this returns null, so each CGridCellSources
// builds defaults of its own.
const CGridCellDefaults* CGridPanes::SharedDefaults() {
    const std::optional<uint64_t> epoch = m_host.CellDefaultsEpoch();
    if (!epoch) return nullptr;
    if (!m_defaults || m_defaultsEpoch != epoch) {
        m_defaults = std::make_unique<CGridCellDefaults>(&m_host);
        m_defaultsEpoch = epoch;
    }
    return m_defaults.get();
}

// adjust lets a caller change the attributes, and for the tree column the tree data, before
// layout. Returns null when there is no grid or the column has no definition.
std::unique_ptr<CMVBorderCellMetrics> CGridPanes::MakeCell(CItem* item, int32_t gridRow, int32_t col, Dc& dc,
                                                           Size size,
                                                           const CItemCellBuilder::Adjust& adjust) {
    if (!m_grid || !m_grid->Column(col)) return nullptr;
    CGridCellSources sources(*m_grid, item, gridRow, col, &m_host, SharedDefaults());
    const CVincaName* key = m_grid->ColumnKey(col);
    std::unique_ptr<CMVBorderCellMetrics> cell;
    // Only a data row with an item takes the tree branch. The tree's attributes, the filled tree
    // data, the host's additions and adjust are applied in that order, and the data is attached to
    // the chain last, just before Layout.
    if (gridRow != 0 && col != 0 && item && key == names::Tree()) {
        // The tree column draws the item as the tree does: lines, plus/minus,
        // pictures and text.
        cell = CreateCellMetrics(nullptr, "__Tree");
        CMapAttrChain attrs(&sources);
        m_treeCells.Attributes(item, attrs);
        CTreeCellData data;
        FillTreeData(m_host.Settings(), item, data);
        data.host = &m_host;
        m_host.ItemTreeData(item, data);
        if (adjust) adjust(attrs, data);
        attrs.SetTreeCellData(&data);
        cell->row = gridRow;
        cell->col = col;
        cell->Layout(dc, size, attrs, LAYOUT_FULL);
        return cell;
    }
    // A column without a key gives an empty key text.
    cell = CreateGridPositionCell(gridRow, col, key ? key->Text() : std::string_view());
    cell->row = gridRow;
    cell->col = col;
    if (adjust) {
        CMapAttrChain attrs(&sources);
        CTreeCellData unused;
        adjust(attrs, unused);
        cell->Layout(dc, size, attrs, LAYOUT_FULL);
    } else {
        cell->Layout(dc, size, sources, LAYOUT_FULL);
    }
    return cell;
}

// Builds a separate cell that is not kept by any list. Row 0 is laid out at the title height, and
// other rows first at their natural height. If a data row's height differs from its list row, the
// cell is laid out again at that height with LAYOUT_HEIGHT.
std::unique_ptr<CMVBorderCellMetrics> CGridPanes::CellMetrics(int32_t gridRow, int32_t col) {
    if (!m_grid || gridRow < 0 || col < 0) return nullptr;
    Dc metrics;
    const int32_t height = gridRow == 0 ? m_titleHeight : -1;
    const int32_t width = col == 0 ? m_rowTitleWidth : ColumnWidth(col);
    auto cell = MakeCell(gridRow > 0 ? RowItem(gridRow - 1) : nullptr, gridRow, col, metrics, {width, height});
    // A row's cells are as high as the row.
    if (cell && gridRow > 0 && gridRow - 1 < m_rowCount) {
        const int32_t h = m_rows->ItemExtent(gridRow - 1).cy;
        CGridCellSources sources(*m_grid, RowItem(gridRow - 1), gridRow, col, &m_host);
        if (h != cell->Height()) cell->Layout(metrics, {width, h}, sources, LAYOUT_HEIGHT);
    }
    return cell;
}

// The corner cell is built here on first use, unless the corner is empty. A data row that is not
// laid out on the page, or a hidden column, gives an empty rect. Data columns are clipped to the
// cells' width, and data rows to the cells' height.
Rect CGridPanes::CellRect(int32_t gridRow, int32_t col) {
    if (!m_grid || gridRow < 0 || col < 0) return {};
    if (gridRow == 0 && col == 0) {
        if (!m_cornerCell && !m_corner.IsEmpty()) {
            Dc metrics;
            m_cornerCell = MakeCell(nullptr, 0, 0, metrics, {m_corner.Width(), m_corner.Height()});
        }
        return m_corner;
    }
    Rect rowBand, colBand;
    if (gridRow == 0) {
        rowBand = m_colTitlesRect;
    } else {
        const Rect r = m_rows->GetItemRect(gridRow - 1);
        if (r.IsEmpty()) return {};
        rowBand = {m_rect.left, r.top, m_rect.right, r.bottom};
    }
    if (col == 0) {
        colBand = m_rowTitlesRect.IsEmpty() ? Rect{} : Rect{m_rowTitlesRect.left, m_rect.top, m_rowTitlesRect.right,
                                                              m_rect.bottom};
    } else {
        const int32_t pos = m_grid->VisiblePosition(col);
        if (pos < 0) return {};
        const int32_t left = m_cellsRect.left + m_titles->OffsetOf(pos) - m_rows->CrossOffset();
        colBand = {left, m_rect.top, left + m_titles->ItemExtent(pos).cx, m_rect.bottom};
        colBand = colBand.Intersect({m_cellsRect.left, m_rect.top, m_cellsRect.right, m_rect.bottom});
    }
    Rect cell = rowBand.Intersect(colBand);
    if (gridRow > 0) cell = cell.Intersect({m_rect.left, m_cellsRect.top, m_rect.right, m_cellsRect.bottom});
    return cell;
}

// Clears m_allRefreshed, then paints the rows, the row titles, the column titles (only when that
// row shows) and last the corner, which CellRect builds if it is missing.
void CGridPanes::Paint(Dc& dc, const Rect& clip) {
    if (!m_grid || m_rect.IsEmpty()) return;
    m_allRefreshed = false;
    m_rows->Paint(dc, clip);
    m_rowTitles->Paint(dc, clip);
    if (m_titleHeight > 0) m_titles->Paint(dc, clip);
    const Rect corner = m_corner.Intersect(clip);
    if (!corner.IsEmpty()) {
        CellRect(0, 0);
        if (m_cornerCell) m_cornerCell->Draw(dc, m_corner.left, m_corner.top, corner, 0);
    }
}

} // namespace vinca
