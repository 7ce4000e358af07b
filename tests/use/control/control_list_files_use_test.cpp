// What the list members write under each index method, as a container meets
// them: libvinca5.so registered in the test's machine root, the control made
// by its ProgID in a host widget, every call late-bound through IDispatch,
// and files opened by the container under file numbers of its own.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/dispatch_client.h"
#include "platform/com/loader.h"
#include "platform/com/ole.h"
#include "platform/com/persist.h"
#include "platform/forms/control_host.h"
#include "platform/forms/control_site.h"
#include "support/temp_dir.h"

#include "control_use.h"

using plat::Variant;

namespace {

using namespace kltest::control;

class ListFiles : public HostedByProgId {
  protected:
    void SetUp() override {
        HostedByProgId::SetUp();
        if (HasFatalFailure()) return;
        other = windowless();
        ASSERT_TRUE(other);
    }

    On o() const { return On{other.get()}; }

    plat::ComPtr<plat::IDispatch> other;
    kltest::TempDir dir;
};

// Save(-1), SaveSub(-1) and SaveOne(-1) write the list that -1 names under
// the index method in force: the top level (0), the visual root's children
// (1), the current parent's children (2). Read back by LoadAndAdd(-1) into a
// fresh control, and the current parent is left where it was.
TEST_F(ListFiles, MinusOneSavesTheListTheIndexMethodNames) {
    // Method 0 indexes: a 0, a1 1, a11 2, a2 3, b 4, b1 5.
    build(c(), {"a", " a1", "  a11", " a2", "b", " b1"});
    const std::string whole = dump(c());
    struct Case {
        int16_t method;
        const char* member;
        const char* arrived;
        int32_t list_count; // ListCount afterwards, under the method
    } cases[] = {
        {0, "Save", "a(a1(a11),a2),b(b1)", 6},
        {0, "SaveSub", "a(a1(a11),a2),b(b1)", 6},
        {0, "SaveOne", "a,b", 6},
        {1, "Save", "a1(a11),a2", 3},
        {1, "SaveSub", "a1(a11),a2", 3},
        {1, "SaveOne", "a1,a2", 3},
        {2, "Save", "b1", 1},
        {2, "SaveSub", "b1", 1},
        {2, "SaveOne", "b1", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.member) + " under method " + std::to_string(k.method));
        ASSERT_EQ(c().put("CurrentIndexMethod", I2(0)), 0);
        ASSERT_EQ(c().put("VisualRoot", I4(-1)), 0);
        for (int32_t i : {0, 1, 4})
            ASSERT_EQ(c().put("Expand", Variant::boolean(true), {I4(i)}), 0);
        if (k.method == 1) {
            ASSERT_EQ(c().put("VisualRoot", I4(0)), 0);
        }
        ASSERT_EQ(c().put("CurrentIndexMethod", I2(k.method)), 0);
        if (k.method == 2) {
            ASSERT_EQ(c().put("CurrentParent", Text("\\b")), 0);
        }

        const std::string name = std::string(k.member) + std::to_string(k.method) + ".bin";
        int16_t n = plat::forms::ControlSite::open_file_number(dir / name, true);
        ASSERT_GT(n, 0);
        EXPECT_EQ(c().put(k.member, I2(n), {I4(-1)}), 0);
        plat::forms::ControlSite::close_file_number(n);
        EXPECT_EQ(c().num("ListCount"), k.list_count);

        o().call("Clear");
        n = plat::forms::ControlSite::open_file_number(dir / name, false);
        ASSERT_GT(n, 0);
        EXPECT_EQ(o().put("LoadAndAdd", I2(n), {I4(-1)}), 0);
        plat::forms::ControlSite::close_file_number(n);
        EXPECT_EQ(dump(o()), k.arrived);
    }
    ASSERT_EQ(c().put("CurrentIndexMethod", I2(0)), 0);
    EXPECT_EQ(dump(c()), whole);
}

// The clipboard copies of -1 take the same list: whole (0) or without the
// sub-items (1), pasted at the end of a fresh control's top level.
TEST_F(ListFiles, MinusOneCopiesTheListTheIndexMethodNamesToTheClipboard) {
    build(c(), {"a", " a1", "  a11", " a2", "b", " b1"});
    struct Case {
        int16_t method;
        int32_t op;
        const char* arrived;
    } cases[] = {
        {0, 0, "a(a1(a11),a2),b(b1)"},
        {0, 1, "a,b"},
        {2, 0, "b1"},
        {2, 1, "b1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.op) + " under method " + std::to_string(k.method));
        ASSERT_EQ(c().put("CurrentIndexMethod", I2(k.method)), 0);
        if (k.method == 2) {
            ASSERT_EQ(c().put("CurrentParent", Text("\\b")), 0);
        }
        ASSERT_EQ(c().put("Clipboard", I2(int16_t(k.op)), {I4(-1)}), 0);
        o().call("Clear");
        ASSERT_EQ(o().put("Clipboard", I2(3), {I4(-1)}), 0);
        EXPECT_EQ(dump(o()), k.arrived);
    }
}

// Under method 2 a level saved by -1 and loaded back by -1 lands in the same
// level: the container's walk one level at a time round-trips.
TEST_F(ListFiles, ALevelSavedAndLoadedByMinusOneStaysInItsLevel) {
    build(c(), {"a", " a1", "b", " b1", " b2"});
    ASSERT_EQ(c().put("CurrentIndexMethod", I2(2)), 0);
    ASSERT_EQ(c().put("CurrentParent", Text("\\b")), 0);
    int16_t n = plat::forms::ControlSite::open_file_number(dir / "level.bin", true);
    ASSERT_EQ(c().put("Save", I2(n), {I4(-1)}), 0);
    plat::forms::ControlSite::close_file_number(n);
    n = plat::forms::ControlSite::open_file_number(dir / "level.bin", false);
    ASSERT_EQ(c().put("LoadAndAdd", I2(n), {I4(-1)}), 0);
    plat::forms::ControlSite::close_file_number(n);
    ASSERT_EQ(c().put("CurrentIndexMethod", I2(0)), 0);
    EXPECT_EQ(dump(c()), "a(a1),b(b1,b2,b1,b2)");
}

} // namespace
