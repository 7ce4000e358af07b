// Members that add, insert, remove, find and move items, and that read and
// set the list position and the current parent.
#include <algorithm>
#include <cmath>

#include "vinca/control/dispids.h"
#include "vinca/control/members.h"
#include "vinca/model/grid.h"
#include "vinca/model/search.h"

namespace vinca::members {

namespace {

// Walks down from `node` through the child list of each list's last item and returns the deepest
// last item, or null when `node` is null or empty. For example, with a root of [A, B], B's list
// [C] and C without a list, it returns C.
CItem* LastInTreeOrder(CItemNode* node) {
    CItem* last = nullptr;
    while (node && node->GetCount() > 0) {
        last = node->GetAt(node->GetCount() - 1);
        node = last ? last->ChildNode() : nullptr;
    }
    return last;
}

// Index of an optional Integer or Long argument; false when it is missing.
bool IndexArgument(const plat::Variant& v, int32_t& out) {
    // A missing argument returns false and leaves `out` as it was; any type other than Integer or
    // Long throws instead of returning false.
    if (v.is_missing()) return false;
    const plat::VARIANT& d = plat::deref(v);
    if (d.vt == plat::VT_I2)
        out = d.iVal;
    else if (d.vt == plat::VT_I4)
        out = d.lVal;
    else
        ThrowVincaError(VE_INVALID_ARGUMENTS);
    return true;
}

// Inserts at the end of `node` (or before `before`) and raises a failure.
// The number of items before an add (-1 when it would take a walk to know
// and the index method does not need it). Read before any child list is
// made for the add, which changes the tree's shape but not the count.
struct Before {
    // -1 means unknown; InsertInto then skips NoteAppendedLast.
    int32_t count{-1};
    // The tree epoch taken together with the count, and passed on with it to NoteAppendedLast.
    uint64_t epoch{0};
    CItem* last{nullptr}; // the last item in tree order, when known
};

// Takes the control's fresh count and last item. When the count is unknown and the index method is
// VNSYS_ENUM, it falls back on the cursor's cached count. Under the other methods it stays -1.
Before CountBefore(CVincaCtrl& self) {
    CVincaEngine& e = self.Engine();
    Before b{self.FreshCount(), CItemNode::TreeEpoch(), self.FreshLast()};
    if (b.count < 0 && e.CurrentIndexMethod() == VNSYS_ENUM) b.count = e.Cursor().GetCachedCount();
    return b;
}

// The grid whose row a new item of `node` is: with an index given, the
// item grid of the list's owner when it has one; else the control's tree
// grid; null when there is neither.
CTreeGrid* RowGrid(CVincaCtrl& self, CItemNode* node, bool indexGiven) {
    // With an index given, the grid of the list's owner is preferred only when it is a CTreeGrid.
    // Otherwise, or without an owner, the control's own grid is used.
    CItem* owner = node->OwnerItem();
    if (indexGiven && owner)
        if (auto* grid = dynamic_cast<CTreeGrid*>(owner->Grid())) return grid;
    return self.OwnGrid();
}

// Whether `made`, just put into `node`, is the last item in tree order. An
// item appended after the last one, under it or to the top list is, which
// the deep chains and long lists that a container builds item by item meet
// without a walk down the tree.
bool EndsTree(CVincaEngine& e, CItem* made, CItemNode* node, CItem* lastBefore) {
    // Items in a virtual list, and items not at the end of `node`'s list, never count as the
    // tree's end.
    if (node->IsVirtual() || node->GetAt(node->GetCount() - 1) != made) return false;
    if (node == e.RootNode()) return true;
    // `made` went into lastBefore's own child list, or into the list that held lastBefore, just
    // after it.
    if (lastBefore && (node->OwnerItem() == lastBefore || node == lastBefore->ParentNode())) return true;
    // Any other case takes the full walk from the root.
    return LastInTreeOrder(e.RootNode()) == made;
}

// A document is built top down: most items become the last one in tree
// order, whose index is the count before the add.
void InsertInto(CVincaCtrl& self, CItemNode* node, int32_t before, std::string_view text, int placement,
                Before count, bool indexGiven) {
    CVincaEngine& e = self.Engine();
    CItem* made = nullptr;
    // A text cut by the column delimiter fills the new item's grid row: the
    // item starts without text and the pieces go to the columns from 1 on
    // (column 1, the tree column, is the item's text).
    CTreeGrid* grid = RowGrid(self, node, indexGiven);
    // Only the low byte of the delimiter setting is used.
    const char delimiter = static_cast<char>(e.m_colDelimiter & 0xFF);
    // A split needs a grid, the tab-to-column setting on, and the delimiter in the text. Otherwise
    // the whole text goes to the item.
    const bool split = grid && e.m_convertTabsToCols && text.find(delimiter) != std::string_view::npos;
    self.Raise(e.InsertItem({node, before}, split ? std::string_view() : text, 0, placement, &made));
    self.RaisePending();
    if (split && made) {
        // FillRow gets the whole uncut text together with the delimiter.
        self.Raise(grid->FillRow(e, *made, text, delimiter));
        self.ClearPending();
    }
    // An unknown count (-1) never notes the item as the appended last one.
    if (made && count.count >= 0 && EndsTree(e, made, node, count.last))
        self.NoteAppendedLast(made, count.count, count.epoch);
}

// A list without an owner, or an owner whose sort method is 0, gives placement -1. Any other
// method is passed on as it is.
int PlacementOf(CItemNode* node) {
    CItem* owner = node->OwnerItem();
    int method = owner ? owner->SortMethod() : 0;
    return method == 0 ? -1 : method;
}

} // namespace

// Two behaviours chosen by the kMSOutlineAdd property. Off: the new item goes to the child list of
// the item at the given index, or to the current parent. On: without an index it goes under the
// current row item. An index of -1 appends to the current parent. An index at or past ListCount
// also appends there, e.g. index 7 with 5 items. Any other index inserts before that item.
void AddItem(CVincaCtrl& self, Call& c) {
    CVincaEngine& e = self.Engine();
    const std::string text = c.text(0);
    int32_t index = -1;
    const bool given = IndexArgument(c.arg(1), index);
    // Read before e.ChildList below may make the child list for the add.
    const Before count = CountBefore(self);
    if (!self.Prop(dispid::kMSOutlineAdd).to_bool()) {
        CItem* item = nullptr;
        if (given && index != -1)
            item = self.Item(index);
        else
            self.ItemOrNull(-1);
        CItemNode* node = item ? e.ChildList(item) : e.Cursor().CurrentParent();
        // A null list is reported as out of memory.
        if (!node) self.Raise(VE_OUT_OF_MEMORY);
        InsertInto(self, node, -1, text, PlacementOf(node), count, given && index != -1);
        return;
    }
    if (!given) {
        CItemNode* node = nullptr;
        if (e.VisibleCount() > 0) {
            CItem* current = const_cast<CItem*>(e.CurrentRowItem());
            // A current row item with no parent list is replaced by the first top-level item.
            if (!current || !current->ParentNode()) current = e.RootNode()->GetAt(0);
            node = current ? current->GetChildNode() : nullptr;
        } else {
            // With no visible rows the item goes to the top list.
            node = e.RootNode();
        }
        if (!node) self.Raise(VE_OUT_OF_MEMORY);
        InsertInto(self, node, -1, text, -1, count, false);
        return;
    }
    if (index == -1) {
        self.ItemOrNull(-1);
        InsertInto(self, e.Cursor().CurrentParent(), -1, text, -1, count, false);
        return;
    }
    if (index >= e.ListCount()) {
        InsertInto(self, e.Cursor().CurrentParent(), -1, text, -1, count, true);
        return;
    }
    CItem* item = self.Item(index);
    // Inserted at the item's own position in its list, so it lands just before it, with placement
    // 0.
    InsertInto(self, item->ParentNode(), item->ParentNode()->IndexOf(item), text, 0, count, true);
}

// The property value is the text and argument 0 the index. With -1, the item comes from
// ItemOrNull(-1); when that is null the text is appended to the current parent.
void InsertItem(CVincaCtrl& self, Call& c) {
    CVincaEngine& e = self.Engine();
    const std::string text = c.value().to_utf8();
    const int32_t index = c.i4(0);
    const Before count = CountBefore(self);
    CItem* item = index == -1 ? self.ItemOrNull(-1) : self.Item(index);
    if (!item) {
        InsertInto(self, e.Cursor().CurrentParent(), -1, text, -1, count, false);
        return;
    }
    InsertInto(self, item->ParentNode(), item->ParentNode()->IndexOf(item), text, 0, count, true);
}

namespace {

// `shift` is the wanted level of the new item, compared with the last item in tree order. With the
// last item at level 2: shift 3 adds to its child list; shift 1 climbs to its level-1 ancestor and
// adds to that ancestor's list; shift 4 or -1 returns VE_BAD_INDENTATION. In an empty tree,
// `shift` is ignored. Failures come back as a VResult and are not raised.
VResult FastAdd(CVincaCtrl& self, int32_t shift, std::string_view text, int32_t options) {
    CVincaEngine& e = self.Engine();
    CItemNode* node = nullptr;
    // The last item in tree order under every index method.
    CItem* last = LastInTreeOrder(e.RootNode());
    if (!last) {
        self.ItemOrNull(-1);
        node = e.Cursor().CurrentParent();
    } else {
        const int32_t level = last->GetItemLevel();
        if (shift < 0 || shift > level + 1) return VE_BAD_INDENTATION;
        if (shift == level + 1) {
            node = last->GetChildNode();
            if (!node) return VE_OUT_OF_MEMORY;
        } else {
            CItem* at = last;
            while (at && at->GetItemLevel() > shift)
                at = at->GetParentItem();
            if (!at || !at->ParentNode()) return VE_BAD_INDENTATION;
            node = at->ParentNode();
        }
    }
    const bool keep = e.m_expandNewItem;
    // Bit 0x1000 alone forces the new item expanded and 0x2000 alone collapsed. Both bits set
    // (0x3000) or neither leaves the setting as it is.
    const int32_t expand = options & 0x3000;
    if (expand == 0x1000) e.m_expandNewItem = true;
    if (expand == 0x2000) e.m_expandNewItem = false;
    VResult r = e.InsertItem({node, -1}, text, 0, -1);
    // The engine's own setting is put back once InsertItem returns.
    e.m_expandNewItem = keep;
    self.ClearPending();
    return r;
}

} // namespace

void FastAddItem(CVincaCtrl& self, Call& c) {
    // The result code is returned as an Integer.
    c.result() = plat::Variant(static_cast<int16_t>(FastAdd(self, c.i2(0), c.text(1), c.i4(2))));
}

void FastAddItemEx(CVincaCtrl& self, Call& c) {
    const int32_t options = c.i4(2);
    VResult r = FastAdd(self, c.i2(0), c.text(1), options);
    if (r == VE_OK) {
        // The new item is read as the cursor's current item after the add.
        CItem* item = self.Engine().Cursor().CurrentItem();
        CItemData* data = item ? item->GetItemData() : nullptr;
        // Bit 0x1 takes the back colour from argument 5, and 0x2 the fore colour from argument 6.
        if (data && (options & 0x1)) data->SetTreeBackColor(c.i4(5));
        if (data && (options & 0x2)) data->SetTreeForeColor(c.i4(6));
        // Bits 0x10..0x80 switch an attribute on and 0x100..0x800 off; the on bit wins.
        if (data && (options & 0xFFC)) {
            // 0xFFC covers the name bit 0x4 (argument 3), the size bit 0x8 (argument 4) and the
            // attribute bits.
            const std::string name = c.text(3);
            const int16_t size = c.i2(4);
            ChangeItemFont(self, item, [&](FontDesc& d) {
                if (options & 0x4) d.name = name;
                // Points are scaled by 10000, so size 12 is stored as 120000.
                if (options & 0x8) d.size = static_cast<int64_t>(size) * 10000;
                if (options & 0x110) d.italic = options & 0x10;
                if (options & 0x220) d.weight = (options & 0x20) ? 700 : 400;
                if (options & 0x440) d.underline = options & 0x40;
                if (options & 0x880) d.strikethrough = options & 0x80;
            });
        }
    }
    c.result() = plat::Variant(static_cast<int16_t>(r));
}

void RemoveItem(CVincaCtrl& self, Call& c) {
    CItem* item = self.Item(c.i4(0));
    // Items of a virtual list are refused before the engine is asked.
    if (item->ParentNode()->IsVirtual()) self.Raise(VE_VIRTUAL_TREE);
    self.Raise(self.Engine().RemoveItem(item));
}

void Clear(CVincaCtrl& self, Call&) {
    CVincaEngine& e = self.Engine();
    self.ItemOrNull(-1);
    CItemNode* node = e.Cursor().CurrentParent();
    CItem* owner = node->OwnerItem();
    // The top list under VNSYS_ENUM is emptied by the engine's whole Clear.
    if (node == e.RootNode() && e.CurrentIndexMethod() == VNSYS_ENUM) {
        e.SetVirtualParent(nullptr, false);
        e.Clear();
    } else {
        e.SetVirtualParent(owner && owner->ParentNode() ? owner : nullptr, false);
        // Removing from the end each time keeps the index valid as the count shrinks. Afterwards
        // the current parent is set back to `node`.
        while (node->GetCount() > 0)
            e.RemoveItem(node->GetAt(node->GetCount() - 1));
        e.Cursor().SetCurrentParent(node);
    }
    self.ClearPending();
}

namespace {

int32_t Find(CVincaCtrl& self, const plat::Variant& what, int32_t flags, int32_t from, int32_t to,
             const CVincaName* key, bool values) {
    CVincaEngine& e = self.Engine();
    // Arguments 2 and 3 of FindItem and FindValue give `from` and `to`.
    const int32_t last = e.ListCount() - 1;
    // Flag 0x100 searches backwards, with `from` as the high end. A range wholly outside 0..last
    // returns -1. The rest is clamped: with 10 items, forward from -3 to 20 searches 0..9.
    const bool backwards = flags & 0x100;
    if (!backwards) {
        if (to < from || from > last || to < 0) return -1;
        to = std::min(to, last);
        from = std::max(from, 0);
    } else {
        if (from < to || to > last || from < 0) return -1;
        to = std::max(to, 0);
        from = std::min(from, last);
    }
    const int32_t step = backwards ? -1 : 1;
    const int32_t matchFlags = FindOptionsToFlags(flags) | (values ? CMP_VALUES : 0);
    const std::string needle = values ? std::string() : what.to_utf8();
    // Returns the first matching index in search order, or -1.
    for (int32_t i = from; backwards ? i >= to : i <= to; i += step) {
        CItem* item = self.ItemOrNull(i);
        // An index that has no item ends the search with -1.
        if (!item) return -1;
        // Flag 0x200 skips rows that are not selected.
        if ((flags & 0x200) && !RowSelected(self, item)) continue;
        const bool match = values ? e.ItemMatches(item, what, matchFlags, key)
                                  : CompareTexts(item->Text(), needle, matchFlags) == 0;
        if (match) return i;
    }
    return -1;
}

} // namespace

void FindItem(CVincaCtrl& self, Call& c) {
    // Bit 0x8 is cleared here and set in FindValue, so each entry point keeps its own mode.
    c.result() = plat::Variant(Find(self, c.arg(0), c.i2(1) & ~0x8, c.i4(2), c.i4(3), nullptr, false));
}

void FindValue(CVincaCtrl& self, Call& c) {
    const CVincaName* key = nullptr;
    if (c.has_arg(4)) {
        const std::string name = c.arg(4).to_utf8();
        // An empty name leaves the key null.
        if (!name.empty()) key = GlobalName(name);
    }
    c.result() = plat::Variant(Find(self, c.arg(0), c.i2(1) | 0x8, c.i4(2), c.i4(3), key, true));
}

void TranslateIndex(CVincaCtrl& self, Call& c) {
    CVincaEngine& e = self.Engine();
    const int16_t from = c.i2(0), to = c.i2(1);
    // Both methods must lie in 0..2; otherwise the result is -1 and nothing is changed.
    if (from < 0 || from > 2 || to < 0 || to > 2) {
        c.result() = plat::Variant(int32_t(-1));
        return;
    }
    const int16_t keep = e.CurrentIndexMethod();
    CItemNode* parent = e.Cursor().CurrentParent();
    e.SetCurrentIndexMethod(from);
    // The index is read under method `from`, and the item's index under `to`. The caller's method
    // and current parent are then put back, since the lookups run under changed settings.
    CItem* item = e.ItemFromIndexChecked(c.i4(2));
    e.SetCurrentIndexMethod(to);
    const int32_t result = item ? e.ItemIndex(item) : -1;
    e.SetCurrentIndexMethod(keep);
    e.Cursor().SetCurrentParent(parent);
    self.RaisePending();
    c.result() = plat::Variant(result);
}

void PutCoerceIndex(CVincaCtrl& self, Call& c) {
    CVincaEngine& e = self.Engine();
    const int16_t method = c.i2(0);
    // An out-of-range method throws, which differs from GetCoerceIndex's -1.
    if (method < 0 || method > 2) ThrowVincaError(VE_BAD_INDEX);
    const int16_t keep = e.CurrentIndexMethod();
    CItemNode* parent = e.Cursor().CurrentParent();
    e.SetCurrentIndexMethod(method);
    CItem* item = e.ItemFromIndexChecked(c.value().to_i4());
    e.SetCurrentIndexMethod(keep);
    e.Cursor().SetCurrentParent(parent);
    self.RaisePending();
    // The item found (or null) is kept for GetCoerceIndex to report under any method.
    self.m_coerced = item;
}

void GetCoerceIndex(CVincaCtrl& self, Call& c) {
    CVincaEngine& e = self.Engine();
    const int16_t method = c.i2(0);
    CItem* item = self.m_coerced.get();
    // -1 for a bad method, for nothing stored, or for a stored item no longer in a list.
    if (method < 0 || method > 2 || !item || !item->ParentNode()) {
        c.result() = plat::Variant(int32_t(-1));
        return;
    }
    const int16_t keep = e.CurrentIndexMethod();
    CItemNode* parent = e.Cursor().CurrentParent();
    e.SetCurrentIndexMethod(method);
    const int32_t index = e.ItemIndex(item);
    e.SetCurrentIndexMethod(keep);
    e.Cursor().SetCurrentParent(parent);
    c.result() = plat::Variant(index);
}

void GetShift(CVincaCtrl& self, Call& c) {
    // A missing item reads as level 0.
    CItem* item = self.ItemOrNull(c.i4(0));
    // An Integer: levels past its range read as its largest value.
    const int32_t level = item ? std::clamp(item->GetItemLevel(), 0, 32767) : 0;
    c.result() = plat::Variant(static_cast<int16_t>(level));
}

void PutShift(CVincaCtrl& self, Call& c) {
    CItem* item = self.Item(c.i4(0));
    // Only the Integer field of the value is read.
    self.Raise(self.Engine().SetItemLevel(item, c.value().iVal));
    self.ClearPending();
}

std::string JoinedPath(CVincaCtrl& self, CItem* item) {
    // Each text after a separator, the top one too: the path reads back
    // from the top whatever the current parent is.
    CVincaEngine& e = self.Engine();
    return BuildFullPath(e.RootNode(), item, e.m_pathSeparator);
}

void GetCurrentItem(CVincaCtrl& self, Call& c) {
    CVincaEngine& e = self.Engine();
    // The current parent's owner gives the path. The top list, having no owner, reads as an empty
    // string.
    CItemNode* node = e.Cursor().CurrentParent();
    CItem* owner = node->OwnerItem();
    std::string path;
    if (owner && owner->ParentNode()) path = JoinedPath(self, owner);
    c.result() = plat::Variant(std::string_view(path));
}

void PutCurrentItem(CVincaCtrl& self, Call& c) {
    CVincaEngine& e = self.Engine();
    CNodeRef pos;
    // The path is searched from the root, and the position it finds is made current. A failure in
    // either step is raised.
    self.Raise(FindItemByPath(e.RootNode(), e.RootNode(), c.value().to_utf8(), e.m_pathSeparator, pos));
    self.Raise(e.Cursor().SetCurrent(pos.node, pos.index));
}

void GetCurrentParent(CVincaCtrl& self, Call& c) {
    // CurrentParent reads the same path as CurrentItem.
    GetCurrentItem(self, c);
}

void PutCurrentParent(CVincaCtrl& self, Call& c) {
    const plat::VARIANT& v = plat::deref(c.value());
    // A string is taken as a path; Integer or Long as an item index; any other type throws.
    if (v.vt == plat::VT_BSTR) {
        PutCurrentItem(self, c);
        return;
    }
    int32_t index = 0;
    if (v.vt == plat::VT_I2)
        index = v.iVal;
    else if (v.vt == plat::VT_I4)
        index = v.lVal;
    else
        ThrowVincaError(VE_INVALID_ARGUMENTS);
    CVincaEngine& e = self.Engine();
    if (index == -1) {
        // -1 only calls ItemOrNull(-1) and sets no position.
        self.ItemOrNull(-1);
        return;
    }
    CItem* item = self.Item(index);
    // The item's own place in its parent list becomes current.
    self.Raise(e.Cursor().SetCurrent(item->ParentNode(), item->ParentNode()->IndexOf(item)));
}

void PutRedraw(CVincaCtrl& self, Call& c) {
    if (c.value().boolVal != 0)
        self.ResumeRedraw();
    else
        self.SuspendRedraw();
    // A refresh is asked for whenever the redraw count is 0 after the change.
    if (self.RedrawCount() == 0) self.RequestRefresh(1, 0);
}

void Refresh(CVincaCtrl& self, Call&) {
    // The redraw hold is released and a refresh is asked for whatever the count was.
    self.ReleaseRedraw();
    self.RequestRefresh(1, 0);
}

void GetItemValue(CVincaCtrl& self, Call& c, plat::VARTYPE type) {
    CItem* item = self.Item(c.i4(0));
    plat::Variant v;
    self.Raise(self.Engine().GetItemValue(item, type, v));
    // A value of another type is replaced by a default of the asked type. For a string that is an
    // empty string. Otherwise a zero Integer converted to the type, or the Integer 0 itself when
    // that conversion fails.
    if (v.vt != type) {
        v.clear();
        if (type == plat::VT_BSTR)
            v = plat::Variant(std::string_view());
        else if (plat::FAILED(plat::Variant(int16_t(0)).change_type(type)))
            v = plat::Variant(int16_t(0));
        else {
            plat::Variant zero(int16_t(0));
            zero.change_type(type);
            v = zero;
        }
    }
    c.result() = v;
}

void PutItemValue(CVincaCtrl& self, Call& c, plat::VARTYPE) {
    CItem* item = self.Item(c.i4(0));
    self.Raise(self.Engine().SetItemValue(item, c.value()));
}

void GetItemHeight(CVincaCtrl& self, Call& c) {
    const int32_t index = c.i4(0);
    CItem* item = index == -1 ? nullptr : self.Item(index);
    float twips = -1;
    // Index -1 passes a null item along with -1.
    self.Raise(self.Engine().GetItemHeight(index, item, twips));
    // A negative height is returned as it is; any other is converted from twips to container
    // units.
    c.result() = plat::Variant(twips < 0 ? twips : static_cast<float>(self.TwipsToContainer(twips, false)));
}

void PutItemHeight(CVincaCtrl& self, Call& c) {
    const int32_t index = c.i4(0);
    const double value = c.value().fltVal;
    // -1 is allowed and passed on unchanged. Non-finite values and values below -1 throw.
    if (!std::isfinite(value) || value < -1) ThrowVincaError(VE_INVALID_ARGUMENT);
    CItem* item = index == -1 ? nullptr : self.Item(index);
    double twips = value == -1 ? -1 : std::round(self.ContainerToTwips(value, false));
    // The rounded twips must fit a 32-bit signed integer.
    if (!std::isfinite(twips) || twips > 2147483647.0) ThrowVincaError(VE_INVALID_ARGUMENT);
    self.Raise(self.Engine().SetItemHeight(index, item, static_cast<float>(twips)));
    self.ClearPending();
    // Only the -1 index also marks the control modified.
    if (index == -1) self.MarkModified();
}

} // namespace vinca::members
