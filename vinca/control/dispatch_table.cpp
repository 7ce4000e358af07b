// The control's whole dispatch interface as one table: number, name, kind,
// type, arguments, access and handler of every member. Families of simple
// properties come from the row builders; members that need a window or are
// not offered yet answer with a clear error.
#include "platform/com/dispatcher.h"
#include "vinca/control/control.h"
#include "vinca/control/control_font.h"
#include "vinca/control/dispids.h"
#include "vinca/control/hit_test.h"
#include "vinca/control/members.h"
#include "vinca/control/objects/cell_def.h"
#include "vinca/control/objects/grid.h"
#include "vinca/control/objects/level_defs.h"
#include "vinca/control/objects/report.h"
#include "vinca/control/ole_drag.h"
#include "vinca/control/printing.h"
#include "vinca/control/prop_families.h"
#include "vinca/control/web.h"
#include "vinca/model/buffer.h"
#include "vinca/model/grid.h"
#include "vinca/model/thread_registry.h"

namespace vinca {

namespace {

using namespace rows;
using plat::DispCall;
using plat::DispKind;
using plat::DispParam;
namespace d = dispid;
namespace m = members;

constexpr auto P = DispKind::Property;
constexpr auto M = DispKind::Method;
// Access bits are ORed per row: kG alone still allows run-time reads and all writes, while kG |
// kNP leaves a property readable only at run time and never writable, as for ListCount or
// BottomIndex.
constexpr uint8_t kG = plat::kNoGetAtDesign;                           // read refused at design time
constexpr uint8_t kNG = plat::kNoGet;                                  // read refused
constexpr uint8_t kNP = plat::kNoPut;                                  // write refused
// In this table kPD only ever appears combined with kG, on ItemMark, ItemVirtualParent and
// CurrentParent.
constexpr uint8_t kPD = plat::kNoPutAtDesign | plat::kPutRefusalAsGet; // design-time write: 394

// Short aliases for the automation variant types used as row and argument types; NONE is the
// return type of methods that give back no value.
constexpr plat::VARTYPE I2 = plat::VT_I2, I4 = plat::VT_I4, R4 = plat::VT_R4, BOOL_ = plat::VT_BOOL,
                        BSTR_ = plat::VT_BSTR, VAR = plat::VT_VARIANT, DISP = plat::VT_DISPATCH,
                        NONE = plat::VT_EMPTY;

// A required parameter, so no parameter flags are set.
DispParam Arg(std::string_view name, plat::VARTYPE type) {
    return {name, type, 0};
}
// Optional parameters are always typed as variants; handlers test for them with has_arg before
// reading, as RefreshItems does.
DispParam Opt(std::string_view name) {
    return {name, plat::VT_VARIANT, plat::kParamOptional};
}
// Marks a parameter passed by reference, as with the TreeBuffer handle of LoadBuffer and
// PasteBuffer or the rectangle of GetItemRect.
DispParam ByRef(std::string_view name, plat::VARTYPE type) {
    return {name, type, plat::kParamByRef};
}

using Fn = plat::DispHandler<CVincaCtrl>;

// An item-indexed property with its handlers.
Row Indexed(plat::DISPID id, std::string_view name, plat::VARTYPE type, Fn get, Fn put, uint8_t access = 0,
            std::vector<DispParam> params = {kIndex}) {
    // By default the row takes one item index, which handlers read as c.i4(0). Rows pass their own
    // list when the first argument differs (CoerceIndex, File). Passing {} gives a property with
    // no parameters at all, so the handler takes the index from the assigned value instead;
    // ClearItem = 5 acts on item 5.
    return Row{.id = id,
               .name = name,
               .kind = P,
               .type = type,
               .params = std::move(params),
               .get = std::move(get),
               .put = std::move(put),
               .access = access};
}

// A method keeps its handler in the get slot and leaves put empty, so one Invoke path serves both
// kinds of row.
Row Method(plat::DISPID id, std::string_view name, plat::VARTYPE type, std::vector<DispParam> params,
           Fn call) {
    return Row{
        .id = id, .name = name, .kind = M, .type = type, .params = std::move(params), .get = std::move(call)};
}

// A property without parameters. An empty put (or get) handler combined with kNP (or kNG) gives a
// read-only (or write-only) member.
Row Plain(plat::DISPID id, std::string_view name, plat::VARTYPE type, Fn get, Fn put, uint8_t access = 0) {
    return Row{.id = id,
               .name = name,
               .kind = P,
               .type = type,
               .get = std::move(get),
               .put = std::move(put),
               .access = access};
}

// A member that changes which items there are ends an open edit first,
// keeping its text: the editor never stays over a row that now shows
// another item.
Fn EndsEditing(Fn f) {
    // The wrapper runs EndActiveEdit before the wrapped handler, never after, so the editor is
    // closed before the rows shift. Without it an open editor could end up over the wrong item. It
    // wraps AddItem, Clear, RemoveItem, the FastAdd and AddItem2 families, Insert, Add,
    // InsertItem, LoadAndAdd, LoadAndInsert and LoadData.
    return [f = std::move(f)](CVincaCtrl& s, DispCall& c) {
        s.EndActiveEdit();
        f(s, c);
    };
}

// Turns a function that returns a value into a handler by assigning that value to c.result().
// Handlers that build the result themselves, such as the grid rows, write c.result() directly
// instead.
Fn Result(std::function<plat::Variant(CVincaCtrl&, DispCall&)> f) {
    return [f = std::move(f)](CVincaCtrl& self, DispCall& c) { c.result() = f(self, c); };
}

// A 32-bit integer variant, used for I4 results such as indexes, bookmarks and colours.
plat::Variant Long(int32_t v) {
    return plat::Variant(v);
}
// Narrows to 16 bits before wrapping, so a value out of range keeps only its low bits; for example
// 70000 comes back as 4464.
plat::Variant Short(int32_t v) {
    return plat::Variant(static_cast<int16_t>(v));
}
// Goes through Variant::boolean so the result is a proper automation boolean rather than an
// integer.
plat::Variant Bool(bool v) {
    return plat::Variant::boolean(v);
}

// The font members read the fields of the control's font object (kept
// beside the properties) and write through that object, which tells the
// control and every other holder of the change.
Row FontMember(plat::DISPID id, std::string_view name, plat::VARTYPE type, plat::DISPID member) {
    // Getters read the value stored under the row's own dispid, while setters write font field
    // number member of the control's font object. FontName is field 0, FontSize 2, FontBold 3,
    // FontItalic 4, FontUnderline 5 and FontStrikethru 6. kG refuses reads at design time.
    return Plain(id, name, type, Result([id](CVincaCtrl& s, DispCall&) { return s.Prop(id); }),
                 [member](CVincaCtrl& s, DispCall& c) {
                     // A false return from Put means the font object refused the value; the caller
                     // then gets VE_INVALID_ARGUMENT.
                     if (!s.Font().Put(member, c.value())) ThrowVincaError(VE_INVALID_ARGUMENT);
                 },
                 kG);
}

// Explorer-like keys and tree lines: the value is stored and, for 1 to 3,
// the properties it implies are set through their own rows.
void ExplorerCompatible(CVincaCtrl& self, DispCall& c) {
    // The value is read as a 16-bit integer, matching the row's I2 type. Only 0 to 3 pass the
    // check; anything else throws before anything is stored.
    const int16_t v = c.value().iVal;
    if (v < 0 || v > 3) ThrowVincaError(VE_INVALID_ARGUMENT);
    // Drawing is held off while up to eleven properties change, then resumed for one refresh at
    // the end, so the control does not repaint once per property.
    self.SuspendRedraw();
    // The raw mode is stored first and read back by the getter. Choosing 0 later stores 0 but does
    // not undo settings made by an earlier mode.
    self.StoreProp(d::kExplorerCompatible, plat::Variant(v));
    // Each implied setting goes through the control's own Invoke as a normal property put. That
    // way the target row's range checks, refresh and modified marking all apply, just as if a
    // client had set it.
    auto set = [&](plat::DISPID id, const plat::Variant& value) {
        const plat::DispMemberInfo* m = CVincaCtrl::dispatch_table().find(id);
        // A dispid with no row in the table is skipped quietly instead of failing the whole call.
        if (!m) return;
        plat::Variant arg = value;
        // One argument with the named DISPID_PROPERTYPUT is the automation convention for a
        // property put. Invoke is given no result, exception or error-index slots.
        plat::DISPPARAMS params{&arg, nullptr, 1, 0};
        plat::DISPID put = plat::DISPID_PROPERTYPUT;
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
        self.Invoke(id, plat::IID_IUnknown, 0, plat::DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                    nullptr);
    };
    // Worked through: mode 1 sets ToolTipsMode 1 and ToolTipsDelay 0; mode 2 runs the tree-line
    // and colour block plus the delay; mode 3 does all three steps.
    if (v == 1 || v == 3) set(d::kToolTipsMode, plat::Variant(int16_t(1)));
    // For modes 2 and 3 the values below are passed exactly as written. Each is checked by its
    // target row, apart from ShiftStep, which is stored directly.
    if (v == 2 || v == 3) {
        // 15 pixels whatever the container's units: stored directly.
        self.StoreProp(d::kShiftStep, plat::Variant(int16_t(15)));
        set(d::kTreeLinesStyle, plat::Variant(int16_t(2)));
        set(d::kTreeLinesColor, plat::Variant(int32_t(0x808080)));
        set(d::kForeColor, plat::Variant(int32_t(0x80000008)));
        set(d::kSelForeColor, plat::Variant(int32_t(0x8000000E)));
        set(d::kBackColor, plat::Variant(int32_t(0x80000005)));
        set(d::kSelBackColor, plat::Variant(int32_t(0x8000000D)));
        set(d::kToolTipsBackColor, plat::Variant(int32_t(0x80000018)));
        set(d::kToolTipsForeColor, plat::Variant(int32_t(0x80000017)));
        set(d::kToolTipsViewStyle, plat::Variant(int16_t(1)));
    }
    // Every non-zero mode ends by setting the tooltip delay to 0, through the ToolTipsDelay row
    // and its range check.
    if (v != 0) set(d::kToolTipsDelay, plat::Variant(int32_t(0)));
    // Drawing resumes, the refresh and the modified mark happen even when the stored mode did not
    // change, unlike setters such as Environment that return early on an equal value.
    self.ResumeRedraw();
    self.RequestRefresh(1, 0);
    self.MarkModified();
}

// True (non-zero) gives the item a grid of its own when it has none; false
// drops it. The rows from the item down are repainted.
void SetItemGrid(CVincaCtrl& s, DispCall& c) {
    CItem* item = s.Item(c.i4(0));
    // The row's put_type is I4, so the value arrives as a long; any non-zero number asks for a
    // grid.
    const bool on = c.value().lVal != 0;
    // Nothing happens when the item already matches the request: turning on an item that has a
    // grid, or off one that has none. In that case there is no refresh and ClearPending is not
    // called.
    if (on == (item->Grid() != nullptr)) return;
    if (on) {
        // A fresh grid of the item kind. A null result ends the call with VE_GRID_NOT_CREATED
        // before the item is touched.
        Ref<CTreeGrid> grid = CTreeGrid::New(CTreeGrid::ITEM_GRID);
        if (!grid) ThrowVincaError(VE_GRID_NOT_CREATED);
        item->SetGrid(grid.get());
    } else {
        item->SetGrid(nullptr);
    }
    // A negative row means the item has no row shown, so nothing is repainted. Otherwise the
    // repaint runs from that row with -1 as the end, the same default RefreshItems uses when varTo
    // is left out.
    const int32_t row = s.Engine().RowOf(item);
    if (row >= 0) s.Engine().RefreshItems(row, -1);
    s.ClearPending();
}

// Refresh pairs handed to the row builders; kNone is used by properties whose change needs no
// repaint, such as TriggerEvents or WebTargetFrame.
const Refresh kNone{};
const Refresh kRepaint{1, 0};
const Refresh kFlags7{7, 0};
const Refresh kFlags5{5, 0};

} // namespace

// The table is a function-local static, built once on the first call; C++ makes that first
// construction happen only once even across threads. ExplorerCompatible looks rows up in it again
// through find.
const plat::DispatchTable<CVincaCtrl>& CVincaCtrl::dispatch_table() {
    static const plat::DispatchTable<CVincaCtrl> table{
        Enum(d::kMousePointer, "MousePointer", 17, {0, 19}),
        FontMember(d::kFontBold, "FontBold", BOOL_, 3),
        FontMember(d::kFontItalic, "FontItalic", BOOL_, 4),
        FontMember(d::kFontName, "FontName", BSTR_, 0),
        FontMember(d::kFontSize, "FontSize", R4, 2),
        FontMember(d::kFontStrikethru, "FontStrikethru", BOOL_, 6),
        FontMember(d::kFontUnderline, "FontUnderline", BOOL_, 5),
        Color(d::kForeColor, "ForeColor", kFlags7),
        Boolean(d::kImageStretch, "ImageStretch", kFlags7),
        Enum(d::kInvStyle, "InvStyle", 6, kFlags7),
        Enum(d::kViewStyle, "ViewStyle", 6, kRepaint),
        Plain(d::kRedraw, "Redraw", BOOL_, Result([](CVincaCtrl& s, DispCall&) { return Bool(s.RedrawCount() == 0); }),
              m::PutRedraw, kG),
        Enum(d::kMultiSelect, "MultiSelect", 3, {0, 14}),
        Enum(d::kPictureType, "PictureType", 5, kRepaint),
        Plain(d::kPathSeparator, "PathSeparator", BSTR_,
              Result([](CVincaCtrl& s, DispCall&) { return s.Prop(d::kPathSeparator); }),
              [](CVincaCtrl& s, DispCall& c) {
                  // Empty text or text starting with a dot is refused. For example "\" or "/" is
                  // accepted, while "." or ".a" fails with VE_INVALID_PATH_SEPARATOR.
                  const std::string text = c.value().to_utf8();
                  if (text.empty() || text[0] == '.') ThrowVincaError(VE_INVALID_PATH_SEPARATOR);
                  // Writing the same separator again returns here, so the control is not marked
                  // modified for a no-op.
                  if (s.Prop(d::kPathSeparator).to_utf8() == text) return;
                  s.StoreProp(d::kPathSeparator, plat::Variant(std::string_view(text)));
                  s.MarkModified();
              }),
        Picture(d::kPictureRoot, "PictureRoot", kRepaint),
        Picture(d::kPictureOpen, "PictureOpen", kRepaint),
        Enum(d::kCurrentIndexMethod, "CurrentIndexMethod", 3, kNone),
        Color(d::kSelForeColor, "SelForeColor", kFlags7),
        Color(d::kSelBackColor, "SelBackColor", kRepaint),
        Refused(d::kNoIntegralHeight, "NoIntegralHeight", P, BOOL_),
        Boolean(d::kDisableNoScroll, "DisableNoScroll", {1, 12}),
        Plain(d::kCurrentItem, "CurrentItem", BSTR_, m::GetCurrentItem, m::PutCurrentItem, kG),
        Stored(d::kShowChildren, "ShowChildren", BOOL_, kNone),
        Boolean(d::kFixedSize, "FixedSize", {1, 9}),
        Enum(d::kTriggerEvents, "TriggerEvents", 4, kNone),
        Enum(d::kScrollbars, "Scrollbars", 4, {0, 11}),
        Plain(d::kScrollHorz, "ScrollHorz", I2, m::GetScrollHorz, m::PutScrollHorz, kG),
        Plain(d::kText, "Text", BSTR_,
              Result([](CVincaCtrl& s, DispCall&) {
                  std::string text;
                  // The engine fills the text of the current state into the local string, which is
                  // then wrapped as automation text.
                  s.Engine().GetText(text);
                  return plat::Variant(std::string_view(text));
              }),
              [](CVincaCtrl& s, DispCall& c) {
                  // Raise turns the engine's result into an error if it failed. Pending events are
                  // then raised here, where most engine setters in this table clear them instead.
                  s.Raise(s.Engine().SetText(c.value().to_utf8()));
                  s.RaisePending();
              },
              kG),
        Plain(d::kIsClipboardAvailable, "IsClipboardAvailable", BOOL_,
              Result([](CVincaCtrl&, DispCall&) { return Bool(IsTreeOnClipboard()); }), {}, kG | kNP),
        Picture(d::kPicturePlus, "PicturePlus", kRepaint),
        Picture(d::kPictureMinus, "PictureMinus", kRepaint),
        Picture(d::kPictureMark, "PictureMark", {0, 7}),
        Boolean(d::kNoPictureRoot, "NoPictureRoot", kRepaint),
        Enum(d::kViewStyleEx, "ViewStyleEx", 4, kRepaint),
        Enum(d::kAutoExpand, "AutoExpand", 4, kNone),
        Enum(d::kTreeLinesStyle, "TreeLinesStyle", 5, kRepaint),
        Enum(d::kPicInMultiLine, "PicInMultiLine", 3, kRepaint),
        Enum(d::kShowCaption, "ShowCaption", 3, {8, 0}, Mark::No),
        Plain(d::kCaption, "Caption", BSTR_, Result([](CVincaCtrl& s, DispCall&) { return s.Prop(d::kCaption); }),
              [](CVincaCtrl& s, DispCall& c) {
                  // The frame is always redrawn, even for the same text.
                  s.StoreProp(d::kCaption, c.value());
                  // No MarkModified and no equality check: every Caption write stores the value
                  // and asks for the frame refresh.
                  s.RequestRefresh(8, 0);
              }),
        Refused(d::kShowTitles, "ShowTitles", P, I2),
        Stored(d::kMSOutlineAdd, "MSOutlineAdd", BOOL_, kNone),
        Plain(d::kCurrentItemBM, "CurrentItemBM", I4,
              Result([](CVincaCtrl& s, DispCall&) {
                  // The const is cast away only to pass the item on to ItemBM; no current row
                  // gives bookmark 0.
                  CItem* item = const_cast<CItem*>(s.Engine().CurrentRowItem());
                  return Long(item ? static_cast<int32_t>(s.Engine().ItemBM(item)) : 0);
              }),
              [](CVincaCtrl& s, DispCall& c) {
                  // Bookmarks travel as signed longs but the engine takes them unsigned, so the
                  // value is cast bit for bit.
                  s.Raise(s.Engine().SetCurrentItemBM(static_cast<uint32_t>(c.value().lVal)));
                  s.ClearPending();
              },
              kG),
        Refused(d::kBackwardCompatibility, "BackwardCompatibility", P, BOOL_),
        Stored(d::kExpandChildren, "ExpandChildren", BOOL_, kNone),
        Stored(d::kExpandNewItem, "ExpandNewItem", BOOL_, kNone),
        Color(d::kBackColor, "BackColor", {7, 1}),
        Enum(d::kAutoScrDuringDragDrop, "AutoScrDuringDragDrop", 4, kNone),
        Enum(d::kDragHighlight, "DragHighlight", 3, {0, 10}),
        Size(d::kShiftStep, "ShiftStep", {}, kFlags7),
        Size(d::kItemImageDefHeight, "ItemImageDefHeight", {.horizontal = false}, kFlags5),
        Size(d::kItemImageDefWidth, "ItemImageDefWidth", {}, kFlags5),
        Size(d::kMarkHeight, "MarkHeight", {.horizontal = false}, kFlags5),
        Size(d::kMarkWidth, "MarkWidth", {}, {5, 16}),
        Size(d::kTabStopDistance, "TabStopDistance", {.max = 31999, .above = VE_INVALID_ARGUMENT}, kFlags5),
        Refused(d::kTitleHeight, "TitleHeight", P, R4),
        Size(d::kWidthOfText, "WidthOfText", {.min = -2, .max = 31999, .above = VE_INVALID_ARGUMENT, .minusOne = true},
             kFlags5),
        Size(d::kXOffset, "XOffset", {.max = 2047, .above = VE_INVALID_ARGUMENT}, kFlags5),
        Boolean(d::kDefMultiLine, "DefMultiLine", kFlags5),
        Picture(d::kMouseIcon, "MouseIcon", {0, 19}, true),
        Plain(d::kBottomIndex, "BottomIndex", I4, m::GetBottomIndex, {}, kG | kNP),
        Indexed(d::kClearItem, "ClearItem", I4, {},
                [](CVincaCtrl& s, DispCall& c) {
                    // ClearItem takes the item index from the value assigned, not from a
                    // parameter. Only items that have a child node are passed on; their position
                    // is the parent node plus the item's index in it.
                    CItem* item = s.Item(c.value().to_i4());
                    if (item->ChildNode()) {
                        CNodeRef pos{item->ParentNode(), item->ParentNode()->IndexOf(item)};
                        s.Raise(s.Engine().RemoveChildren(pos));
                    }
                    // ClearPending runs whether or not there were children to remove.
                    s.ClearPending();
                },
                kNG, {}),
        Plain(d::kCopySelected, "CopySelected", I4, m::CopySelected, {}, kG | kNP),
        Picture(d::kPictureClosed, "PictureClosed", kRepaint),
        Picture(d::kPictureInverted, "PictureInverted", kRepaint),
        Picture(d::kPictureLeaf, "PictureLeaf", kRepaint),
        Plain(d::kListCount, "ListCount", I4, Result([](CVincaCtrl& s, DispCall&) { return Long(s.Engine().ListCount()); }),
              {}, kG | kNP),
        Plain(d::kListIndex, "ListIndex", I4, Result([](CVincaCtrl& s, DispCall&) { return Long(s.Engine().GetListIndex()); }),
              [](CVincaCtrl& s, DispCall& c) {
                  // The engine decides what an out-of-range index does; its result goes through
                  // Raise like the other engine setters.
                  s.Raise(s.Engine().SetListIndex(c.value().lVal));
                  s.ClearPending();
              },
              kG),
        Plain(d::kNewIndex, "NewIndex", I4,
              Result([](CVincaCtrl& s, DispCall&) {
                  // The index is cached per item under the cursor. The first read asks the engine
                  // and remembers the answer for that item, and later reads for the same item give
                  // the remembered index back. A negative recall means nothing is cached yet.
                  CItem* item = s.Engine().Cursor().CurrentItem();
                  int32_t index = s.RecallIndex(item);
                  if (index < 0) {
                      index = s.Engine().NewIndex();
                      s.Remember(index, item);
                  }
                  return Long(index);
              }),
              {},
              kG | kNP),
        Plain(d::kTopIndex, "TopIndex", I4, m::GetTopIndex, m::PutTopIndex, kG),
        Plain(d::kSelItemCount, "SelItemCount", I4, m::GetSelItemCount, {}, kG | kNP),
        Size(d::kWidthOfTextMin, "WidthOfTextMin", {.min = 0, .max = 31999, .above = VE_INVALID_ARGUMENT, .minusOne = true},
             kFlags5),
        Boolean(d::kSmartDragDrop, "SmartDragDrop", {0, 20}),
        Method(d::kAddItem, "AddItem", NONE, {Arg("ItemText", BSTR_), Opt("Index")}, EndsEditing(m::AddItem)),
        Method(d::kIsValidBM, "IsValidBM", BOOL_, {Arg("hTreeBookmark", I4)},
               Result([](CVincaCtrl& s, DispCall& c) {
                   // The bookmark is cast to unsigned, as for CurrentItemBM.
                   return Bool(s.Engine().IsValidBookmark(static_cast<uint32_t>(c.i4(0))));
               })),
        Method(d::kOnDragOver, "OnDragOver", NONE, {Arg("X", R4), Arg("Y", R4), Arg("State", I2)},
               oledrag::OnDragOver),
        Method(d::kOnDragDrop, "OnDragDrop", I4, {Arg("X", R4), Arg("Y", R4)}, oledrag::OnDragDrop),
        Method(d::kBeforeDrag, "BeforeDrag", NONE, {}, oledrag::BeforeDrag),
        Method(d::kClear, "Clear", NONE, {}, EndsEditing(m::Clear)),
        Method(d::kFindItem, "FindItem", I4,
               {Arg("FindWhat", BSTR_), Arg("nFlags", I2), Arg("nFromIndex", I4), Arg("nToIndex", I4)}, m::FindItem),
        Method(d::kFindValue, "FindValue", I4,
               {Arg("FindWhat", VAR), Arg("nFlags", I2), Arg("nFromIndex", I4), Arg("nToIndex", I4), Opt("ValueName")},
               m::FindValue),
        Method(d::kGetItemByXY, "GetItemByXY", I4, {Arg("nX", I2), Arg("nY", I2), Arg("nType", I2)}, m::GetItemByXY),
        Method(d::kGetItemRect, "GetItemRect", I2, {Arg("Index", I4), Arg("nOpts", I2), ByRef("pRect", VAR)},
               m::GetItemRect),
        Method(d::kIndexByBM, "IndexByBM", I4, {Arg("hTreeBookmark", I4)},
               Result([](CVincaCtrl& s, DispCall& c) {
                   // An unknown bookmark gives -1 rather than an error.
                   CItem* item = s.Engine().ItemFromBookmark(static_cast<uint32_t>(c.i4(0)));
                   return Long(item ? s.Engine().ItemIndex(item) : -1);
               })),
        Method(d::kRemoveItem, "RemoveItem", NONE, {Arg("Index", I4)}, EndsEditing(m::RemoveItem)),
        Method(d::kTranslateIndex, "TranslateIndex", I4,
               {Arg("nFromIndexMethod", I2), Arg("nToIndexMethod", I2), Arg("nFromIndex", I4)}, m::TranslateIndex),
        Method(d::kDropTarget, "DropTarget", I4, {}, oledrag::DropTarget),
        Method(d::kFastAddItem, "FastAddItem", I2, {Arg("Shift", I2), Arg("Text", BSTR_), Arg("Options", I4)},
               EndsEditing(m::FastAddItem)),
        Method(d::kFastAddItemEx, "FastAddItemEx", I2,
               {Arg("Shift", I2), Arg("Text", BSTR_), Arg("Options", I4), Arg("FontName", BSTR_), Arg("FontSize", I2),
                Arg("BackColor", I4), Arg("ForeColor", I4)},
               EndsEditing(m::FastAddItemEx)),
        Indexed(d::kAdd, "Add", I4, {}, EndsEditing([](CVincaCtrl& s, DispCall& c) { m::AddBuffer(s, c, false); }), kNG),
        Indexed(
            d::kClipboard, "Clipboard", I2, {},
            [](CVincaCtrl& s, DispCall& c) {
                // Actions 3 and 4 paste; the others copy.
                const int32_t action = c.value().to_i4();
                // Only actions 3 and 4 end an open edit. Copy actions leave the editor open, since
                // they do not change which items exist.
                if (action == 3 || action == 4) s.EndActiveEdit();
                m::ClipboardAction(s, c);
            },
            kNG),
        Indexed(d::kCoerceIndex, "CoerceIndex", I4, m::GetCoerceIndex, m::PutCoerceIndex, kG, {Arg("Index", I2)}),
        Indexed(d::kCopyItem, "CopyItem", I4, [](CVincaCtrl& s, DispCall& c) { m::CopyToBuffer(s, c, 0); }, {},
                kG | kNP),
        Indexed(d::kCopyItemSub, "CopyItemSub", I4, [](CVincaCtrl& s, DispCall& c) { m::CopyToBuffer(s, c, 2); }, {},
                kG | kNP),
        Indexed(d::kCopyOne, "CopyOne", I4, [](CVincaCtrl& s, DispCall& c) { m::CopyToBuffer(s, c, 1); }, {},
                kG | kNP),
        Indexed(d::kExpand, "Expand", BOOL_,
                Result([](CVincaCtrl& s, DispCall& c) {
                    // Getters in this table use ItemOrNull, so an index that names no item reads
                    // as false instead of failing. Setters use Item instead.
                    CItem* item = s.ItemOrNull(c.i4(0));
                    return Bool(item && item->IsExpanded());
                }),
                [](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    // Automation true is -1, so the comparison with 0 makes any non-zero boolean
                    // count as true.
                    s.Raise(s.Engine().SetItemExpanded(item, c.value().boolVal != 0));
                    s.ClearPending();
                },
                kG),
        Indexed(d::kExpandEx, "ExpandEx", BOOL_,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.ItemOrNull(c.i4(0));
                    return Bool(item && s.Engine().GetExpandEx(item));
                }),
                [](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    // ExpandSubtree gives no result to pass to Raise; pending events are cleared
                    // afterwards as for Expand.
                    s.Engine().ExpandSubtree(item, c.value().boolVal != 0);
                    s.ClearPending();
                },
                kG),
        Indexed(d::kHasSubItems, "HasSubItems", BOOL_,
                Result([](CVincaCtrl& s, DispCall& c) {
                    // False for an index that names no item as well as for an item without
                    // children.
                    CItem* item = s.ItemOrNull(c.i4(0));
                    return Bool(item && item->HasChildren());
                }),
                {}, kG | kNP),
        Indexed(
            d::kImage, "Image", DISP, [](CVincaCtrl& s, DispCall& c) { m::GetTreePicture(s, c, "__Image"); },
            [](CVincaCtrl& s, DispCall& c) { m::PutTreePicture(s, c, "__Image"); }),
        Indexed(
            d::kInvImage, "InvImage", DISP, [](CVincaCtrl& s, DispCall& c) { m::GetTreePicture(s, c, "__InvImage"); },
            [](CVincaCtrl& s, DispCall& c) { m::PutTreePicture(s, c, "__InvImage"); }),
        Indexed(d::kItemPicValue, "ItemPicValue", DISP, m::GetPicValue, m::PutPicValue, kG),
        Indexed(d::kMarkPicture, "MarkPicture", DISP, m::GetMarkPicture, m::PutMarkPicture, kG),
        Refused(d::kTitlePicture, "TitlePicture", P, DISP, {kIndex}),
        Indexed(d::kIndent, "Indent", I2, m::GetShift, m::PutShift, kG),
        Indexed(d::kInsert, "Insert", I4, {}, EndsEditing([](CVincaCtrl& s, DispCall& c) { m::AddBuffer(s, c, true); }), kNG),
        Indexed(d::kInsertItem, "InsertItem", BSTR_, {}, EndsEditing(m::InsertItem), kNG),
        Indexed(d::kIsItemVisible, "IsItemVisible", BOOL_,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.ItemOrNull(c.i4(0));
                    // True only when the engine has a row for the item; an index that names no
                    // item reads as false.
                    return Bool(item && s.Engine().HasRow(item));
                }),
                {}, kG | kNP),
        Indexed(d::kItemBM, "ItemBM", I4,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.ItemOrNull(c.i4(0));
                    // Bookmark 0 stands for an index that names no item.
                    return Long(item ? static_cast<int32_t>(s.Engine().ItemBM(item)) : 0);
                }),
                {}, kG | kNP),
        Indexed(d::kItemBackColor, "ItemBackColor", I4,
                Result([](CVincaCtrl& s, DispCall& c) {
                    // No item, or no colour of its own: white.
                    CItem* item = s.ItemOrNull(c.i4(0));
                    int32_t color = 0xFFFFFF;
                    if (item && item->ItemData()) item->ItemData()->GetTreeColor(names::BackColor(), color);
                    return Long(color);
                }),
                [](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    // Setters use GetItemData where getters use ItemData. If it yields null the
                    // colour is not stored, but the row is repainted either way.
                    if (CItemData* data = item->GetItemData()) data->SetTreeBackColor(c.value().lVal);
                    s.RefreshItemRow(item);
                }),
        Indexed(d::kItemEditText, "ItemEditText", I2, {},
                [](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    s.Raise(s.EditItemText(item, c.value().to_i2()));
                    s.ClearPending();
                },
                kNG),
        Indexed(d::kItemFontBold, "ItemFontBold", BOOL_, [](CVincaCtrl& s, DispCall& c) { m::GetItemFont(s, c, m::FontField::Bold); }, [](CVincaCtrl& s, DispCall& c) { m::PutItemFont(s, c, m::FontField::Bold); }, kG),
        Indexed(d::kItemFontItalic, "ItemFontItalic", BOOL_, [](CVincaCtrl& s, DispCall& c) { m::GetItemFont(s, c, m::FontField::Italic); }, [](CVincaCtrl& s, DispCall& c) { m::PutItemFont(s, c, m::FontField::Italic); }, kG),
        Indexed(d::kItemFontName, "ItemFontName", BSTR_, [](CVincaCtrl& s, DispCall& c) { m::GetItemFont(s, c, m::FontField::Name); }, [](CVincaCtrl& s, DispCall& c) { m::PutItemFont(s, c, m::FontField::Name); }, kG),
        Indexed(d::kItemFontSize, "ItemFontSize", R4, [](CVincaCtrl& s, DispCall& c) { m::GetItemFont(s, c, m::FontField::Size); }, [](CVincaCtrl& s, DispCall& c) { m::PutItemFont(s, c, m::FontField::Size); }, kG),
        Indexed(d::kItemFontStrike, "ItemFontStrike", BOOL_, [](CVincaCtrl& s, DispCall& c) { m::GetItemFont(s, c, m::FontField::Strike); }, [](CVincaCtrl& s, DispCall& c) { m::PutItemFont(s, c, m::FontField::Strike); }, kG),
        Indexed(d::kItemFontUnder, "ItemFontUnder", BOOL_, [](CVincaCtrl& s, DispCall& c) { m::GetItemFont(s, c, m::FontField::Under); }, [](CVincaCtrl& s, DispCall& c) { m::PutItemFont(s, c, m::FontField::Under); }, kG),
        Indexed(d::kItemForeColor, "ItemForeColor", I4,
                Result([](CVincaCtrl& s, DispCall& c) {
                    // No item, or no colour of its own: white.
                    CItem* item = s.ItemOrNull(c.i4(0));
                    int32_t color = 0xFFFFFF;
                    if (item && item->ItemData()) item->ItemData()->GetTreeColor(names::ForeColor(), color);
                    return Long(color);
                }),
                [](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    if (CItemData* data = item->GetItemData()) data->SetTreeForeColor(c.value().lVal);
                    s.RefreshItemRow(item);
                }),
        Indexed(d::kItemIntValue, "ItemIntValue", I2, [](CVincaCtrl& s, DispCall& c) { m::GetItemValue(s, c, I2); },
                [](CVincaCtrl& s, DispCall& c) { m::PutItemValue(s, c, I2); }, kG),
        Indexed(d::kItemLngValue, "ItemLngValue", I4, [](CVincaCtrl& s, DispCall& c) { m::GetItemValue(s, c, I4); },
                [](CVincaCtrl& s, DispCall& c) { m::PutItemValue(s, c, I4); }, kG),
        Indexed(d::kItemMark, "ItemMark", I4,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.ItemOrNull(c.i4(0));
                    return Long(item ? item->Mark() : 0);
                }),
                [](CVincaCtrl& s, DispCall& c) {
                    // The mark must be 0 to 255. It is checked before the item is looked up, so
                    // 256 fails with VE_BAD_INDEX even when the index is also bad.
                    const int32_t mark = c.value().lVal;
                    if (mark < 0 || mark > 255) ThrowVincaError(VE_BAD_INDEX);
                    CItem* item = s.Item(c.i4(0));
                    s.Raise(s.Engine().SetItemMark(item, mark));
                    s.ClearPending();
                },
                kG | kPD),
        Indexed(d::kItemMultiLine, "ItemMultiLine", I2,
                Result([](CVincaCtrl& s, DispCall& c) {
                    // Reads pass false to GetValueSet, while the setter calls it without that
                    // argument. The result maps no set or no entry to 0, a stored 2 to 2, and any
                    // other stored value to 1.
                    CItem* item = s.Item(c.i4(0));
                    CAttrSet* tree = item->ItemData() ? item->ItemData()->GetValueSet(names::Tree(), false) : nullptr;
                    const plat::Variant* v = tree ? tree->FindValue(GlobalName("__Multiline")) : nullptr;
                    return Short(v ? (v->to_i4() == 2 ? 2 : 1) : 0);
                }),
                [](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    // The value is read as a 16-bit integer, matching the row's I2 type.
                    const int16_t v = c.value().iVal;
                    CItemData* data = item->GetItemData();
                    CAttrSet* tree = data ? data->GetValueSet(names::Tree()) : nullptr;
                    // The setter needs the tree set to exist; a null data object or set is
                    // reported as VE_OUT_OF_MEMORY.
                    if (!tree) ThrowVincaError(VE_OUT_OF_MEMORY);
                    const CVincaName* key = GlobalName("__Multiline");
                    // Only 1, -1 and 2 store an entry: 2 stays 2, while 1 and -1 are both stored
                    // as 1, so -1 reads back as 1. Any other value, such as 0 or 3, removes the
                    // entry and reads back as 0.
                    if (v == 1 || v == -1 || v == 2)
                        tree->SetOrAddValue(key, plat::Variant(int16_t(v == 2 ? 2 : 1)));
                    else
                        tree->RemoveEntry(key); // back to DefMultiLine
                    // Every write repaints the item's row, even when nothing changed.
                    s.RefreshItemRow(item);
                },
                kG),
        Indexed(d::kItemParentBM, "ItemParentBM", I4,
                Result([](CVincaCtrl& s, DispCall& c) {
                    const int32_t index = c.i4(0);
                    CItem* item = s.ItemOrNull(index);
                    if (!item) return Long(0);
                    // Under VNSYS_LEVEL, any non-negative index answers -2 without looking at the
                    // parent; negative indexes still go on to the parent lookup.
                    if (s.Engine().CurrentIndexMethod() == VNSYS_LEVEL && index >= 0) return Long(-2);
                    CItem* parent = item->GetParentItem();
                    // A parent without a parent node (the top of the tree) gives bookmark 0, the
                    // same as an index that names no item.
                    return Long(parent && parent->ParentNode() ? static_cast<int32_t>(s.Engine().ItemBM(parent)) : 0);
                }),
                {}, kG | kNP),
        Indexed(d::kItemSngValue, "ItemSngValue", R4, [](CVincaCtrl& s, DispCall& c) { m::GetItemValue(s, c, R4); },
                [](CVincaCtrl& s, DispCall& c) { m::PutItemValue(s, c, R4); }, kG),
        Indexed(d::kItemSorted, "ItemSorted", I2,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.ItemOrNull(c.i4(0));
                    // Sort method 0 for an index that names no item.
                    return Short(item ? item->SortMethod() : 0);
                }),
                [](CVincaCtrl& s, DispCall& c) {
                    const int16_t method = c.value().iVal;
                    // Methods 0 to 4 only; the range is checked before the item lookup.
                    if (method < 0 || method > 4) ThrowVincaError(VE_INVALID_ARGUMENT);
                    CItem* item = s.Item(c.i4(0));
                    s.Raise(s.Engine().SetItemSorted(item, method));
                    s.ClearPending();
                },
                kG),
        Indexed(d::kItemStrValue, "ItemStrValue", BSTR_, [](CVincaCtrl& s, DispCall& c) { m::GetItemValue(s, c, BSTR_); },
                [](CVincaCtrl& s, DispCall& c) { m::PutItemValue(s, c, BSTR_); }, kG),
        Indexed(d::kItemType, "ItemType", I2,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    // kind starts at 0 and the engine's GetItemType fills it for the item.
                    int16_t kind = 0;
                    s.Engine().GetItemType(item, kind);
                    return Short(kind);
                }),
                {}, kG | kNP),
        Indexed(d::kList, "List", BSTR_,
                Result([](CVincaCtrl& s, DispCall& c) { return plat::Variant(std::string_view(s.Item(c.i4(0))->Text())); }),
                [](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    // The new text goes to the engine, whose result is raised, rather than being
                    // written straight into the item.
                    s.Raise(s.Engine().SetListText(item, c.value().to_utf8()));
                    s.ClearPending();
                },
                kG),
        Indexed(d::kListCountEx, "ListCountEx", I4,
                Result([](CVincaCtrl& s, DispCall& c) {
                    const int32_t index = c.i4(0);
                    CItem* item = s.ItemOrNull(index);
                    // Index -1 with no item counts the whole list through ListCount; any other
                    // index that names no item gives 0.
                    if (!item) return Long(index == -1 ? s.Engine().ListCount() : 0);
                    return Long(item->ChildCount());
                }),
                {}, kG | kNP),
        Indexed(d::kLoadAndAdd, "LoadAndAdd", I2, {},
                EndsEditing([](CVincaCtrl& s, DispCall& c) { m::LoadFromFile(s, c, false); }), kNG),
        Indexed(d::kLoadAndInsert, "LoadAndInsert", I2, {},
                EndsEditing([](CVincaCtrl& s, DispCall& c) { m::LoadFromFile(s, c, true); }), kNG),
        Indexed(
            d::kMarkTag, "MarkTag", BSTR_,
            Result([](CVincaCtrl& s, DispCall& c) {
                // The parameter here is a mark number from 0 to 255, not an item index.
                const int32_t n = c.i4(0);
                const CPictureSlots* slots = s.MarkSlotsOrNull();
                // Reading goes through MarkSlotsOrNull and never sets up slots. No slots, an
                // out-of-range number, a missing slot or a slot without text all read as empty
                // text.
                if (!slots || n < 0 || n > 255) return plat::Variant(std::string_view());
                auto it = slots->Slots().find(static_cast<uint8_t>(n));
                return plat::Variant(std::string_view(
                    it == slots->Slots().end() || !it->second.text ? std::string() : *it->second.text));
            }),
            [](CVincaCtrl& s, DispCall& c) {
                const int32_t n = c.i4(0);
                // The number is checked before MarkSlots and Slot are called, so a bad number
                // changes nothing.
                if (n < 0 || n > 255) ThrowVincaError(VE_BAD_INDEX);
                // Writing goes through MarkSlots and Slot rather than the null-returning forms,
                // then marks the control modified; no repaint is requested.
                s.MarkSlots().Slot(static_cast<uint8_t>(n)).text = c.value().to_utf8();
                s.MarkModified();
            },
            kG),
        Indexed(d::kSave, "Save", I2, {}, [](CVincaCtrl& s, DispCall& c) { m::SaveToFile(s, c, 0); }, kNG),
        Indexed(d::kSaveOne, "SaveOne", I2, {}, [](CVincaCtrl& s, DispCall& c) { m::SaveToFile(s, c, 1); }, kNG),
        Indexed(d::kSaveSub, "SaveSub", I2, {}, [](CVincaCtrl& s, DispCall& c) { m::SaveToFile(s, c, 2); }, kNG),
        Indexed(d::kSelItemIndex, "SelItemIndex", I4, m::GetSelItemIndex, {}, kG | kNP),
        Indexed(d::kSelectEx, "SelectEx", BOOL_, {},
                [](CVincaCtrl& s, DispCall& c) { m::PutSelected(s, c, false); }, kNG),
        Indexed(d::kSelected, "Selected", BOOL_, m::GetSelected,
                [](CVincaCtrl& s, DispCall& c) { m::PutSelected(s, c, true); }, kG),
        Indexed(d::kShift, "Shift", I2, m::GetShift, m::PutShift, kG),
        Refused(d::kTitleText, "TitleText", P, BSTR_, {kIndex}),
        Refused(d::kTitleVisible, "TitleVisible", P, BOOL_, {kIndex}),
        Refused(d::kTitleWidth, "TitleWidth", P, R4, {kIndex}),
        Indexed(d::kFullPath, "FullPath", BSTR_,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.ItemOrNull(c.i4(0));
                    std::string path;
                    if (item) path = m::JoinedPath(s, item);
                    return plat::Variant(std::string_view(path));
                }),
                {}, kG | kNP),
        Indexed(d::kFile, "File", I2, {}, m::FileAction, kNG, {Arg("FileIndex", I2)}),
        Indexed(d::kItemPMPicType, "ItemPMPicType", I2,
                Result([](CVincaCtrl& s, DispCall& c) {
                    // Flag 0x1000 is reported as bit 1 and 0x2000 as bit 2, so the result is
                    // always 0 to 3.
                    const uint16_t flags = s.Item(c.i4(0))->Flags();
                    return Short(((flags & 0x1000) ? 1 : 0) | ((flags & 0x2000) ? 2 : 0));
                }),
                [](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    const int16_t v = c.value().iVal;
                    // The bits are mapped back the same way and only 0x3000 is replaced, keeping
                    // every other flag. For example flags 0x0005 with value 2 become 0x2005; value
                    // 3 sets both bits.
                    const uint16_t bits = static_cast<uint16_t>(((v & 1) ? 0x1000 : 0) | ((v & 2) ? 0x2000 : 0));
                    // Only the item's flags change: there is no refresh, no engine call and no
                    // modified mark.
                    item->SetFlags(static_cast<uint16_t>((item->Flags() & ~0x3000) | bits));
                },
                kG),
        Plain(d::kEnvironment, "Environment", I2, Result([](CVincaCtrl& s, DispCall&) { return s.Prop(d::kEnvironment); }),
              [](CVincaCtrl& s, DispCall& c) {
                  const int16_t v = c.value().iVal;
                  // Only 0 and 1 are allowed; an equal value returns before the store, so
                  // MarkModified is called only on a real change.
                  if (v < 0 || v > 1) ThrowVincaError(VE_INVALID_ARGUMENT);
                  if (s.Prop(d::kEnvironment).to_i2() == v) return;
                  s.StoreProp(d::kEnvironment, plat::Variant(v));
                  s.MarkModified();
              }),
        Method(d::kFreeBuffer, "FreeBuffer", NONE, {Arg("TreeBuffer", I4)},
               [](CVincaCtrl&, DispCall& c) { FreeVincaBuffer(static_cast<uint32_t>(c.i4(0))); }),
        Method(d::kIsValidBuffer, "IsValidBuffer", I2, {Arg("TreeBuffer", I4)},
               Result([](CVincaCtrl&, DispCall& c) { return Short(IsValidVincaBuffer(static_cast<uint32_t>(c.i4(0)))); })),
        Method(d::kSaveBuffer, "SaveBuffer", I2, {Arg("TreeBuffer", I4), Arg("nFile", I2)}, m::SaveBuffer),
        Method(d::kLoadBuffer, "LoadBuffer", I2, {ByRef("TreeBuffer", I4), Arg("nFile", I2)}, m::LoadBuffer),
        Method(d::kCopyBuffer, "CopyBuffer", I2, {Arg("TreeBuffer", I4)},
               Result([](CVincaCtrl&, DispCall& c) { return Short(CopyBufferToClipboard(static_cast<uint32_t>(c.i4(0)))); })),
        Method(d::kPasteBuffer, "PasteBuffer", I2, {ByRef("TreeBuffer", I4)}, m::PasteBuffer),
        Method(d::kIsClipboardFormatAvailable, "IsClipboardFormatAvailable", I2, {},
               Result([](CVincaCtrl&, DispCall&) { return Short(IsTreeOnClipboard() ? 1 : 0); })),
        Color(d::kTreeLinesColor, "TreeLinesColor", {3, 0}),
        Boolean(d::kDrawFocusRect, "DrawFocusRect", {0, 15}),
        Plain(d::kExplorerCompatible, "ExplorerCompatible", I2,
              Result([](CVincaCtrl& s, DispCall&) { return s.Prop(d::kExplorerCompatible); }), ExplorerCompatible),
        Enum(d::kToolTipsMode, "ToolTipsMode", 2, {0, 17}),
        Enum(d::kToolTipsViewStyle, "ToolTipsViewStyle", 2, kNone),
        Color(d::kToolTipsForeColor, "ToolTipsForeColor", {4, 0}),
        Color(d::kToolTipsBackColor, "ToolTipsBackColor", {4, 0}),
        Enum(d::kWebAutoNavigate, "WebAutoNavigate", 2, kNone),
        Stored(d::kWebTargetFrame, "WebTargetFrame", BSTR_, kNone),
        Stored(d::kWebURLBase, "WebURLBase", BSTR_, kNone),
        Method(d::kWebGoBack, "WebGoBack", I2, {},
               Result([](CVincaCtrl& s, DispCall&) { return Short(s.Web().GoBack()); })),
        Method(d::kWebGoForward, "WebGoForward", I2, {},
               Result([](CVincaCtrl& s, DispCall&) { return Short(s.Web().GoForward()); })),
        // The URL goes as given, with no base joined; the desktop's browser
        // has no frames or windows to aim at, so those arguments are taken
        // and not used.
        Method(d::kWebNavigate, "WebNavigate", I2, {Arg("lpszURL", BSTR_), Opt("varFrameName"), Opt("varFlags")},
               Result([](CVincaCtrl& s, DispCall& c) { return Short(s.Web().Navigate(c.text(0))); })),
        Method(d::kSaveData, "SaveData", I2, {Arg("lpszFileName", BSTR_)}, m::SaveData),
        Method(d::kLoadData, "LoadData", I2, {Arg("lpszFileName", BSTR_)}, EndsEditing(m::LoadData)),
        Plain(d::kVersion, "Version", I4, Result([](CVincaCtrl&, DispCall&) { return Long(50019); }), {}, kNP),
        Row{.id = d::kGrid,
            .name = "Grid",
            .kind = P,
            .type = DISP,
            .get = [](CVincaCtrl& s, DispCall& c) { c.result() = GridObject(s.Link(), nullptr); },
            .put = [](CVincaCtrl& s, DispCall& c) { s.SetHasGrid(c.value().lVal != 0); },
            .access = kG,
            .put_type = I4},
        Row{.id = d::kItemGrid,
            .name = "ItemGrid",
            .kind = P,
            .type = DISP,
            .params = {kIndex},
            .get =
                [](CVincaCtrl& s, DispCall& c) {
                    // No item: the grid of the visible tree's root item.
                    CItem* item = s.ItemOrNull(c.i4(0));
                    // With no item, the visual root's grid is used when a visual root is set,
                    // otherwise the root's.
                    if (!item) item = s.Engine().VisualRoot() ? s.Engine().VisualRoot() : s.Engine().Root();
                    c.result() = GridObject(s.Link(), item);
                },
            .put = SetItemGrid,
            .put_type = I4},
        Indexed(
            d::kItemValues, "ItemValues", DISP,
            Result([](CVincaCtrl& s, DispCall& c) {
                CItem* item = s.ItemOrNull(c.i4(0));
                // An index that names no item returns a null object reference, so the caller gets
                // Nothing.
                if (!item) return plat::Variant(static_cast<plat::IDispatch*>(nullptr));
                // The second argument is dereferenced first, since automation can deliver it by
                // reference.
                const plat::VARIANT& key = plat::deref(c.arg(1));
                // A number is a 0-based position; a text a name; else the whole list.
                if (key.vt == plat::VT_I2 || key.vt == plat::VT_I4)
                    return ValueObjectAt(s.Link(), item, key.vt == plat::VT_I2 ? key.iVal : key.lVal);
                // A values collection is built for the item on each call; a text key returns that
                // collection's Item for the name, anything else (including a missing ValueName)
                // the whole collection.
                auto values = plat::make_object<COleValues>(s.Link(), Ref<CItem>(item));
                if (key.vt == plat::VT_BSTR) return values->Item(key);
                return plat::Variant(static_cast<plat::IDispatch*>(values.get()));
            }),
            {}, kNP, {kIndex, Opt("ValueName")}),
        Plain(d::kLevelDefs, "LevelDefs", DISP,
              Result([](CVincaCtrl& s, DispCall&) {
                  // A new level-definitions object is made on every read, tied to the control
                  // through Link.
                  auto defs = plat::make_object<COleLevelDefs>(s.Link());
                  return plat::Variant(static_cast<plat::IDispatch*>(defs.get()));
              }),
              {}, kNP),
        Picture(d::kBackPicture, "BackPicture", {1, 3}),
        Enum(d::kBackPictureAlignment, "BackPictureAlignment", 12, {1, 3}, Mark::No),
        Row{.id = d::kItemCell,
            .name = "ItemCell",
            .kind = P,
            .type = DISP,
            .params = {kIndex},
            .get =
                [](CVincaCtrl& s, DispCall& c) {
                    // Nothing for an index that names no item.
                    Ref<CItem> item(s.ItemOrNull(c.i4(0)));
                    c.result() = item ? CellDefObject(s.Link(), CellDefKind::TreeCell,
                                                      ItemCellTarget(item, CellDefKind::TreeCell))
                                      : plat::Variant(static_cast<plat::IDispatch*>(nullptr));
                },
            .put =
                [](CVincaCtrl& s, DispCall& c) {
                    // Only Nothing is taken (it resets the cell); an object cannot be set.
                    const plat::VARIANT& v = plat::deref(c.value());
                    // Any non-null object is refused with kErrSetNotSupported. Nothing, or a value
                    // of any other type, falls through to ClearCellDef.
                    if ((v.vt == plat::VT_DISPATCH || v.vt == plat::VT_UNKNOWN) && v.punkVal)
                        plat::raise_error(plat::kErrSetNotSupported);
                    // This put uses Item, not ItemOrNull, for the index.
                    ClearCellDef(s, c.value(), ItemCellTarget(Ref<CItem>(s.Item(c.i4(0))), CellDefKind::TreeCell));
                },
            .put_type = VAR},
        DefCell(d::kDefItemCellBorderStyle, "DefItemCellBorderStyle", 5, {"DefBorderStyle"}),
        DefCell(d::kDefItemCellPictureAlignment, "DefItemCellPictureAlignment", 13, {"DefPictureAlignment"}),
        DefCell(d::kDefItemCellAlignment, "DefItemCellAlignment", 4, {"DefAlignment"}),
        DefCell(d::kDefItemCellTextAlignment, "DefItemCellTextAlignment", 10, {"DefTextAlignment"}),
        Color(d::kGradientColorFrom, "GradientColorFrom", {1, 3}, Mark::No),
        Color(d::kGradientColorTo, "GradientColorTo", {1, 3}, Mark::No),
        Enum(d::kGradientStyle, "GradientStyle", 5, {1, 3}, Mark::No),
        Indexed(d::kItemParent, "ItemParent", I4,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.ItemOrNull(c.i4(0));
                    CItem* parent = item ? item->GetParentItem() : nullptr;
                    // -1 when there is no item or the parent is the top of the tree (it has no
                    // parent node), otherwise the parent's index.
                    return Long(parent && parent->ParentNode() ? s.Engine().ItemIndex(parent) : -1);
                }),
                {}, kNP),
        Indexed(d::kItemVirtualCount, "ItemVirtualCount", I4,
                Result([](CVincaCtrl& s, DispCall& c) { return Long(s.Engine().GetVirtualCount(s.Item(c.i4(0)))); }),
                [](CVincaCtrl& s, DispCall& c) {
                    // The count is handed to the engine unchecked; its result goes through Raise.
                    s.Raise(s.Engine().SetVirtualCount(s.Item(c.i4(0)), c.value().lVal));
                    s.ClearPending();
                },
                kG),
        Indexed(d::kItemVirtualParent, "ItemVirtualParent", BOOL_,
                Result([](CVincaCtrl& s, DispCall& c) { return Bool(s.Engine().IsVirtualParent(s.ItemOrNull(c.i4(0)))); }),
                [](CVincaCtrl& s, DispCall& c) {
                    const int32_t index = c.i4(0);
                    // -1 passes a null item to the engine; any other index must name an item.
                    CItem* item = index == -1 ? nullptr : s.Item(index);
                    s.Raise(s.Engine().SetVirtualParent(item, c.value().boolVal != 0));
                    s.ClearPending();
                },
                kG | kPD),
        Indexed(d::kItemAlwaysHidden, "ItemAlwaysHidden", BOOL_,
                Result([](CVincaCtrl& s, DispCall& c) { return Bool(s.Item(c.i4(0))->Hidden()); }),
                [](CVincaCtrl& s, DispCall& c) {
                    // The engine's result goes through Raise, like the other engine setters in
                    // this table.
                    s.Raise(s.Engine().SetItemAlwaysHidden(s.Item(c.i4(0)), c.value().boolVal != 0));
                    s.ClearPending();
                },
                kG),
        Boolean(d::kTransparentBackground, "TransparentBackground", {1, 3}, Mark::No),
        Method(d::kHitTest, "HitTest", VAR, {Arg("X", R4), Arg("Y", R4), ByRef("varTarget", VAR)}, m::HitTest),
        Method(d::kUpdateBackground, "UpdateBackground", NONE, {},
               [](CVincaCtrl& s, DispCall&) { s.RequestRefresh(1, 3); }),
        Indexed(d::kItemURL, "ItemURL", BSTR_,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.ItemOrNull(c.i4(0));
                    // Empty text when there is no item or it has no data yet; reading never
                    // creates item data.
                    std::string url = item && item->ItemData() ? item->ItemData()->GetTreeUrl() : std::string();
                    return plat::Variant(std::string_view(url));
                }),
                [](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    // A null from GetItemData skips the store silently, and no repaint is
                    // requested.
                    if (CItemData* data = item->GetItemData()) data->SetTreeUrl(c.value().to_utf8());
                },
                kG),
        Row{.id = d::kHasGrid,
            .name = "HasGrid",
            .kind = P,
            .type = BOOL_,
            .get = Result([](CVincaCtrl& s, DispCall&) { return Bool(s.OwnGrid() != nullptr); }),
            .put = [](CVincaCtrl& s, DispCall& c) { s.SetHasGrid(c.value().lVal != 0); },
            .access = kG,
            .put_type = I4},
        Row{.id = d::kItemHasGrid,
            .name = "ItemHasGrid",
            .kind = P,
            .type = BOOL_,
            .params = {kIndex},
            .get = Result([](CVincaCtrl& s, DispCall& c) {
                // Reading never makes a grid; no item asks the root.
                CItem* item = s.ItemOrNull(c.i4(0));
                // Unlike the ItemGrid getter, an index that names no item always asks the root
                // here, never the visual root.
                if (!item) item = s.Engine().Root();
                return Bool(item->Grid() != nullptr);
            }),
            .put = SetItemGrid,
            .access = kG,
            .put_type = I4},
        DefCell(d::kDefItemCellBorderColor, "DefItemCellBorderColor", 0, {}),
        Indexed(d::kItemTag, "ItemTag", VAR,
                Result([](CVincaCtrl& s, DispCall& c) {
                    // The tag lives with the item's tree attributes, where FindValue looks.
                    CItem* item = s.ItemOrNull(c.i4(0));
                    // Reading passes false to GetValueSet, as the ItemMultiLine getter does; no
                    // item, data, set or tag all give an empty variant.
                    CAttrSet* tree = item && item->ItemData() ? item->ItemData()->GetValueSet(names::Tree(), false)
                                                              : nullptr;
                    const plat::Variant* v = tree ? tree->FindValue(names::Tag()) : nullptr;
                    // The stored value is copied out so that the conversion below does not touch
                    // what the item keeps.
                    plat::Variant out = v ? *v : plat::Variant();
                    // Text kept in the item's single-byte form goes out as automation text.
                    if (out.vt == plat::VT_ANSI) out = plat::Variant(plat::bstr_bytes(v->bstrVal));
                    return out;
                }),
                [](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    CItemData* data = item->GetItemData();
                    // Writing needs both item data and the tree set. A null from either ends the
                    // call with VE_OUT_OF_MEMORY before anything is stored.
                    if (!data) ThrowVincaError(VE_OUT_OF_MEMORY);
                    const plat::VARIANT& v = plat::deref(c.value());
                    // A by-reference value was dereferenced above, so the tag stores the value
                    // itself, not a reference to the caller's variable.
                    plat::Variant stored(v);
                    CAttrSet* tree = data->GetValueSet(names::Tree());
                    if (!tree) ThrowVincaError(VE_OUT_OF_MEMORY);
                    // Any value, Empty and Null too.
                    s.Raise(tree->StoreValue(names::Tag(), stored));
                }),
        Method(d::kRefreshItems, "RefreshItems", NONE, {Opt("varFrom"), Opt("varTo")},
               [](CVincaCtrl& s, DispCall& c) {
                   // varFrom defaults to 0 and varTo to -1. For example, RefreshItems(10)
                   // refreshes from row 10 to the end, and RefreshItems() refreshes everything.
                   const int32_t from = c.has_arg(0) ? c.arg(0).to_i4() : 0;
                   const int32_t to = c.has_arg(1) ? c.arg(1).to_i4() : -1;
                   s.Engine().RefreshItems(from, to);
                   s.ClearPending();
               }),
        Enum(d::kInvBorderStyle, "InvBorderStyle", 2, kFlags7),
        Boolean(d::kShowHiddenItems, "ShowHiddenItems", {0, 18}),
        Row{.id = d::kActiveGrid,
            .name = "ActiveGrid",
            .kind = P,
            .type = DISP,
            .get =
                [](CVincaCtrl& s, DispCall& c) {
                    // The active grid object is wrapped as whatever COleGrid::Active returns for
                    // this control's link.
                    auto g = COleGrid::Active(s.Link());
                    c.result() = plat::Variant(static_cast<plat::IDispatch*>(g.get()));
                },
            .access = kNP},
        Indexed(d::kMarkedItemsAlwaysHidden, "MarkedItemsAlwaysHidden", I4,
                Result([](CVincaCtrl& s, DispCall& c) { return Long(s.Engine().IsMarkHidden(c.i4(0)) ? 1 : 0); }),
                [](CVincaCtrl& s, DispCall& c) {
                    const int32_t mark = c.i4(0);
                    // The index parameter here is a mark number from 0 to 255, checked before the
                    // engine call; the getter passes it to the engine unchecked.
                    if (mark < 0 || mark > 255) ThrowVincaError(VE_BAD_INDEX);
                    s.Raise(s.Engine().SetMarkedItemsAlwaysHidden(mark, c.value().lVal != 0));
                    s.ClearPending();
                },
                kG),
        DefCell(d::kDefItemCellBackColor, "DefItemCellBackColor", 0, {}),
        Indexed(d::kPictureList, "PictureList", DISP, m::GetPictureList, {}, kNP, {Arg("Index", I2)}),
        Plain(d::kPictureListCount, "PictureListCount", I2,
              Result([](CVincaCtrl& s, DispCall&) {
                  // -1 stands for an empty list; for example three pictures read as 3.
                  return Short(s.MarkPictures().empty() ? -1 : static_cast<int32_t>(s.MarkPictures().size()));
              }),
              [](CVincaCtrl& s, DispCall& c) {
                  // 0 empties the list; other values are ignored.
                  if (c.value().iVal != 0) return;
                  s.ClearPictureList();
              },
              kG),
        Indexed(
            d::kItemHasValue, "ItemHasValue", BOOL_,
            Result([](CVincaCtrl& s, DispCall& c) {
                // False for an index that names no item.
                CItem* item = s.ItemOrNull(c.i4(0));
                const std::string name = c.arg(1).to_utf8();
                // An empty name reads as false before any lookup, as does an index that names no
                // item.
                const CVincaName* key = name.empty() ? nullptr : GlobalName(name);
                return Bool(key && item && item->ItemData() && item->ItemData()->FindNamedValue(key));
            }),
            [](CVincaCtrl& s, DispCall& c) {
                // True makes sure the value is there, False drops it.
                CItem* item = s.Item(c.i4(0));
                const std::string name = c.arg(1).to_utf8();
                // An empty name is refused for writes, while reads just answer false.
                if (name.empty()) ThrowVincaError(VE_INVALID_ARGUMENT);
                const CVincaName* key = GlobalName(name);
                // False removes the entry only when the item already has data; it never creates
                // data just to drop a value.
                if (c.value().boolVal == 0) {
                    if (item->ItemData()) item->ItemData()->Values().RemoveEntry(key);
                    return;
                }
                CItemData* data = item->GetItemData();
                if (!data) ThrowVincaError(VE_OUT_OF_MEMORY);
                // An empty value leaves no entry behind: the value starts as empty text.
                if (!data->FindNamedValue(key)) s.Raise(data->Values().SetOrAddValue(key, plat::Variant::ansi("")));
            },
            0, {kIndex, Arg("ValueName", VAR)}),
        Indexed(
            d::kItemSortingKey, "ItemSortingKey", VAR,
            Result([](CVincaCtrl& s, DispCall& c) {
                CItem* item = s.Item(c.i4(0));
                // For an item that has a child node, the key is read from that node's owner item;
                // otherwise from the item itself.
                const CVincaName* key = item->ChildNode() ? item->ChildNode()->OwnerItem()->SortKey() : item->SortKey();
                // No key, or the obsolete-value marker, reads as empty text.
                return plat::Variant(std::string_view(key && key != names::ObsoleteValue() ? key->Text() : ""));
            }),
            [](CVincaCtrl& s, DispCall& c) {
                CItem* item = s.Item(c.i4(0));
                s.Raise(s.Engine().SetItemSortingKey(item, c.value()));
                s.ClearPending();
            },
            kG, {kIndex, Arg("SortOrder", I2)}),
        Indexed(d::kItemPrevSibling, "ItemPrevSibling", I4,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    CItemNode* node = item->ParentNode();
                    // Position 0 (the first child) has no previous sibling and gives kNoSibling.
                    const int32_t pos = node->IndexOf(item);
                    return Long(pos <= 0 ? CVincaEngine::kNoSibling : s.Engine().ItemIndex(node->GetAt(pos - 1)));
                }),
                {}, kNP),
        Indexed(d::kItemNextSibling, "ItemNextSibling", I4,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    CItemNode* node = item->ParentNode();
                    const int32_t pos = node->IndexOf(item);
                    // The last child (position count - 1) has no next sibling and gives
                    // kNoSibling.
                    return Long(pos + 1 >= node->GetCount() ? CVincaEngine::kNoSibling
                                                            : s.Engine().ItemIndex(node->GetAt(pos + 1)));
                }),
                {}, kNP),
        Indexed(d::kItemHeight, "ItemHeight", R4, m::GetItemHeight, m::PutItemHeight),
        Plain(d::kOLEDropMode, "OLEDropMode", I2, Result([](CVincaCtrl& s, DispCall&) { return s.Prop(d::kOLEDropMode); }),
              oledrag::PutOLEDropMode),
        Stored(d::kColDelimiter, "ColDelimiter", I2, kNone, Mark::No),
        Stored(d::kConvertTabsToCols, "ConvertTabsToCols", BOOL_, kNone, Mark::No),
        Plain(d::kCurrentParent, "CurrentParent", VAR, m::GetCurrentParent, m::PutCurrentParent, kG | kPD),
        Refused(d::kDummy1, "_Dummy1", P, DISP),
        Refused(d::kDummy2, "_Dummy2", P, DISP),
        Picture(d::kPicturePalette, "PicturePalette", kRepaint),
        Color(d::kTransparentBitmapColor, "TransparentBitmapColor", {7, 3}, Mark::No),
        Boolean(d::kTransparentBitmap, "TransparentBitmap", {7, 3}, Mark::No),
        Method(d::kAddItem2, "AddItem2", I2, {Arg("Shift", I2), Arg("Text", BSTR_), Arg("Options", I4)},
               EndsEditing(m::FastAddItem)),
        Method(d::kAddItem2Ex, "AddItem2Ex", I2,
               {Arg("Shift", I2), Arg("Text", BSTR_), Arg("Options", I4), Arg("FontName", BSTR_), Arg("FontSize", I2),
                Arg("BackColor", I4), Arg("ForeColor", I4)},
               EndsEditing(m::FastAddItemEx)),
        Plain(d::kReport, "Report", DISP, Result([](CVincaCtrl& s, DispCall&) { return ReportObject(s.Link()); }), {}, kNP),
        Row{.id = d::kDefItemCellDef,
            .name = "DefItemCellDef",
            .kind = P,
            .type = DISP,
            .get =
                [](CVincaCtrl& s, DispCall& c) {
                    c.result() = CellDefObject(s.Link(), CellDefKind::Inner, DefItemCellTarget());
                },
            .access = kNP},
        Plain(d::kVisualRoot, "VisualRoot", I4,
              Result([](CVincaCtrl& s, DispCall&) {
                  CItem* root = s.Engine().VisualRoot();
                  // -1 means no visual root is set, the same value the setter takes to clear it.
                  return Long(root ? s.Engine().ItemIndex(root) : -1);
              }),
              [](CVincaCtrl& s, DispCall& c) {
                  const int32_t index = c.value().lVal;
                  // -1 clears the visual root; any other value must name an item.
                  s.Engine().SetVisualRoot(index == -1 ? nullptr : s.Item(index));
                  s.ClearPending();
              },
              kG),
        Plain(d::kToolTipsDelay, "ToolTipsDelay", I4,
              Result([](CVincaCtrl& s, DispCall&) { return s.Prop(d::kToolTipsDelay); }),
              [](CVincaCtrl& s, DispCall& c) {
                  const int32_t v = c.value().lVal;
                  // The delay must be 0 to 2147483646, one below the largest int32, so only
                  // 2147483647 and negatives fail. ExplorerCompatible sets it to 0 through this
                  // same row.
                  if (v < 0 || v > 2147483646) ThrowVincaError(VE_INVALID_ARGUMENT);
                  // An equal value returns early. A change requests refresh (4, 22) but does not
                  // mark the control modified.
                  if (s.Prop(d::kToolTipsDelay).to_i4() == v) return;
                  s.StoreProp(d::kToolTipsDelay, plat::Variant(v));
                  s.RequestRefresh(4, 22);
              }),
        Indexed(d::kItemLastSubItemIndex, "ItemLastSubItemIndex", I4,
                Result([](CVincaCtrl& s, DispCall& c) {
                    CItem* item = s.Item(c.i4(0));
                    CItem* last = item;
                    // The walk follows the last child at each level until it reaches an item
                    // without children. For example, if A has children B and C and C has child D,
                    // A gives D; an item with no children gives itself.
                    while (last->ChildNode() && last->ChildNode()->GetCount() > 0)
                        last = last->ChildNode()->GetAt(last->ChildNode()->GetCount() - 1);
                    return Long(s.Engine().ItemIndex(last));
                }),
                {}, kNP),
        Plain(d::kExpandToLevel, "ExpandToLevel", I4, {},
              [](CVincaCtrl& s, DispCall& c) {
                  // Negative levels are refused; the row is write-only (kNG), so there is nothing
                  // to read back.
                  if (c.value().lVal < 0) ThrowVincaError(VE_BAD_INDEX);
                  s.Engine().ExpandToLevel(c.value().lVal);
                  s.ClearPending();
              },
              kNG),
        Plain(d::kAutoDragMode, "AutoDragMode", I2,
              Result([](CVincaCtrl& s, DispCall&) { return s.Prop(d::kAutoDragMode); }), oledrag::PutAutoDragMode,
              kG),
        Indexed(
            d::kItemSortingStyle, "ItemSortingStyle", I4,
            Result([](CVincaCtrl& s, DispCall& c) { return Long(s.Item(c.i4(0))->SortingStyle()); }),
            [](CVincaCtrl& s, DispCall& c) {
                // The style is passed to the engine unchecked; the SortOrder parameter is declared
                // but this handler reads only the index.
                s.Raise(s.Engine().SetItemSortingStyle(s.Item(c.i4(0)), c.value().lVal));
                s.ClearPending();
            },
            0, {kIndex, Arg("SortOrder", I2)}),
        Plain(d::kDragIconStyle, "DragIconStyle", I2,
              Result([](CVincaCtrl& s, DispCall&) { return s.Prop(d::kDragIconStyle); }), oledrag::PutDragIconStyle),
        Method(d::kLoadPicture, "LoadPicture", DISP, {Arg("lpszFileName", BSTR_)}, m::LoadPicture),
        Method(d::kPrintOneStep, "PrintOneStep", NONE,
               {Arg("varOutputDC", VAR), Arg("LeftMargin", I4), Arg("TopMargin", I4), Arg("RightMargin", I4),
                Arg("BottomMargin", I4), Arg("StartItem", I4), Arg("EndItem", I4), Arg("lOptions", I4),
                Arg("strHeader", BSTR_), Arg("strFooter", BSTR_), Opt("Zoom")},
               [](CVincaCtrl& s, DispCall& c) {
                   // Arguments are taken by position: the output target and Zoom stay variants,
                   // the margins and item range are longs, and the header and footer are text.
                   printing::PrintOneStep(s, c.arg(0), c.i4(1), c.i4(2), c.i4(3), c.i4(4), c.i4(5), c.i4(6),
                                          c.i4(7), c.text(8), c.text(9), c.arg(10));
               }),
        Plain(d::kModifications, "Modifications", I4,
              Result([](CVincaCtrl& s, DispCall&) { return s.Prop(d::kModifications); }),
              [](CVincaCtrl& s, DispCall& c) {
                  const int32_t v = c.value().lVal;
                  // Values 0 to 7 are accepted; an equal value returns early, and a change
                  // requests a refresh without marking the control modified.
                  if (v < 0 || v > 7) ThrowVincaError(VE_INVALID_ARGUMENT);
                  if (s.Prop(d::kModifications).to_i4() == v) return;
                  s.StoreProp(d::kModifications, plat::Variant(v));
                  s.RequestRefresh(1, 0);
              },
              kG),
        Row{.id = d::kFont, .name = "Font", .kind = P, .type = DISP, .get = m::GetControlFont, .put = m::PutControlFont, .put_type = VAR},
        Enum(d::kBorderStyle, "BorderStyle", 5, {8, 0}),
        Boolean(d::kEnabled, "Enabled", kRepaint),
        Plain(d::khWnd, "hWnd", I4, Result([](CVincaCtrl& s, DispCall&) { return Long(int32_t(s.WindowHandle())); }), {}, kNP),
        Enum(d::kAppearance, "Appearance", 2, {8, 0}),
        Method(d::kRefresh, "Refresh", NONE, {}, m::Refresh),
        Method(d::kAboutBox, "AboutBox", NONE, {}, m::AboutBox),
    };
    // Callers receive the same table on every call; it lives until the program ends.
    return table;
}

} // namespace vinca
