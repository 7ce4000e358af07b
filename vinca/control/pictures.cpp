// Picture properties: pictures kept as the objects they were given (the
// model's stored pictures) and the control's empty picture for a property
// that holds none. Loading from files is in appearance.cpp.
#include "platform/com/object.h"
#include "vinca/control/members.h"
#include "vinca/control/prop_families.h"
#include "vinca/model/picture.h"
#include "vinca/model/values.h"

namespace vinca {

namespace {

// The picture a property answers when it holds none: a picture of type 0,
// no handle and no size, with the members of every picture.
class CEmptyPicture final : public plat::DispatchObject<CEmptyPicture> {
  public:
    // Each member is a read-only property that answers zero, as a 16-bit integer for Type and as a
    // 32-bit integer for the others.
    static const plat::DispatchTable<CEmptyPicture>& dispatch_table() {
        auto zero = [](plat::DISPID id, std::string_view name, plat::VARTYPE type) {
            return plat::DispMember<CEmptyPicture>{
                .id = id,
                .name = name,
                .kind = plat::DispKind::Property,
                .type = type,
                .get = [type](CEmptyPicture&, plat::DispCall& c) {
                    c.result() = type == plat::VT_I2 ? plat::Variant(int16_t(0)) : plat::Variant(int32_t(0));
                }};
        };
        static const plat::DispatchTable<CEmptyPicture> table{
            zero(0, "Handle", plat::VT_I4), zero(2, "hPal", plat::VT_I4), zero(3, "Type", plat::VT_I2),
            zero(4, "Width", plat::VT_I4),  zero(5, "Height", plat::VT_I4),
        };
        return table;
    }
};

// Makes a new empty picture object on each call; PictureOf recognises it by its class, not by
// identity.
plat::Variant EmptyPicture() {
    auto pic = plat::make_object<CEmptyPicture>();
    return plat::Variant(static_cast<plat::IDispatch*>(pic.get()));
}

// The stored picture of a value, or null for Nothing and the empty picture;
// 380 for anything that is not a picture.
plat::ComPtr<IVincaPicture> PictureOf(const plat::VARIANT& in) {
    const plat::VARIANT& v = plat::deref(in);
    // Empty and Null clear the property, as Nothing does.
    if (v.vt == plat::VT_EMPTY || v.vt == plat::VT_NULL) return nullptr;
    if ((v.vt != plat::VT_DISPATCH && v.vt != plat::VT_UNKNOWN)) ThrowVincaError(VE_INVALID_ARGUMENT);
    if (!v.punkVal) return nullptr;
    plat::ComPtr<IVincaPicture> pic;
    // A value that offers the picture interface is kept as that stored picture.
    if (plat::SUCCEEDED(v.punkVal->QueryInterface(IID_IVincaPicture, pic.put_void())) && pic) return pic;
    plat::ComPtr<plat::IDispatch> disp;
    v.punkVal->QueryInterface(plat::IID_IDispatch, disp.put_void());
    // Our own empty picture clears the property.
    if (disp && dynamic_cast<CEmptyPicture*>(disp.get())) return nullptr;
    // Any other object without the picture interface is refused as an invalid argument, as are all
    // non-object types above.
    ThrowVincaError(VE_INVALID_ARGUMENT);
}

} // namespace

namespace rows {

Row Picture(plat::DISPID id, std::string_view name, Refresh r, bool iconOnly) {
    return Row{.id = id,
               .name = name,
               .kind = DispKind::Property,
               .type = plat::VT_DISPATCH,
               .get =
                   [id](CVincaCtrl& self, plat::DispCall& c) {
                       // A stored value that is not a non-null dispatch reads back as a new empty
                       // picture, never as Nothing.
                       const plat::Variant& v = self.Prop(id);
                       c.result() = v.vt == plat::VT_DISPATCH && v.pdispVal ? v : EmptyPicture();
                   },
               .put =
                   [=](CVincaCtrl& self, plat::DispCall& c) {
                       plat::ComPtr<IVincaPicture> pic = PictureOf(c.value());
                       // Icon-only properties refuse any picture that is not an icon; clearing is
                       // still allowed because pic is then null.
                       if (pic && iconOnly && pic->Type() != PICTYPE_ICON) ThrowVincaError(VE_REFUSED);
                       plat::Variant v;
                       if (pic) ValueSetPicture(v, pic.get());
                       const plat::Variant& old = self.Prop(id);
                       // Storing the same picture object, or clearing a property that is already
                       // empty, returns early without a refresh or a modified mark.
                       if ((old.vt == plat::VT_DISPATCH ? old.pdispVal : nullptr) ==
                           (pic ? v.pdispVal : nullptr))
                           return;
                       self.StoreProp(id, v);
                       self.RequestRefresh(r.flags, r.code);
                       self.MarkModified();
                   },
               .put_type = plat::VT_VARIANT};
}

} // namespace rows

namespace members {

plat::Variant EmptyPictureValue() {
    return EmptyPicture();
}

plat::ComPtr<IVincaPicture> PictureFromValue(const plat::VARIANT& v) {
    return PictureOf(v);
}

void GetTreePicture(CVincaCtrl& self, Call& c, const char* key) {
    CItem* item = self.ItemOrNull(c.i4(0));
    // Reading never creates item data or its tree value set; a null item or a missing picture
    // reads as the empty picture.
    CAttrSet* tree = item && item->ItemData() ? item->ItemData()->GetValueSet(names::Tree(), false) : nullptr;
    const plat::Variant* v = tree ? tree->FindValue(GlobalName(key)) : nullptr;
    c.result() = v && v->vt == plat::VT_DISPATCH && v->pdispVal ? *v : EmptyPicture();
}

void PutTreePicture(CVincaCtrl& self, Call& c, const char* key) {
    // Unlike the getter, this uses Item and creates the item's data and tree set when they are
    // missing.
    CItem* item = self.Item(c.i4(0));
    plat::ComPtr<IVincaPicture> pic = PictureOf(c.value());
    CItemData* data = item->GetItemData();
    CAttrSet* tree = data ? data->GetValueSet(names::Tree()) : nullptr;
    if (!tree) ThrowVincaError(VE_OUT_OF_MEMORY);
    // Clearing removes the entry rather than storing an empty value.
    if (!pic) {
        tree->RemoveEntry(GlobalName(key));
    } else {
        plat::Variant v;
        ValueSetPicture(v, pic.get());
        self.Raise(tree->SetOrAddValue(GlobalName(key), v));
    }
    // The row's picture, and with it its size, changed.
    self.RequestRefresh(7, 0);
}

void GetPicValue(CVincaCtrl& self, Call& c) {
    CItem* item = self.Item(c.i4(0));
    plat::Variant v;
    // The engine is asked for a dispatch value; anything but a non-null dispatch becomes the empty
    // picture.
    self.Raise(self.Engine().GetItemValue(item, plat::VT_DISPATCH, v));
    c.result() = v.vt == plat::VT_DISPATCH && v.pdispVal ? v : EmptyPicture();
}

void PutPicValue(CVincaCtrl& self, Call& c) {
    CItem* item = self.Item(c.i4(0));
    plat::ComPtr<IVincaPicture> pic = PictureOf(c.value());
    plat::Variant v;
    if (pic) ValueSetPicture(v, pic.get());
    // A cleared picture is passed to the engine as an Empty variant.
    self.Raise(self.Engine().SetItemValue(item, v));
}

void GetMarkPicture(CVincaCtrl& self, Call& c) {
    const int32_t n = c.i4(0);
    // Indexes 0 to 255 fit the one-byte slot keys used below.
    if (n < 0 || n > 255) ThrowVincaError(VE_BAD_INDEX);
    // Entry 0 is read from the property itself rather than from the slots.
    if (n == 0) {
        const plat::Variant& mark = self.Prop(33); // PictureMark is entry 0
        c.result() = mark.vt == plat::VT_DISPATCH && mark.pdispVal ? mark : EmptyPicture();
        return;
    }
    c.result() = EmptyPicture();
    // With no slots, or no picture in slot n, the empty picture set above remains the result.
    const CPictureSlots* slots = self.MarkSlotsOrNull();
    if (!slots) return;
    auto it = slots->Slots().find(static_cast<uint8_t>(n));
    if (it != slots->Slots().end() && it->second.picture)
        ValueSetPicture(c.result(), it->second.picture.get());
}

void PutMarkPicture(CVincaCtrl& self, Call& c) {
    const int32_t n = c.i4(0);
    if (n < 0 || n > 255) ThrowVincaError(VE_BAD_INDEX);
    plat::ComPtr<IVincaPicture> pic = PictureOf(c.value());
    plat::Variant v;
    if (pic) ValueSetPicture(v, pic.get());
    auto& list = self.MarkPictures();
    // The list of mark pictures is made on first use, up to the number set.
    if (list.size() <= static_cast<size_t>(n)) list.resize(n + 1);
    list[n] = v;
    // Entry 0 is copied into the property, so GetMarkPicture(0) sees it.
    if (n == 0) self.StoreProp(33, v);
    // The slot is made on demand, unlike MarkSlotsOrNull in the getter; a null pic clears the
    // slot's picture.
    self.MarkSlots().Slot(static_cast<uint8_t>(n)).picture = pic;
    self.MarkListChanged();
    self.RequestRefresh(1, 16);
}

void GetPictureList(CVincaCtrl& self, Call& c) {
    const int32_t i = c.i2(0);
    const auto& list = self.MarkPictures();
    // The sign bit and range are checked before indexing. For example, with three stored pictures,
    // index 3 or a negative 16-bit index gives the empty picture.
    c.result() = !(i & 0x8000) && i >= 0 && static_cast<size_t>(i) < list.size() &&
                         list[i].vt == plat::VT_DISPATCH && list[i].pdispVal
                     ? list[i]
                     : EmptyPicture();
}

} // namespace members

} // namespace vinca
