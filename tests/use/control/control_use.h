#pragma once
// What the outside tests of the control share: arguments as a late-bound
// caller passes them, calls on any automation object by name or number, and
// a tree built from and written as indented text.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/dispatch_client.h"
#include "platform/com/loader.h"
#include "platform/com/persist.h"
#include "platform/com/safearray.h"
#include "platform/forms/control_host.h"

namespace kltest::control {

using plat::Variant;

inline Variant I2(int16_t v) {
    return Variant(v);
}
inline Variant I4(int32_t v) {
    return Variant(v);
}
inline Variant Text(std::string_view v) {
    return Variant(v);
}

// Calls on any automation object; a failure is the error number a
// late-bound caller sees, 0 for success.
struct On {
    plat::IDispatch* obj;

    template <class Member> Variant get(Member m, std::vector<Variant> index = {}) const {
        Variant v;
        plat::CallError e;
        EXPECT_EQ(plat::dispatch_get(obj, m, v, index, &e), plat::S_OK) << Name(m) << ": " << e.number;
        return v;
    }
    template <class Member> uint16_t get_error(Member m, std::vector<Variant> index = {}) const {
        Variant v;
        plat::CallError e;
        plat::dispatch_get(obj, m, v, index, &e);
        return e.number;
    }
    template <class Member>
    uint16_t put(Member m, const Variant& value, std::vector<Variant> index = {}) const {
        plat::CallError e;
        plat::dispatch_put(obj, m, value, index, &e);
        return e.number;
    }
    template <class Member> Variant call(Member m, std::vector<Variant> args = {}) const {
        Variant v;
        plat::CallError e;
        EXPECT_EQ(plat::dispatch_call(obj, m, args, &v, &e), plat::S_OK) << Name(m) << ": " << e.number;
        return v;
    }
    template <class Member> uint16_t call_error(Member m, std::vector<Variant> args = {}) const {
        Variant v;
        plat::CallError e;
        plat::dispatch_call(obj, m, args, &v, &e);
        return e.number;
    }
    std::string text(std::string_view m, std::vector<Variant> index = {}) const {
        return get(m, std::move(index)).to_utf8();
    }
    int32_t num(std::string_view m, std::vector<Variant> index = {}) const {
        return get(m, std::move(index)).to_i4();
    }

    // GetItemRect (number 83) with its array passed by reference, as a
    // late-bound caller passes it: the answer, and the left, top, right and
    // bottom it left in the array.
    struct ItemRect {
        int32_t status;
        int32_t v[4];
    };
    ItemRect item_rect(int32_t index, int16_t part) const {
        plat::SAFEARRAY* psa = plat::SafeArrayCreateVector(plat::VT_I4, 0, 4);
        Variant arg;
        arg.vt = plat::VT_BYREF | plat::VT_ARRAY | plat::VT_I4;
        arg.pparray = &psa;
        Variant status;
        const Variant args[] = {Variant(index), Variant(part), arg};
        EXPECT_EQ(plat::dispatch_call(obj, plat::DISPID(83), args, &status), plat::S_OK);
        const int32_t* v = static_cast<int32_t*>(psa->pvData);
        ItemRect r{status.to_i4(), {v[0], v[1], v[2], v[3]}};
        plat::SafeArrayDestroy(psa);
        return r;
    }

    static std::string Name(std::string_view n) { return std::string(n); }
    static std::string Name(plat::DISPID id) { return "#" + std::to_string(id); }
};

// An object the control handed out, held for as long as it is used.
struct Obj : On {
    explicit Obj(Variant v) : On{nullptr}, held(std::move(v)) {
        EXPECT_EQ(held.vt, plat::VT_DISPATCH);
        obj = held.vt == plat::VT_DISPATCH ? held.pdispVal : nullptr;
    }
    Obj(const Obj& o) : On{o.obj}, held(o.held) {}
    Variant held;
};

// The control registered in the test's machine root and made by its ProgID
// in a shown host widget, as a form makes it.
class HostedByProgId : public ::testing::Test {
  protected:
    static constexpr std::string_view kProgId = "Vinca.Vinca.5";

    void SetUp() override {
        ASSERT_EQ(plat::call_library_registration(KL_VINCA5_PATH, false), plat::S_OK);
        host.resize(240, 200);
        host.show();
        plat::HRESULT hr = plat::S_OK;
        ctl = host.create(kProgId, &hr);
        ASSERT_TRUE(ctl) << std::hex << hr;
    }

    // A control without a window, made by ProgID as a container without
    // forms would; empty when it could not be made.
    plat::ComPtr<plat::IDispatch> windowless() {
        plat::CLSID clsid{};
        EXPECT_EQ(plat::clsid_from_prog_id(kProgId, clsid), plat::S_OK);
        plat::ComPtr<plat::IDispatch> made;
        EXPECT_EQ(plat::create_instance(clsid, plat::IID_IDispatch, made.put_void()), plat::S_OK);
        plat::ComPtr<plat::IPersistStreamInit> init;
        if (made && plat::SUCCEEDED(made.query(plat::IPersistStreamInit::kIID, init)) && init) init->InitNew();
        return made;
    }

    On c() const { return On{ctl.get()}; }

    plat::forms::ControlHost host;
    plat::ComPtr<plat::IDispatch> ctl;
};

// Items from lines of "text" indented by one space per level, added under
// index method 0 as the designer adds them.
inline void build(const On& c, std::initializer_list<std::string_view> lines) {
    std::vector<int32_t> parents;
    for (std::string_view line : lines) {
        const size_t level = line.find_first_not_of(' ');
        parents.resize(level);
        std::vector<Variant> args{Text(line.substr(level))};
        if (level > 0) args.push_back(I4(parents.back()));
        c.call("AddItem", args);
        parents.push_back(c.num("NewIndex"));
    }
}

// The whole tree as "a(a1,a2),b", read item by item in tree order under
// index method 0.
inline std::string dump(const On& c) {
    std::string out;
    int32_t open = 0;
    const int32_t n = c.num("ListCount");
    for (int32_t i = 0; i < n; ++i) {
        const int32_t level = c.num("Shift", {I4(i)});
        if (i > 0 && level > open) out += '(';
        for (; open > level; --open)
            out += ')';
        if (i > 0 && level == open && out.back() != '(') out += ',';
        open = level;
        out += c.text("List", {I4(i)});
    }
    for (; open > 0; --open)
        out += ')';
    return out;
}

} // namespace kltest::control
