// Item addressing by position under the current index method, and the
// engine side of the item-indexed properties.
#include <algorithm>
#include <cmath>
#include <vector>

#include "vinca/model/engine.h"
#include "vinca/model/values.h"

namespace vinca {

namespace {

// An item's place among its parent node's children. A virtual parent node keeps it in the item's
// own index field; any other node is asked through GetIndex.
int32_t PositionInParent(CItem* item) {
    CItemNode* parent = item->ParentNode();
    return parent->IsVirtual() ? item->IndexField() : item->GetIndex();
}

} // namespace

// Resolves an external index under the current index method. -1 names no item: it only moves the
// cursor's parent back to the root (enumeration) or to the top rows node (visible rows), and gives
// null. -2 is the item owning the cursor's current parent node. -3 is the cursor's current item. A
// non-negative index is an enumeration position, a visible row, or a child position under the
// current parent. Any other negative value gives null.
CItem* CVincaEngine::Lookup(int32_t index, bool report) {
    CItem* item = nullptr;
    if (index == -1) {
        if (m_indexMethod == VNSYS_ENUM)
            m_cursor.m_parent = m_cursor.m_root;
        else if (m_indexMethod == VNSYS_VIS)
            m_cursor.m_parent = TopRowsNode();
        return nullptr;
    }
    if (index == -2) {
        item = ItemOfNode(m_cursor.CurrentParent());
    } else if (index == -3) {
        item = m_cursor.CurrentItem();
        if (item && !item->ParentNode()) item = nullptr; // the last added item was removed since
    } else if (index >= 0) {
        switch (m_indexMethod) {
        case VNSYS_ENUM:
            item = m_enumCache.ItemAt(index, m_cursor.m_root);
            break;
        case VNSYS_VIS:
            item = RowItem(index);
            break;
        default:
            item = m_cursor.CurrentParent()->GetAt(index);
            break;
        }
        // A hit makes its parent node current, so child-position lookups and ListCount under the
        // default method then refer to that node.
        if (item) m_cursor.m_parent = item->ParentNode();
    }
    // Null from -2, -3, another negative value or a missed position is reported only when asked
    // for; -1 returned above without a report.
    if (!item && report) Report(VE_BAD_INDEX);
    return item;
}

CItem* CVincaEngine::ItemFromIndex(int32_t index) {
    return Lookup(index, true);
}

// Gives the same item as ItemFromIndex; here the report is made after an unreported lookup.
CItem* CVincaEngine::ItemFromIndexChecked(int32_t index) {
    CItem* item = Lookup(index, false);
    if (!item) Report(VE_BAD_INDEX);
    return item;
}

// Gives the item's index under the current method, or -1 for null or for an item no longer in a
// node. Under the default method it also makes the item's parent node current, so the child
// position it returns is valid for the next Lookup.
int32_t CVincaEngine::ItemIndex(CItem* item) {
    if (!item || !item->ParentNode()) return -1;
    switch (m_indexMethod) {
    case VNSYS_ENUM:
        return m_enumCache.PositionOf(item, m_cursor.m_root);
    case VNSYS_VIS:
        return RowOf(item);
    default:
        m_cursor.m_parent = item->ParentNode();
        return PositionInParent(item);
    }
}

// Turns an index into a node and child position. With no item, or one cut out of the tree, out
// names the current parent with position -1. That still counts as success for -1 and for an item
// out of the tree; it is a bad index only when nothing was found.
VResult CVincaEngine::ItemPosition(int32_t index, CNodeRef& out) {
    CItem* item = Lookup(index, false);
    if (!item || !item->ParentNode()) {
        out = {m_cursor.CurrentParent(), -1};
        return item || index == -1 ? VE_OK : VE_BAD_INDEX;
    }
    out = {item->ParentNode(), PositionInParent(item)};
    return VE_OK;
}

// Visible-row counterpart of ItemPosition that ignores the index method. Row -1 is the root with
// position -1, and the cursor's parent moves only when setCurrent is asked for.
VResult CVincaEngine::RowPosition(int32_t row, CNodeRef& out, bool setCurrent) {
    if (row == -1) {
        out = {m_cursor.m_root, -1};
        return VE_OK;
    }
    CItem* item = RowItem(row);
    if (!item) return VE_BAD_INDEX;
    out = {item->ParentNode(), PositionInParent(item)};
    if (setCurrent) m_cursor.m_parent = item->ParentNode();
    return VE_OK;
}

// Only the enumeration cache is told here; the visible-row list is left as it is.
void CVincaEngine::InvalidateItem(CItem* item) {
    m_enumCache.InvalidateFrom(item);
}

// The number of valid non-negative indexes under the current method: the cursor's cached count for
// enumeration, the visible row count, or the current parent's child count.
int32_t CVincaEngine::ListCount() {
    switch (m_indexMethod) {
    case VNSYS_ENUM:
        return m_cursor.GetCachedCount();
    case VNSYS_VIS:
        return VisibleCount();
    default:
        return m_cursor.CurrentParent()->GetCount();
    }
}

// -1 both for a bad index (after reporting it) and for an item whose parent item is missing or in
// no node.
int32_t CVincaEngine::ItemParent(int32_t index) {
    CItem* item = ItemFromIndexChecked(index);
    if (!item) return -1;
    CItem* parent = item->GetParentItem();
    return parent && parent->ParentNode() ? ItemIndex(parent) : -1;
}

// The next sibling is found by child position in the parent node, then mapped back to an index
// under the current method. Example: an item at position 2 of 3 children has no next sibling,
// since 2 + 1 >= 3.
int32_t CVincaEngine::ItemNextSibling(int32_t index) {
    CItem* item = ItemFromIndexChecked(index);
    if (!item) return kNoSibling;
    CItemNode* parent = item->ParentNode();
    int32_t pos = PositionInParent(item);
    if (pos + 1 >= parent->GetCount()) return kNoSibling;
    return ItemIndex(parent->GetAt(pos + 1));
}

int32_t CVincaEngine::ItemPrevSibling(int32_t index) {
    CItem* item = ItemFromIndexChecked(index);
    if (!item) return kNoSibling;
    int32_t pos = PositionInParent(item);
    // Position 0 is the first child, so there is no earlier sibling.
    if (pos <= 0) return kNoSibling;
    return ItemIndex(item->ParentNode()->GetAt(pos - 1));
}

int32_t CVincaEngine::Shift(int32_t index) {
    CItem* item = ItemFromIndex(index);
    // A negative item level is shown as 0; an unknown index also gives 0, after ItemFromIndex
    // reported it.
    return item ? std::max(0, item->GetItemLevel()) : 0;
}

// ---- values ----

namespace {

// Kind tags of item values as the automation reports them.
int16_t KindTag(plat::VARTYPE vt) {
    // Each of the five listed types has its own nonzero tag; any other type gives 0, which the
    // value readers treat as unsupported.
    switch (vt) {
    case plat::VT_I2:
        return 0x494E;
    case plat::VT_I4:
        return 0x4C4E;
    case plat::VT_R4:
        return 0x534E;
    case plat::VT_ANSI:
        return 0x5354;
    case plat::VT_DISPATCH:
        return 0x5450;
    default:
        return 0;
    }
}

} // namespace

// The kind comes from the item's value under the obsolete value name. An item with no data or no
// such value still succeeds, with kind 0.
VResult CVincaEngine::GetItemType(CItem* item, int16_t& kind) {
    kind = 0;
    if (!item) return VE_BAD_INDEX;
    CItemData* data = item->ItemData();
    const plat::Variant* v = data ? data->FindNamedValue(names::ObsoleteValue()) : nullptr;
    if (v) kind = KindTag(v->vt);
    return VE_OK;
}

// Hands out the stored value only when its kind tag matches the requested type. A mismatch, an
// unsupported stored type or no value at all gives success with out left empty.
VResult CVincaEngine::GetItemValue(CItem* item, plat::VARTYPE vt, plat::Variant& out) {
    out.clear();
    if (!item) return VE_BAD_INDEX;
    CItemData* data = item->ItemData();
    const plat::Variant* v = data ? data->FindNamedValue(names::ObsoleteValue()) : nullptr;
    if (!v) return VE_OK;
    // Text is stored as single-byte text, so a request for wide text is matched against the
    // single-byte kind.
    plat::VARTYPE want = vt == plat::VT_BSTR ? static_cast<plat::VARTYPE>(plat::VT_ANSI) : vt;
    // Example: a stored VT_I4 asked for as VT_I2 gives two different tags and an empty result.
    if (KindTag(v->vt) == 0 || KindTag(v->vt) != KindTag(want)) return VE_OK;
    if (v->vt == plat::VT_ANSI)
        out = plat::Variant(plat::bstr_bytes(v->bstrVal)); // handed out as wide text
    else
        out = *v;
    return VE_OK;
}

VResult CVincaEngine::SetItemValue(CItem* item, const plat::VARIANT& valueIn) {
    if (!item) return VE_BAD_INDEX;
    CItemData* data = item->GetItemData();
    // A null holder from GetItemData is reported as out of memory.
    if (!data) return VE_OUT_OF_MEMORY;
    // A value passed by reference is read through, so the stored type is the underlying one.
    const plat::VARIANT& value = plat::deref(valueIn);
    plat::Variant stored;
    if (value.vt == plat::VT_BSTR)
        stored = plat::Variant::ansi(plat::bstr_to_utf8(value.bstrVal)); // kept as single-byte text
    else
        stored = value;
    return data->Values().SetOrAddValue(names::ObsoleteValue(), stored);
}

// The current row's item: the one ListIndex names. With no current row
// there is no text to read or write, whichever item was added last.
CItem* CVincaEngine::TextItem() {
    // A current row that has since left the tree is released here, so neither text nor ListIndex
    // refers to a removed item.
    if (m_currentRow && !m_currentRow->ParentNode()) m_currentRow.reset();
    return m_currentRow.get();
}

VResult CVincaEngine::GetText(std::string& out) {
    CItem* item = TextItem();
    // No current row reads as empty text, still with success.
    out = item ? item->Text() : std::string();
    return VE_OK;
}

VResult CVincaEngine::SetText(std::string_view text) {
    CItem* item = TextItem();
    if (!item) return VE_BAD_INDEX;
    return SetListText(item, text);
}

// Runs under one update scope. New text under a sorting parent re-sorts the sibling node and
// resets all rows, since the item may have moved. Otherwise only the item's own row, and a grid
// parent's row, are repainted. StructureChanged gets null when the parent is in no node.
VResult CVincaEngine::SetListText(CItem* item, std::string_view text) {
    if (!item) return VE_BAD_INDEX;
    UpdateScope scope(*this);
    item->SetText(text);
    CItem* parent = item->GetParentItem();
    if (parent && parent->SortMethod() != 0 && item->ParentNode()) {
        item->ParentNode()->Sort();
        StructureChanged(parent->ParentNode() ? parent : nullptr);
        if (m_sink) m_sink->RowsReset();
    } else {
        ItemShownChanged(item);
    }
    return VE_OK;
}

void CVincaEngine::ItemShownChanged(CItem* item) {
    // A view that builds all its rows again anyway (a list filled with
    // drawing off) repaints none on its own: a row, which costs a walk over
    // the rows before the item, is worked out only for one that does.
    if (!item || !RowTracking()) return;
    // RowOf gives a negative row for an item that is not shown; such an item needs no repaint.
    if (const int32_t row = RowOf(item); row >= 0) m_sink->InvalidateRows(row, row);
    CItem* parent = item->GetParentItem();
    // A parent shown as a grid has its own row repainted as well.
    if (parent && parent->ParentNode() && parent->Grid())
        if (const int32_t row = RowOf(parent); row >= 0) m_sink->InvalidateRows(row, row);
}

int32_t CVincaEngine::GetListIndex() {
    if (m_currentRow && !m_currentRow->ParentNode()) m_currentRow.reset();
    // -1 when there is no current row. The index follows the current method, so the same row gives
    // a different number under another method.
    return ItemIndex(m_currentRow.get());
}

// -1 clears the current row. With expand-on-select, collapsed ancestors are expanded before the
// row becomes current, so the row exists when the sink is told. A failed expansion returns early
// and leaves the current row unchanged.
VResult CVincaEngine::SetListIndex(int32_t index) {
    CItem* item = index == -1 ? nullptr : ItemFromIndexChecked(index);
    if (index != -1 && !item) return VE_BAD_INDEX;
    if (item && m_expandOnSelect) {
        // Open the collapsed ancestors from the top down.
        std::vector<CItem*> closed;
        for (CItem* p = item->GetParentItem(); p && p->ParentNode(); p = p->GetParentItem())
            if (!p->IsExpanded()) closed.push_back(p);
        // Walked in reverse because closed was gathered from the nearest ancestor upward.
        for (auto it = closed.rbegin(); it != closed.rend(); ++it)
            if (VResult r = ExpandItem(*it, false)) return r;
    }
    m_currentRow = Ref<CItem>(item);
    if (m_sink) m_sink->CurrentRowChanged(RowOf(item));
    return VE_OK;
}

VResult CVincaEngine::SetMarkedItemsAlwaysHidden(int32_t mark, bool hidden) {
    // Marks run from 0 to 255. Setting a mark to its current state does nothing; any change
    // rebuilds the row list and resets the views.
    if (mark < 0 || mark > 255) return VE_BAD_INDEX;
    if (m_hiddenMarks[mark] == hidden) return VE_OK;
    m_hiddenMarks[mark] = hidden;
    InvalidateRowList();
    if (m_sink) m_sink->RowsReset();
    return VE_OK;
}

bool CVincaEngine::GetExpandEx(CItem* item) {
    // Requires a row as well, so an expanded item under a collapsed ancestor reads false.
    return item && item->IsExpanded() && HasRow(item);
}

int32_t CVincaEngine::ListCountEx(CItem* item) {
    // Null asks for the visible row count rather than a child count.
    return item ? item->ChildCount() : VisibleCount();
}

// Methods run from 0 to 4; the child node is made if needed and keeps the item's sort key. Method
// 0 leaves the order as it is, so no structure change or reset follows.
VResult CVincaEngine::SetItemSorted(CItem* item, int32_t method) {
    if (!item) return VE_BAD_INDEX;
    if (method < 0 || method > 4) return VE_INVALID_ARGUMENT;
    CItemNode* node = item->GetChildNode();
    if (!node) return VE_OUT_OF_MEMORY;
    UpdateScope scope(*this);
    VResult r = node->SetSortMethod(method, item->SortKey());
    if (r == VE_OK && method != 0) {
        StructureChanged(item->ParentNode() ? item : nullptr);
        if (m_sink) m_sink->RowsReset();
    }
    return r;
}

VResult CVincaEngine::SetItemSortingKey(CItem* item, const plat::VARIANT& key) {
    if (!item) return VE_BAD_INDEX;
    // The key is read as text and interned as a global name. Empty text falls back to the obsolete
    // value name.
    std::string text = ValueToText(plat::deref(key));
    const CVincaName* name = text.empty() ? names::ObsoleteValue() : GlobalName(text);
    if (!name) return VE_OUT_OF_MEMORY;
    CItemNode* node = item->GetChildNode();
    if (!node) return VE_OUT_OF_MEMORY;
    UpdateScope scope(*this);
    // The current sort method stays; only an item that sorts is re-sorted and has its rows reset.
    VResult r = node->SetSortMethod(item->SortMethod(), name);
    if (r == VE_OK && item->SortMethod() != 0) {
        StructureChanged(item->ParentNode() ? item : nullptr);
        if (m_sink) m_sink->RowsReset();
    }
    return r;
}

// Index -1 reads the default height. An item without a height of its own gives -1. Indexes below
// -1 are bad.
VResult CVincaEngine::GetItemHeight(int32_t index, CItem* item, float& height) {
    height = -1;
    if (index == -1) {
        height = m_defaultItemHeight;
        return VE_OK;
    }
    if (index < -1 || !item) return VE_BAD_INDEX;
    CItemData* data = item->ItemData();
    CAttrSet* tree = data ? data->GetValueSet(names::Tree(), false) : nullptr;
    const plat::Variant* v = tree ? tree->FindValue(names::ItemHeight()) : nullptr;
    if (v) height = static_cast<float>(ValueToReal(*v));
    return VE_OK;
}

VResult CVincaEngine::SetItemHeight(int32_t index, CItem* item, float height) {
    if (index < -1) return VE_BAD_INDEX;
    // -1 is the lowest accepted height; NaN fails the range test, so it is checked on its own.
    if (height < -1 || std::isnan(height)) return VE_INVALID_ARGUMENT;
    if (index == -1) {
        m_defaultItemHeight = height;
    } else {
        if (!item) return VE_BAD_INDEX;
        // -1 removes the item's own height. The lookup makes neither data nor the Tree set, so an
        // item without them stays without them.
        if (height == -1) {
            CItemData* data = item->ItemData();
            if (CAttrSet* tree = data ? data->GetValueSet(names::Tree(), false) : nullptr)
                tree->RemoveEntry(names::ItemHeight());
        } else {
            CItemData* data = item->GetItemData();
            CAttrSet* tree = data ? data->GetValueSet(names::Tree()) : nullptr;
            if (!tree) return VE_OUT_OF_MEMORY;
            if (VResult r = tree->SetOrAddValue(names::ItemHeight(), plat::Variant(height))) return r;
        }
        // One item on show: only its row is measured again, and the rows
        // below it move. An item out of sight, or any while rows are not
        // followed, leaves the views to rebuild them all.
        if (RowTracking())
            if (const int32_t row = RowOf(item); row >= 0) {
                m_sink->InvalidateRows(row, row);
                return VE_OK;
            }
    }
    // Reached for the default height and for an item whose row is not tracked.
    if (m_sink) m_sink->RowsReset();
    return VE_OK;
}

// Sets or clears every item's expanded flag in one pre-order walk: an item is expanded when its
// parent node is at depth level or less. Example: level 0 expands only items whose parent chain
// has one node (path size 1 - 1 = 0), and their children stay collapsed. The flags are set
// directly, so one view reset follows.
void CVincaEngine::ExpandToLevel(int32_t level) {
    struct ToLevel : CItemVisitor {
        int32_t level;
        // The nodes from the top down to the one the walk is in: an item's
        // level is its parent node's place here (pre-order keeps it current).
        std::vector<CItemNode*> path;
        explicit ToLevel(int32_t l) : level(l) {}
        bool VisitItem(CItem* item) override {
            CItemNode* parent = item->ParentNode();
            // Popping back to the parent node keeps path right when the walk climbs out of a
            // subtree.
            while (!path.empty() && path.back() != parent)
                path.pop_back();
            // An empty path means the parent was not on it, so it is rebuilt from the parent's
            // chain of Above nodes.
            if (path.empty()) {
                for (CItemNode* n = parent; n; n = n->Above())
                    path.push_back(n);
                std::reverse(path.begin(), path.end());
            }
            if (static_cast<int32_t>(path.size()) - 1 <= level)
                item->SetExpandedFlag();
            else
                item->ClearExpandedFlag();
            // Pushed so the item's children, visited next in pre-order, find their parent node at
            // the end of path.
            if (CItemNode* sub = item->ChildNode()) path.push_back(sub);
            return true;
        }
    };
    UpdateScope scope(*this);
    ToLevel v(level);
    m_cursor.m_root->VisitSubtree(v);
    if (m_sink) m_sink->RowsReset();
}

// ---- search ----

bool CVincaEngine::ItemMatches(CItem* item, const plat::VARIANT& value, int32_t flags,
                               const CVincaName* key) {
    // Value searches on the tag, or with no key, compare the value's text with the item's tree
    // value under the Tag name; a failed compare is no match. Any other key goes through
    // CompareKey.
    if ((flags & CMP_VALUES) && (!key || key == names::Tag())) {
        int result;
        return CompareTreeValue(item, ValueToText(plat::deref(value)), flags, names::Tag(), result) &&
               result == 0;
    }
    return CompareKey(item, value, flags, key) == 0;
}

// Gives the index of the first match after start under the current method, or -1. Enumeration
// walks the tree forward, counting every item and every unbuilt child, so the count is the found
// item's position; that position is added to the cache. The other methods step through indexes
// start + 1 up to ListCount.
int32_t CVincaEngine::FindItem(std::string_view text, int32_t options, int32_t start,
                               const CVincaName* valueKey) {
    int32_t flags = FindOptionsToFlags(options);
    bool visibleOnly = options & 0x200;
    plat::Variant value(text);
    if (m_indexMethod == VNSYS_ENUM) {
        struct Finder : CItemVisitor {
            CVincaEngine& e;
            const plat::Variant& value;
            int32_t flags;
            const CVincaName* key;
            bool visibleOnly;
            int32_t count;
            CItem* found{nullptr};
            // A text search compares with the text directly, not through a value.
            bool byText;
            std::string needle;
            Finder(CVincaEngine& engine, const plat::Variant& v, int32_t f, const CVincaName* k, bool vis,
                   int32_t c, std::string_view text)
                : e(engine), value(v), flags(f), key(k), visibleOnly(vis), count(c),
                  byText(!(f & CMP_VALUES)), needle(text) {}
            bool VisitItem(CItem* item) override {
                ++count;
                // Skipped items are still counted so that later positions stay right.
                if (visibleOnly && !e.HasRow(item)) return true;
                bool match = byText ? CompareTexts(item->Text(), needle, flags) == 0
                                    : e.ItemMatches(item, value, flags, key);
                if (match) {
                    found = item;
                    return false;
                }
                return true;
            }
            // Children never made have no text yet: they are counted, not searched.
            bool VisitRange(CItemNode*, int32_t first, int32_t last) override {
                count += last - first + 1;
                return true;
            }
        };
        // The start item comes from the cache; a start that names no item ends the search.
        CItem* from = start >= 0 ? m_enumCache.ItemAt(start, m_cursor.m_root) : nullptr;
        if (start >= 0 && !from) return -1;
        // The count begins at start, or at -1 without a start, so the first item visited counts as
        // 0.
        Finder f(*this, value, flags, valueKey, visibleOnly, from ? start : -1, text);
        // With a start, the walk goes on from its first child when it has children, else onward
        // from its place among its siblings.
        if (!from) {
            m_cursor.m_root->VisitForward(f, -1);
        } else if (from->ChildNode() && from->ChildNode()->GetCount() > 0) {
            from->ChildNode()->VisitForward(f, -1);
        } else {
            from->ParentNode()->VisitForward(f, PositionInParent(from));
        }
        if (!f.found) return -1;
        m_enumCache.Add(f.found, f.count);
        return f.count;
    }
    int32_t n = ListCount();
    // A start of -1 searches from index 0.
    for (int32_t i = start < 0 ? 0 : start + 1; i < n; ++i) {
        CItem* item = m_indexMethod == VNSYS_VIS ? RowItem(i) : m_cursor.CurrentParent()->GetAt(i);
        if (!item || (visibleOnly && !HasRow(item))) continue;
        if (ItemMatches(item, value, flags, valueKey)) return i;
    }
    return -1;
}

int32_t CVincaEngine::FindValue(std::string_view text, int32_t options, int32_t start) {
    // A search on the Tag name with option bit 0x8 added to the caller's options.
    return FindItem(text, options | 0x8, start, names::Tag());
}

} // namespace vinca
