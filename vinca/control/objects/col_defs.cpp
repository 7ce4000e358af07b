/*
 * Gives automation access to a grid's columns. COleColDefs indexes, counts and enumerates the
 * columns of whatever grid its COleGrid finds at the time of the call. COleColDef holds that grid
 * object and a reference to one column, and each of its members starts with Grid. Grid finds the
 * column in the current grid by identity and throws when the column has left it, so a kept column
 * object fails instead of acting on a stale position. Writes mark the control modified and most
 * also request a refresh. The column's cell definition is reached through ColumnTarget, which
 * keeps the column object alive.
 */
#include "vinca/control/objects/col_defs.h"

#include <cmath>

#include "platform/com/enum_variant.h"
#include "vinca/control/control.h"
#include "vinca/control/objects/cell_def.h"

namespace vinca {

namespace {

using Call = plat::DispCall;
using plat::Variant;

// Each collection member hands back a new COleColDef that shares the collection's grid object, so
// the column is found again by identity on every later call.
Variant ColumnObject(const plat::ComPtr<COleGrid>& grid, CColumnDef* column) {
    auto obj = plat::make_object<COleColDef>(grid, Ref<CColumnDef>(column));
    return Variant(static_cast<plat::IDispatch*>(obj.get()));
}

// The column's own cell definition.
class ColumnTarget final : public CellDefTarget {
  public:
    explicit ColumnTarget(plat::ComPtr<COleColDef> col) : m_col(std::move(col)) {}
    // The Grid call is made only for its throw when the column has left its grid; the index it
    // fills is not used. Inherited is not overridden, so this definition lists no sources behind
    // its own list.
    CAttrSet* List(CVincaCtrl&, bool make) override {
        int32_t index = -1;
        m_col->Grid(index);
        return m_col->Column().TitleDefs(make);
    }

  private:
    plat::ComPtr<COleColDef> m_col;
};

// Scoped pair of change notices: the constructor sends notice 0 and the destructor sends notice 1,
// so the closing notice also goes out when the guarded code throws. Copying is deleted so that one
// opening notice is never closed twice.
class NoticePair {
  public:
    explicit NoticePair(CVincaCtrl& ctl) : m_ctl(ctl) { m_ctl.Engine().OnChangeNotice(0); }
    ~NoticePair() { m_ctl.Engine().OnChangeNotice(1); }
    NoticePair(const NoticePair&) = delete;
    NoticePair& operator=(const NoticePair&) = delete;

  private:
    CVincaCtrl& m_ctl;
};

} // namespace

CTreeGrid& COleColDef::Grid(int32_t& index) const {
    // Control() comes first so that a dead link throws its own error before any lookup.
    m_grid->Control();
    CTreeGrid* g = m_grid->Find();
    // The column is found by pointer, not by a stored position. When the grid is gone, or the
    // column was removed, the index is -1 and the call throws, so every caller can rely on a valid
    // index and grid after it returns.
    index = g ? g->ColumnIndexOf(m_column.get()) : -1;
    if (index < 0) ThrowVincaError(VE_INVALID_COLDEF);
    return *g;
}

plat::HRESULT COleColDefs::query_other(plat::REFIID iid, void** out) {
    // Only the collection's own interface is answered here. The caller gets the dispatch pointer
    // with one added reference, and any other IID gets E_NOINTERFACE.
    if (iid != IID_IVincaColDefs) return plat::E_NOINTERFACE;
    *out = static_cast<plat::IDispatch*>(this);
    AddRef();
    return plat::S_OK;
}

plat::HRESULT COleColDef::query_other(plat::REFIID iid, void** out) {
    if (iid != IID_IVincaColDef) return plat::E_NOINTERFACE;
    *out = static_cast<plat::IDispatch*>(this);
    AddRef();
    return plat::S_OK;
}

const plat::DispatchTable<COleColDefs>& COleColDefs::dispatch_table() {
    using Self = COleColDefs;
    constexpr auto P = plat::DispKind::Property;
    // Only 2- or 4-byte integer keys are accepted, after a by-reference argument is dereferenced.
    // Any other type leaves n at -1 and throws, as does a missing grid or an index at or past
    // ColumnCount. For example, with 3 columns Item(2) is the last one and Item(3) throws.
    auto item = [](Self& self, Call& c) {
        self.m_grid->Control();
        CTreeGrid* g = self.m_grid->Find();
        const plat::VARIANT& key = plat::deref(c.arg(0));
        int32_t n = -1;
        if (key.vt == plat::VT_I2) n = key.iVal;
        if (key.vt == plat::VT_I4) n = key.lVal;
        if (!g || n < 0 || n >= g->ColumnCount()) ThrowVincaError(VE_BAD_INDEX);
        c.result() = ColumnObject(self.m_grid, g->Column(n));
    };
    // Ids 0 and 2 share one getter, so _Item and Item behave the same.
    static const plat::DispatchTable<Self> table{
        {.id = 0,
         .name = "_Item",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .params = {{"Index", plat::VT_VARIANT, 0}},
         .get = item,
         .access = plat::kNoPut},
        {.id = 1,
         .name = "Count",
         .kind = P,
         .type = plat::VT_I4,
         .get =
             [](Self& self, Call& c) {
                 self.m_grid->Control();
                 CTreeGrid* g = self.m_grid->Find();
                 // A grid that does not exist yet counts as 0 columns rather than an error.
                 c.result() = Variant(g ? g->ColumnCount() : int32_t(0));
             },
         .access = plat::kNoPut},
        {.id = 2,
         .name = "Item",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .params = {{"Index", plat::VT_VARIANT, 0}},
         .get = item,
         .access = plat::kNoPut},
        {.id = plat::DISPID_NEWENUM,
         .name = "_NewEnum",
         .kind = plat::DispKind::Method,
         .type = plat::VT_UNKNOWN,
         .get =
             [](Self& self, Call& c) {
                 self.m_grid->Control();
                 // The enumerator holds the column objects made at this moment: columns added
                 // later are not in it, and a missing grid gives an empty enumeration.
                 std::vector<Variant> columns;
                 if (CTreeGrid* g = self.m_grid->Find())
                     for (int32_t i = 0; i < g->ColumnCount(); ++i)
                         columns.push_back(ColumnObject(self.m_grid, g->Column(i)));
                 auto e = plat::create_variant_enum(std::move(columns));
                 c.result() = Variant(static_cast<plat::IUnknown*>(e.get()));
             }},
    };
    return table;
}

const plat::DispatchTable<COleColDef>& COleColDef::dispatch_table() {
    using Self = COleColDef;
    constexpr auto P = plat::DispKind::Property;
    auto cell_get = [](Self& self, Call& c) {
        int32_t index = -1;
        self.Grid(index);
        // Kind Own is used with a ColumnTarget over this very object, so the definition object
        // keeps the column object and re-checks the column on each list access.
        c.result() = CellDefObject(self.m_grid->Link(), CellDefKind::Own,
                                   std::make_shared<ColumnTarget>(plat::ComPtr<Self>(&self)));
    };
    auto cell_put = [](Self& self, Call& c) {
        int32_t index = -1;
        self.Grid(index);
        // The column is checked before the assignment goes to ClearCellDef, with the same target
        // the getter builds.
        ClearCellDef(self.m_grid->Control(), c.value(),
                     std::make_shared<ColumnTarget>(plat::ComPtr<Self>(&self)));
    };
    static const plat::DispatchTable<Self> table{
        {.id = 0,
         .name = "_CellDef",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .get = cell_get,
         .put = cell_put,
         .put_type = plat::VT_VARIANT},
        {.id = 1,
         .name = "CellDef",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .get = cell_get,
         .put = cell_put,
         .put_type = plat::VT_VARIANT},
        {.id = 2,
         .name = "Visible",
         .kind = P,
         .type = plat::VT_BOOL,
         .get =
             [](Self& self, Call& c) {
                 int32_t index = -1;
                 self.Grid(index);
                 c.result() = Variant::boolean(self.m_column->Visible());
             },
         .put =
             [](Self& self, Call& c) {
                 int32_t index = -1;
                 self.Grid(index);
                 const bool on = c.value().boolVal != 0;
                 // Setting the value the column already has returns without a refresh or a
                 // modified mark.
                 if (on == self.m_column->Visible()) return;
                 self.m_column->SetVisible(on);
                 self.m_grid->Control().RequestRefresh(1, 0);
                 self.m_grid->Control().MarkModified();
             }},
        {.id = 3,
         .name = "ValueName",
         .kind = P,
         .type = plat::VT_VARIANT,
         .get =
             [](Self& self, Call& c) {
                 int32_t index = -1;
                 self.Grid(index);
                 const CVincaName* key = self.m_column->Key();
                 // A column without a key reads as an empty variant, not as an empty string.
                 c.result() = key ? Variant(std::string_view(key->Text())) : Variant();
             },
         .put =
             [](Self& self, Call& c) {
                 int32_t index = -1;
                 self.Grid(index);
                 CVincaCtrl& ctl = self.m_grid->Control();
                 // The notice pair opens before the value is checked, so an ignored assignment (a
                 // non-text or empty value) still sends both notices.
                 NoticePair notices(ctl);
                 const plat::VARIANT& v = plat::deref(c.value());
                 // Only a non-empty text names the column.
                 if (v.vt != plat::VT_BSTR) return;
                 const std::string text = plat::bstr_to_utf8(v.bstrVal);
                 if (text.empty()) return;
                 // The UTF-8 text is interned as a global name. A null name is reported as out of
                 // memory and leaves the column's key unchanged.
                 const CVincaName* key = GlobalName(text);
                 if (!key) ThrowVincaError(VE_OUT_OF_MEMORY);
                 self.m_column->SetKey(key);
                 ctl.MarkModified();
             }},
        {.id = 4,
         .name = "Index",
         .kind = P,
         .type = plat::VT_I4,
         .get =
             [](Self& self, Call& c) {
                 int32_t index = -1;
                 self.Grid(index);
                 // The index comes from the current lookup, so it follows any move or removal of
                 // the columns before it.
                 c.result() = Variant(index);
             },
         .access = plat::kNoPut},
        {.id = 5,
         .name = "Grid",
         .kind = P,
         .type = plat::VT_DISPATCH,
         .get =
             [](Self& self, Call& c) {
                 // Control() is called only for its throw on a dead link; the grid object is
                 // returned even while its grid does not exist.
                 self.m_grid->Control();
                 c.result() = Variant(static_cast<plat::IDispatch*>(self.m_grid.get()));
             },
         .access = plat::kNoPut},
        {.id = 6,
         .name = "MoveTo",
         .kind = plat::DispKind::Method,
         .type = plat::VT_EMPTY,
         .params = {{"NewIndex", plat::VT_I4, 0}},
         .get =
             [](Self& self, Call& c) {
                 int32_t index = -1;
                 self.Grid(index);
                 CVincaCtrl& ctl = self.m_grid->Control();
                 // The columns move under an open edit: it ends first (its
                 // handler may change the grid).
                 if (c.i4(0) != index) ctl.EndActiveEdit();
                 CTreeGrid& g = self.Grid(index);
                 bool moved = true;
                 {
                     NoticePair notices(ctl);
                     // Moving to the current index does nothing, and `moved` stays true so no
                     // error follows. For example, a column at 2 with MoveTo(2) neither refreshes
                     // nor throws.
                     if (c.i4(0) != index) {
                         moved = g.MoveColumn(index, c.i4(0));
                         if (moved) {
                             ctl.RequestRefresh(1, 0);
                             ctl.MarkModified();
                         }
                     }
                 }
                 // The error is thrown only after the block has closed the notice pair.
                 if (!moved) ThrowVincaError(VE_INVALID_COLDEF);
             }},
        {.id = 7,
         .name = "Width",
         .kind = P,
         .type = plat::VT_R4,
         .get =
             [](Self& self, Call& c) {
                 int32_t index = -1;
                 self.Grid(index);
                 // Pixels are turned into whole twips: with PixelsPerInch() at 96, a 100-pixel
                 // column reads as 1440*100/96 = 1500.
                 c.result() = Variant(static_cast<float>(
                     std::lround(1440.0 * self.m_column->Width() / CTreeGrid::PixelsPerInch())));
             },
         .put =
             [](Self& self, Call& c) {
                 int32_t index = -1;
                 CTreeGrid& g = self.Grid(index);
                 const double value = c.value().fltVal;
                 // Values that are not finite or lie beyond the int32 range are rejected before
                 // any conversion.
                 if (!std::isfinite(value) || std::fabs(value) > 2147483647.0)
                     ThrowVincaError(VE_INVALID_ARGUMENT);
                 const double twips = std::trunc(value);
                 // The twips are truncated toward zero and then rounded to pixels: 1500.7 becomes
                 // 1500 twips, which is 100 px at 96 per inch.
                 const double px = std::round(CTreeGrid::PixelsPerInch() * twips / 1440.0);
                 // The first column is the row titles: their width follows.
                 if (index == 0 && px >= 0) {
                     // The grid keeps the row-title width both in pixels and in the truncated
                     // twips.
                     g.SetRowTitleWidthPixels(static_cast<int32_t>(px));
                     g.m_rowTitleWidth = static_cast<float>(twips);
                 }
                 // A value giving negative pixels changes no width, but the refresh request and
                 // modified mark below still happen.
                 if (px >= 0) self.m_column->SetWidth(static_cast<int32_t>(px));
                 self.m_grid->Control().RequestRefresh(1, 0);
                 self.m_grid->Control().MarkModified();
             }},
    };
    return table;
}

} // namespace vinca
