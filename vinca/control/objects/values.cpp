/*
 * Implements the automation objects over an item's named values: a collection that hands out one
 * value object per name or position, and a value object that reads and writes a single entry or a
 * column's title. Every entry point first resolves the control through its link, so a call on an
 * object whose control is gone fails with the disconnected error before the item is touched. Reads
 * look only at existing item data and never create it. Writes create the item's data on demand,
 * run inside an engine update scope and report their result only after that scope has closed.
 */
#include "vinca/control/objects/values.h"

#include "platform/com/enum_variant.h"
#include "vinca/control/control.h"
#include "vinca/model/values.h"

namespace vinca {

namespace {

// Wide automation text and single-byte text are accepted after a by-reference variant is followed.
// Any other type, or text that is empty after conversion, gives null, so the caller answers
// Nothing or ignores the write.
const CVincaName* NameOf(const plat::VARIANT& in) {
    const plat::VARIANT& v = plat::deref(in);
    if (v.vt != plat::VT_BSTR && v.vt != plat::VT_ANSI) return nullptr;
    const std::string text =
        v.vt == plat::VT_BSTR ? plat::bstr_to_utf8(v.bstrVal) : std::string(plat::bstr_bytes(v.bstrVal));
    return text.empty() ? nullptr : GlobalName(text);
}

// The automation Nothing: a dispatch variant holding a null pointer, which differs from an Empty
// variant.
plat::Variant Nothing() {
    return plat::Variant(static_cast<plat::IDispatch*>(nullptr));
}

plat::Variant ValueObject(const ControlLink& link, CItem* item, const CVincaName* name) {
    auto obj = plat::make_object<COleValue>(link, Ref<CItem>(item), name);
    return plat::Variant(static_cast<plat::IDispatch*>(obj.get()));
}

// Throws the disconnected error for an object made without a link or whose link holds no control;
// otherwise returns the control, which the link keeps alive.
CVincaCtrl& Live(const ControlLink& link) {
    if (!link || !*link) ThrowVincaError(VE_DISCONNECTED);
    return **link;
}

// The keys of the tree column of a tree grid and of an item grid.
bool IsTreeColumn(const CVincaName* name) {
    return name == names::Tree() || name == names::ItemTreeColumn();
}

// Text goes out as automation text whatever form the item keeps it in.
plat::Variant Outgoing(const plat::Variant& v) {
    // Single-byte text is rebuilt from its bytes; every other type, wide text included, is passed
    // back as it is.
    if (v.vt == plat::VT_ANSI) return plat::Variant(plat::bstr_bytes(v.bstrVal));
    return v;
}

} // namespace

// ---- one value ----

CVincaCtrl& COleValue::Control() const {
    return Live(m_link);
}

// Only the value interface is answered here; the caller receives the dispatch pointer with one
// reference added for it to own.
plat::HRESULT COleValue::query_other(plat::REFIID iid, void** out) {
    if (iid != IID_IVincaValue) return plat::E_NOINTERFACE;
    *out = static_cast<plat::IDispatch*>(this);
    AddRef();
    return plat::S_OK;
}

const plat::DispatchTable<COleValue>& COleValue::dispatch_table() {
    auto get_value = [](COleValue& self, plat::DispCall& c) {
        // Called only for its check that the control is still there; a dead link throws before
        // anything is read.
        self.Control();
        if (self.m_column) {
            // false: reading a title never creates the title entry, and a column without one reads
            // as Empty.
            CAttrEntry* title = self.m_column->TitleEntry(false);
            c.result() = title ? Outgoing(title->Value()) : plat::Variant();
            return;
        }
        // The tree column's cell is a temporary entry holding the item's
        // text (what a write there changes).
        if (IsTreeColumn(self.m_name)) {
            c.result() = plat::Variant(std::string_view(self.m_item->Text()));
            return;
        }
        // Reading never adds an entry.
        CItemData* data = self.m_item->ItemData();
        // A name the item has no entry for, or an item with no data at all, reads as Empty.
        const plat::Variant* v = data ? data->FindNamedValue(self.m_name) : nullptr;
        c.result() = v ? Outgoing(*v) : plat::Variant();
    };
    auto put_value = [](COleValue& self, plat::DispCall& c) {
        CVincaCtrl& ctl = self.Control();
        if (self.m_column) {
            CVincaEngine::UpdateScope notices(ctl.Engine());
            return SetColumnTitle(ctl, *self.m_column, plat::deref(c.value()));
        }
        const std::string& name = self.m_name->Text();
        // These reserved names are refused as invalid arguments before any data is created.
        if (name == "__InnerTree" || name == "__ItemGridRowDef" || name == "__TreeGridRowDef")
            ThrowVincaError(VE_INVALID_ARGUMENT);
        // Unlike the read path, GetItemData creates the item's data when it is missing; a null
        // result is reported as out of memory.
        CItemData* data = self.m_item->GetItemData();
        if (!data) ThrowVincaError(VE_OUT_OF_MEMORY);
        const plat::VARIANT& v = plat::deref(c.value());
        // Automation text stays wide text; a single-byte string stays one.
        const plat::Variant stored(v);
        CVincaEngine& e = ctl.Engine();
        // The result is checked only after the scope has closed and pending work is cleared, so a
        // failed write still ends the scope first.
        VResult r = VE_OK;
        {
            CVincaEngine::UpdateScope notices(e);
            if (IsTreeColumn(self.m_name)) {
                // The tree column: the value becomes the item's text and the
                // entry keeps no value of its own; its nested set (the
                // appearance) stays.
                if (self.m_item->ParentNode()) r = e.SetListText(self.m_item.get(), ValueToText(stored));
                if (r == VE_OK)
                    if (CAttrEntry* entry = data->Values().Find(self.m_name)) entry->ClearValue();
            } else {
                // Found or added and kept, whatever the value: Empty and
                // Null are values a container may store and read back.
                r = data->Values().StoreValue(self.m_name, stored);
                // Only a successful store tells the engine that the item's shown state changed.
                if (r == VE_OK) e.ItemShownChanged(self.m_item.get());
            }
        }
        // Runs whether or not the write succeeded, before CheckVinca may throw.
        ctl.ClearPending();
        CheckVinca(r);
    };
    // Members 0 and 1 share one getter and one setter, so the default member and Value behave
    // alike.
    static const plat::DispatchTable<COleValue> table{
        {.id = 0,
         .name = "_Value",
         .kind = plat::DispKind::Property,
         .type = plat::VT_VARIANT,
         .get = get_value,
         .put = put_value},
        {.id = 1,
         .name = "Value",
         .kind = plat::DispKind::Property,
         .type = plat::VT_VARIANT,
         .get = get_value,
         .put = put_value},
        {.id = 2,
         .name = "ValueName",
         .kind = plat::DispKind::Property,
         .type = plat::VT_VARIANT,
         .get =
             [](COleValue& self, plat::DispCall& c) {
                 self.Control();
                 c.result() = plat::Variant(std::string_view(self.m_name->Text()));
             },
         .access = plat::kNoPut},
        {.id = 3,
         .name = "ItemIndex",
         .kind = plat::DispKind::Property,
         .type = plat::VT_I4,
         .get =
             [](COleValue& self, plat::DispCall& c) {
                 CVincaCtrl& ctl = self.Control();
                 // A column title belongs to no item.
                 c.result() = plat::Variant(self.m_item ? ctl.Engine().ItemIndex(self.m_item.get()) : -1);
             },
         .access = plat::kNoPut},
    };
    return table;
}

// Creates the title entry if needed. A value the entry rejects is reported as an invalid argument,
// and then nothing is refreshed or marked modified.
void SetColumnTitle(CVincaCtrl& ctl, CColumnDef& column, const plat::VARIANT& value) {
    CAttrEntry* title = column.TitleEntry(true);
    if (!title) ThrowVincaError(VE_OUT_OF_MEMORY);
    if (plat::FAILED(title->SetValue(value))) ThrowVincaError(VE_INVALID_ARGUMENT);
    ctl.RequestRefresh(1, 0);
    ctl.MarkModified();
}

// ---- the collection ----

CVincaCtrl& COleValues::Control() const {
    return Live(m_link);
}

plat::HRESULT COleValues::query_other(plat::REFIID iid, void** out) {
    if (iid != IID_IVincaValues) return plat::E_NOINTERFACE;
    *out = static_cast<plat::IDispatch*>(this);
    AddRef();
    return plat::S_OK;
}

// Makes a new value object on each call, even for a name the item has no entry for yet; such an
// object reads Empty until something is stored.
plat::Variant COleValues::Item(const plat::VARIANT& key) {
    const CVincaName* name = NameOf(key);
    return name ? ValueObject(m_link, m_item.get(), name) : Nothing();
}

const plat::DispatchTable<COleValues>& COleValues::dispatch_table() {
    auto get_item = [](COleValues& self, plat::DispCall& c) {
        self.Control();
        c.result() = self.Item(c.arg(0));
    };
    auto put_item = [](COleValues& self, plat::DispCall& c) {
        self.Control();
        const CVincaName* name = NameOf(c.arg(0));
        if (!name) return;
        const plat::VARIANT& v = plat::deref(c.value());
        // Assigning Nothing (a null dispatch or unknown) removes the named entry if the item has
        // data, and notifies the engine even when there was no entry.
        const bool nothing = (v.vt == plat::VT_DISPATCH || v.vt == plat::VT_UNKNOWN) && !v.punkVal;
        if (nothing) {
            if (CItemData* data = self.m_item->ItemData()) data->Values().RemoveEntry(name);
            self.Control().Engine().ItemShownChanged(self.m_item.get());
            return;
        }
        // Any value that is not an object is ignored without an error.
        if (v.vt != plat::VT_DISPATCH && v.vt != plat::VT_UNKNOWN) return;
        CItemData* data = self.m_item->GetItemData();
        if (!data) ThrowVincaError(VE_OUT_OF_MEMORY);
        // SetOrAddValue creates the entry if it is missing; a failed result becomes an error
        // through CheckVinca.
        CheckVinca(data->Values().SetOrAddValue(name, plat::Variant(int32_t(0))));
    };
    static const plat::DispatchTable<COleValues> table{
        {.id = 0,
         .name = "_Item",
         .kind = plat::DispKind::Property,
         .type = plat::VT_DISPATCH,
         .params = {{"Key", plat::VT_VARIANT, 0}},
         .get = get_item,
         .put = put_item,
         .put_type = plat::VT_VARIANT},
        {.id = 1,
         .name = "Count",
         .kind = plat::DispKind::Property,
         .type = plat::VT_I4,
         .get =
             [](COleValues& self, plat::DispCall& c) {
                 self.Control();
                 CItemData* data = self.m_item->ItemData();
                 // Counting never creates item data; an item without data has zero values.
                 c.result() = plat::Variant(data ? data->Values().GetCount() : 0);
             },
         .access = plat::kNoPut},
        {.id = 2,
         .name = "Item",
         .kind = plat::DispKind::Property,
         .type = plat::VT_DISPATCH,
         .params = {{"Key", plat::VT_VARIANT, 0}},
         .get = get_item,
         .put = put_item,
         .put_type = plat::VT_VARIANT},
        {.id = plat::DISPID_NEWENUM,
         .name = "_NewEnum",
         .kind = plat::DispKind::Method,
         .type = plat::VT_UNKNOWN,
         .get =
             [](COleValues& self, plat::DispCall& c) {
                 self.Control();
                 plat::EnumSource source;
                 // The callbacks capture their own copies of the link and the item reference,
                 // independent of this collection object.
                 ControlLink link = self.m_link;
                 Ref<CItem> item = self.m_item;
                 source.count = [item]() -> uint32_t {
                     return item->ItemData() ? static_cast<uint32_t>(item->ItemData()->Values().GetCount())
                                             : 0;
                 };
                 source.item = [link, item](uint32_t i, plat::VARIANT* out) -> plat::HRESULT {
                     // A position past the current end yields Nothing rather than an error, so the
                     // element callback still reports success.
                     plat::Variant v = ValueObjectAt(link, item.get(), static_cast<int32_t>(i));
                     *out = v.detach();
                     return plat::S_OK;
                 };
                 source.owner = static_cast<plat::IDispatch*>(&self);
                 auto e = plat::create_variant_enum(std::move(source));
                 c.result() = plat::Variant(static_cast<plat::IUnknown*>(e.get()));
             }},
    };
    return table;
}

// Negative positions and an absent item or data also give Nothing. For example, with three values,
// positions 0 to 2 give objects and 3 gives Nothing. The object is named by the entry's name, so
// it follows that name rather than the position from then on.
plat::Variant ValueObjectAt(const ControlLink& link, CItem* item, int32_t position) {
    CItemData* data = item ? item->ItemData() : nullptr;
    if (!data || position < 0 || position >= data->Values().GetCount()) return Nothing();
    CAttrEntry* entry = data->Values().GetAt(position);
    return entry ? ValueObject(link, item, entry->Name()) : Nothing();
}

} // namespace vinca
