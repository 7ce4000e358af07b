/*
 * Gives each window test a control from the registered library, created in a shown 240 by 160 host
 * widget, and helpers that reach it only through IDispatch. SetUp registers the library, sizes and
 * shows the host, and only then calls the overridable create_control, so a derived fixture creates
 * its control against a live host. Every helper works on the shared ctl. The get, put and call
 * forms turn a failed dispatch into a test failure that carries the error number, while the
 * *_error forms return that number without checking it. shot maps the control's hWnd back to its
 * widget to capture its pixels.
 */
#pragma once
// A control created by class id from the registered library inside a host
// widget and driven through IDispatch: the fixture of the window tests.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "platform/com/dispatch_client.h"
#include "platform/com/loader.h"
#include "platform/com/safearray.h"
#include "platform/forms/control_host.h"
#include "platform/ui/window_table.h"

namespace kltest {

// Edges as the control reports them; for {10, 20, 50, 30}, width is 40 and height is 10. A
// zero-width or inverted rectangle counts as empty.
struct Rect4 {
    int32_t left{0}, top{0}, right{0}, bottom{0};
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
};

class HostedControl : public ::testing::Test {
  protected:
    static constexpr plat::CLSID kControl = plat::make_guid("9D998150-B884-11CE-8D47-444553540000");

    void SetUp() override {
        // ASSERT inside SetUp ends the test here, so no control is created from a library that
        // failed to register.
        ASSERT_EQ(plat::call_library_registration(KL_VINCA5_PATH, false), plat::S_OK);
        host.resize(240, 160);
        host.show();
        ctl = create_control();
        ASSERT_TRUE(ctl);
    }
    // By class id; a fixture may make it by its ProgID instead.
    virtual plat::ComPtr<plat::IDispatch> create_control() { return host.create(kControl); }

    plat::Variant get(std::string_view name, std::initializer_list<plat::Variant> index = {}) {
        plat::Variant v;
        plat::CallError e;
        // The index values become the trailing arguments of the property access, for example an
        // item number for an indexed member.
        std::vector<plat::Variant> args(index);
        EXPECT_EQ(plat::dispatch_get(ctl.get(), name, v, args, &e), plat::S_OK) << name << ": " << e.number;
        return v;
    }
    uint16_t get_error(std::string_view name, std::initializer_list<plat::Variant> index = {}) {
        plat::Variant v;
        plat::CallError e;
        std::vector<plat::Variant> args(index);
        // The result is deliberately not checked, so an expected failure only returns its number
        // and does not fail the test.
        plat::dispatch_get(ctl.get(), name, v, args, &e);
        return e.number;
    }
    void put(std::string_view name, const plat::Variant& value,
             std::initializer_list<plat::Variant> index = {}) {
        plat::CallError e;
        std::vector<plat::Variant> args(index);
        EXPECT_EQ(plat::dispatch_put(ctl.get(), name, value, args, &e), plat::S_OK)
            << name << ": " << e.number;
    }
    uint16_t put_error(std::string_view name, const plat::Variant& value,
                       std::initializer_list<plat::Variant> index = {}) {
        plat::CallError e;
        std::vector<plat::Variant> args(index);
        plat::dispatch_put(ctl.get(), name, value, args, &e);
        return e.number;
    }
    plat::Variant call(std::string_view name, std::vector<plat::Variant> args = {}) {
        plat::Variant v;
        plat::CallError e;
        EXPECT_EQ(plat::dispatch_call(ctl.get(), name, args, &v, &e), plat::S_OK) << name << ": " << e.number;
        return v;
    }
    uint16_t call_error(std::string_view name, std::vector<plat::Variant> args = {}) {
        plat::Variant v;
        plat::CallError e;
        plat::dispatch_call(ctl.get(), name, args, &v, &e);
        return e.number;
    }

    // GetItemRect in the container's units: part 1 the row, 2 picture,
    // 4 text, 8 plus/minus.
    Rect4 rect(int32_t index, int16_t part = 1) {
        // The control fills this four-element I4 vector through the by-reference argument, which
        // points at psa, so the vector is read after the call.
        plat::SAFEARRAY* psa = plat::SafeArrayCreateVector(plat::VT_I4, 0, 4);
        plat::Variant arg;
        arg.vt = plat::VT_BYREF | plat::VT_ARRAY | plat::VT_I4;
        arg.pparray = &psa;
        plat::Variant status;
        // Arguments go in the order the member expects: item index, part, then the rectangle
        // array.
        const plat::Variant args[] = {plat::Variant(index), plat::Variant(part), arg};
        EXPECT_EQ(plat::dispatch_call(ctl.get(), kGetItemRect, args, &status), plat::S_OK);
        EXPECT_EQ(status.to_i4(), 0) << "item " << index << " part " << part;
        // Elements 0 to 3 are left, top, right and bottom; the array is destroyed here because
        // this helper created it.
        const int32_t* v = static_cast<int32_t*>(psa->pvData);
        Rect4 r{v[0], v[1], v[2], v[3]};
        plat::SafeArrayDestroy(psa);
        return r;
    }
    // The control's tree grid with `cols` columns (the row titles and the
    // tree column among them).
    plat::Variant tree_grid(int32_t cols) {
        // HasGrid is set before Grid is read. Cols is only put when Grid yields a dispatch, so a
        // bad read records one failure and nothing is dereferenced.
        put("HasGrid", plat::Variant::boolean(true));
        plat::Variant g = get("Grid");
        EXPECT_EQ(g.vt, plat::VT_DISPATCH);
        if (g.vt == plat::VT_DISPATCH)
            EXPECT_EQ(plat::dispatch_put(g.pdispVal, "Cols", plat::Variant(cols)), plat::S_OK);
        return g;
    }
    QWidget* view() { return plat::ui::WindowFromHandle(static_cast<uint32_t>(get("hWnd").to_i4())); }
    QImage shot() {
        // Pending events are processed first so queued paints reach the widget before the grab.
        // Converting to RGB32 gives every comparison the same pixel format.
        QApplication::processEvents();
        return view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    plat::forms::ControlHost host;
    plat::ComPtr<plat::IDispatch> ctl;

  private:
    // GetItemRect is reached by this dispatch id rather than by name.
    static constexpr plat::DISPID kGetItemRect = 83;
};

} // namespace kltest
