/*
 * Serves as the container's site for COM controls. create instantiates a control, makes this
 * object its client site and initializes it; m_controls keeps every sited control until
 * release_all gives them up. Controls read the user mode, scale units and font through Invoke, and
 * each setter announces its change to every control. The site owns one Extender, a
 * reference-counted automation object that answers container members such as Tag, Visible and
 * placement from the site's state and forwards other ids to the control. A process-wide,
 * mutex-guarded table of numbered C files backs the file interfaces, which are offered only while
 * m_hostFiles is set.
 */
#include "platform/forms/control_site.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/strings.h"
#include "platform/com/dispatcher.h"
#include "platform/com/loader.h"
#include "platform/com/object.h"
#include "platform/com/persist.h"

namespace plat::forms {

namespace {

// ---- the runtime's file numbers ----

struct OpenFile {
    std::FILE* file = nullptr;
    int failure = 0; // errno of the first write that failed
};

// One table for the whole process, shared by every site. The lock guards the map, but not the
// streams handed out from it.
struct FileTable {
    std::mutex lock;
    std::map<int16_t, OpenFile> files;
};

FileTable& Files() {
    // Created on first use, and C++ makes that initialization thread-safe.
    static FileTable table;
    return table;
}

// Fails a call with a run-time error number the caller shows.
HRESULT Raise(EXCEPINFO* ei, uint16_t number) {
    // The number and its standard text go into EXCEPINFO, and DISP_E_EXCEPTION tells the caller to
    // read them there.
    DispatchError e;
    e.code = number;
    e.description = std::string(standard_error_text(number));
    fill_excepinfo(ei, e);
    return DISP_E_EXCEPTION;
}

// The argument of a property put or of a one-argument method (null when none).
const VARIANT* FirstArg(const DISPPARAMS* params) {
    if (!params || params->cArgs == 0 || !params->rgvarg) return nullptr;
    // DISPPARAMS keeps arguments in reverse order, so the first declared argument is the last
    // element; with a single argument it is the only one.
    return &params->rgvarg[params->cArgs - 1];
}

// The ambient font as an automation object: Name 0, Size 2, Bold 3,
// Italic 4, Underline 5, Strikethrough 6, Weight 7, Charset 8; read only.
// Counted alone: the container's objects are no part of any module's count.
class Counted {
  protected:
    // The count starts at 1, the reference of whoever called new. The last release deletes through
    // the virtual destructor, so the whole derived object goes.
    ULONG add() { return ++m_refs; }
    ULONG drop() {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    virtual ~Counted() = default;

  private:
    std::atomic<ULONG> m_refs{1};
};

class FontObject final : public DispatchWithoutTypeInfo, public Counted {
  public:
    // Holds a copy of the font, so a later set_font does not change an object a control already
    // holds.
    explicit FontObject(AmbientFont font) : m_font(std::move(font)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        return query_self<IDispatch>(this, iid, out, {IID_IDispatch});
    }
    ULONG AddRef() override { return add(); }
    ULONG Release() override { return drop(); }

    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
        static constexpr std::array<std::pair<std::string_view, DISPID>, 8> kMembers{{{"Name", 0},
                                                                                      {"Size", 2},
                                                                                      {"Bold", 3},
                                                                                      {"Italic", 4},
                                                                                      {"Underline", 5},
                                                                                      {"Strikethrough", 6},
                                                                                      {"Weight", 7},
                                                                                      {"Charset", 8}}};
        // Only names[0] is looked up, and every id is set to unknown first. Further names
        // (argument names) stay unknown, so count > 1 fails even when the member resolves.
        // Matching ignores case.
        if (!names || !ids || count == 0) return E_INVALIDARG;
        const std::string name = utf16_to_utf8(std::u16string_view(names[0]));
        for (uint32_t i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        for (const auto& [n, id] : kMembers)
            if (iequals(name, n)) ids[0] = id;
        return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS*, VARIANT* result, EXCEPINFO* ei,
                   uint32_t*) override {
        // Every member is read only, so any put raises error 383.
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return Raise(ei, 383);
        Variant v;
        switch (id) {
        case 0:
            v = Variant(std::string_view(m_font.name));
            break;
        case 2:
            // Size goes out as currency scaled by 10000, so 8.25 points becomes 82500.
            v = Variant::currency(std::llround(m_font.size * 10000));
            break;
        case 3:
            v = Variant::boolean(m_font.bold);
            break;
        case 4:
            v = Variant::boolean(m_font.italic);
            break;
        case 5:
            v = Variant::boolean(m_font.underline);
            break;
        case 6:
            v = Variant::boolean(m_font.strikethrough);
            break;
        case 7:
            // Weight follows Bold alone, 700 or 400, and Charset is always 0.
            v = Variant(int16_t(m_font.bold ? 700 : 400));
            break;
        case 8:
            v = Variant(int16_t(0));
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
        if (result) *result = v.detach();
        return S_OK;
    }

  private:
    AmbientFont m_font;
};

} // namespace

// The extended control: the container's members of a sited control, and the
// control's own members behind them. The site keeps the state; a site that
// went away leaves the extender answering nothing.
class ControlSite::Extender final : public DispatchWithoutTypeInfo, public Counted {
  public:
    // m_site is a plain pointer. detach, called from the site's destructor, makes every later call
    // fail.
    explicit Extender(ControlSite& site) : m_site(&site) {}
    void detach() { m_site = nullptr; }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        return query_self<IDispatch>(this, iid, out, {IID_IDispatch});
    }
    ULONG AddRef() override { return add(); }
    ULONG Release() override { return drop(); }

    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID lcid, DISPID* ids) override {
        if (!names || !ids || count == 0) return E_INVALIDARG;
        // Container names are tried first. Drag counts only when the site enables it; otherwise
        // the loop breaks and the name goes to the control, which resolves all other names with
        // its own ids.
        if (!m_site) return DISP_E_UNKNOWNNAME;
        const std::string name = utf16_to_utf8(std::u16string_view(names[0]));
        const std::pair<std::string_view, DISPID> own[] = {
            {"Tag", extender::kTag},           {"Visible", extender::kVisible},
            {"DragIcon", extender::kDragIcon}, {"DragMode", extender::kDragMode},
            {"SetFocus", extender::kSetFocus}, {"Drag", extender::kDrag},
            {"Left", extender::kLeft},         {"Top", extender::kTop},
            {"Width", extender::kWidth},       {"Height", extender::kHeight},
            {"Enabled", extender::kEnabled},   {"ToolTipText", extender::kToolTipText}};
        for (const auto& [n, id] : own) {
            if (!iequals(name, n)) continue;
            if (id == extender::kDrag && !m_site->m_extenderDrag) break;
            ids[0] = id;
            for (uint32_t i = 1; i < count; ++i)
                ids[i] = DISPID_UNKNOWN;
            return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
        }
        if (ComPtr<IDispatch> ctl = control()) return ctl->GetIDsOfNames(iid, names, count, lcid, ids);
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* ei, uint32_t* arg_err) override {
        // result is emptied first, so every failure path leaves it initialized.
        if (result) VariantInit(result);
        if (!m_site) return DISP_E_MEMBERNOTFOUND;
        // The extra reference keeps this object alive even if a hook destroys the site, whose
        // destructor releases the extender.
        ComPtr<IDispatch> keep(this); // a hook may let the site go
        const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
        const VARIANT* arg = FirstArg(params);
        if (put && !arg) return DISP_E_PARAMNOTOPTIONAL;
        Variant out;
        HRESULT hr = S_OK;
        switch (id) {
        case extender::kTag:
            if (put) {
                Variant v;
                // VariantCopyInd follows a by-reference argument, so the tag keeps a value rather
                // than a pointer into the caller's storage.
                VariantCopyInd(&v, arg);
                m_site->set_tag(v);
            } else {
                out = m_site->m_tag;
            }
            break;
        case extender::kVisible:
            if (put) {
                const bool on = Variant(*arg).to_bool(&hr);
                // A value that does not convert raises error 13, here and in the cases below.
                if (FAILED(hr)) return Raise(ei, 13);
                m_site->set_visible(on);
            } else {
                out = Variant::boolean(m_site->visible());
            }
            break;
        case extender::kDragIcon:
            if (put) {
                const VARIANT& v = deref(*arg);
                // Only an object is accepted. punkVal serves both types, because IDispatch derives
                // from IUnknown and both share one union slot.
                if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) return Raise(ei, 13);
                m_site->set_drag_icon(v.punkVal);
            } else {
                ComPtr<IDispatch> pic;
                // A read gives the icon's IDispatch, or a null object when there is none.
                if (m_site->m_dragIcon) m_site->m_dragIcon.query(IID_IDispatch, pic);
                out = Variant(pic.get());
            }
            break;
        case extender::kDragMode:
            if (put) {
                const int16_t mode = Variant(*arg).to_i2(&hr);
                if (FAILED(hr)) return Raise(ei, 13);
                // Only 0 and 1 are drag modes; any other value raises 380.
                if (mode != 0 && mode != 1) return Raise(ei, 380);
                m_site->m_dragMode = mode;
            } else {
                out = Variant(m_site->m_dragMode);
            }
            break;
        case extender::kSetFocus:
            if (put) return DISP_E_MEMBERNOTFOUND;
            hr = m_site->on_set_focus();
            if (FAILED(hr)) return hr;
            break;
        case extender::kDrag: {
            if (!m_site->m_extenderDrag || put) return DISP_E_MEMBERNOTFOUND;
            int16_t action = 1;
            // A missing argument, or VT_ERROR as passed for an omitted optional one, means action
            // 1. Only actions 0 to 2 are accepted.
            if (arg && deref(*arg).vt != VT_ERROR) {
                action = Variant(*arg).to_i2(&hr);
                if (FAILED(hr)) return Raise(ei, 13);
            }
            if (action < 0 || action > 2) return Raise(ei, 5);
            hr = m_site->on_drag(action);
            if (FAILED(hr)) return hr;
            break;
        }
        case extender::kLeft:
        case extender::kTop:
        case extender::kWidth:
        case extender::kHeight: {
            // One field of a copy changes and the whole placement is written back, so
            // set_placement always receives all four values. Left and Top may be negative.
            ControlSite::Placement p = m_site->placement();
            float& field = id == extender::kLeft ? p.left
                           : id == extender::kTop ? p.top
                           : id == extender::kWidth ? p.width
                                                    : p.height;
            if (!put) {
                out = Variant(field);
                break;
            }
            const double v = Variant(*arg).to_r8(&hr);
            if (FAILED(hr)) return Raise(ei, 13);
            // A size below zero is an invalid property value, as on a form.
            if ((id == extender::kWidth || id == extender::kHeight) && v < 0) return Raise(ei, 380);
            field = static_cast<float>(v);
            m_site->set_placement(p);
            break;
        }
        case extender::kEnabled:
            if (put) {
                const bool on = Variant(*arg).to_bool(&hr);
                if (FAILED(hr)) return Raise(ei, 13);
                m_site->set_enabled(on);
            } else {
                out = Variant::boolean(m_site->enabled());
            }
            break;
        case extender::kToolTipText:
            if (put) {
                const std::string text = Variant(*arg).to_utf8(&hr);
                if (FAILED(hr)) return Raise(ei, 13);
                m_site->set_tool_tip_text(text);
            } else {
                out = Variant(std::string_view(m_site->tool_tip_text()));
            }
            break;
        default:
            // Any other id goes to the control, which fills result and error details itself.
            if (ComPtr<IDispatch> ctl = control())
                return ctl->Invoke(id, iid, lcid, flags, params, result, ei, arg_err);
            return DISP_E_MEMBERNOTFOUND;
        }
        if (result) *result = out.detach();
        return S_OK;
    }

  private:
    ComPtr<IDispatch> control() const {
        ComPtr<IDispatch> disp;
        // Queried again on each call. It is null without a site, without a control, or when the
        // control has no IDispatch.
        if (m_site && m_site->control()) m_site->control()->QueryInterface(IID_IDispatch, disp.put_void());
        return disp;
    }

    ControlSite* m_site;
};

// The extender's first reference belongs to the site, which gives it up in the destructor.
ControlSite::ControlSite() : m_extender(new Extender(*this)) {}

ControlSite::~ControlSite() {
    // Controls let go of the site before it goes; anyone still holding the
    // extender finds it empty.
    release_all();
    // detach comes before Release, so an extender that others keep alive answers nothing instead
    // of reaching a destroyed site.
    m_extender->detach();
    m_extender->Release();
}

// ---- controls ----

ComPtr<IDispatch> ControlSite::create(const CLSID& clsid, HRESULT* hr_out) {
    ComPtr<IUnknown> obj;
    const HRESULT hr = create_instance(clsid, IID_IUnknown, obj.put_void());
    // *hr_out gets create_instance's result, even on success.
    if (hr_out) *hr_out = hr;
    if (FAILED(hr) || !obj) return nullptr;
    // The control is sited before InitNew, so it can reach its client site while it initializes.
    // Earlier controls stay in the list: create adds and does not replace.
    site(obj.get());
    ComPtr<IPersistStreamInit> init;
    if (SUCCEEDED(obj.query(IPersistStreamInit::kIID, init)) && init) init->InitNew();
    ComPtr<IDispatch> disp;
    obj.query(IID_IDispatch, disp);
    return disp;
}

ComPtr<IDispatch> ControlSite::create(std::string_view prog_id, HRESULT* hr_out) {
    CLSID clsid;
    const HRESULT hr = clsid_from_prog_id(prog_id, clsid);
    if (FAILED(hr)) {
        if (hr_out) *hr_out = hr;
        return nullptr;
    }
    return create(clsid, hr_out);
}

void ControlSite::site(IUnknown* control) {
    ComPtr<IOleObject> ole;
    // Only objects with IOleObject are sited and kept; others are ignored.
    if (!control || FAILED(control->QueryInterface(IOleObject::kIID, ole.put_void())) || !ole) return;
    ole->SetClientSite(this);
    m_controls.emplace_back(control);
}

void ControlSite::release_all() {
    // The list is moved out and cleared before any SetClientSite(nullptr), so m_controls is empty
    // while controls react. clear() gives the moved-from vector a known state.
    std::vector<ComPtr<IUnknown>> controls = std::move(m_controls);
    m_controls.clear();
    for (auto& c : controls) {
        ComPtr<IOleObject> ole;
        if (SUCCEEDED(c.query(IOleObject::kIID, ole)) && ole) ole->SetClientSite(nullptr);
    }
}

// ---- ambients ----

void ControlSite::announce(DISPID id) {
    // A control may change the list while it hears the news.
    std::vector<ComPtr<IUnknown>> controls = m_controls;
    for (auto& c : controls)
        announce_ambient(c.get(), id);
}

void ControlSite::set_user_mode(bool run_mode) {
    m_userMode = run_mode;
    announce(DISPID_AMBIENT_USERMODE);
}

void ControlSite::set_scale_units(std::string units) {
    m_scaleUnits = std::move(units);
    announce(DISPID_AMBIENT_SCALEUNITS);
}

void ControlSite::set_font(AmbientFont font) {
    m_font = std::move(font);
    announce(DISPID_AMBIENT_FONT);
}

double ControlSite::pixels_to_units(double pixels, bool horizontal) {
    constexpr double kDpi = 96;
    const std::string& u = m_scaleUnits;
    // Empty, Pixel or Pixels returns the pixels as they are. Twips use 1440 per inch at 96 dpi, so
    // 96 pixels give 1440.
    if (u.empty() || iequals(u, "Pixel") || iequals(u, "Pixels")) return pixels;
    if (iequals(u, "Twip") || iequals(u, "Twips")) return pixels * 1440.0 / kDpi;
    POINTL hm;
    // Other units go through HIMETRIC (2540 per inch) and TransformCoords: 96 pixels are 2540
    // HIMETRIC, which is 72 in points and 2540 otherwise. A failed transform returns the HIMETRIC
    // value.
    const double himetric = pixels * 2540.0 / kDpi;
    (horizontal ? hm.x : hm.y) = static_cast<int32_t>(std::lround(himetric));
    POINTF c;
    if (FAILED(TransformCoords(&hm, &c, XFORMCOORDS_SIZE | XFORMCOORDS_HIMETRICTOCONTAINER))) return himetric;
    return horizontal ? c.x : c.y;
}

// ---- extender state ----

ComPtr<IDispatch> ControlSite::extended_control() {
    return ComPtr<IDispatch>(static_cast<IDispatch*>(m_extender));
}

void ControlSite::set_visible(bool on) {
    // The hook runs only on a real change.
    if (m_visible == on) return;
    m_visible = on;
    on_visible_changed();
}

void ControlSite::set_drag_icon(IUnknown* picture) {
    m_dragIcon = picture;
    // Unlike visibility, this hook runs on every call, even with the same picture.
    on_drag_icon_changed();
}

// ---- COM ----

HRESULT ControlSite::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown answers with the IOleClientSite pointer, so every query for it gets the same
    // identity. The file interfaces exist only while m_hostFiles is set.
    if (iid == IID_IUnknown || iid == IOleClientSite::kIID)
        *out = static_cast<IOleClientSite*>(this);
    else if (iid == IOleControlSite::kIID)
        *out = static_cast<IOleControlSite*>(this);
    else if (iid == IID_IDispatch)
        *out = static_cast<IDispatch*>(this);
    else if (iid == IID_IHostFiles && m_hostFiles)
        *out = static_cast<IHostFiles*>(this);
    else if (iid == IID_IHostFileAccess && m_hostFiles)
        *out = static_cast<IHostFileAccess*>(this);
    else
        return query_other(iid, out);
    // The reference is added only for interfaces matched here.
    AddRef();
    return S_OK;
}

HRESULT ControlSite::GetExtendedControl(IDispatch** out) {
    if (!out) return E_POINTER;
    *out = static_cast<IDispatch*>(m_extender);
    m_extender->AddRef();
    return S_OK;
}

HRESULT ControlSite::TransformCoords(POINTL* himetric, POINTF* container, uint32_t flags) {
    if (!himetric || !container) return E_POINTER;
    // HIMETRIC per container unit: points, or HIMETRIC itself.
    const double per = m_points ? 2540.0 / 72.0 : 1.0;
    // HIMETRICTOCONTAINER is checked first, so it wins when both directions are set; neither flag
    // gives E_INVALIDARG.
    if (flags & XFORMCOORDS_HIMETRICTOCONTAINER) {
        container->x = static_cast<float>(himetric->x / per);
        container->y = static_cast<float>(himetric->y / per);
    } else if (flags & XFORMCOORDS_CONTAINERTOHIMETRIC) {
        himetric->x = static_cast<int32_t>(std::lround(container->x * per));
        himetric->y = static_cast<int32_t>(std::lround(container->y * per));
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT ControlSite::Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                            uint32_t*) {
    Variant v;
    // Flags and arguments are ignored, and ids other than these three give DISP_E_MEMBERNOTFOUND.
    // Each font read builds a new FontObject from the current m_font.
    if (id == DISPID_AMBIENT_USERMODE)
        v = Variant::boolean(m_userMode);
    else if (id == DISPID_AMBIENT_SCALEUNITS)
        v = Variant(std::string_view(m_scaleUnits));
    else if (id == DISPID_AMBIENT_FONT)
        v = Variant(static_cast<IDispatch*>(ComPtr<IDispatch>::adopt(new FontObject(m_font)).get()));
    else
        return DISP_E_MEMBERNOTFOUND;
    if (result) *result = v.detach();
    return S_OK;
}

// ---- files ----

int16_t ControlSite::open_file_number(const std::filesystem::path& path, bool write) {
    // "w+b" creates or truncates the file for reading and writing. A failed open returns 0, which
    // the numbering never hands out.
    std::FILE* f = std::fopen(path.c_str(), write ? "w+b" : "rb");
    if (!f) return 0;
    FileTable& t = Files();
    std::lock_guard guard(t.lock);
    // The lowest free number from 1 is taken: with 1, 2 and 4 open, the new file gets 3.
    int16_t n = 1;
    while (t.files.count(n))
        ++n;
    t.files[n] = OpenFile{f, 0};
    return n;
}

bool ControlSite::close_file_number(int16_t number, int* cause) {
    if (cause) *cause = 0;
    FileTable& t = Files();
    OpenFile open;
    {
        // The entry leaves the table under the lock before any flush, so no other call finds a
        // stream that is being closed. An unknown number gives false with cause 0.
        std::lock_guard guard(t.lock);
        auto it = t.files.find(number);
        if (it == t.files.end()) return false;
        open = it->second;
        t.files.erase(it);
    }
    // A write that failed is the reason even when the flush then succeeds.
    int failure = open.failure;
    // The stream is closed even when the flush fails. The cause is the first recorded write or
    // seek failure, else the flush's errno, else the close's errno.
    bool flushed = std::fflush(open.file) == 0;
    if (!flushed && failure == 0) failure = errno;
    flushed = flushed && !std::ferror(open.file);
    const bool closed = std::fclose(open.file) == 0;
    if (!closed && failure == 0) failure = errno;
    if (cause && !(flushed && closed)) *cause = failure;
    return flushed && closed;
}

std::FILE* ControlSite::file_by_number(int16_t number) {
    FileTable& t = Files();
    std::lock_guard guard(t.lock);
    auto it = t.files.find(number);
    // The stream is returned after the lock is released, so callers use it without the lock.
    return it == t.files.end() ? nullptr : it->second.file;
}

namespace {
// Keeps the reason of the first failed write (a seek writes out the buffer
// too) for the close that reports it.
void NoteFailure(int16_t number, int failure) {
    FileTable& t = Files();
    std::lock_guard guard(t.lock);
    auto it = t.files.find(number);
    if (it != t.files.end() && it->second.failure == 0) it->second.failure = failure;
}
} // namespace

HRESULT ControlSite::Read(int16_t file, void* buffer, uint16_t count) {
    std::FILE* f = file_by_number(file);
    if (!f) return E_INVALIDARG;
    // count is at most 65535. A short read, end of file included, gives E_FAIL and notes no
    // failure.
    return std::fread(buffer, 1, count, f) == count ? S_OK : E_FAIL;
}

HRESULT ControlSite::Write(int16_t file, const void* buffer, uint16_t count) {
    std::FILE* f = file_by_number(file);
    if (!f) return E_INVALIDARG;
    // A short write records errno for the close to report.
    if (std::fwrite(buffer, 1, count, f) == count) return S_OK;
    NoteFailure(file, errno);
    return E_FAIL;
}

namespace {
// A seek that fails keeps its reason for the close, as a failed write does.
HRESULT SeekNumber(int16_t number, int32_t offset, int origin, uint32_t* position) {
    std::FILE* f = ControlSite::file_by_number(number);
    // Unlike Read and Write, an unknown number gives E_FAIL here.
    if (!f) return E_FAIL;
    // ftell gives the new position after a successful seek, and a failure of either call yields
    // -1.
    const long at = std::fseek(f, offset, origin) == 0 ? std::ftell(f) : -1;
    if (at < 0) {
        NoteFailure(number, errno);
        return E_FAIL;
    }
    if (position) *position = static_cast<uint32_t>(at);
    return S_OK;
}
} // namespace

HRESULT ControlSite::SeekFromStart(int16_t file, int32_t offset, uint32_t* position) {
    return SeekNumber(file, offset, SEEK_SET, position);
}

HRESULT ControlSite::SeekFromCurrent(int16_t file, int32_t offset, uint32_t* position) {
    return SeekNumber(file, offset, SEEK_CUR, position);
}

void announce_ambient(IUnknown* control, DISPID id) {
    ComPtr<IOleControl> ctl;
    // Controls without IOleControl are skipped.
    if (control && SUCCEEDED(control->QueryInterface(IOleControl::kIID, ctl.put_void())) && ctl)
        ctl->OnAmbientPropertyChange(id);
}

} // namespace plat::forms
