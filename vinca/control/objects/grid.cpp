/*
 * Exposes a grid to automation through COleGrid, and one cell of it through COleGridCell. A
 * COleGrid names either the control's own grid (no item) or the grid attached to an item. It finds
 * that grid again on every call with Find, creates it on demand with Make, and requires it with
 * Need. Its reads return a fixed fallback while the grid does not exist. Its writes make the grid
 * inside a change-notice pair, then request a refresh and mark the control modified.
 * Cell-definition members return CellDefObject values over one of three targets: a grid
 * definition, a single cell, or a row item's definition. The sorting members translate between the
 * scripted 0/1/-1 form and the owner item's sort method.
 */
#include "vinca/control/objects/grid.h"

#include <algorithm>
#include <cmath>

#include "vinca/control/control.h"
#include "vinca/control/dispids.h"
#include "vinca/control/objects/cell_def.h"
#include "vinca/control/objects/col_defs.h"
#include "vinca/control/objects/level_defs.h"
#include "vinca/control/window.h"
#include "vinca/model/grid.h"
#include "vinca/model/values.h"

#include "vinca/views/cell_metrics.h"
#include "vinca/views/grid_cell.h"
#include "vinca/views/grid_panes.h"
#include "vinca/views/view_window.h"

namespace vinca {

namespace {

using Call = plat::DispCall;
using plat::Variant;

// Same scoped pair as for the column objects: notice 0 on entry, notice 1 on every exit, including
// a throw.
class NoticePair {
  public:
    explicit NoticePair(CVincaCtrl& ctl) : m_ctl(ctl) { m_ctl.Engine().OnChangeNotice(0); }
    ~NoticePair() { m_ctl.Engine().OnChangeNotice(1); }
    NoticePair(const NoticePair&) = delete;
    NoticePair& operator=(const NoticePair&) = delete;

  private:
    CVincaCtrl& m_ctl;
};

// One of the grid's own definitions.
class GridDefTarget final : public CellDefTarget {
  public:
    GridDefTarget(plat::ComPtr<COleGrid> grid, CellDefKind kind) : m_grid(std::move(grid)), m_kind(kind) {}
    // With `make`, the grid itself is created through Make, so writing into a definition of a grid
    // that does not exist creates the grid. A read uses Find and gives null. The default branch
    // serves RowTitle and any other kind.
    CAttrSet* List(CVincaCtrl&, bool make) override {
        CTreeGrid* g = make ? m_grid->Make() : m_grid->Find();
        if (!g) return nullptr;
        switch (m_kind) {
        case CellDefKind::Grid:
            return g->GridCellDef(make);
        case CellDefKind::ColTitle:
            return g->ColTitleCellDef(make);
        default:
            return g->RowTitleCellDef(make);
        }
    }

  private:
    plat::ComPtr<COleGrid> m_grid;
    CellDefKind m_kind;
};

// A data cell's own definition: the nested set of the row item's entry.
class CellTarget final : public CellDefTarget {
  public:
    CellTarget(plat::ComPtr<COleGrid> grid, int32_t row, int32_t col)
        : m_grid(std::move(grid)), m_row(row), m_col(col) {}
    // Reads return null at the first missing step (grid, column, row item, item data, entry).
    // Writes create the item data, the entry under the column's key and its nested set, and throw
    // a bad index when the row or column is gone.
    CAttrSet* List(CVincaCtrl&, bool make) override {
        CTreeGrid* g = m_grid->Find();
        CColumnDef* col = g ? g->Column(m_col) : nullptr;
        // Row 0 is the column's title: it has no row item.
        if (col && m_row == 0) return col->TitleCellDef(make);
        CItem* item = g ? g->RowItem(m_row) : nullptr;
        if (!item || !col) {
            if (make) ThrowVincaError(VE_BAD_INDEX);
            return nullptr;
        }
        CItemData* data = make ? item->GetItemData() : item->ItemData();
        if (!data) return nullptr;
        CAttrEntry* entry = make ? data->Values().GetOrAdd(col->Key()) : data->Values().Find(col->Key());
        return entry ? entry->NestedSet(make) : nullptr;
    }
    // The sources the cell is drawn with, after its own: a column title
    // inherits from the grid's column-title definition, a row title from
    // the first column, the row and its level, a data cell from its column,
    // its row and level and the grid's cell definition; all of them then
    // from the control's default item cell.
    void Inherited(CVincaCtrl& ctl, std::vector<std::unique_ptr<CAttrSource>>& out) override {
        CTreeGrid* g = m_grid->Find();
        CColumnDef* col = g ? g->Column(m_col) : nullptr;
        // Without the column no source is added, not even the control's default item cell.
        if (!col) return;
        // Row 0 has no row item, so the row-level sources below add nothing there.
        CItem* item = m_row > 0 ? g->RowItem(m_row) : nullptr;
        const bool treeGrid = g->GetKind() == CTreeGrid::TREE_GRID;
        // `add` skips a missing set, so each part that was never created is simply absent from the
        // chain. The order of the calls below is the nearest-first order of the sources.
        auto add = [&](CAttrSet* set) {
            if (set) out.push_back(std::make_unique<CAttrSetSource>(set));
        };
        // Row sets are only read here (ItemData and GetValueSet with false), so asking for
        // inherited sources never creates item data.
        auto rowSet = [&](const char* key) -> CAttrSet* {
            CItemData* data = item ? item->ItemData() : nullptr;
            return data ? data->GetValueSet(GlobalName(key), false) : nullptr;
        };
        // The tree set "__Tree" is included only when `withTree` is true: for every cell of an
        // item grid, and in a tree grid only for the column whose key is the tree name.
        auto rowSources = [&](bool withTree) {
            if (withTree) add(rowSet("__Tree"));
            add(rowSet(treeGrid ? "__TreeGridRowDef" : "__ItemGridRowDef"));
            // A level keeps inner keys, as the default item cell does.
            if (CLevelDef* level = item ? FindLevel(ctl, item->GetItemLevel()) : nullptr)
                if (level->pictures) out.push_back(std::make_unique<CInnerKeySource>(level->pictures.get()));
        };
        if (m_row == 0) {
            add(g->ColTitleCellDef(false));
        } else if (m_col == 0) {
            // In the row-title branch `col` is column 0, so its title list is the first column's
            // own definition.
            add(col->TitleDefs(false));
            rowSources(!treeGrid);
            add(g->RowTitleCellDef(false));
        } else {
            add(col->TitleDefs(false));
            // For example, a data cell in column 2, row 3 of an item grid draws from the column's
            // list, then the item's "__Tree" and "__ItemGridRowDef" sets, the level's pictures,
            // the grid's cell definition and the control's default.
            rowSources(!treeGrid || g->ColumnKey(m_col) == names::Tree());
            add(g->GridCellDef(false));
        }
        out.push_back(std::make_unique<CInnerKeySource>(ctl.DefaultItemCellDef()));
    }
    // The cell's value read through the sources the cell is drawn with.
    bool ShownText(CVincaCtrl& ctl, std::string& out) override {
        CTreeGrid* g = m_grid->Find();
        // True is returned in every case. When the grid, the column or the row item is missing,
        // `out` is left as it was.
        if (!g || !g->Column(m_col)) return true;
        CItem* item = m_row > 0 ? g->RowItem(m_row) : nullptr;
        if (m_row > 0 && !item) return true;
        const CGridCellSources sources(*g, item, m_row, m_col, &ctl.Window());
        out = GridCellValueText(sources, m_row, m_col);
        return true;
    }

  private:
    plat::ComPtr<COleGrid> m_grid;
    int32_t m_row, m_col;
};

// A row item's definition in the grid.
class RowDefTarget final : public CellDefTarget {
  public:
    RowDefTarget(Ref<CItem> item, const CVincaName* key) : m_item(std::move(item)), m_key(key) {}
    // With `make`, both the item data and the set under the stored key are created; a read stops
    // at whichever is missing.
    CAttrSet* List(CVincaCtrl&, bool make) override {
        CItemData* data = make ? m_item->GetItemData() : m_item->ItemData();
        return data ? data->GetValueSet(m_key, make) : nullptr;
    }

  private:
    Ref<CItem> m_item;
    const CVincaName* m_key;
};

// The conversion is done on a copy of the dereferenced value, so the caller's argument is
// untouched. Any failed conversion gives `fallback`.
int32_t Int(const plat::VARIANT& v, int32_t fallback = 0) {
    Variant c(plat::deref(v));
    return plat::FAILED(c.change_type(plat::VT_I4)) ? fallback : c.lVal;
}

Variant Nothing() {
    // A VT_DISPATCH variant holding a null pointer, the value scripts receive as Nothing.
    return Variant(static_cast<plat::IDispatch*>(nullptr));
}

// Row and column inside the grid (381 otherwise).
void CheckCell(CTreeGrid* g, int32_t row, int32_t col) {
    // Rows are checked up to RowCount inclusive, because row 0 is the title row and rows
    // 1..RowCount are item rows; columns stop before ColumnCount. With 3 item rows, rows 0..3 pass
    // and row 4 throws.
    if (!g || row < 0 || row > g->RowCount() || col < 0 || col >= g->ColumnCount())
        ThrowVincaError(VE_BAD_INDEX);
}

// The sort method of the grid's item in the 0/1 form, -1 for none.
int32_t SortingMethodOf(CItem* owner) {
    // Methods 1 and 2 give 0 and methods 3 and 4 give 1. In each pair the odd method goes with a
    // text key and the even one with a value key, the way the SortingKey setter switches them. A
    // null owner, method 0 or any other number gives -1.
    switch (owner ? owner->SortMethod() : 0) {
    case 1:
    case 2:
        return 0;
    case 3:
    case 4:
        return 1;
    default:
        return -1;
    }
}

bool IsTextKey(const CVincaName* key) {
    // A null key and the three listed names count as sorting by text; any other key is a column's
    // value key.
    return !key || key == names::ObsoleteValue() || key == names::Tree() || key == names::ItemTreeColumn();
}

void SetSort(CVincaCtrl& ctl, CItem* owner, int method, const CVincaName* key) {
    // The owner's child node must be available; a null from GetChildNode is reported as out of
    // memory before any notice is sent.
    CItemNode* node = owner->GetChildNode();
    if (!node) ThrowVincaError(VE_OUT_OF_MEMORY);
    NoticePair notices(ctl);
    // The key goes to the engine first and then the method, both inside one notice pair.
    // ObsoleteValue is sent as empty text and any other key as its text, so `key` must not be null
    // when it is not ObsoleteValue.
    CheckVinca(ctl.Engine().SetItemSortingKey(
        owner, Variant(std::string_view(key == names::ObsoleteValue() ? std::string() : key->Text()))));
    CheckVinca(ctl.Engine().SetItemSorted(owner, method));
    ctl.ClearPending();
}

} // namespace

CVincaCtrl& COleGrid::Control() const {
    // Every member starts here, so an object whose link no longer reaches a control throws instead
    // of reaching a control that is gone.
    if (!m_link || !*m_link) ThrowVincaError(VE_DISCONNECTED);
    return **m_link;
}

CTreeGrid* COleGrid::Find() const {
    CVincaCtrl& ctl = Control();
    // While m_active is set no grid is found; Make then throws instead of creating one.
    if (m_active) return nullptr;
    if (!m_item) return ctl.OwnGrid();
    return static_cast<CTreeGrid*>(m_item->Grid());
}

CTreeGrid* COleGrid::Make() {
    CVincaCtrl& ctl = Control();
    if (CTreeGrid* g = Find()) return g;
    if (m_active) ThrowVincaError(VE_GRID_DISCONNECTED);
    if (!m_item) {
        // The control's own grid is made by turning on its grid flag and then reading it back, not
        // by building a new grid object.
        ctl.SetHasGrid(true);
        return ctl.OwnGrid();
    }
    // An item's grid is always created as an item grid and attached to the item before it is
    // returned.
    Ref<CTreeGrid> grid = CTreeGrid::New(CTreeGrid::ITEM_GRID);
    if (!grid) ThrowVincaError(VE_GRID_NOT_CREATED);
    m_item->SetGrid(grid.get());
    return grid.get();
}

CTreeGrid& COleGrid::Need() const {
    // Unlike Make, this never creates a grid; members that need an existing one throw a
    // disconnected-grid error here.
    CTreeGrid* g = Find();
    if (!g) ThrowVincaError(VE_GRID_DISCONNECTED);
    return *g;
}

plat::HRESULT COleGrid::query_other(plat::REFIID iid, void** out) {
    if (iid != IID_IVincaGrid) return plat::E_NOINTERFACE;
    *out = static_cast<plat::IDispatch*>(this);
    AddRef();
    return plat::S_OK;
}

plat::HRESULT COleGridCell::query_other(plat::REFIID iid, void** out) {
    if (iid != IID_IVincaGridCell) return plat::E_NOINTERFACE;
    *out = static_cast<plat::IDispatch*>(this);
    AddRef();
    return plat::S_OK;
}

Variant GridObject(const ControlLink& link, CItem* item) {
    // A null item gives an object for the control's own grid.
    auto obj = plat::make_object<COleGrid>(link, Ref<CItem>(item));
    return Variant(static_cast<plat::IDispatch*>(obj.get()));
}

GridHit HitGridCell(CVincaCtrl& ctrl, CItem* item, const CHitTestInfo& info) {
    // A negative hit column is clamped to 0.
    const int32_t col = std::max(0, info.col);
    // Without an item the hit lies in the title row (row 0) of the control's own grid.
    if (!item) return {plat::make_object<COleGrid>(ctrl.Link(), Ref<CItem>()), Ref<CItem>(), 0, col};
    if (info.ownGridRow >= 0) {
        // In a tree grid the hit's column is the tree column that shows the
        // item's grid; the cell is the item grid's own.
        auto grid = plat::make_object<COleGrid>(ctrl.Link(), Ref<CItem>(item));
        CTreeGrid* g = grid->Find();
        return {grid, Ref<CItem>(g ? g->RowItem(info.ownGridRow) : nullptr), info.ownGridRow,
                std::max(0, info.ownGridCol)};
    }
    // Otherwise the item is a row of its parent's grid, and its row is its index plus one because
    // row 0 holds the titles. An item at index 0 is row 1. A parent that is missing or is the
    // engine's root gives a null owner, which means the control's own grid.
    CItem* parent = item->GetParentItem();
    Ref<CItem> owner(parent && parent != ctrl.Engine().Root() ? parent : nullptr);
    return {plat::make_object<COleGrid>(ctrl.Link(), std::move(owner)), Ref<CItem>(item), item->GetIndex() + 1,
            col};
}

plat::ComPtr<COleGridCell> HitCell(CVincaCtrl& ctrl, CItem* item, const CHitTestInfo& info) {
    // The hit is resolved first, and the cell object keeps only the grid object and the
    // coordinates, not the item.
    GridHit hit = HitGridCell(ctrl, item, info);
    return plat::make_object<COleGridCell>(std::move(hit.grid), hit.row, hit.col);
}

const plat::DispatchTable<COleGrid>& COleGrid::dispatch_table() {
    using Self = COleGrid;
    using Row = plat::DispMember<Self>;
    constexpr auto P = plat::DispKind::Property;
    constexpr auto M = plat::DispKind::Method;

    // A read that answers `none` while the grid does not exist.
    auto read = [](auto value, Variant none) {
        return [value, none](Self& self, Call& c) {
            CTreeGrid* g = self.Find();
            c.result() = g ? value(self, *g, c) : none;
        };
    };
    // A write that makes the grid, with the change notices around it.
    auto write = [](auto apply) {
        return [apply](Self& self, Call& c) {
            CVincaCtrl& ctl = self.Control();
            NoticePair notices(ctl);
            CTreeGrid* g = self.Make();
            apply(self, *g, c);
            ctl.RequestRefresh(1, 0);
            ctl.MarkModified();
        };
    };
    // Builds one property row per grid definition. The same kind is passed to the definition
    // object and to its target, and assigning it goes through ClearCellDef.
    auto def_row = [](plat::DISPID id, const char* name, CellDefKind kind) {
        return Row{.id = id,
                   .name = name,
                   .kind = plat::DispKind::Property,
                   .type = plat::VT_DISPATCH,
                   .get =
                       [kind](Self& self, Call& c) {
                           c.result() = CellDefObject(
                               self.Link(), kind,
                               std::make_shared<GridDefTarget>(plat::ComPtr<Self>(&self), kind));
                       },
                   .put =
                       [kind](Self& self, Call& c) {
                           ClearCellDef(self.Control(), c.value(),
                                        std::make_shared<GridDefTarget>(plat::ComPtr<Self>(&self), kind));
                       },
                   .put_type = plat::VT_VARIANT};
    };
    // The coordinates are checked before the cell object is made, so Cells with an out-of-range
    // row or column throws right away. The cell keeps this grid object and its coordinates, not
    // the cell itself.
    auto cells = [](Self& self, Call& c) {
        CTreeGrid* g = self.Find();
        const int32_t row = c.i4(0), col = c.i4(1);
        CheckCell(g, row, col);
        auto cell = plat::make_object<COleGridCell>(plat::ComPtr<Self>(&self), row, col);
        c.result() = Variant(static_cast<plat::IDispatch*>(cell.get()));
    };
    // Only item rows (1 and up) that have a row item are accepted; row 0, negative rows and rows
    // past the end throw a bad index.
    auto row_item = [](Self& self, int32_t row) -> CItem* {
        CTreeGrid* g = self.Find();
        CItem* item = g && row >= 1 ? g->RowItem(row) : nullptr;
        if (!item) ThrowVincaError(VE_BAD_INDEX);
        return item;
    };
    const plat::DispParam kRow{"Row", plat::VT_I4, 0};
    const plat::DispParam kCol{"Col", plat::VT_I4, 0};
    // An optional variant parameter: AddRow reads it as the insert position, while the sorting
    // members that list it never read an argument.
    const plat::DispParam kUnused{"Index", plat::VT_VARIANT, plat::kParamOptional};

    static const plat::DispatchTable<Self> table{
        {.id = 0,
         .name = "_Cells",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .params = {kRow, kCol},
         .get = cells,
         .access = plat::kNoPut},
        {.id = 1,
         .name = "AllowResizing",
         .kind = P,
         .type = plat::VT_I2,
         .get = read([](Self&, CTreeGrid& g, Call&) { return Variant(int16_t(g.m_allowResizing)); },
                     Variant(int16_t(0))),
         .put = write([](Self&, CTreeGrid& g, Call& c) { g.m_allowResizing = c.value().iVal; })},
        {.id = 2,
         .name = "Col",
         .kind = P,
         .type = plat::VT_I4,
         .get = read([](Self&, CTreeGrid&, Call&) { return Variant(int32_t(-1)); }, Variant(int32_t(-1))),
         .access = plat::kNoPut},
        {.id = 3,
         .name = "Row",
         .kind = P,
         .type = plat::VT_I4,
         .get = read([](Self&, CTreeGrid&, Call&) { return Variant(int32_t(-1)); }, Variant(int32_t(-1))),
         .access = plat::kNoPut},
        {.id = 4,
         .name = "Cols",
         .kind = P,
         .type = plat::VT_I4,
         .get =
             read([](Self&, CTreeGrid& g, Call&) { return Variant(g.ColumnCount()); }, Variant(int32_t(-1))),
         .put =
             [write](Self& self, Call& c) {
                 // Values of 1 or less are rejected before the grid is made. Cols = 2 is the
                 // smallest accepted value.
                 if (c.value().lVal <= 1) ThrowVincaError(VE_INVALID_ARGUMENT);
                 write([](Self&, CTreeGrid& g, Call& c) { CheckVinca(g.SetColumnCount(c.value().lVal)); })(
                     self, c);
             }},
        {.id = 5,
         .name = "Rows",
         .kind = P,
         .type = plat::VT_I4,
         .get =
             read([](Self&, CTreeGrid& g, Call&) { return Variant(g.RowCount() + 1); }, Variant(int32_t(-1))),
         .put =
             [write](Self& self, Call& c) {
                 // Rows counts the title row, so it reads as RowCount()+1 and an assignment asks
                 // for one item row less. For example, Rows = 4 leaves 3 item rows. Values of 0 or
                 // less are rejected before the grid is made.
                 if (c.value().lVal <= 0) ThrowVincaError(VE_INVALID_ARGUMENT);
                 write([](Self& self, CTreeGrid& g, Call& c) {
                     CVincaEngine& e = self.Control().Engine();
                     const int32_t want = c.value().lVal - 1;
                     // Rows can change only under an owner item whose child node is not virtual.
                     // The checks run inside `write`, after Make.
                     if (!g.OwnerItem()) ThrowVincaError(VE_GRID_NOT_CREATED);
                     if (CItemNode* n = g.OwnerItem()->ChildNode(); n && n->IsVirtual())
                         ThrowVincaError(VE_VIRTUAL_TREE);
                     // Rows are appended with empty text until the count is reached, and removed
                     // from the end one at a time.
                     while (g.RowCount() < want)
                         if (!g.AppendRow(e, {})) ThrowVincaError(VE_GRID_NOT_CREATED);
                     while (g.RowCount() > want)
                         CheckVinca(g.RemoveRow(e, g.RowCount()));
                     self.Control().ClearPending();
                 })(self, c);
             }},
        {.id = 6,
         .name = "ColDefs",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .get =
             [](Self& self, Call& c) {
                 // The collection keeps this grid object and looks the grid up on each of its
                 // calls; Control() is called here only for its throw on a dead link.
                 self.Control();
                 auto defs = plat::make_object<COleColDefs>(plat::ComPtr<Self>(&self));
                 c.result() = Variant(static_cast<plat::IDispatch*>(defs.get()));
             },
         .access = plat::kNoPut},
        def_row(7, "GridCellDef", CellDefKind::Grid),
        def_row(8, "ColTitleCellDef", CellDefKind::ColTitle),
        def_row(9, "RowTitleCellDef", CellDefKind::RowTitle),
        {.id = 10,
         .name = "ShowColTitles",
         .kind = P,
         .type = plat::VT_BOOL,
         .get = read([](Self&, CTreeGrid& g, Call&) { return Variant::boolean(g.m_titleBands & 1); },
                     Variant::boolean(false)),
         .put = write([](Self&, CTreeGrid& g, Call& c) {
             // Bit 1 of the title bands shows the column titles and bit 2 shows the row titles;
             // each setter leaves the other bit as it was.
             g.m_titleBands =
                 static_cast<uint8_t>(c.value().boolVal ? (g.m_titleBands | 1) : (g.m_titleBands & ~1));
         })},
        {.id = 11,
         .name = "ShowRowTitles",
         .kind = P,
         .type = plat::VT_BOOL,
         .get = read([](Self&, CTreeGrid& g, Call&) { return Variant::boolean(g.m_titleBands & 2); },
                     Variant::boolean(false)),
         .put = write([](Self&, CTreeGrid& g, Call& c) {
             g.m_titleBands =
                 static_cast<uint8_t>(c.value().boolVal ? (g.m_titleBands | 2) : (g.m_titleBands & ~2));
         })},
        {.id = 12,
         .name = "GridLinesColor",
         .kind = P,
         .type = plat::VT_I4,
         .get =
             read([](Self&, CTreeGrid& g, Call&) { return Variant(g.m_horLineColor); }, Variant(int32_t(0))),
         .put = write(
             [](Self&, CTreeGrid& g, Call& c) { g.m_horLineColor = g.m_verLineColor = c.value().lVal; })},
        {.id = 13,
         .name = "GridLinesStyle",
         .kind = P,
         .type = plat::VT_I2,
         .get = read([](Self&, CTreeGrid& g, Call&) { return Variant(int16_t(g.m_gridLinesStyle)); },
                     Variant(int16_t(3))),
         .put =
             [write](Self& self, Call& c) {
                 // Styles outside 0..3 are rejected before the grid is made. Without a grid the
                 // style reads as 3.
                 if (c.value().iVal < 0 || c.value().iVal > 3) ThrowVincaError(VE_INVALID_ARGUMENT);
                 write([](Self&, CTreeGrid& g, Call& c) { g.m_gridLinesStyle = c.value().iVal; })(self, c);
             }},
        {.id = 14,
         .name = "MouseCol",
         .kind = P,
         .type = plat::VT_I4,
         .get =
             [](Self& self, Call& c) {
                 self.Control();
                 c.result() = Variant(int32_t(-1));
             },
         .access = plat::kNoPut},
        {.id = 15,
         .name = "MouseRow",
         .kind = P,
         .type = plat::VT_I4,
         .get =
             [](Self& self, Call& c) {
                 self.Control();
                 c.result() = Variant(int32_t(-1));
             },
         .access = plat::kNoPut},
        {.id = 16,
         .name = "ParentItemIndex",
         .kind = P,
         .type = plat::VT_I4,
         .get = read(
             [](Self& self, CTreeGrid& g, Call&) {
                 // The control's own grid has no item and reads as -1, the same value a missing
                 // grid gives.
                 return Variant(self.Item() ? self.Control().Engine().ItemIndex(self.Item()) : int32_t(-1));
             },
             Variant(int32_t(-1))),
         .access = plat::kNoPut},
        {.id = 17,
         .name = "TreeGrid",
         .kind = P,
         .type = plat::VT_BOOL,
         .get = read(
             [](Self&, CTreeGrid& g, Call&) { return Variant::boolean(g.GetKind() == CTreeGrid::TREE_GRID); },
             Variant::boolean(false)),
         .access = plat::kNoPut},
        {.id = 18,
         .name = "Visible",
         .kind = P,
         .type = plat::VT_BOOL,
         .get = read([](Self&, CTreeGrid& g, Call&) { return Variant::boolean(g.m_gridFlag != 0); },
                     Variant::boolean(false)),
         .put = write([](Self&, CTreeGrid& g, Call& c) { g.m_gridFlag = c.value().boolVal ? 1 : 0; })},
        {.id = 19,
         .name = "Cells",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .params = {kRow, kCol},
         .get = cells,
         .access = plat::kNoPut},
        {.id = 20,
         .name = "ColTitlesHeight",
         .kind = P,
         .type = plat::VT_R4,
         .get = read([](Self&, CTreeGrid& g, Call&) { return Variant(g.m_colTitleHeight); }, Variant(0.0f)),
         .put =
             [write](Self& self, Call& c) {
                 const float v = c.value().fltVal;
                 CTreeGrid* g = self.Find();
                 // The smallest height is -1 for an item's grid, or for a grid of the item-grid
                 // kind, and 0 otherwise. The grid is only found here, not made, so before the
                 // control's own grid exists -1 is rejected.
                 const float min = self.Item() || (g && g->GetKind() == CTreeGrid::ITEM_GRID) ? -1.0f : 0.0f;
                 if (!std::isfinite(v) || v < min) ThrowVincaError(VE_INVALID_ARGUMENT);
                 write([](Self&, CTreeGrid& g, Call& c) { g.m_colTitleHeight = c.value().fltVal; })(self, c);
             }},
        {.id = 21,
         .name = "RowTitlesWidth",
         .kind = P,
         .type = plat::VT_R4,
         .get = read([](Self&, CTreeGrid& g, Call&) { return Variant(g.m_rowTitleWidth); }, Variant(0.0f)),
         .put =
             [write](Self& self, Call& c) {
                 const float v = c.value().fltVal;
                 // Values that are not finite, are negative, or lie beyond the int32 range are
                 // rejected before the grid is made.
                 if (!std::isfinite(v) || v < 0 || v > 2147483647.0f) ThrowVincaError(VE_INVALID_ARGUMENT);
                 write([](Self&, CTreeGrid& g, Call& c) {
                     // The pixel width is truncated, not rounded as in the column Width setter:
                     // 1500 twips give 100 px at 96 per inch, and 1499 give 99. The twips are
                     // stored exactly as given.
                     g.SetRowTitleWidthPixels(
                         static_cast<int32_t>(c.value().fltVal * CTreeGrid::PixelsPerInch() / 1440.0));
                     g.m_rowTitleWidth = c.value().fltVal;
                 })(self, c);
             }},
        {.id = 22,
         .name = "HasCell",
         .kind = P,
         .type = plat::VT_BOOL,
         .params = {kRow, kCol},
         .get =
             [](Self& self, Call& c) {
                 CTreeGrid* g = self.Find();
                 const int32_t row = c.i4(0), col = c.i4(1);
                 // CheckCell throws when the grid does not exist, so `g` is valid below.
                 CheckCell(g, row, col);
                 bool has = false;
                 if (row == 0) {
                     CColumnDef* column = g->Column(col);
                     // Row 0 has a cell when the column's title entry exists and is not empty; it
                     // is only read (false), never created.
                     has = column && column->TitleEntry(false) && !column->TitleEntry(false)->IsEmpty();
                 } else {
                     // The grid's HasCell takes the column first and the row second.
                     has = g->HasCell(col, row);
                 }
                 c.result() = Variant::boolean(has);
             },
         .access = plat::kNoPut},
        {.id = 23,
         .name = "AddRow",
         .kind = M,
         .type = plat::VT_EMPTY,
         .params = {{"Text", plat::VT_BSTR, 0}, kUnused},
         .get =
             [](Self& self, Call& c) {
                 CVincaCtrl& ctl = self.Control();
                 VResult failure = VE_OK;
                 {
                     NoticePair notices(ctl);
                     // The grid is made before the checks, so a failed AddRow still leaves a grid.
                     // The failure is thrown only after the notices close and the pending state is
                     // cleared.
                     CTreeGrid& g = *self.Make();
                     CItemNode* node = g.OwnerItem() ? g.OwnerItem()->GetChildNode() : nullptr;
                     if (!node || node->IsVirtual()) {
                         failure = VE_VIRTUAL_TREE;
                     } else {
                         CVincaEngine& e = ctl.Engine();
                         const bool convert = e.m_convertTabsToCols != 0;
                         const char delimiter = static_cast<char>(e.m_colDelimiter & 0xFF);
                         const std::string text = c.text(0);
                         // `rows` is the scripted row count including titles, so by default the
                         // new row goes after the last one. A position from 1 to RowCount inserts
                         // at that row, and any other position passes -1. For example, with 3 item
                         // rows, positions 2 and 3 insert there, while 0, 4 or 9 pass -1.
                         const int32_t rows = g.RowCount() + 1;
                         int32_t at = rows;
                         if (c.has_arg(1)) at = Int(c.arg(1), rows);
                         const bool inside = at > 0 && at < rows;
                         CItem* made = nullptr;
                         CheckVinca(
                             g.InsertRow(e, inside ? at : -1, convert ? std::string_view() : text, &made));
                         ctl.ClearPending();
                         // When tab conversion is on, the row is inserted with empty text and then
                         // filled by splitting `text` at the low byte of the column delimiter,
                         // after the pending state has been cleared.
                         if (convert && made) CheckVinca(g.FillRow(e, *made, text, delimiter));
                     }
                     ctl.RequestRefresh(1, 0);
                     ctl.MarkModified();
                 }
                 ctl.ClearPending();
                 if (failure) ThrowVincaError(failure);
             }},
        {.id = 24,
         .name = "RemoveRow",
         .kind = M,
         .type = plat::VT_EMPTY,
         .params = {kRow},
         .get =
             [](Self& self, Call& c) {
                 CVincaCtrl& ctl = self.Control();
                 // A row is an item: its removal ends an open edit first,
                 // as the item's removal does.
                 ctl.EndActiveEdit();
                 // The failure is recorded instead of thrown, so the pair closes and the pending
                 // state is cleared before the throw below.
                 VResult failure = VE_OK;
                 {
                     NoticePair notices(ctl);
                     CTreeGrid* g = self.Find();
                     if (!g) {
                         failure = VE_GRID_DISCONNECTED;
                     } else if (!g->OwnerItem() ||
                                (g->OwnerItem()->ChildNode() && g->OwnerItem()->ChildNode()->IsVirtual())) {
                         failure = VE_VIRTUAL_TREE;
                     } else {
                         int32_t row = c.i4(0);
                         // -1 stands for the last row. A row outside 1..RowCount removes nothing
                         // but still marks the control modified, and no refresh is requested here.
                         if (row == -1) row = g->RowCount();
                         if (row >= 1 && row <= g->RowCount()) failure = g->RemoveRow(ctl.Engine(), row);
                         ctl.MarkModified();
                     }
                 }
                 ctl.ClearPending();
                 if (failure) ThrowVincaError(failure);
             }},
        {.id = 25,
         .name = "AutoFillColTitles",
         .kind = P,
         .type = plat::VT_I2,
         .get = read([](Self&, CTreeGrid& g, Call&) { return Variant(int16_t(g.m_autoFillColTitles)); },
                     Variant(int16_t(0))),
         .put =
             [write](Self& self, Call& c) {
                 if (c.value().iVal < 0 || c.value().iVal > 2) ThrowVincaError(VE_INVALID_ARGUMENT);
                 write([](Self&, CTreeGrid& g, Call& c) {
                     g.m_autoFillColTitles = static_cast<uint8_t>(c.value().iVal);
                 })(self, c);
             }},
        {.id = 26,
         .name = "AutoFillRowTitles",
         .kind = P,
         .type = plat::VT_I2,
         .get = read([](Self&, CTreeGrid& g, Call&) { return Variant(int16_t(g.m_autoFillRowTitles)); },
                     Variant(int16_t(0))),
         .put =
             [write](Self& self, Call& c) {
                 if (c.value().iVal < 0 || c.value().iVal > 2) ThrowVincaError(VE_INVALID_ARGUMENT);
                 write([](Self&, CTreeGrid& g, Call& c) {
                     g.m_autoFillRowTitles = static_cast<uint8_t>(c.value().iVal);
                 })(self, c);
             }},
        {.id = 27,
         .name = "BackColorBkg",
         .kind = P,
         .type = plat::VT_I4,
         .get = read([](Self&, CTreeGrid& g, Call&) { return Variant(g.m_gridLinesColor); },
                     Variant(int32_t(0x808080))),
         .put = write([](Self&, CTreeGrid& g, Call& c) { g.m_gridLinesColor = c.value().lVal; })},
        {.id = 28,
         .name = "ItemIndexToRow",
         .kind = M,
         .type = plat::VT_I4,
         .params = {{"Index", plat::VT_I4, 0}},
         .get = read([](Self& self, CTreeGrid& g,
                        Call& c) { return Variant(g.ItemIndexToRow(self.Control().Engine(), c.i4(0))); },
                     Variant(int32_t(-1)))},
        {.id = 29,
         .name = "Sorted",
         .kind = P,
         .type = plat::VT_BOOL,
         .get =
             [](Self& self, Call& c) {
                 CTreeGrid* g = self.Find();
                 // True for any sort method from 1 to 4; false without a grid or an owner item.
                 c.result() = Variant::boolean(g && SortingMethodOf(g->OwnerItem()) != -1);
             },
         .put =
             [](Self& self, Call& c) {
                 CItem* owner = self.Need().OwnerItem();
                 if (!owner) ThrowVincaError(VE_GRID_DISCONNECTED);
                 const bool on = c.value().boolVal != 0;
                 // Assigning the current state does nothing. Turning sorting on picks method 1 for
                 // a text key and 2 for a value key, and turning it off passes 0. A missing key is
                 // passed as ObsoleteValue.
                 if (on == (SortingMethodOf(owner) != -1)) return;
                 const CVincaName* key = owner->SortKey();
                 SetSort(self.Control(), owner, on ? (IsTextKey(key) ? 1 : 2) : 0,
                         key ? key : names::ObsoleteValue());
             }},
        {.id = 30,
         .name = "SortingKey",
         .kind = P,
         .type = plat::VT_VARIANT,
         .params = {kUnused},
         .get =
             [](Self& self, Call& c) {
                 CTreeGrid* g = self.Find();
                 const CVincaName* key = g && g->OwnerItem() ? g->OwnerItem()->SortKey() : nullptr;
                 // Text keys, including a missing one, read as an empty string, so `key` is
                 // dereferenced only for a value key.
                 c.result() = Variant(std::string_view(IsTextKey(key) ? std::string() : key->Text()));
             },
         .put =
             [](Self& self, Call& c) {
                 const plat::VARIANT& v = plat::deref(c.value());
                 const CVincaName* key = names::ObsoleteValue();
                 // Empty text selects text sorting, and other text is interned as the key. An
                 // integer selects that column's key, or stays with text sorting when the column
                 // is missing or has no key. Negative integers throw, and any other type means
                 // text sorting.
                 if (v.vt == plat::VT_BSTR) {
                     const std::string text = plat::bstr_to_utf8(v.bstrVal);
                     key = text.empty() ? names::ObsoleteValue() : GlobalName(text);
                 } else if (v.vt == plat::VT_I2 || v.vt == plat::VT_I4) {
                     const int32_t n = v.vt == plat::VT_I2 ? v.iVal : v.lVal;
                     if (n < 0) ThrowVincaError(VE_INVALID_ARGUMENT);
                     CColumnDef* col = self.Need().Column(n);
                     if (col && col->Key()) key = col->Key();
                 }
                 CItem* owner = self.Need().OwnerItem();
                 if (!owner) ThrowVincaError(VE_GRID_DISCONNECTED);
                 int method = owner->SortMethod();
                 // The method keeps its 0/1 form and switches only between text and value: method
                 // 3 with a value key becomes 4, and method 2 with a text key becomes 1. Method 0
                 // stays 0, so setting a key does not turn sorting on.
                 if (IsTextKey(key)) {
                     if (method == 2 || method == 4) --method;
                 } else if (method == 1 || method == 3) {
                     ++method;
                 }
                 SetSort(self.Control(), owner, method, key);
             }},
        {.id = 31,
         .name = "SortingMethod",
         .kind = P,
         .type = plat::VT_I2,
         .params = {kUnused},
         .get =
             [](Self& self, Call& c) {
                 CTreeGrid* g = self.Find();
                 c.result() = Variant(int16_t(g ? SortingMethodOf(g->OwnerItem()) : -1));
             },
         .put =
             [](Self& self, Call& c) {
                 const int32_t v = c.value().iVal;
                 if (v < -1 || v > 1) ThrowVincaError(VE_INVALID_ARGUMENT);
                 CItem* owner = self.Need().OwnerItem();
                 if (!owner) ThrowVincaError(VE_GRID_DISCONNECTED);
                 // Assigning the current form does nothing, and -1 turns sorting off with method
                 // 0.
                 if (SortingMethodOf(owner) == v) return;
                 const CVincaName* key = owner->SortKey() ? owner->SortKey() : names::ObsoleteValue();
                 int method = 0;
                 if (v >= 0) {
                     const int now = owner->SortMethod();
                     // The value form is used when the current method is 2 or 4, or when sorting
                     // is off and the key is not a text key. For example, a column key with
                     // sorting off and v = 1 gives method 4.
                     const bool byValue = now == 2 || now == 4 || (now == 0 && !IsTextKey(key));
                     method = v == 0 ? (byValue ? 2 : 1) : (byValue ? 4 : 3);
                 }
                 SetSort(self.Control(), owner, method, key);
             }},
        {.id = 32,
         .name = "RowHeight",
         .kind = P,
         .type = plat::VT_R4,
         .params = {kRow},
         .get =
             [row_item](Self& self, Call& c) {
                 const int32_t row = c.i4(0);
                 CTreeGrid* g = self.Find();
                 // Rows below -1, or a missing grid, read as -1.0. Row -1 is the grid's default
                 // row height, row 0 is the column-title height, and rows past the end throw
                 // through row_item.
                 if (row < -1 || !g) {
                     c.result() = Variant(-1.0f);
                 } else if (row == -1) {
                     c.result() = Variant(g->RowHeightTwips());
                 } else if (row == 0) {
                     c.result() = Variant(g->m_colTitleHeight);
                 } else {
                     CItem* item = row_item(self, row);
                     CItemData* data = item->ItemData();
                     CAttrSet* tree = data ? data->GetValueSet(names::Tree(), false) : nullptr;
                     // An item row's height is the ItemHeight value in the item's "__Tree" set, or
                     // -1.0 when that set or value is missing.
                     const plat::Variant* h = tree ? tree->FindValue(names::ItemHeight()) : nullptr;
                     c.result() = Variant(h ? static_cast<float>(Variant(*h).to_r8()) : -1.0f);
                 }
             },
         .put =
             [row_item](Self& self, Call& c) {
                 const int32_t row = c.i4(0);
                 const float h = c.value().fltVal;
                 // Rows below -1, and heights that are not finite or are below -1, are rejected
                 // before the grid is required.
                 if (row < -1 || !std::isfinite(h) || h < -1.0f) ThrowVincaError(VE_INVALID_ARGUMENT);
                 CTreeGrid& g = self.Need();
                 CVincaCtrl& ctl = self.Control();
                 NoticePair notices(ctl);
                 if (row == 0) {
                     g.m_colTitleHeight = h;
                 } else if (row == -1) {
                     g.SetRowHeightTwips(h);
                 } else {
                     CItemData* data = row_item(self, row)->GetItemData();
                     // An item row's height is written into the item's "__Tree" set, which is
                     // created together with the item data when missing.
                     CAttrSet* tree = data ? data->GetValueSet(names::Tree(), true) : nullptr;
                     if (!tree) ThrowVincaError(VE_OUT_OF_MEMORY);
                     CheckVinca(tree->SetOrAddValue(names::ItemHeight(), Variant(h)));
                 }
                 ctl.RequestRefresh(1, 0);
                 ctl.MarkModified();
             }},
        {.id = 33,
         .name = "RowToItemIndex",
         .kind = M,
         .type = plat::VT_I4,
         .params = {kRow},
         .get = read([](Self& self, CTreeGrid& g,
                        Call& c) { return Variant(g.RowToItemIndex(self.Control().Engine(), c.i4(0))); },
                     Variant(int32_t(-1)))},
        {.id = 34,
         .name = "RowCellDef",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .params = {kRow},
         .get =
             [row_item](Self& self, Call& c) {
                 const int32_t row = c.i4(0);
                 // Row 0 and negative rows all give the grid's row-title definition, with no check
                 // against the row count.
                 if (row <= 0) {
                     c.result() = CellDefObject(
                         self.Link(), CellDefKind::RowTitle,
                         std::make_shared<GridDefTarget>(plat::ComPtr<Self>(&self), CellDefKind::RowTitle));
                     return;
                 }
                 CItem* item = row_item(self, row);
                 // The grid of the control itself (no item) uses the tree-grid row key, and an
                 // item's grid uses the item-grid row key, in both the getter and the setter.
                 const bool tree = !self.Item();
                 c.result() = CellDefObject(
                     self.Link(), tree ? CellDefKind::TreeGridRow : CellDefKind::ItemGridRow,
                     std::make_shared<RowDefTarget>(
                         Ref<CItem>(item), GlobalName(tree ? "__TreeGridRowDef" : "__ItemGridRowDef")));
             },
         .put =
             [row_item](Self& self, Call& c) {
                 const int32_t row = c.i4(0);
                 std::shared_ptr<CellDefTarget> target;
                 if (row <= 0)
                     target =
                         std::make_shared<GridDefTarget>(plat::ComPtr<Self>(&self), CellDefKind::RowTitle);
                 else
                     target = std::make_shared<RowDefTarget>(
                         Ref<CItem>(row_item(self, row)),
                         GlobalName(self.Item() ? "__ItemGridRowDef" : "__TreeGridRowDef"));
                 ClearCellDef(self.Control(), c.value(), target);
             },
         .put_type = plat::VT_VARIANT},
        {.id = 35,
         .name = "SortingStyle",
         .kind = P,
         .type = plat::VT_I4,
         .params = {kUnused},
         .get =
             [](Self& self, Call& c) {
                 CTreeGrid* g = self.Find();
                 // Reads as 0 without a grid or an owner item; only the setter requires the owner.
                 c.result() = Variant(g && g->OwnerItem() ? g->OwnerItem()->SortingStyle() : int32_t(0));
             },
         .put =
             [](Self& self, Call& c) {
                 CItem* owner = self.Need().OwnerItem();
                 if (!owner) ThrowVincaError(VE_GRID_DISCONNECTED);
                 CVincaCtrl& ctl = self.Control();
                 NoticePair notices(ctl);
                 CheckVinca(ctl.Engine().SetItemSortingStyle(owner, c.value().lVal));
                 // The style goes to the engine inside a notice pair, and the pending state is
                 // then cleared as in the other sorting setters.
                 ctl.ClearPending();
             }},
    };
    return table;
}

const plat::DispatchTable<COleGridCell>& COleGridCell::dispatch_table() {
    using Self = COleGridCell;
    constexpr auto P = plat::DispKind::Property;
    auto value_get = [](Self& self, Call& c) {
        CVincaCtrl& ctl = self.m_grid->Control();
        CTreeGrid* g = self.m_grid->Find();
        CColumnDef* col = g ? g->Column(self.m_col) : nullptr;
        // Row 0 holds the column's title; the other rows are items.
        if (col && self.m_row == 0) {
            auto value = plat::make_object<COleValue>(ctl.Link(), Ref<CColumnDef>(col));
            c.result() = Variant(static_cast<plat::IDispatch*>(value.get()));
            return;
        }
        CItem* item = g ? g->RowItem(self.m_row) : nullptr;
        if (!item || !col) {
            c.result() = Nothing();
            return;
        }
        auto value = plat::make_object<COleValue>(ctl.Link(), Ref<CItem>(item), col->Key());
        c.result() = Variant(static_cast<plat::IDispatch*>(value.get()));
    };
    auto value_put = [](Self& self, Call& c) {
        const plat::VARIANT& v = plat::deref(c.value());
        const bool object = v.vt == plat::VT_DISPATCH || v.vt == plat::VT_UNKNOWN;
        const bool nothing = object && !v.punkVal;
        // Only Nothing or a plain value may be assigned; any non-null object throws before the
        // grid is looked up.
        if (object && !nothing) ThrowVincaError(VE_INVALID_ARGUMENT);
        CVincaCtrl& ctl = self.m_grid->Control();
        CTreeGrid* g = self.m_grid->Find();
        // A cell kept while rows or columns went names nothing any more.
        CheckCell(g, self.m_row, self.m_col);
        CColumnDef* col = g->Column(self.m_col);
        // A missing column returns before the notice pair opens, so nothing is sent.
        if (!col) return;
        NoticePair notices(ctl);
        if (!nothing) {
            // A plain value in row 0 is the column's title text.
            if (self.m_row != 0) ThrowVincaError(VE_INVALID_ARGUMENT);
            // Any plain value assigned to a data row throws inside the open pair, which closes on
            // the way out.
            return SetColumnTitle(ctl, *col, v);
        }
        if (self.m_row == 0) {
            // Nothing clears the title's value, and for a data row it clears the entry under the
            // column's key and reports the item's shown state changed. A row item without item
            // data is left as it is, but the control is still marked modified.
            if (CAttrEntry* title = col->TitleEntry(false)) title->ClearValue();
        } else if (CItem* item = g->RowItem(self.m_row); item && item->ItemData()) {
            if (CAttrEntry* e = item->ItemData()->Values().Find(col->Key())) e->ClearValue();
            ctl.Engine().ItemShownChanged(item);
        }
        ctl.MarkModified();
    };
    // The cell's place in the window, in twips: asked of the window while it
    // shows this grid; -1 otherwise (no window, another grid, or a cell
    // scrolled out of sight for the position).
    auto size = [](int which) {
        // `which` picks the result: 0 is the left edge, 1 the top edge, 2 the width and 3 the
        // height. The -1.0 set first is what every early return leaves.
        return [which](Self& self, Call& c) {
            CVincaCtrl& ctl = self.m_grid->Control();
            c.result() = Variant(-1.0f);
            CTreeGrid* g = self.m_grid->Find();
            CViewWindow* view = ctl.Window().View();
            if (!g || !view || view->Grid() != g) return;
            // The layout is brought up to date before any rectangle or metrics are read.
            view->EnsureLayout();
            // Data row r is the row that shows the grid's r-th row item (rows
            // of expanded children lie between the tree grid's rows).
            int32_t shown = self.m_row;
            if (self.m_row > 0) {
                // A row item the panes do not show gives a non-positive row, and the result stays
                // -1.
                shown = view->GridPanes()->RowOfItem(g->RowItem(self.m_row)) + 1;
                if (shown <= 0) return;
            }
            int32_t px = -1;
            if (which < 2) {
                const Rect r = view->GridPanes()->CellRect(shown, self.m_col);
                if (r.IsEmpty()) return;
                px = which == 0 ? r.left : r.top;
            } else {
                auto cell = view->GridPanes()->CellMetrics(shown, self.m_col);
                if (!cell) return;
                px = which == 2 ? cell->Width() : cell->Height();
            }
            const int32_t twips = plat::gdi::MulDiv(1440, px, CTreeGrid::PixelsPerInch());
            // The pixels are scaled by 1440 over PixelsPerInch(): 100 px at 96 per inch gives
            // 1500. A -1 from the scaling when `px` was not -1 leaves the -1.0 result.
            if (twips != -1 || px == -1) c.result() = Variant(float(twips));
        };
    };
    static const plat::DispatchTable<Self> table{
        {.id = 0,
         .name = "_Value",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .get = value_get,
         .put = value_put,
         .put_type = plat::VT_VARIANT},
        {.id = 1,
         .name = "CellDef",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .get =
             [](Self& self, Call& c) {
                 // The getter does not check the coordinates; the target finds the grid, column
                 // and row again on each access.
                 c.result() =
                     CellDefObject(self.m_grid->Link(), CellDefKind::Own,
                                   std::make_shared<CellTarget>(self.m_grid, self.m_row, self.m_col));
             },
         .put =
             [](Self& self, Call& c) {
                 CVincaCtrl& ctl = self.m_grid->Control();
                 // Assigning checks the coordinates first, so a cell whose row or column has gone
                 // throws before ClearCellDef runs.
                 CheckCell(self.m_grid->Find(), self.m_row, self.m_col);
                 ClearCellDef(ctl, c.value(),
                              std::make_shared<CellTarget>(self.m_grid, self.m_row, self.m_col));
             },
         .put_type = plat::VT_VARIANT},
        {.id = 2,
         .name = "Grid",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .get =
             [](Self& self, Call& c) {
                 self.m_grid->Control();
                 c.result() = Variant(static_cast<plat::IDispatch*>(self.m_grid.get()));
             },
         .access = plat::kNoPut},
        {.id = 3,
         .name = "Row",
         .kind = P,
         .type = plat::VT_I4,
         .get = [](Self& self, Call& c) { c.result() = Variant(self.m_row); },
         .access = plat::kNoPut},
        {.id = 4,
         .name = "Col",
         .kind = P,
         .type = plat::VT_I4,
         .get = [](Self& self, Call& c) { c.result() = Variant(self.m_col); },
         .access = plat::kNoPut},
        {.id = 5,
         .name = "Value",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .get = value_get,
         .put = value_put,
         .put_type = plat::VT_VARIANT},
        {.id = 6, .name = "Left", .kind = P, .type = plat::VT_R4, .get = size(0), .access = plat::kNoPut},
        {.id = 7, .name = "Top", .kind = P, .type = plat::VT_R4, .get = size(1), .access = plat::kNoPut},
        {.id = 8, .name = "Width", .kind = P, .type = plat::VT_R4, .get = size(2), .access = plat::kNoPut},
        {.id = 9, .name = "Height", .kind = P, .type = plat::VT_R4, .get = size(3), .access = plat::kNoPut},
    };
    return table;
}

} // namespace vinca
