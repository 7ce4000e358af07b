/*
 * Implements the tree-list control object. It keeps simple property values in a map keyed by
 * member number and copies a few of them into the item engine. It also answers the container's
 * site, extent, persistence and interface calls. Loading and saving go through Exchange, whose
 * flags stop setters applied along the way from setting the dirty flag, while StoreProp marks any
 * real change of a persisted setting. Engine errors are held as a single pending code, where the
 * first error wins, and are raised after drawing suspensions are released. An eight-entry ring of
 * recent index lookups, checked against the tree epoch, lets repeated lookups and appends skip a
 * tree walk.
 */
#include "vinca/control/control.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "platform/base/strings.h"
#include "platform/com/prop_exchange.h"
#include "platform/com/stock_props.h"
#include "vinca/control/control_font.h"
#include "vinca/control/dispids.h"
#include "vinca/control/events.h"
#include "vinca/control/window.h"
#include "vinca/model/data_file.h"
#include "vinca/model/values.h"
#include "vinca/views/font_holder.h"

namespace vinca {

namespace {

// Properties kept here under names the member table does not carry.
constexpr plat::DISPID kTreeDataAvailable = 100001;
constexpr plat::DISPID kDefaultItemHeight = 100002;

// Defaults of a new control, by member number.
void FillDefaults(std::map<plat::DISPID, plat::Variant>& p) {
    using namespace dispid;
    // Each helper writes its value with a fixed variant type: colours as 32-bit ints and most
    // settings as 16-bit ints. Apply later converts incoming values to the stored type, so these
    // types persist.
    auto color = [&](int32_t id, uint32_t c) { p[id] = plat::Variant(static_cast<int32_t>(c)); };
    auto i2 = [&](int32_t id, int16_t v) { p[id] = plat::Variant(v); };
    auto boolean = [&](int32_t id, bool v) { p[id] = plat::Variant::boolean(v); };
    auto text = [&](int32_t id, std::string_view v) { p[id] = plat::Variant(v); };
    color(kBackColor, 0x80000005);
    color(kForeColor, 0x80000008);
    color(kSelBackColor, 0x8000000D);
    color(kSelForeColor, 0x8000000E);
    color(kToolTipsBackColor, 0x80000018);
    color(kToolTipsForeColor, 0x80000017);
    color(kTreeLinesColor, 0x80000008);
    color(kGradientColorFrom, 0xFFFFFF);
    color(kGradientColorTo, 0xFF0000);
    color(kTransparentBitmapColor, 0xFFFFFF);
    for (int32_t id : {kAutoExpand, kDragHighlight, kInvBorderStyle, kPicInMultiLine, kViewStyleEx})
        i2(id, 1);
    i2(kAutoScrDuringDragDrop, 3);
    i2(kScrollbars, 3);
    for (int32_t id :
         {kCurrentIndexMethod, kGradientStyle,        kInvStyle,      kMousePointer,       kMultiSelect,
          kPictureType,        kTriggerEvents,        kShowCaption,   kToolTipsViewStyle,  kTreeLinesStyle,
          kViewStyle,          kBackPictureAlignment, kEnvironment,   kExplorerCompatible, kToolTipsMode,
          kOLEDropMode,        kWebAutoNavigate,      kDragIconStyle, kShowTitles,         kAutoDragMode})
        i2(id, 0);
    i2(kItemImageDefWidth, 15);
    i2(kItemImageDefHeight, 15);
    i2(kMarkWidth, 0);
    i2(kMarkHeight, 0);
    i2(kShiftStep, 20);
    i2(kTabStopDistance, 0);
    i2(kXOffset, 0);
    i2(kWidthOfText, -1);
    i2(kWidthOfTextMin, -1);
    i2(kTitleHeight, 0);
    // SyncEngine skips an empty separator and leaves the engine's current one in place.
    text(kPathSeparator, "\\");
    i2(kColDelimiter, 9);
    boolean(kConvertTabsToCols, true);
    for (int32_t id : {kExpandChildren, kExpandNewItem, kShowChildren, kNoPictureRoot, kDrawFocusRect})
        boolean(id, true);
    for (int32_t id :
         {kFixedSize, kImageStretch, kMSOutlineAdd, kShowHiddenItems, kSmartDragDrop, kTransparentBackground,
          kTransparentBitmap, kDefMultiLine, kDisableNoScroll, kNoIntegralHeight, kBackwardCompatibility,
          kFontBold, kFontItalic, kFontStrikethru, kFontUnderline})
        boolean(id, false);
    for (int32_t id : {kCaption, kWebTargetFrame, kWebURLBase})
        text(id, "");
    text(kFontName, "DejaVu Sans");
    p[kFontSize] = plat::Variant(8.25f);
    p[kToolTipsDelay] = plat::Variant(int32_t(400));
    p[kModifications] = plat::Variant(int32_t(0));
    i2(kBorderStyle, 1);
    i2(kAppearance, 1);
    boolean(kEnabled, true);
    // These start as empty variants; MarkListChanged treats an empty PictureMark as having no
    // entry 0.
    for (int32_t id : {kPictureRoot, kPictureOpen, kPictureClosed, kPictureLeaf, kPictureInverted,
                       kPicturePlus, kPictureMinus, kPictureMark, kBackPicture, kPicturePalette, kMouseIcon})
        p[id] = plat::Variant();
    // Get answers true for this id while SaveData is writing, whatever is stored here.
    p[kTreeDataAvailable] = plat::Variant::boolean(false);
    // Get does not read this entry; it asks the engine for the default item height instead.
    p[kDefaultItemHeight] = plat::Variant(-1.0f);
}

// Persisted names that differ from the member names.
plat::DISPID PersistedId(std::string_view name) {
    // Three persisted names map to members under other names or to the two local ids. Any other
    // name is looked up in the dispatch table, and 0 means unknown: Apply ignores it and
    // IsPersistedId leaves it out.
    if (name == "DefBorderColor") return dispid::kDefItemCellBorderColor;
    if (name == "IsTreeDataAvailable") return kTreeDataAvailable;
    if (name == "ItemHeight") return kDefaultItemHeight;
    if (const plat::DispMemberInfo* m = CVincaCtrl::dispatch_table().find(name)) return m->id;
    return 0;
}

// The member numbers of the persisted settings.
bool IsPersistedId(plat::DISPID id) {
    // The set is built on the first call from the persisted property list and reused afterwards.
    static const std::set<plat::DISPID> ids = [] {
        std::set<plat::DISPID> out;
        for (const PersistedProperty& p : PersistedProperties())
            if (const plat::DISPID found = PersistedId(p.name)) out.insert(found);
        return out;
    }();
    return ids.count(id) != 0;
}

// Whether a stored setting would keep its value.
bool SameValue(const plat::Variant& a, const plat::Variant& b) {
    // Variants of different types never compare equal, so storing an int16 where an int32 sat
    // counts as a change. Strings compare by UTF-8 text, interfaces by pointer, floats and doubles
    // by value, and every other type through its 32-bit integer conversion.
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case plat::VT_EMPTY:
        return true;
    case plat::VT_BSTR:
        return a.to_utf8() == b.to_utf8();
    case plat::VT_DISPATCH:
        return a.pdispVal == b.pdispVal;
    case plat::VT_UNKNOWN:
        return a.punkVal == b.punkVal;
    case plat::VT_R4:
        return a.fltVal == b.fltVal;
    case plat::VT_R8:
    case plat::VT_DATE:
        return a.dblVal == b.dblVal;
    default:
        return a.to_i4() == b.to_i4();
    }
}

// These six members keep their values in m_defCell rather than m_props, so Get and Apply route
// them to DefCellGet and DefCellSet.
bool IsDefCellMember(plat::DISPID id) {
    using namespace dispid;
    return id == kDefItemCellBorderStyle || id == kDefItemCellPictureAlignment ||
           id == kDefItemCellAlignment || id == kDefItemCellTextAlignment || id == kDefItemCellBorderColor ||
           id == kDefItemCellBackColor;
}

} // namespace

// The engine gets this control as its owner at construction. ResetProperties runs before the font
// and window objects are made. The control is registered as live only after all parts exist.
CVincaCtrl::CVincaCtrl()
    : m_engine(this), m_defCell(CAttrSet::New()) {
    m_events = std::make_unique<CControlEvents>(static_cast<plat::IDispatch&>(*this));
    AttachThreadContext();
    // 200 by 200 pixels converted to HIMETRIC, the unit that SetExtent and GetExtent exchange.
    m_extent = {plat::pixels_to_himetric(200), plat::pixels_to_himetric(200)};
    ResetProperties();
    m_font = std::make_unique<CControlFont>(*this);
    m_window = std::make_unique<CControlWindow>(*this);
    RegisterLiveControl(this);
}

CVincaCtrl::~CVincaCtrl() {
    // No object made from here on may count the control back to life.
    m_dying = true;
    // Nothing fires while the control is torn down.
    m_events->Close();
    // The window goes while the engine it shows is still whole.
    m_window.reset();
    // A font the container still holds keeps working on its own.
    m_font.reset();
    // Unregistering, detaching the engine's owner and leaving the thread context come after the
    // window and font are gone.
    UnregisterLiveControl(this);
    m_engine.SetOwner(nullptr);
    DetachThreadContext();
}

// Clears every stored value and the default cell, refills the defaults, and then pushes each value
// to the engine so the engine matches the map.
void CVincaCtrl::ResetProperties() {
    m_props.clear();
    FillDefaults(m_props);
    // The default item cell definition of a new control.
    m_defCell->RemoveAll();
    using namespace dispid;
    // These go straight into m_defCell through DefCellSet, which marks nothing as modified.
    DefCellSet(kDefItemCellBackColor, plat::Variant(int32_t(0x2C0C0C0)));
    DefCellSet(kDefItemCellBorderColor, plat::Variant(int32_t(0x80000006)));
    DefCellSet(kDefItemCellBorderStyle, plat::Variant(int16_t(0)));
    DefCellSet(kDefItemCellAlignment, plat::Variant(int16_t(0)));
    DefCellSet(kDefItemCellPictureAlignment, plat::Variant(int16_t(5)));
    DefCellSet(kDefItemCellTextAlignment, plat::Variant(int16_t(2)));
    // Every id is synced. SyncEngine ignores the ones it does not handle but clears the pending
    // error each time.
    for (auto& [id, v] : m_props)
        SyncEngine(id);
}

// A successful branch AddRefs the control itself, even when the pointer handed out belongs to the
// window or events object.
plat::HRESULT CVincaCtrl::query_other(plat::REFIID iid, void** out) {
    if (iid == plat::IPersist::kIID) {
        *out = static_cast<plat::IPersistStreamInit*>(this);
    } else if (iid == IID_DVinca5) {
        *out = static_cast<plat::IDispatch*>(this);
    } else if (iid == plat::IOleWindow::kIID) {
        *out = static_cast<plat::IOleInPlaceObject*>(this);
    } else if (iid == plat::IViewObject::kIID) {
        *out = static_cast<plat::IViewObject2*>(this);
    } else if (iid == plat::IInPlaceControl::kIID) {
        *out = static_cast<plat::IInPlaceControl*>(m_window.get());
    } else if (iid == plat::IConnectionPointContainer::kIID) {
        *out = static_cast<plat::IConnectionPointContainer*>(m_events.get());
    } else {
        return plat::E_NOINTERFACE;
    }
    AddRef();
    return plat::S_OK;
}

// Returns 0 once the window object is gone, as it is during destruction.
uint32_t CVincaCtrl::WindowHandle() const {
    return m_window ? m_window->Handle() : 0;
}

// The site is asked once. The answer is then reused until SetClientSite or OnAmbientPropertyChange
// clears m_userModeKnown. Both fields are mutable so this const getter can fill them.
bool CVincaCtrl::user_mode() const {
    if (!m_userModeKnown) {
        m_userMode = plat::ambient_user_mode(m_site.get());
        m_userModeKnown = true;
    }
    return m_userMode;
}

// ---- site ----

plat::HRESULT CVincaCtrl::SetClientSite(plat::IOleClientSite* site) {
    // A new site may run in a different mode, so the cached user mode is dropped.
    m_site = site;
    m_userModeKnown = false;
    return plat::S_OK;
}

// The caller gets its own reference; with no site the result is null with S_OK.
plat::HRESULT CVincaCtrl::GetClientSite(plat::IOleClientSite** out) {
    if (!out) return plat::E_POINTER;
    *out = m_site.get();
    if (*out) (*out)->AddRef();
    return plat::S_OK;
}

// Releases the item held by the CoerceIndex register.
plat::HRESULT CVincaCtrl::Close(uint32_t) {
    m_coerced = nullptr;
    return plat::S_OK;
}

plat::HRESULT CVincaCtrl::SetExtent(uint32_t aspect, plat::SIZEL* size) {
    if (!size) return plat::E_POINTER;
    if (aspect != plat::DVASPECT_CONTENT) return plat::E_INVALIDARG;
    // A restore in progress keeps the size it restores.
    if (m_loading) return plat::S_OK;
    m_extent = *size;
    return plat::S_OK;
}

plat::HRESULT CVincaCtrl::GetExtent(uint32_t aspect, plat::SIZEL* size) {
    if (!size) return plat::E_POINTER;
    if (aspect != plat::DVASPECT_CONTENT) return plat::E_INVALIDARG;
    *size = m_extent;
    return plat::S_OK;
}

plat::HRESULT CVincaCtrl::GetMiscStatus(uint32_t, uint32_t* status) {
    if (!status) return plat::E_POINTER;
    *status = kVincaMiscStatus;
    return plat::S_OK;
}

plat::HRESULT CVincaCtrl::OnAmbientPropertyChange(plat::DISPID id) {
    // Units are read from the site on every use, the mode again after the
    // container says it changed; a window would repaint here.
    if (id == plat::DISPID_AMBIENT_USERMODE || id == plat::DISPID_UNKNOWN_AMBIENTS) m_userModeKnown = false;
    // Flags 1 and code 0, the same plain repaint request used elsewhere in this file.
    RequestRefresh(1, 0);
    return plat::S_OK;
}

// Returns the site as its IUnknown, or null when there is no site.
plat::ComPtr<plat::IUnknown> CVincaCtrl::ClientSite() {
    plat::ComPtr<plat::IUnknown> unk;
    if (m_site) m_site->QueryInterface(plat::IID_IUnknown, unk.put_void());
    return unk;
}

// Null when there is no site, the site is not a control site, or it gives no extended control.
plat::ComPtr<plat::IDispatch> CVincaCtrl::ExtendedControl() {
    plat::ComPtr<plat::IDispatch> ext;
    plat::ComPtr<plat::IOleControlSite> cs;
    if (m_site && plat::SUCCEEDED(m_site.query(plat::IOleControlSite::kIID, cs)) && cs)
        cs->GetExtendedControl(ext.put());
    return ext;
}

// ---- persistence ----

plat::HRESULT CVincaCtrl::GetClassID(plat::CLSID* out) {
    if (!out) return plat::E_POINTER;
    *out = CLSID_Vinca5;
    return plat::S_OK;
}

// Runs Exchange with a reset exchange, forces the stock frame values, and clears the dirty flag
// because a fresh control has nothing unsaved.
plat::HRESULT CVincaCtrl::InitNew() {
    plat::ResetExchange px;
    Exchange(px);
    // A new control shows the stock frame.
    m_props[dispid::kBorderStyle] = plat::Variant(int16_t(1));
    m_props[dispid::kAppearance] = plat::Variant(int16_t(1));
    m_dirty = false;
    return plat::S_OK;
}

// The flags bracket the whole pass. m_exchanging keeps MarkModified from setting m_dirty, and
// m_loading makes SetExtent keep the current extent. Both are set back to false at the end, not to
// their earlier values.
void CVincaCtrl::Exchange(plat::PropExchange& px) {
    m_exchanging = true;
    SetThreadContextFlag();
    if (px.loading()) m_loading = true;
    ExchangeProperties(px, *this);
    m_loading = false;
    m_exchanging = false;
}

// A failed status from building the exchange is returned before anything is read. After the pass,
// m_dirty is cleared whatever status the pass reports.
plat::HRESULT CVincaCtrl::Load(plat::IStream* stream) {
    if (!stream) return plat::E_POINTER;
    plat::StreamExchange px(stream, true);
    if (plat::FAILED(px.status())) return px.status();
    Exchange(px);
    m_dirty = false;
    return px.status();
}

// finish() gives the final result, which decides both the return value and whether m_dirty is
// cleared.
plat::HRESULT CVincaCtrl::Save(plat::IStream* stream, plat::BOOL clear_dirty) {
    if (!stream) return plat::E_POINTER;
    plat::StreamExchange px(stream, false);
    Exchange(px);
    plat::HRESULT hr = px.finish();
    if (plat::SUCCEEDED(hr) && clear_dirty) m_dirty = false;
    return hr;
}

// Unlike the stream Load, the exchange status is not checked before the pass runs.
plat::HRESULT CVincaCtrl::Load(plat::IPropertyBag* bag, plat::IErrorLog*) {
    if (!bag) return plat::E_POINTER;
    plat::BagExchange px(bag, true);
    Exchange(px);
    m_dirty = false;
    return px.status();
}

plat::HRESULT CVincaCtrl::Save(plat::IPropertyBag* bag, plat::BOOL clear_dirty, plat::BOOL) {
    if (!bag) return plat::E_POINTER;
    plat::BagExchange px(bag, false);
    Exchange(px);
    if (plat::SUCCEEDED(px.status()) && clear_dirty) m_dirty = false;
    return px.status();
}

void CVincaCtrl::SetHasGrid(bool on) {
    // Asking for the state the grid is already in returns early, so no refresh or modification is
    // recorded.
    if (on == bool(m_grid)) return;
    // The title row of a new tree grid is 35 pixels high.
    m_grid = on ? CTreeGrid::New(CTreeGrid::TREE_GRID, 35.0f * 15.0f) : Ref<CTreeGrid>();
    if (on && !m_grid) ThrowVincaError(VE_GRID_NOT_CREATED);
    // The tree grid's rows are the items at the top of the tree.
    if (m_grid) m_grid->SetOwnerItem(m_engine.Root());
    RequestRefresh(1, 0);
    MarkModified();
}

CLevelDefs* CVincaCtrl::LevelDefs(bool make) {
    // With make false the list is never created and the result may be null.
    if (!m_levels && make) m_levels = CLevelDefs::New();
    return m_levels.get();
}

int16_t CVincaCtrl::SaveData(const std::string& path) {
    m_exchanging = true;
    // std::exchange keeps the previous value so a nested SaveData restores it, while m_exchanging
    // is simply cleared afterwards. The file's result is narrowed to 16 bits.
    const bool saving = std::exchange(m_savingData, true);
    const int r = SaveDataFile(path, *this);
    m_savingData = saving;
    m_exchanging = false;
    return static_cast<int16_t>(r);
}

int16_t CVincaCtrl::LoadData(const std::string& path) {
    // A container that sets the extent meanwhile gets success and changes
    // nothing; the frame stays the one the control has.
    const plat::Variant border = Prop(dispid::kBorderStyle);
    m_exchanging = true;
    m_loading = true;
    const int r = LoadDataFile(path, *this);
    m_loading = false;
    // The border style read before loading is put back through its member if the file changed it,
    // so the frame after a load is the one before it.
    if (!SameValue(Prop(dispid::kBorderStyle), border)) PutThroughMember(dispid::kBorderStyle, border);
    m_exchanging = false;
    // m_exchanging is cleared first, so that marking a successful load (result 0) sets m_dirty.
    if (r == 0) MarkModified();
    return static_cast<int16_t>(r);
}

// The stock exchange works on a copy holding the current font, border, enabled flag and
// appearance. When saving, that copy is written and nothing else happens. When loading, the font
// is assigned only if it differs, inside a redraw suspension so the change is laid out once. The
// three other values go through their members' setters, which can refuse them.
void CVincaCtrl::ExchangeStockProperties(plat::PropExchange& px) {
    using namespace dispid;
    plat::StockProperties stock{m_font->Desc(), Prop(kBorderStyle).to_i2(), Prop(kEnabled).to_bool(),
                                Prop(kAppearance).to_i2()};
    plat::exchange_stock_properties(px, stock, DefaultFontDesc());
    if (px.saving()) return;
    if (!(stock.font == m_font->Desc())) {
        SuspendRedraw();
        m_font->Assign(stock.font);
        ResumeRedraw();
    }
    PutThroughMember(kBorderStyle, plat::Variant(stock.border_style));
    PutThroughMember(kEnabled, plat::Variant::boolean(stock.enabled));
    PutThroughMember(kAppearance, plat::Variant(stock.appearance));
}

// Builds the single named DISPID_PROPERTYPUT argument a property put needs and calls the control's
// own Invoke. A failure is swallowed after clearing the exception info, so a refused value leaves
// the member unchanged without raising.
void CVincaCtrl::PutThroughMember(plat::DISPID id, const plat::Variant& value) {
    plat::Variant arg = value;
    plat::DISPID named = plat::DISPID_PROPERTYPUT;
    plat::DISPPARAMS params{&arg, &named, 1, 1};
    plat::EXCEPINFO ei{};
    if (plat::FAILED(
            Invoke(id, plat::IID_IUnknown, 0, plat::DISPATCH_PROPERTYPUT, &params, nullptr, &ei, nullptr)))
        plat::clear_excepinfo(&ei);
}

CPictureSlots& CVincaCtrl::MarkSlots() {
    // The slots object is made on first use.
    if (!m_slots) m_slots = CPictureSlots::New();
    return *m_slots;
}

void CVincaCtrl::ClearPictureList() {
    // Slot 0 keeps its picture; every other slot loses only its picture. MarkListChanged then
    // recomputes the mark count.
    m_markPictures.clear();
    if (m_slots)
        for (auto& [key, slot] : m_slots->Slots())
            if (key != 0) m_slots->Slot(key).picture.reset();
    MarkListChanged();
}

void CVincaCtrl::TakeLoadedTree(CTreeSerializeObject& loaded) {
    // Levels and grid are replaced only when the loaded tree carries them, but the slots are
    // replaced unconditionally, even by null.
    if (loaded.levels) m_levels = loaded.levels;
    if (loaded.grid) {
        m_grid = loaded.grid;
        m_grid->SetOwnerItem(m_engine.Root());
    }
    m_slots = loaded.pictureSlots;
    m_markPictures.clear();
    for (const plat::ComPtr<plat::IDispatch>& pic : loaded.pictures)
        m_markPictures.emplace_back(pic.get());
    MarkListChanged();
    // Without a root only the side lists change.
    if (!loaded.root) return;
    // The root item's own fields come over with its children: its values,
    // its grid (ItemGrid(-1)) and how its children sort.
    CItem& from = *loaded.root;
    // The engine is cleared first. Item data and grid are then moved, not shared: each is nulled
    // in the loaded root after the control's root takes it.
    m_engine.Clear();
    CRootItem* root = m_engine.Root();
    root->SetItemData(from.ItemData());
    from.SetItemData(nullptr);
    root->SetGrid(from.Grid());
    from.SetGrid(nullptr);
    root->SetSortKey(from.SortKey());
    root->SetSortingStyle(from.SortingStyle());
    root->SetSortMethodBits(from.SortMethod());
    root->SetItemWord(from.ItemWord());
    if (from.ChildNode()) m_engine.AddTreeItems({m_engine.RootNode(), -1}, from.ChildNode(), -1, true);
    // A tree loaded in place of the control's was not added by the container.
    m_engine.Cursor().SetCurrentItem(nullptr);
    // Any error the engine reported while rebuilding is dropped.
    m_pending = VE_OK;
}

plat::Variant CVincaCtrl::Get(const PersistedProperty& p) {
    // A sub-object property gets a new serialization object that refers to the control's root,
    // levels, slots and grid, for the exchange to write.
    if (p.kind == PropKind::SubObject) {
        auto obj = plat::make_object<CTreeSerializeObject>(false);
        obj->root = m_engine.Root();
        obj->levels = m_levels;
        obj->pictureSlots = m_slots;
        obj->grid = m_grid;
        return plat::Variant(static_cast<plat::IDispatch*>(obj.get()));
    }
    const plat::DISPID id = PersistedId(p.name);
    // The tree travels in the container's properties only when the data
    // loaded into the control said so (a tree made in the designer); a data
    // file always carries it.
    if (id == kTreeDataAvailable && m_savingData) return plat::Variant::boolean(true);
    if (id == kDefaultItemHeight) {
        float height = -1;
        m_engine.GetItemHeight(-1, nullptr, height);
        return plat::Variant(height);
    }
    if (IsDefCellMember(id)) return DefCellGet(id);
    auto it = m_props.find(id);
    // An id with no stored value, including 0 from an unknown name, gives an empty variant.
    return it == m_props.end() ? plat::Variant() : it->second;
}

void CVincaCtrl::Apply(const PersistedProperty& p, const plat::Variant& value) {
    // Only a dispatch value that is a standalone serialization object is taken; anything else is
    // ignored without error.
    if (p.kind == PropKind::SubObject) {
        plat::ComPtr<plat::IUnknown> unk;
        if (value.vt == plat::VT_DISPATCH && value.pdispVal) unk = value.pdispVal;
        auto* obj = unk ? dynamic_cast<CTreeSerializeObject*>(static_cast<plat::IDispatch*>(value.pdispVal))
                        : nullptr;
        if (obj && obj->Standalone()) {
            TakeLoadedTree(*obj);
            // The grid taken over shows as it was saved, in place of the
            // tree or of the grid shown before.
            RequestRefresh(1, 0);
        }
        return;
    }
    const plat::DISPID id = PersistedId(p.name);
    if (!id) return;
    // The height goes to the engine and any error it reports is dropped. There is no return here,
    // so the value goes on to the member or map paths below.
    if (id == kDefaultItemHeight) {
        float h = value.vt == plat::VT_R4 ? value.fltVal : static_cast<float>(value.to_r8());
        m_engine.SetItemHeight(-1, nullptr, h);
        m_pending = VE_OK;
    }
    if (IsDefCellMember(id)) {
        DefCellSet(id, value);
        return;
    }
    // Plain values go through their members' setters, so that a stored value
    // out of range is refused (the member keeps its value) and the engine
    // hears of the change; the exchange keeps them from marking the control.
    const plat::DispMemberInfo* m = dispatch_table().find(id);
    // A member is set through its setter only when its persisted kind is a plain scalar or string,
    // it is writable, and it takes no parameters. WidthOfTextMin is excluded by name and goes to
    // the map path instead.
    const bool plain = p.kind == PropKind::Boolean || p.kind == PropKind::Short || p.kind == PropKind::Long ||
                       p.kind == PropKind::Color || p.kind == PropKind::String;
    if (m && plain && m->can_put && !(m->access & plat::kNoPut) && m->params.empty() &&
        p.name != "WidthOfTextMin") {
        PutThroughMember(id, value);
        return;
    }
    auto it = m_props.find(id);
    // A value with no map entry is dropped.
    if (it == m_props.end()) return;
    plat::Variant v = value;
    // Keep the stored type of the member.
    if (it->second.vt != plat::VT_EMPTY && v.vt != it->second.vt && it->second.vt != plat::VT_DISPATCH)
        if (plat::FAILED(v.change_type(it->second.vt))) return;
    // When conversion fails the old value stays. Otherwise the value is stored directly rather
    // than through StoreProp, so no modification is marked, and the engine is synced.
    it->second = v;
    SyncEngine(id);
}

int32_t CVincaCtrl::ToContainerUnits(int32_t pixels, bool horizontal) {
    // std::lround rounds halves away from zero, so 2.5 units become 3.
    return static_cast<int32_t>(std::lround(FromPixels(pixels, horizontal)));
}

int32_t CVincaCtrl::FromContainerUnits(int32_t units, bool horizontal) {
    return static_cast<int32_t>(std::lround(ToPixels(units, horizontal)));
}

// ---- what automation objects hold ----

ControlLink::ControlLink(CVincaCtrl* ctrl) : m_ctrl(ctrl) {
    // The link holds a counted reference to the control through its IDispatch base for as long as
    // it lives; a null control holds nothing.
    if (m_ctrl) static_cast<plat::IDispatch*>(m_ctrl)->AddRef();
}

ControlLink::~ControlLink() {
    if (m_ctrl) static_cast<plat::IDispatch*>(m_ctrl)->Release();
}

// ---- errors and lookups ----

void CVincaCtrl::ReportError(VResult code) {
    // Only the first error since the last clear is kept; later ones are ignored until RaisePending
    // or ClearPending resets the code.
    if (m_pending == VE_OK) m_pending = code;
}

void CVincaCtrl::RaisePending() {
    // The code is cleared before raising, so the throw cannot leave it set for the next call.
    VResult code = m_pending;
    m_pending = VE_OK;
    Raise(code);
}

void CVincaCtrl::Raise(VResult code) {
    // VE_OK raises nothing. Otherwise every Redraw suspension is dropped at once, a refresh is
    // requested, and the error is thrown.
    if (code == VE_OK) return;
    // A failed call never leaves drawing off.
    ReleaseRedraw();
    RequestRefresh(1, 0);
    ThrowVincaError(code);
}

void CVincaCtrl::Remember(int32_t index, CItem* item) {
    // Runs only for the VNSYS_ENUM index method with a valid index and item. Any slot holding the
    // same index or item is emptied first, so each appears at most once. The new memo then takes
    // the slot at m_memoNext, which wraps from 7 back to 0.
    if (index < 0 || !item || m_engine.CurrentIndexMethod() != VNSYS_ENUM) return;
    const uint64_t epoch = CItemNode::TreeEpoch();
    for (Memo& m : m_memo)
        if (m.index == index || m.item.get() == item) m = {};
    m_memo[m_memoNext] = {index, epoch, Ref<CItem>(item)};
    m_memoNext = (m_memoNext + 1) % m_memo.size();
}

// A memo counts only when its epoch equals the tree's current epoch, so any change that bumps the
// epoch makes it stale. A matching item without a parent gives null instead of searching further.
CItem* CVincaCtrl::Recall(int32_t index) {
    if (index < 0 || m_engine.CurrentIndexMethod() != VNSYS_ENUM) return nullptr;
    const uint64_t epoch = CItemNode::TreeEpoch();
    for (Memo& m : m_memo) {
        if (m.index != index || m.epoch != epoch) continue;
        CItem* item = m.item.get();
        if (!item || !item->ParentNode()) return nullptr;
        // What a lookup does besides finding the item.
        m_engine.Cursor().SetCurrentParent(item->ParentNode());
        return item;
    }
    return nullptr;
}

int32_t CVincaCtrl::RecallIndex(CItem* item) {
    // Returns -1 both for an unknown item and for one remembered under an older epoch.
    if (!item || m_engine.CurrentIndexMethod() != VNSYS_ENUM) return -1;
    const uint64_t epoch = CItemNode::TreeEpoch();
    for (const Memo& m : m_memo)
        if (m.item.get() == item && m.epoch == epoch) return m.index;
    return -1;
}

int32_t CVincaCtrl::FreshCount() {
    // Returns -1 when no count has been noted or the tree has changed since.
    return m_count >= 0 && m_countEpoch == CItemNode::TreeEpoch() ? m_count : -1;
}

CItem* CVincaCtrl::FreshLast() {
    return m_countEpoch == CItemNode::TreeEpoch() ? m_last.get() : nullptr;
}

// Appending at the end moves no earlier position, so memos taken at the epoch before the append
// are moved to the new epoch. Example: with countBefore 10 the count becomes 11 and the new item
// is remembered at index 10.
void CVincaCtrl::NoteAppendedLast(CItem* item, int32_t countBefore, uint64_t epochBefore) {
    const uint64_t epoch = CItemNode::TreeEpoch();
    for (Memo& m : m_memo)
        if (m.epoch == epochBefore) m.epoch = epoch;
    m_count = countBefore + 1;
    m_countEpoch = epoch;
    m_last = Ref<CItem>(item);
    Remember(countBefore, item);
}

CItem* CVincaCtrl::Item(int32_t index) {
    // A memo hit skips the engine. Otherwise the pending code is cleared so only this lookup's
    // errors are raised. An engine error is raised first, and a null item with no error raises
    // VE_BAD_INDEX.
    if (CItem* item = Recall(index)) return item;
    m_pending = VE_OK;
    CItem* item = m_engine.ItemFromIndexChecked(index);
    RaisePending();
    if (!item) Raise(VE_BAD_INDEX);
    Remember(index, item);
    return item;
}

CItem* CVincaCtrl::ItemOrNull(int32_t index) {
    // Any error the engine reports is discarded, and a null item is not remembered because
    // Remember rejects it.
    if (CItem* item = Recall(index)) return item;
    CItem* item = m_engine.ItemFromIndex(index);
    m_pending = VE_OK;
    Remember(index, item);
    return item;
}

// ---- properties ----

const plat::Variant& CVincaCtrl::Prop(plat::DISPID id) const {
    // A missing id yields a shared empty variant, so reading never inserts into the map.
    static const plat::Variant empty;
    auto it = m_props.find(id);
    return it == m_props.end() ? empty : it->second;
}

void CVincaCtrl::StoreProp(plat::DISPID id, const plat::Variant& value) {
    // operator[] creates an empty entry for a new id, so the first store of a persisted id counts
    // as a change unless the new value is also empty.
    plat::Variant& slot = m_props[id];
    // A real change of a persisted setting is a modification whichever
    // member made it, so that IsDirty tells the container the truth.
    if (IsPersistedId(id) && !SameValue(slot, value)) MarkModified();
    slot = value;
    SyncEngine(id);
}

void CVincaCtrl::MarkListChanged() {
    // The count is the largest of the picture list's size, 1 when PictureMark holds a picture, and
    // one past the highest slot key that has a picture. Example: a list of 2 and a picture in slot
    // 5 give 6.
    const plat::Variant& entry0 = Prop(dispid::kPictureMark);
    const bool hasEntry0 = entry0.vt == plat::VT_DISPATCH && entry0.pdispVal;
    size_t count = std::max(m_markPictures.size(), size_t(hasEntry0 ? 1 : 0));
    if (m_slots)
        for (const auto& [key, slot] : m_slots->Slots())
            if (slot.picture) count = std::max(count, size_t(key) + 1);
    m_engine.SetMarkCount(static_cast<int32_t>(count));
}

void CVincaCtrl::RequestRefresh(int32_t flags, int32_t code) {
    // Every call counts as a layout change, even while Redraw is off.
    ++m_layoutChanges;
    // A change that ends editing (a font, colours, sizes) ends an open edit
    // now, keeping its text, before anything is laid out with it.
    if (flags & 2) EndActiveEdit();
    // While Redraw is off the rows are laid out once, when it comes back on:
    // a list filled item by item would otherwise measure a page of rows at
    // every member it sets.
    if (m_redrawOff > 0) {
        m_refreshPending |= flags;
        return;
    }
    // Flags held back during a suspension are merged in and cleared, so the view gets them in one
    // request.
    flags |= std::exchange(m_refreshPending, 0);
    if (m_view) m_view->RequestRefresh(flags, code);
}

void CVincaCtrl::FlushRefresh() {
    // Does nothing while drawing is still suspended or when nothing is held back.
    if (m_refreshPending && m_redrawOff == 0) RequestRefresh(0, 0);
}

void CVincaCtrl::SyncEngine(plat::DISPID id) {
    const plat::Variant& v = Prop(id);
    // Only the listed ids reach the engine. The show-hidden flag invalidates the row list only
    // when its value actually changes.
    switch (id) {
    case dispid::kCurrentIndexMethod:
        m_engine.SetCurrentIndexMethod(v.to_i2());
        break;
    case dispid::kPathSeparator:
        if (!v.to_utf8().empty()) m_engine.m_pathSeparator = v.to_utf8();
        break;
    case dispid::kExpandNewItem:
        m_engine.m_expandNewItem = v.to_bool();
        break;
    case dispid::kShowHiddenItems:
        if (m_engine.m_showHiddenItems != v.to_bool()) {
            m_engine.m_showHiddenItems = v.to_bool();
            m_engine.InvalidateRowList();
        }
        break;
    case dispid::kTriggerEvents:
        m_engine.m_triggerEvents = v.to_i2();
        break;
    case dispid::kColDelimiter:
        m_engine.m_colDelimiter = v.to_i2();
        break;
    case dispid::kConvertTabsToCols:
        m_engine.m_convertTabsToCols = v.to_bool() ? 1 : 0;
        break;
    case dispid::kPictureMark:
        MarkListChanged();
        break;
    default:
        break;
    }
    // Any error the engine reported from these setters is dropped.
    m_pending = VE_OK;
}

// ---- the default item cell definition ----

namespace {

const CVincaName* DefCellKey(plat::DISPID id) {
    using namespace dispid;
    // An id outside the first five falls to the back colour name, so only the six cell members
    // give a meaningful key.
    switch (id) {
    case kDefItemCellBorderStyle:
        return names::InnerBorderStyle();
    case kDefItemCellPictureAlignment:
        return names::InnerPicAlign();
    case kDefItemCellAlignment:
        return names::InnerAlignment();
    case kDefItemCellTextAlignment:
        return names::InnerTextAlign();
    case kDefItemCellBorderColor:
        return names::InnerBorderColor();
    default:
        return names::InnerBackColor();
    }
}

} // namespace

plat::Variant CVincaCtrl::DefCellGet(plat::DISPID id) {
    // A missing value gives 0, except picture alignment, which gives 4. A stored value is
    // converted to a 32-bit int for the two colours and to a 16-bit int otherwise. A failed
    // conversion gives a 16-bit 0, even for a colour.
    const bool color = id == dispid::kDefItemCellBorderColor || id == dispid::kDefItemCellBackColor;
    const plat::Variant* v = m_defCell->FindValue(DefCellKey(id));
    if (!v) {
        if (color) return plat::Variant(int32_t(0));
        return plat::Variant(int16_t(id == dispid::kDefItemCellPictureAlignment ? 4 : 0));
    }
    plat::Variant out = *v;
    if (plat::FAILED(out.change_type(color ? plat::VT_I4 : plat::VT_I2))) out = plat::Variant(int16_t(0));
    return out;
}

bool CVincaCtrl::DefCellSet(plat::DISPID id, const plat::Variant& value) {
    // Returns false when the value will not convert or equals the stored one.
    const bool color = id == dispid::kDefItemCellBorderColor || id == dispid::kDefItemCellBackColor;
    plat::Variant v = value;
    if (plat::FAILED(v.change_type(color ? plat::VT_I4 : plat::VT_I2))) return false;
    const CVincaName* key = DefCellKey(id);
    // Back colour 1 removes the entry instead of storing it, and returns false if there was no
    // entry to remove.
    if (id == dispid::kDefItemCellBackColor && v.lVal == 1) {
        if (!m_defCell->FindValue(key)) return false;
        m_defCell->RemoveEntry(key);
        return true;
    }
    const plat::Variant* old = m_defCell->FindValue(key);
    if (old && old->vt == v.vt && (color ? old->lVal == v.lVal : old->iVal == v.iVal)) return false;
    m_defCell->SetOrAddValue(key, v);
    return true;
}

void CVincaCtrl::RefreshItemRow(CItem* item) {
    // A null item, or an item without a row, only clears the pending code.
    const int32_t row = item ? m_engine.RowOf(item) : -1;
    if (row >= 0) m_engine.RefreshItems(row, row);
    ClearPending();
}

ControlDefaultValues CVincaCtrl::DefaultValues() {
    using namespace dispid;
    // Colours come as 32-bit ints, and the cell values come through DefCellGet so its fallbacks
    // apply. itemHeight reads kItemHeight from the map.
    ControlDefaultValues v;
    v.foreColor = Prop(kForeColor).to_i4();
    v.backColor = Prop(kBackColor).to_i4();
    v.transparentBackground = Prop(kTransparentBackground).to_bool();
    v.selForeColor = Prop(kSelForeColor).to_i4();
    v.selBackColor = Prop(kSelBackColor).to_i4();
    v.defTextAlignment = DefCellGet(kDefItemCellTextAlignment).to_i4();
    v.defPictureAlignment = DefCellGet(kDefItemCellPictureAlignment).to_i4();
    v.defAlignment = DefCellGet(kDefItemCellAlignment).to_i4();
    v.defBorderStyle = DefCellGet(kDefItemCellBorderStyle).to_i4();
    v.defBorderColor = DefCellGet(kDefItemCellBorderColor).to_i4();
    v.invBorderStyle = Prop(kInvBorderStyle).to_i4();
    v.invStyle = Prop(kInvStyle).to_i4();
    v.defMultiLine = Prop(kDefMultiLine).to_bool();
    v.transparentBitmap = Prop(kTransparentBitmap).to_bool();
    v.transparentBitmapColor = Prop(kTransparentBitmapColor).to_i4();
    v.itemHeight = static_cast<float>(Prop(kItemHeight).to_r8());
    v.tabStopDistance = Prop(kTabStopDistance).to_i4();
    v.hasGrid = m_grid != nullptr;
    v.widthOfText = Prop(kWidthOfText).to_i4();
    v.widthOfTextMin = Prop(kWidthOfTextMin).to_i4();
    return v;
}

} // namespace vinca
