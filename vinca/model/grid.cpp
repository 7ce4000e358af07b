// Tree grids: columns, settings, cells and their stream record.
#include "vinca/model/grid.h"

#include <atomic>
#include <cmath>

#include "platform/base/strings.h"
#include "vinca/model/names.h"
#include "vinca/model/tree_stream.h"

namespace vinca {

using namespace plat;

namespace {

// Shared by every grid in the process. Sizes are stored in twips and converted at this DPI on each
// read, so changing it changes the pixel results for sizes already stored.
std::atomic<int32_t> g_pixelsPerInch{96};

// Smallest stored column: position and presence byte.
constexpr uint64_t kMinColumnBytes = 5;

// 1440 twips make an inch: at 96 DPI, 375 twips give 25 pixels, and at 120 DPI the same twips give
// 31.
int32_t twips_to_pixels(float twips) {
    return static_cast<int32_t>(
        std::lround(static_cast<double>(twips) * CTreeGrid::PixelsPerInch() / 1440.0));
}

// The inverse of twips_to_pixels without rounding, so 25 pixels at 96 DPI store as 375.0 twips.
float pixels_to_twips(int32_t px) {
    return static_cast<float>(static_cast<double>(px) * 1440.0 / CTreeGrid::PixelsPerInch());
}

void set_int(CAttrSet& set, std::string_view name, int32_t value) {
    set.SetInt(GlobalName(name), value);
}

// One byte telling whether an optional record follows; any nonzero value means present.
bool read_presence(CTreeStream& ts, uint8_t& presence) {
    return ts.Bytes().ReadU8(presence);
}

// A stored size must be a number; anything else is damage.
bool read_size(CTreeStream& ts, float& out) {
    float v = 0;
    if (!ts.Bytes().ReadF32(v)) return false;
    // The stream's BadFormat result is returned, and out keeps its old value on any failure.
    if (!std::isfinite(v)) return ts.BadFormat();
    out = v;
    return true;
}

} // namespace

// ---- CColumnDef ----------------------------------------------------------

Ref<CColumnDef> CColumnDef::New(const CVincaName* key, int32_t width) {
    return Ref<CColumnDef>(new CColumnDef(key, width));
}

// The set is made only on request; with create false, an absent set gives null.
CAttrSet* CColumnDef::TitleDefs(bool create) {
    if (!m_titleDefs && create) m_titleDefs = CAttrSet::New();
    return m_titleDefs.get();
}

CAttrEntry* CColumnDef::TitleEntry(bool create) {
    // The entry is created under names::Value(); its nested set serves as the title cell
    // definition.
    if (!m_titleEntry && create) m_titleEntry = CAttrEntry::New(names::Value());
    return m_titleEntry.get();
}

CAttrSet* CColumnDef::TitleCellDef(bool create) {
    CAttrEntry* entry = TitleEntry(create);
    // Null when the entry is absent and create is false.
    return entry ? entry->NestedSet(create) : nullptr;
}

// Record layout, which Read mirrors: presence byte and title defs, presence byte and title entry,
// key, width, then a visibility byte.
void CColumnDef::Write(CTreeStream& ts) {
    CVincaStream& s = ts.Bytes();
    s.WriteU8(m_titleDefs ? 1 : 0);
    if (m_titleDefs) ts.WriteAttrList(*m_titleDefs);
    s.WriteU8(m_titleEntry ? 1 : 0);
    if (m_titleEntry) ts.WriteAttrEntry(*m_titleEntry);
    ts.WriteNameRef(m_key);
    s.WriteI32(m_width);
    s.WriteU8(m_visible ? 1 : 0);
}

bool CColumnDef::Read(CTreeStream& ts) {
    CVincaStream& s = ts.Bytes();
    uint8_t presence = 0;
    if (!read_presence(ts, presence)) return false;
    if (presence && !ts.ReadAttrList(*TitleDefs())) return false;
    if (!read_presence(ts, presence)) return false;
    if (presence && !ts.ReadAttrEntry(*TitleEntry())) return false;
    const CVincaName* key = ts.ReadNameRef();
    uint8_t visible = 1;
    // The key is required, and a missing key fails the read. The width goes straight into m_width,
    // while m_key and m_visible change only once every field has been read.
    if (!key || !s.ReadI32(m_width) || !s.ReadU8(visible)) return false;
    m_key = key;
    m_visible = visible != 0;
    return true;
}

// ---- CTreeGrid -----------------------------------------------------------

void CTreeGrid::SetPixelsPerInch(int32_t dpi) {
    // A zero or negative DPI falls back to 96.
    g_pixelsPerInch = dpi > 0 ? dpi : 96;
}

int32_t CTreeGrid::PixelsPerInch() {
    return g_pixelsPerInch;
}

// The row-title width is kept in twips, so 25 pixels are converted at the DPI current when the
// grid is made.
CTreeGrid::CTreeGrid(Kind kind) : m_rowTitleWidth(pixels_to_twips(25)), m_kind(kind) {}

Ref<CTreeGrid> CTreeGrid::New(Kind kind, float col_title_height_twips) {
    Ref<CTreeGrid> grid(new CTreeGrid(kind));
    grid->m_colTitleHeight = col_title_height_twips;
    // Only New sets these defaults. Clone uses the constructor directly and takes everything from
    // the stream instead.
    grid->SetDefaultDefinitions();
    return grid;
}

// Grid cells and both title cell sets get their own border style, back colour and multiline
// values; only the title sets get a text alignment. The row-title set lives on column 0, as
// RowTitleCellDef shows.
void CTreeGrid::SetDefaultDefinitions() {
    CAttrSet& cells = *GridCellDef();
    set_int(cells, "__BorderStyle", 0);
    set_int(cells, "__BackColor", 0x2C0C0C0);
    set_int(cells, "__Multiline", 1);
    for (CAttrSet* titles : {ColTitleCellDef(), RowTitleCellDef()}) {
        set_int(*titles, "__BorderStyle", 4);
        set_int(*titles, "__BackColor", 0xC0C0C0);
        set_int(*titles, "__Multiline", 1);
        set_int(*titles, "__TextAlign", 5);
    }
}

Ref<CItemGridBase> CTreeGrid::CloneGrid() const {
    return Clone();
}

// Copies by writing the grid to a memory stream and reading it back into a new grid of the same
// kind. Only what Write stores is copied, so m_owner is not, and any stream failure returns null.
Ref<CTreeGrid> CTreeGrid::Clone() const {
    CVincaMemStream mem(1024);
    {
        // The writer has its own scope so that it is closed before the buffer is rewound and read.
        CTreeStream out(mem, CTreeStream::MODE_WRITE);
        if (!out.Open()) return nullptr;
        // Write is not a const method, hence the cast.
        const_cast<CTreeGrid*>(this)->Write(out);
        out.Close();
    }
    if (mem.Failed() || mem.Seek(0, FROM_START) != VE_OK) return nullptr;
    CTreeStream in(mem, CTreeStream::MODE_READ);
    Ref<CTreeGrid> copy(new CTreeGrid(m_kind));
    if (!in.Open() || !copy->Read(in)) return nullptr;
    return copy;
}

// Negative or too-large indexes give null.
CColumnDef* CTreeGrid::Column(int32_t index) const {
    return index >= 0 && index < ColumnCount() ? m_columns[static_cast<size_t>(index)].get() : nullptr;
}

const CVincaName* CTreeGrid::ColumnKey(int32_t index) const {
    const CColumnDef* col = Column(index);
    return col ? col->Key() : nullptr;
}

// Column 0 is the row-title column and column 1 the tree column named for the grid kind. Later
// columns get generated names: index 3 is "T3" in a tree grid and "I3" in an item grid. A null
// name makes SetColumnCount fail.
const CVincaName* CTreeGrid::DefaultColumnKey(int32_t index) const {
    if (index == 0) return names::RowTitle();
    if (index == 1) return m_kind == TREE_GRID ? names::Tree() : names::ItemTreeColumn();
    return GlobalName(strprintf(m_kind == TREE_GRID ? "T%d" : "I%d", index));
}

VResult CTreeGrid::SetColumnCount(int32_t n) {
    if (n < 1) n = 1; // the row-title column stays
    while (ColumnCount() > n)
        m_columns.pop_back();
    // Grows with default keys; a failure part way keeps the columns already added.
    while (ColumnCount() < n) {
        int32_t index = ColumnCount();
        const CVincaName* key = DefaultColumnKey(index);
        if (!key) return VE_OUT_OF_MEMORY;
        // Widths are 25 for column 0, 200 for the tree key, which only a tree grid's column 1
        // gets, and 80 for every other column.
        int32_t width = index == 0 ? 25 : key == names::Tree() ? 200 : 80;
        m_columns.push_back(CColumnDef::New(key, width));
    }
    return VE_OK;
}

int32_t CTreeGrid::ColumnIndexOf(const CColumnDef* column) const {
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].get() == column) return static_cast<int32_t>(i);
    return -1;
}

// The column is removed before reinsertion, so to counts in the shortened list: moving 1 to 3 in
// [a,b,c,d,e] gives [a,c,d,b,e].
bool CTreeGrid::MoveColumn(int32_t from, int32_t to) {
    const int32_t n = ColumnCount();
    if (from < 0 || from >= n || to < 0 || to >= n) return false;
    Ref<CColumnDef> moved = m_columns[static_cast<size_t>(from)];
    m_columns.erase(m_columns.begin() + from);
    m_columns.insert(m_columns.begin() + to, std::move(moved));
    return true;
}

void CTreeGrid::AppendColumn(Ref<CColumnDef> column) {
    m_columns.push_back(std::move(column));
}

// Column 0 is skipped in a tree grid, and in an item grid unless m_rowTitleColumn is set. Hidden
// columns and those with zero or negative width are not counted.
int32_t CTreeGrid::VisibleColumnCount() const {
    int32_t n = 0;
    for (int32_t c = (m_kind == TREE_GRID || !m_rowTitleColumn) ? 1 : 0; c < ColumnCount(); ++c)
        if (m_columns[static_cast<size_t>(c)]->Visible() && m_columns[static_cast<size_t>(c)]->Width() > 0)
            ++n;
    return n;
}

int32_t CTreeGrid::ColumnAtVisible(int32_t pos) const {
    int32_t n = 0;
    for (int32_t c = (m_kind == TREE_GRID || !m_rowTitleColumn) ? 1 : 0; c < ColumnCount(); ++c) {
        const CColumnDef& col = *m_columns[static_cast<size_t>(c)];
        // n++ compares before counting, so position 0 is the first visible column.
        if (col.Visible() && col.Width() > 0 && n++ == pos) return c;
    }
    return -1;
}

// Scans ColumnAtVisible position by position, which is quadratic in the column count; gives -1 for
// a column that is hidden or skipped.
int32_t CTreeGrid::VisiblePosition(int32_t column) const {
    for (int32_t pos = 0, c; (c = ColumnAtVisible(pos)) >= 0; ++pos)
        if (c == column) return pos;
    return -1;
}

int32_t CTreeGrid::RowCount() const {
    return m_owner ? m_owner->ChildCount() : 0;
}

// Rows count from 1 over the owner's children. Row 0 stands for the owner itself in ItemIndexToRow
// and gives null here.
CItem* CTreeGrid::RowItem(int32_t row) const {
    CItemNode* node = m_owner ? m_owner->ChildNode() : nullptr;
    return node && row >= 1 ? node->GetAt(row - 1) : nullptr;
}

// A cell is the value stored in the row item's data under the column's key.
CAttrEntry* CTreeGrid::Cell(int32_t column, int32_t row) const {
    CItem* item = RowItem(row);
    CColumnDef* col = Column(column);
    if (!item || !col || !item->ItemData()) return nullptr;
    return item->ItemData()->Values().Find(col->Key());
}

bool CTreeGrid::IsTreeColumnKey(const CVincaName* key) {
    return key == names::Tree() || key == names::ItemTreeColumn();
}

bool CTreeGrid::HasCell(int32_t column, int32_t row) const {
    const CColumnDef* col = Column(column);
    const CVincaName* key = col ? col->Key() : nullptr;
    // Tree-column cells show the item's own list text, so they exist whenever the row item does.
    // Row 0 falls through to Cell and gives false.
    if (row > 0 && IsTreeColumnKey(key)) return RowItem(row) != nullptr;
    return Cell(column, row) != nullptr;
}

namespace {
// Switches the engine to the grid's addressing for one row operation.
class RowScope {
  public:
    // Saves the engine's index method and the cursor's current parent, then points both at this
    // grid's row list: level addressing for item grids, enumeration for tree grids.
    RowScope(CVincaEngine& engine, CTreeGrid::Kind kind, CItemNode* node)
        : m_engine(engine), m_method(engine.CurrentIndexMethod()), m_parent(engine.Cursor().CurrentParent()) {
        m_engine.SetCurrentIndexMethod(kind == CTreeGrid::ITEM_GRID ? VNSYS_LEVEL : VNSYS_ENUM);
        m_engine.Cursor().SetCurrentParent(node);
    }
    // Restores both on every exit, so an early return from an engine call still leaves the engine
    // as it was.
    ~RowScope() {
        m_engine.SetCurrentIndexMethod(m_method);
        m_engine.Cursor().SetCurrentParent(m_parent);
    }

  private:
    CVincaEngine& m_engine;
    int16_t m_method;
    CItemNode* m_parent;
};
} // namespace

// The owner is row 0 and a direct child at index i is row i + 1. Items elsewhere, or a grid
// without an owner, give -1.
int32_t CTreeGrid::ItemIndexToRow(CVincaEngine& engine, int32_t index) const {
    CItem* item = engine.ItemFromIndex(index);
    if (!item || !m_owner) return -1;
    if (item == m_owner) return 0;
    if (!item->ParentNode() || item->ParentNode() != m_owner->ChildNode()) return -1;
    return item->GetIndex() + 1;
}

int32_t CTreeGrid::RowToItemIndex(CVincaEngine& engine, int32_t row) const {
    // Row 0 maps to the owner; rows past RowCount give -1 without reaching RowItem.
    if (row == 0) return m_owner ? engine.ItemIndex(m_owner) : -1;
    CItem* item = row <= RowCount() ? RowItem(row) : nullptr;
    return item ? engine.ItemIndex(item) : -1;
}

bool CTreeGrid::AppendRow(CVincaEngine& engine, std::string_view text) {
    CItemNode* node = m_owner ? m_owner->GetChildNode() : nullptr;
    // A null node gives false before the engine is touched.
    if (!node) return false;
    RowScope scope(engine, m_kind, node);
    return engine.AddItem(text) == VE_OK;
}

VResult CTreeGrid::InsertRow(CVincaEngine& engine, int32_t before, std::string_view text, CItem** made) {
    CItemNode* node = m_owner ? m_owner->GetChildNode() : nullptr;
    if (!node) return VE_OUT_OF_MEMORY;
    RowScope scope(engine, m_kind, node);
    // A row from 1 to RowCount becomes the zero-based position before it, so before 1 gives 0; any
    // other value is passed on as -1.
    const int32_t at = before >= 1 && before <= RowCount() ? before - 1 : -1;
    // A sorted owner places the row by its sort; otherwise it goes where asked.
    const int method = m_owner->SortMethod();
    return engine.InsertItem({node, at}, text, 0, method ? method : 0, made);
}

// Splits the text at the delimiter into columns from 1 upward, adding columns as needed. An empty
// piece leaves its column untouched but still uses it up, so "a,,c" fills columns 1 and 3. The
// tree column gets the item's list text; other columns store the piece as ANSI text under their
// key.
VResult CTreeGrid::FillRow(CVincaEngine& engine, CItem& item, std::string_view text, char delimiter) {
    int32_t col = 1;
    // The <= lets an empty piece after a trailing delimiter be seen and skipped; start then passes
    // the end and stops the loop.
    for (size_t start = 0; start <= text.size(); ++col) {
        size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        // Column index col needs col + 1 columns.
        if (ColumnCount() < col + 1)
            if (VResult r = SetColumnCount(col + 1)) return r;
        const CVincaName* key = Column(col)->Key();
        if (!key) continue;
        if (IsTreeColumnKey(key)) {
            if (VResult r = engine.SetListText(&item, piece)) return r;
            continue;
        }
        CItemData* data = item.GetItemData();
        if (!data) return VE_OUT_OF_MEMORY;
        if (VResult r = data->Values().SetOrAddValue(key, plat::Variant::ansi(piece))) return r;
    }
    return VE_OK;
}

// Only rows 1 to RowCount can be removed; row 0, the owner, gives VE_BAD_INDEX.
VResult CTreeGrid::RemoveRow(CVincaEngine& engine, int32_t row) {
    CItem* item = row >= 1 && row <= RowCount() ? RowItem(row) : nullptr;
    if (!item) return VE_BAD_INDEX;
    RowScope scope(engine, m_kind, m_owner->ChildNode());
    return engine.RemoveItem(item);
}

CAttrSet* CTreeGrid::GridCellDef(bool create) {
    if (!m_gridCellDef && create) m_gridCellDef = CAttrSet::New();
    return m_gridCellDef.get();
}

CAttrSet* CTreeGrid::ColTitleCellDef(bool create) {
    if (!m_colTitleCellDef && create) m_colTitleCellDef = CAttrSet::New();
    return m_colTitleCellDef.get();
}

CAttrSet* CTreeGrid::RowTitleCellDef(bool create) {
    // Row-title definitions are column 0's title defs, so they move with column 0 in MoveColumn
    // and are stored in its record. With no columns, create false gives null and create true makes
    // column 0 first.
    if (ColumnCount() == 0) {
        if (!create) return nullptr;
        SetColumnCount(1);
    }
    return m_columns[0]->TitleDefs(create);
}

// Answers grid-level settings by name and returns false, leaving out unchanged, for any other
// name. Item height is answered only by a tree grid whose row height is not the -1 marker.
bool CTreeGrid::Lookup(const CVincaName* name, Variant& out) const {
    if (name == names::HorLineColor())
        out = Variant(m_horLineColor);
    else if (name == names::VerLineColor())
        out = Variant(m_verLineColor);
    else if (name == names::HorLinesVisible())
        out = Variant::boolean(HorLinesVisible());
    else if (name == names::VerLinesVisible())
        out = Variant::boolean(VerLinesVisible());
    else if (name == names::AutoFillColTitles())
        out = Variant(int32_t(m_autoFillColTitles));
    else if (name == names::AutoFillRowTitles())
        out = Variant(int32_t(m_autoFillRowTitles));
    else if (m_kind == TREE_GRID && m_rowHeight != -1.0f && name == names::ItemHeight())
        out = Variant(m_rowHeight);
    else
        return false;
    return true;
}

int32_t CTreeGrid::RowTitleWidthPixels() const {
    return twips_to_pixels(m_rowTitleWidth);
}

void CTreeGrid::SetRowTitleWidthPixels(int32_t px) {
    m_rowTitleWidth = pixels_to_twips(px);
    // Also keeps column 0's pixel width equal to the new row-title width, creating column 0 if
    // missing.
    if (ColumnCount() == 0) SetColumnCount(1);
    if (m_columns[0]->Width() != px) m_columns[0]->SetWidth(px);
}

int32_t CTreeGrid::ColTitleHeightPixels() const {
    // -1 marks an unset height and passes through as -1; any other non-positive value gives 0.
    if (m_colTitleHeight == -1.0f) return -1;
    return m_colTitleHeight <= 0 ? 0 : twips_to_pixels(m_colTitleHeight);
}

void CTreeGrid::SetColTitleHeightPixels(int32_t px) {
    // Any negative pixel count stores the -1 marker.
    m_colTitleHeight = px < 0 ? -1.0f : pixels_to_twips(px);
}

// Layout read back by Read: the column count, then per column its position, a presence byte of 1
// and the column record. Then come the two presence-flagged cell definition sets, the flag bytes,
// line thicknesses and colours, the grid line colour and the three sizes in twips.
void CTreeGrid::Write(CTreeStream& ts) {
    CVincaStream& s = ts.Bytes();
    s.WriteU32(static_cast<uint32_t>(ColumnCount()));
    // Stops writing columns once the stream has failed, although the full count is already
    // written.
    for (int32_t i = 0; i < ColumnCount() && !ts.Failed(); ++i) {
        s.WriteI32(i);
        s.WriteU8(1);
        m_columns[static_cast<size_t>(i)]->Write(ts);
    }
    s.WriteU8(m_gridCellDef ? 1 : 0);
    if (m_gridCellDef) ts.WriteAttrList(*m_gridCellDef);
    s.WriteU8(m_colTitleCellDef ? 1 : 0);
    if (m_colTitleCellDef) ts.WriteAttrList(*m_colTitleCellDef);
    s.WriteU8(m_gridFlag);
    s.WriteU8(m_titleBands);
    s.WriteI32(m_horThickness);
    s.WriteI32(m_horLineColor);
    s.WriteI32(m_verThickness);
    s.WriteI32(m_verLineColor);
    s.WriteU8(m_rowTitleColumn);
    s.WriteU8(m_displayFlag2);
    s.WriteU8(m_autoFillColTitles);
    s.WriteU8(m_autoFillRowTitles);
    s.WriteI32(m_gridLinesColor);
    s.WriteF32(m_rowTitleWidth);
    s.WriteF32(m_colTitleHeight);
    s.WriteF32(m_rowHeight);
}

bool CTreeGrid::Read(CTreeStream& ts) {
    CVincaStream& s = ts.Bytes();
    uint32_t count = 0;
    if (!s.ReadU32(count)) return false;
    // Rejects a count the bytes left could not hold at five bytes per column, so 12 bytes left
    // allow at most 2 columns. When Remaining gives no value the check is skipped.
    if (auto left = s.Remaining(); left && *left / kMinColumnBytes < count) return ts.BadFormat();
    m_columns.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t position = 0;
        uint8_t presence = 0;
        if (!s.ReadI32(position) || !s.ReadU8(presence)) return false;
        // Entries marked absent are skipped and yield no column.
        if (!presence) continue;
        Ref<CColumnDef> col = CColumnDef::New(nullptr, 80);
        if (!col->Read(ts)) return false;
        if (col->Key()) // the stored position is not used: columns keep their stored order
            AppendColumn(std::move(col));
    }
    uint8_t presence = 0;
    if (!read_presence(ts, presence)) return false;
    if (presence) {
        m_gridCellDef = CAttrSet::New();
        if (!ts.ReadAttrList(*m_gridCellDef)) return false;
    }
    if (!read_presence(ts, presence)) return false;
    if (presence) {
        m_colTitleCellDef = CAttrSet::New();
        if (!ts.ReadAttrList(*m_colTitleCellDef)) return false;
    }
    // Negative stored thicknesses are ignored, leaving the current values.
    int32_t hor = 1, ver = 1;
    if (!s.ReadU8(m_gridFlag) || !s.ReadU8(m_titleBands) || !s.ReadI32(hor) || !s.ReadI32(m_horLineColor) ||
        !s.ReadI32(ver) || !s.ReadI32(m_verLineColor) || !s.ReadU8(m_rowTitleColumn) ||
        !s.ReadU8(m_displayFlag2) || !s.ReadU8(m_autoFillColTitles) || !s.ReadU8(m_autoFillRowTitles))
        return false;
    if (hor >= 0) m_horThickness = hor;
    if (ver >= 0) m_verThickness = ver;
    // Older stream versions lack later fields: the grid line colour from version 5, the two title
    // sizes from 11 and the row height from 15. Before 11, the column title height becomes 35
    // pixels at the current DPI and the row-title width keeps its constructed value.
    if (ts.Version() >= 5 && !s.ReadI32(m_gridLinesColor)) return false;
    if (ts.Version() >= 11) {
        if (!read_size(ts, m_rowTitleWidth) || !read_size(ts, m_colTitleHeight)) return false;
    } else {
        m_colTitleHeight = pixels_to_twips(35);
    }
    if (ts.Version() >= 15 && !read_size(ts, m_rowHeight)) return false;
    // Succeeds only if the stream records no failure from any of the reads.
    return !ts.Failed();
}

// Writes a presence byte, then the grid only when it is a CTreeGrid; any other grid, or null, is
// written as absent.
void WriteGridRecord(CTreeStream& ts, CItemGridBase* grid) {
    auto* g = dynamic_cast<CTreeGrid*>(grid);
    ts.Bytes().WriteU8(g ? 1 : 0);
    if (g) g->Write(ts);
}

bool ReadGridRecord(CTreeStream& ts, Ref<CItemGridBase>& out) {
    // out is cleared first, so an absent record leaves it null and still returns true.
    out.reset();
    uint8_t presence = 0;
    if (!ts.Bytes().ReadU8(presence)) return false;
    if (!presence) return true;
    // The kind is not in the record, so every grid read here is an ITEM_GRID. New's default grid
    // and column-title cell definitions stay when the record marks those sets absent.
    Ref<CTreeGrid> grid = CTreeGrid::New(CTreeGrid::ITEM_GRID);
    // A failed read leaves out null.
    if (!grid->Read(ts)) return false;
    out = grid;
    return true;
}

} // namespace vinca
