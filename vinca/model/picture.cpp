// Picture and font objects and their stored forms.
#include "vinca/model/picture.h"

#include <atomic>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/base/handle_table.h"
#include "platform/base/strings.h"

#include "vinca/model/stream.h"
#include "vinca/model/values.h"

namespace vinca {

using namespace plat;

namespace {

// The persisted picture starts with this key, then the byte count.
constexpr uint32_t kPictureKey = 0x0000746C;

// Member numbers by name (case-blind); only the first name is a member,
// further names are named arguments, which these members have none of.
template <size_t N>
HRESULT NamesToIds(const std::pair<std::string_view, DISPID> (&members)[N], OLECHAR** names, uint32_t count,
                   DISPID* ids) {
    // Null arrays or a zero count give E_POINTER. Every slot starts as DISPID_UNKNOWN, and any
    // unmatched name makes the result DISP_E_UNKNOWNNAME while matched slots keep their numbers.
    // Example: {"WIDTH", "x"} for a picture gives {4, DISPID_UNKNOWN} and DISP_E_UNKNOWNNAME.
    if (!names || !ids || count == 0) return E_POINTER;
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (i > 0) {
            hr = DISP_E_UNKNOWNNAME;
            continue;
        }
        // A null name becomes empty text and matches nothing.
        const std::string name = names[i] ? utf16_to_utf8(std::u16string_view(names[i])) : std::string();
        for (const auto& [text, id] : members)
            if (plat::iequals(name, text)) ids[i] = id;
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Counting and the dispatch members every stored object shares: they have
// no automation members of their own in the model.
template <class Iface> class StoredObject : public Iface {
  public:
    // The count starts at 0 and is atomic, so AddRef and Release from several threads keep it
    // exact; the object deletes itself when Release brings the count to zero.
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The decremented value is kept in n because the object may be gone after delete.
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    // No type information is offered, so callers must go through GetIDsOfNames and Invoke.
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    // These are the base answers for a stored object with no members; Picture and Font override
    // both.
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

  protected:
    virtual ~StoredObject() = default;
    // Callers check out for null before calling. The cast gives every supported interface the same
    // pointer, which is then counted.
    HRESULT Answer(void** out) {
        *out = static_cast<Iface*>(this);
        AddRef();
        return S_OK;
    }

  private:
    std::atomic<ULONG> m_refs{0};
};

// The installed measuring function, read atomically so SetPictureMeasure may replace it from any
// thread; null means pictures cannot be measured.
std::atomic<PictureMeasure> g_measure{nullptr};

// Handle numbers of pictures: a picture gets one when it is first asked
// for it and gives it back when it goes.
plat::HandleTable<IVincaPicture>& PictureHandles() {
    // Built on first use. A picture's entry lives from its first Handle request until its
    // destructor.
    static plat::HandleTable<IVincaPicture> table;
    return table;
}

class Picture final : public StoredObject<IVincaPicture> {
  public:
    Picture(PictureType type, std::string data) : m_type(type), m_data(std::move(data)) {}
    ~Picture() override {
        // Only a picture that was asked for its Handle holds an entry to remove.
        if (m_handle) PictureHandles().remove(m_handle);
    }
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IPictureDisp || iid == IID_IVincaPicture)
            return Answer(out);
        return E_NOINTERFACE;
    }
    PictureType Type() const override { return m_type; }
    const std::string& Data() const override { return m_data; }

    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
        static constexpr std::pair<std::string_view, DISPID> kMembers[] = {
            {"Handle", 0}, {"hPal", 2}, {"Type", 3}, {"Width", 4}, {"Height", 5}};
        return NamesToIds(kMembers, names, count, ids);
    }

    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   uint32_t*) override {
        // Valid ids are 0 and 2 to 5. The members are read-only, so any put is refused, and a get
        // or method call must carry no arguments.
        if (id < 0 || id > 5 || id == 1) return DISP_E_MEMBERNOTFOUND;
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
        if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
        if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
        Variant v;
        switch (id) {
        case 0:
            // The handle number is taken on the first request and reused afterwards, even when
            // result is null.
            if (!m_handle) m_handle = PictureHandles().add(this);
            v = Variant(static_cast<int32_t>(m_handle));
            break;
        case 2:
            v = Variant(int32_t(0)); // pictures carry no palette of their own
            break;
        case 3:
            v = Variant(static_cast<int16_t>(m_type));
            break;
        default:
            Measure();
            // Width and Height share one measurement.
            v = Variant(id == 4 ? m_width : m_height);
            break;
        }
        if (result) *result = v.detach();
        return S_OK;
    }

  private:
    void Measure() {
        // The flag is set before measuring, so a failed or missing measure leaves 0 by 0 for the
        // picture's lifetime, even if a measure is installed later.
        if (m_measured) return;
        m_measured = true;
        const PictureMeasure measure = g_measure.load();
        if (!measure || !measure(m_type, m_data, m_width, m_height)) m_width = m_height = 0;
    }

    PictureType m_type;
    std::string m_data;
    uint32_t m_handle{0};
    bool m_measured{false};
    int32_t m_width{0};
    int32_t m_height{0};
};

class Font final : public StoredObject<IVincaFont> {
  public:
    explicit Font(const FontDesc& desc) : m_desc(desc) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IFontDisp || iid == IID_IVincaFont)
            return Answer(out);
        return E_NOINTERFACE;
    }
    const FontDesc& Desc() const override { return m_desc; }
    void Advise(plat::IPropertyNotifySink* sink) override {
        // Null sinks are ignored; the same sink may be added twice and is then told twice.
        if (sink) m_sinks.push_back(ComPtr<plat::IPropertyNotifySink>(sink));
    }
    void Unadvise(plat::IPropertyNotifySink* sink) override {
        // Removes every entry for that sink.
        std::erase_if(m_sinks, [&](const auto& s) { return s.get() == sink; });
    }

    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
        static constexpr std::pair<std::string_view, DISPID> kMembers[] = {
            {"Name", 0},      {"Size", 2},          {"Bold", 3},   {"Italic", 4},
            {"Underline", 5}, {"Strikethrough", 6}, {"Weight", 7}, {"Charset", 8}};
        return NamesToIds(kMembers, names, count, ids);
    }

    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   uint32_t*) override {
        // Valid ids are 0 and 2 to 8. A put needs exactly one argument and goes to Put; a call
        // that is neither a put, a get nor a method call is refused.
        if (id < 0 || id > 8 || id == 1) return DISP_E_MEMBERNOTFOUND;
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
            return Put(id, deref(params->rgvarg[0]));
        }
        if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
        Variant v;
        switch (id) {
        case 0:
            v = Variant(std::string_view(m_desc.name));
            break;
        case 2:
            // Size is kept as an integer in ten-thousandths: 120000 reads as 12.0.
            v = Variant(static_cast<double>(m_desc.size) / 10000.0);
            break;
        case 3:
            // Bold is derived from the weight rather than stored: 700 or more reads as true.
            v = Variant::boolean(m_desc.weight >= 700);
            break;
        case 4:
            v = Variant::boolean(m_desc.italic);
            break;
        case 5:
            v = Variant::boolean(m_desc.underline);
            break;
        case 6:
            v = Variant::boolean(m_desc.strikethrough);
            break;
        case 7:
            v = Variant(m_desc.weight);
            break;
        default:
            v = Variant(m_desc.charset);
            break;
        }
        if (result) *result = v.detach();
        return S_OK;
    }

  private:
    HRESULT Put(DISPID id, const VARIANT& value) {
        Variant v(value);
        HRESULT hr = S_OK;
        // Changes go to a copy, so a failed conversion leaves the font unchanged and sinks hear
        // only of real changes.
        FontDesc d = m_desc;
        switch (id) {
        case 0:
            d.name = v.to_utf8(&hr);
            break;
        case 2: {
            const double size = v.to_r8(&hr);
            // Sizes outside 0 to 1e6, and NaN, are refused with DISP_E_OVERFLOW. Otherwise the
            // size is rounded to the nearest ten-thousandth: 8.25 stores 82500.
            if (SUCCEEDED(hr) && !(size >= 0 && size <= 1e6)) hr = DISP_E_OVERFLOW;
            d.size = static_cast<int64_t>(size * 10000.0 + 0.5);
            break;
        }
        case 3:
            // Setting Bold replaces the weight, so false gives 400 even when the weight was 600.
            d.weight = v.to_bool(&hr) ? 700 : 400;
            break;
        case 4:
            d.italic = v.to_bool(&hr);
            break;
        case 5:
            d.underline = v.to_bool(&hr);
            break;
        case 6:
            d.strikethrough = v.to_bool(&hr);
            break;
        case 7:
            d.weight = v.to_i2(&hr);
            break;
        default:
            d.charset = v.to_i2(&hr);
            break;
        }
        if (FAILED(hr)) return hr;
        // Writing the current value again notifies no sink.
        if (d == m_desc) return S_OK;
        m_desc = d;
        // The sinks may drop their own advice meanwhile: tell a copy.
        ComPtr<IVincaFont> self(this);
        const auto sinks = m_sinks;
        for (const auto& s : sinks)
            s->OnChanged(id);
        return S_OK;
    }

    FontDesc m_desc;
    std::vector<ComPtr<plat::IPropertyNotifySink>> m_sinks;
};

template <class T> ComPtr<T> query(IUnknown* obj, const IID& iid) {
    ComPtr<T> out;
    // A null object or an unsupported interface gives an empty pointer.
    if (obj) obj->QueryInterface(iid, out.put_void());
    return out;
}

} // namespace

// The first matching signature decides: four signatures give a bitmap, one a metafile, two an icon
// and one an enhanced metafile; anything else is PICTYPE_NONE.
PictureType SniffPictureType(std::span<const uint8_t> b) {
    auto starts = [&](std::initializer_list<uint8_t> sig) {
        return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
    };
    if (starts({'B', 'M'}) || starts({'G', 'I', 'F', '8'}) || starts({0xFF, 0xD8, 0xFF}) ||
        starts({0x89, 'P', 'N', 'G'}))
        return PICTYPE_BITMAP;
    if (starts({0xD7, 0xCD, 0xC6, 0x9A})) return PICTYPE_METAFILE;
    if (starts({0, 0, 1, 0}) || starts({0, 0, 2, 0})) return PICTYPE_ICON;
    // The enhanced check needs 44 bytes because its tag sits at offset 40.
    if (b.size() >= 44 && starts({1, 0, 0, 0}) && std::memcmp(b.data() + 40, " EMF", 4) == 0)
        return PICTYPE_ENHMETAFILE;
    return PICTYPE_NONE;
}

void SetPictureMeasure(PictureMeasure measure) {
    g_measure.store(measure);
}

ComPtr<IVincaPicture> NewPicture(PictureType type, std::string data) {
    // The type must lie above PICTYPE_NONE and no higher than PICTYPE_ENHMETAFILE, and the data
    // must carry a known signature. The sniffed type need not match the given one, which is stored
    // as given.
    if (type <= PICTYPE_NONE || type > PICTYPE_ENHMETAFILE) return nullptr;
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (SniffPictureType(bytes) == PICTYPE_NONE) return nullptr;
    return ComPtr<IVincaPicture>(new Picture(type, std::move(data)));
}

ComPtr<IVincaFont> NewFont(const FontDesc& desc) {
    return ComPtr<IVincaFont>(new Font(desc));
}

// Each stored object begins with a class id. Pictures follow it with the key, the byte count and
// the bytes, and fonts with their stored form; anything else is written as GUID_NULL alone, which
// LoadObjectData rejects.
void WriteStoredObject(IUnknown* obj, CVincaStream& out) {
    if (auto pic = query<IVincaPicture>(obj, IID_IVincaPicture)) {
        out.Write(&CLSID_StdPicture, sizeof(CLSID));
        out.WriteU32(kPictureKey);
        out.WriteU32(static_cast<uint32_t>(pic->Data().size()));
        out.WriteBlock(pic->Data().data(), static_cast<uint32_t>(pic->Data().size()));
        return;
    }
    if (auto font = query<IVincaFont>(obj, IID_IVincaFont)) {
        out.Write(&CLSID_StdFont, sizeof(CLSID));
        const std::vector<uint8_t> form = plat::font_stored_form(font->Desc());
        out.WriteBlock(form.data(), static_cast<uint32_t>(form.size()));
        return;
    }
    out.Write(&GUID_NULL, sizeof(CLSID));
}

VResult LoadObjectData(const CLSID& clsid, CVincaStream& in, ComPtr<IDispatch>& out) {
    // Cleared first, so any failure returns with out empty.
    out.reset();
    // Both picture class ids share one layout. The stored bytes carry no type of their own, so the
    // type is sniffed again from them.
    if (clsid == CLSID_StdPicture || clsid == CLSID_OldPicture) {
        uint32_t key = 0, n = 0;
        std::string data;
        if (!in.ReadU32(key) || !in.ReadU32(n)) return in.Error();
        // A wrong key marks the stream with VE_BAD_FILE_FORMAT and returns that code.
        if (key != kPictureKey) return in.SetError(VE_BAD_FILE_FORMAT);
        if (in.ReadBytes(data, n) != VE_OK) return in.Error();
        auto bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        auto pic = NewPicture(SniffPictureType(bytes), std::move(data));
        if (!pic) return in.SetError(VE_BAD_FILE_FORMAT);
        out = ComPtr<IDispatch>(pic.get());
        return VE_OK;
    }
    if (clsid == CLSID_StdFont) {
        std::string form;
        // The font form is a fixed head whose last byte gives the name length; the name is read
        // next and appended, so the whole form is parsed at once.
        if (in.ReadBytes(form, plat::kFontFormHead) != VE_OK) return in.Error();
        std::string name;
        if (in.ReadBytes(name, static_cast<uint8_t>(form.back())) != VE_OK) return in.Error();
        form += name;
        auto d = plat::read_font_stored_form(
            std::span(reinterpret_cast<const uint8_t*>(form.data()), form.size()));
        if (!d) return in.SetError(VE_BAD_FILE_FORMAT);
        auto font = NewFont(*d);
        out = ComPtr<IDispatch>(font.get());
        return VE_OK;
    }
    // Any other class id, GUID_NULL included, is a format error.
    return in.SetError(VE_BAD_FILE_FORMAT);
}

} // namespace vinca
