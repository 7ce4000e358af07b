// The control as a container sees it: registered from the built library,
// created through the component loader, sited in the test container and
// driven through IDispatch alone. This program never links the model.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/strings.h"
#include "platform/com/dispatch_client.h"
#include "platform/com/enum_variant.h"
#include "platform/com/loader.h"
#include "platform/com/oadate.h"
#include "platform/config/registry.h"
#include "support/bare_site.h"
#include "support/temp_dir.h"
#include "support/test_container.h"
#include "vinca/model/picture.h"
#include "vinca/model/values.h"

using plat::Variant;

namespace {

// A 1x1 bitmap file of one colour, whole enough to decode.
std::string TinyBmp(uint8_t shade) {
    // Later tests compare the bytes a reloaded picture keeps with a fresh call to this function,
    // so the same shade must always give the same string; only the three pixel bytes depend on the
    // argument.
    std::string b = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    const char info[40] = {40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4};
    b.append(info, sizeof info);
    b += std::string(3, char(shade)) + '\0';
    return b;
}

// A 1x1 icon file with a 32-bit image and its mask.
std::string TinyIco() {
    // Only MouseIcon is given this file: it must accept the picture this makes while refusing the
    // bitmap from TinyBmp with 25008.
    const char head[22] = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 48, 0, 0, 0, 22, 0, 0, 0};
    const char info[40] = {40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0};
    std::string b(head, sizeof head);
    b.append(info, sizeof info);
    b += std::string("\x22\x22\x22\xFF", 4) + std::string(4, '\0');
    return b;
}

// Both identifiers must match the keys the registration test reads under the classes root;
// kControl is also what SetUp and make() create every fixture control from.
constexpr plat::CLSID kControl = plat::make_guid("9D998150-B884-11CE-8D47-444553540000");
constexpr plat::CLSID kTreeObject = plat::make_guid("C69411A1-5D5D-11D2-A13C-0040054699BC");

// These helpers fix the Variant's width, so an argument reaches the control as the two- or
// four-byte integer a member's signature expects, as when the fixture file's index column asks for
// ":I2".
Variant I2(int v) {
    return Variant(static_cast<int16_t>(v));
}
Variant I4(int32_t v) {
    return Variant(v);
}
Variant Text(std::string_view s) {
    return Variant(s);
}

// One control in the test container, with late-bound shorthands.
class Control : public ::testing::Test {
  protected:
    // The library is registered again before each test, so no fixture test depends on the
    // registration test, which ends with the library unregistered; a failed ASSERT here stops the
    // test before any member is driven.
    void SetUp() override {
        ASSERT_EQ(plat::call_library_registration(KL_VINCA5_PATH, false), plat::S_OK);
        // Creation goes through the test container, which sites the control; make() builds further
        // instances the same way for the tests that copy data from one control to another.
        ctl = box.create(kControl);
        ASSERT_TRUE(ctl);
    }

    plat::ComPtr<plat::IDispatch> make() { return box.create(kControl); }

    Variant get(std::string_view name, std::initializer_list<Variant> index = {},
                plat::IDispatch* on = nullptr) {
        // Failures are not fatal: the EXPECT records the member name, error number and text, and
        // the test goes on with whatever Variant the call left. `on` lets the same helpers drive
        // value, grid, font and definition objects as well as the control.
        Variant v;
        plat::CallError e;
        std::vector<Variant> args(index);
        EXPECT_EQ(plat::dispatch_get(on ? on : ctl.get(), name, v, args, &e), plat::S_OK)
            << name << ": " << e.number << " " << e.description;
        return v;
    }
    // A write that fails records an expectation failure and returns nothing, so tests that need
    // the refusal itself use put_error instead.
    void put(std::string_view name, const Variant& value, std::initializer_list<Variant> index = {},
             plat::IDispatch* on = nullptr) {
        plat::CallError e;
        std::vector<Variant> args(index);
        EXPECT_EQ(plat::dispatch_put(on ? on : ctl.get(), name, value, args, &e), plat::S_OK)
            << name << ": " << e.number << " " << e.description;
    }
    // Method results arrive in v; several members report failure as a returned number rather than
    // a raised error, which is why tests also read call(...).to_i4().
    Variant call(std::string_view name, std::initializer_list<Variant> args = {},
                 plat::IDispatch* on = nullptr) {
        Variant v;
        plat::CallError e;
        std::vector<Variant> a(args);
        EXPECT_EQ(plat::dispatch_call(on ? on : ctl.get(), name, a, &v, &e), plat::S_OK)
            << name << ": " << e.number << " " << e.description;
        return v;
    }
    // The error number of a failing read, write or call (0: it worked).
    uint16_t get_error(std::string_view name, std::initializer_list<Variant> index = {}) {
        Variant v;
        plat::CallError e;
        std::vector<Variant> args(index);
        // Any HRESULT other than S_OK reports e.number; unlike get, put and call these helpers
        // always act on ctl and record no expectation, so a test can assert the exact number, with
        // 0 for success.
        return plat::dispatch_get(ctl.get(), name, v, args, &e) == plat::S_OK ? 0 : e.number;
    }
    uint16_t put_error(std::string_view name, const Variant& value, std::initializer_list<Variant> index = {},
                       plat::CallError* out = nullptr) {
        plat::CallError e;
        std::vector<Variant> args(index);
        const plat::HRESULT hr = plat::dispatch_put(ctl.get(), name, value, args, &e);
        // The CallError is handed back whatever the outcome, so a test can check its description
        // and scode next to the number.
        if (out) *out = e;
        return hr == plat::S_OK ? 0 : e.number;
    }
    uint16_t call_error(std::string_view name, std::initializer_list<Variant> args = {}) {
        Variant v;
        plat::CallError e;
        std::vector<Variant> a(args);
        return plat::dispatch_call(ctl.get(), name, a, &v, &e) == plat::S_OK ? 0 : e.number;
    }
    bool dirty() {
        plat::ComPtr<plat::IPersistStreamInit> p;
        ctl.query(plat::IPersistStreamInit::kIID, p);
        // If the control does not answer IPersistStreamInit, p stays null and the control reads as
        // clean; any IsDirty answer other than S_OK also reads as clean.
        return p && p->IsDirty() == plat::S_OK;
    }
    void clean() {
        plat::ComPtr<plat::IPersistStreamInit> p;
        ctl.query(plat::IPersistStreamInit::kIID, p);
        // Saving with the clear-dirty flag into a throwaway memory stream is how the tests reset
        // the changed state; the saved bytes are discarded.
        auto stream = plat::create_memory_stream();
        ASSERT_EQ(p->Save(stream.get(), true), plat::S_OK);
    }
    std::string text(std::string_view name, std::initializer_list<Variant> index = {}) {
        return get(name, index).to_utf8();
    }
    // Loads data that says the tree goes with the container's properties,
    // as the data of a tree made in the separate designer does.
    void keep_tree_with_properties() {
        // Tests call this before the tree is saved through a property bag, so that the saved
        // properties carry the items and level definitions that PropertiesAndTree and
        // LevelDefinitions read back.
        auto bag = plat::PropertyBag::create();
        Variant on = Variant::boolean(true);
        bag->Write(u"IsTreeDataAvailable", &on);
        plat::ComPtr<plat::IPersistPropertyBag> pb;
        ASSERT_EQ(ctl.query(plat::IPersistPropertyBag::kIID, pb), plat::S_OK);
        ASSERT_EQ(pb->Load(bag.get(), nullptr), plat::S_OK);
    }
    int32_t num(std::string_view name, std::initializer_list<Variant> index = {}) {
        // Booleans and enumerations are read through to_i4 as well, so tests compare them as plain
        // numbers.
        return get(name, index).to_i4();
    }

    // Members are destroyed in reverse order: dir first, then ctl releases the control, then box;
    // tests that need the control gone earlier reset ctl and call box.release_all themselves.
    kltest::TestContainer box;
    plat::ComPtr<plat::IDispatch> ctl;
    kltest::TempDir dir;
};

// Each row describes one member: column 0 its DISPID, 1 its name, 2 an alias or "-", 3 its kind
// ("method" for methods), 5 its index arguments or "-", and 6 the comma-separated access words the
// access test reads.
std::vector<std::vector<std::string>> Fixture() {
    // A file that cannot be opened reads as no rows, and the loops over it then check nothing.
    std::ifstream in(std::string(KL_TEST_DATA_DIR) + "/control/dvinca5_members.tsv");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' carry no member and are skipped before
        // splitting.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string part;
        // Fields are split on tabs only, with no trimming or unquoting, so cells are used verbatim
        // as member names and access words.
        while (std::getline(s, part, '\t'))
            f.push_back(part);
        rows.push_back(f);
    }
    return rows;
}

} // namespace

// ---- registration ----

TEST(ControlRegistration, RegisteredWithTheToolCreatedByIdAndNameUntilUnregistered) {
    // KL_VINCA5_PATH is a string literal joined to " /s " at compile time; /s keeps the
    // registration tool silent, and a nonzero exit status stops the test.
    const std::string cmd = std::string(KL_REGSVR) + " /s " KL_VINCA5_PATH;
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    plat::Registry& reg = plat::registry();
    const auto hkcr = plat::Hive::ClassesRoot;
    const std::string key = "CLSID\\{9D998150-B884-11CE-8D47-444553540000}";
    EXPECT_EQ(reg.get_string(hkcr, key + "\\ProgID", ""), "Vinca.Vinca.5");
    EXPECT_EQ(reg.get_string(hkcr, "Vinca.Vinca.5\\CLSID", ""), "{9D998150-B884-11CE-8D47-444553540000}");
    EXPECT_NE(reg.get_string(hkcr, key + "\\InprocServer32", "").find("libvinca5.so"), std::string::npos);
    // The registry holds the value as a decimal string; the same bits are asked of the running
    // object through GetMiscStatus below, so the registry and the object must agree.
    EXPECT_EQ(reg.get_string(hkcr, key + "\\MiscStatus\\1", ""), std::to_string(0x38191));
    EXPECT_EQ(reg.get_string(hkcr, key + "\\TypeLib", ""), "{9D998153-B884-11CE-8D47-444553540000}");
    EXPECT_EQ(reg.get_string(hkcr, key + "\\Version", ""), "6.9");
    EXPECT_TRUE(
        reg.key_exists(hkcr, key + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
    EXPECT_TRUE(
        reg.key_exists(hkcr, key + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"));
    // The third argument names the value to read: "" the key's default, "409" the category's
    // description stored under that value name, and "ThreadingModel" below the named value of
    // InprocServer32.
    EXPECT_EQ(reg.get_string(hkcr, "Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "409"),
              "Controls that are safely scriptable");
    EXPECT_EQ(reg.get_string(hkcr, "CLSID\\{C69411A1-5D5D-11D2-A13C-0040054699BC}\\InprocServer32",
                             "ThreadingModel"),
              "Apartment");
    EXPECT_EQ(reg.get_string(hkcr, "Vinca.TREEOBJECT.5\\CLSID", ""),
              "{C69411A1-5D5D-11D2-A13C-0040054699BC}");
    EXPECT_TRUE(reg.key_exists(hkcr, "TypeLib\\{9D998153-B884-11CE-8D47-444553540000}\\6.9"));

    plat::ComPtr<plat::IDispatch> by_id, by_name, tree;
    // The control is created by class id and by ProgID, and the tree object by its own class id,
    // so each registered route is exercised.
    ASSERT_EQ(plat::create_instance(kControl, plat::IID_IDispatch, by_id.put_void()), plat::S_OK);
    ASSERT_EQ(plat::create_instance("Vinca.Vinca.5", plat::IID_IDispatch, by_name.put_void()), plat::S_OK);
    ASSERT_EQ(plat::create_instance(kTreeObject, plat::IID_IUnknown, tree.put_void()), plat::S_OK);
    plat::ComPtr<plat::IOleObject> ole;
    ASSERT_EQ(by_id.query(plat::IOleObject::kIID, ole), plat::S_OK);
    uint32_t misc = 0;
    // Aspect 1 is the content aspect; its answer must equal the number registered under
    // MiscStatus\1.
    EXPECT_EQ(ole->GetMiscStatus(1, &misc), plat::S_OK);
    EXPECT_EQ(misc, 0x38191u);

    // The library stays loaded; it may not be unloaded while objects live.
    void* lib = dlopen(KL_VINCA5_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto can_unload = reinterpret_cast<plat::HRESULT (*)()>(dlsym(lib, "DllCanUnloadNow"));
    ASSERT_NE(can_unload, nullptr);
    // Four pointers hold objects here; ole refers to the same object as by_id, so it too must be
    // released before DllCanUnloadNow may answer S_OK.
    EXPECT_EQ(can_unload(), plat::S_FALSE);
    by_id.reset();
    by_name.reset();
    tree.reset();
    ole.reset();
    EXPECT_EQ(can_unload(), plat::S_OK);
    dlclose(lib);

    // After unregistration the class can no longer be created and its CLSID key is gone; the
    // fixture tests register the library again in SetUp.
    ASSERT_EQ(std::system((std::string(KL_REGSVR) + " /u /s " KL_VINCA5_PATH).c_str()), 0);
    EXPECT_EQ(plat::create_instance(kControl, plat::IID_IDispatch, by_id.put_void()),
              plat::REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(reg.key_exists(hkcr, key));
}

// ---- errors ----

TEST_F(Control, ErrorsTravelAsNumbersWithTheControlsTexts) {
    plat::CallError e;
    // An empty separator and the two-character ".x" are both refused with the same number, and the
    // separator keeps its backslash.
    EXPECT_EQ(put_error("PathSeparator", Text(""), {}, &e), 20107);
    EXPECT_EQ(e.description, "Invalid path separator");
    // The control's own number travels in a scode of its own, so both the number and the scode are
    // checked.
    EXPECT_EQ(e.scode, plat::make_hresult(0x8004006Bu));
    EXPECT_EQ(put_error("PathSeparator", Text(".x")), 20107);
    EXPECT_EQ(text("PathSeparator"), "\\");

    EXPECT_EQ(put_error("ViewStyle", I2(6), {}, &e), 380);
    // For the standard 380 the scode's low word is 0x17C, which is 380.
    EXPECT_EQ(e.scode, plat::make_hresult(0x800A017Cu));
    // A fresh control has no items, so even index -1 is refused with 381.
    EXPECT_EQ(get_error("List", {I4(-1)}), 381);
}

// ---- the interface ----

TEST_F(Control, EveryNameAndAliasAnswersItsNumber) {
    // Each row's name, and its alias where column 2 is not "-", must resolve through GetIDsOfNames
    // to the DISPID in column 0.
    for (const auto& row : Fixture()) {
        plat::DISPID id = 0;
        ASSERT_EQ(plat::dispatch_id(ctl.get(), row[1], id), plat::S_OK) << row[1];
        EXPECT_EQ(id, std::stoi(row[0])) << row[1];
        if (row[2] != "-") {
            ASSERT_EQ(plat::dispatch_id(ctl.get(), row[2], id), plat::S_OK) << row[2];
            EXPECT_EQ(id, std::stoi(row[0])) << row[2];
        }
    }
    Variant v;
    plat::CallError e;
    // Dispatching directly by number skips name lookup; these two numbers must answer
    // DISP_E_MEMBERNOTFOUND rather than reach a member.
    EXPECT_EQ(plat::dispatch_get(ctl.get(), 155, v, {}, &e), plat::DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(plat::dispatch_get(ctl.get(), 169, v, {}, &e), plat::DISP_E_MEMBERNOTFOUND);
}

// Each refusal of the description happens, in the mode it names, and no
// other member refuses in that direction.
TEST_F(Control, AccessRulesHoldAtRunTimeAndAtDesignTime) {
    // The container's user mode is switched first to run and then to design, and the control
    // follows it, as RunModeFollowsTheSiteAndItsAnnouncements shows.
    for (bool run : {true, false}) {
        box.set_user_mode(run);
        for (const auto& row : Fixture()) {
            // Methods have no read or write direction to refuse, so only properties are checked.
            if (row[3] == "method") continue;
            SCOPED_TRACE(row[1] + (run ? " at run time" : " at design time"));
            const std::string& access = row[6];
            const bool indexed = row[5] != "-";
            std::vector<Variant> index;
            // An index spec containing ":I2" gets a two-byte zero, any other a four-byte zero, and
            // a comma adds a second two-byte zero for two-index members; index 0 may be out of
            // range on the empty control, and the 381 that gives counts as no refusal.
            if (indexed) index.push_back(row[5].find(":I2") != std::string::npos ? I2(0) : I4(0));
            if (row[5].find(",") != std::string::npos) index.push_back(I2(0));
            const plat::DISPID id = std::stoi(row[0]);

            auto has = [&](std::string_view word) {
                std::stringstream s(access);
                std::string w;
                while (std::getline(s, w, ','))
                    if (w == word) return true;
                return false;
            };
            Variant v;
            plat::CallError e;
            // The HRESULT is ignored: only e.number is compared with 394, and a call that succeeds
            // leaves it at whatever CallError starts with.
            plat::dispatch_get(ctl.get(), id, v, index, &e);
            // "get" refuses reads in both modes, "get-design" only at design time.
            const bool get_refused = has("get") || (has("get-design") && !run);
            if (get_refused)
                EXPECT_EQ(e.number, 394);
            else
                EXPECT_NE(e.number, 394);

            // A write of a value of the wrong kind is enough to see a refusal.
            plat::CallError pe;
            plat::dispatch_put(ctl.get(), id, Variant(int16_t(0)), index, &pe);
            // "put" refuses writes in both modes with 383; "put-design-394" refuses them with 394
            // only at design time and falls to the last branch at run time.
            if (has("put"))
                EXPECT_EQ(pe.number, 383);
            else if (has("put-design-394") && !run)
                EXPECT_EQ(pe.number, 394);
            else
                EXPECT_TRUE(pe.number != 383 && pe.number != 394) << pe.number;
        }
    }
}

// A site of the test's own that answers the run mode it is told, and
// counts how often it is asked.
class ModeSite final : public kltest::BareSite {
  public:
    plat::HRESULT Invoke(plat::DISPID id, plat::REFIID, plat::LCID, uint16_t, plat::DISPPARAMS*,
                         plat::VARIANT* result, plat::EXCEPINFO*, uint32_t*) override {
        // Only the user-mode ambient is answered; any other ambient the control asks for is
        // reported missing, and only user-mode requests are counted.
        if (id != plat::DISPID_AMBIENT_USERMODE) return plat::DISP_E_MEMBERNOTFOUND;
        ++asked;
        // detach hands the VARIANT's contents to the caller's result, so the site keeps no copy of
        // its own.
        if (result) *result = Variant::boolean(run).detach();
        return plat::S_OK;
    }
    bool run{false};
    int asked{0};
};

// The run mode follows the site the control has and what its container
// announces, whatever way the container announces it.
TEST_F(Control, RunModeFollowsTheSiteAndItsAnnouncements) {
    plat::ComPtr<plat::IOleObject> ole;
    plat::ComPtr<plat::IOleControl> ambients;
    ASSERT_EQ(ctl.query(plat::IOleObject::kIID, ole), plat::S_OK);
    ASSERT_EQ(ctl.query(plat::IOleControl::kIID, ambients), plat::S_OK);
    // FontBold cannot be read at design time.
    EXPECT_EQ(get_error("FontBold"), 0);
    ModeSite site;
    ASSERT_EQ(ole->SetClientSite(&site), plat::S_OK);
    // Setting the site makes the control ask it; run is false, so the control is at design time
    // and the read is refused.
    EXPECT_EQ(get_error("FontBold"), 394);

    site.run = true;
    // Changing run alone would not be seen; the user-mode notification makes the control ask the
    // site again.
    ASSERT_EQ(ambients->OnAmbientPropertyChange(plat::DISPID_AMBIENT_USERMODE), plat::S_OK);
    EXPECT_EQ(get_error("FontBold"), 0);
    site.run = false;
    // A notification that names no particular ambient also makes the control ask again.
    ASSERT_EQ(ambients->OnAmbientPropertyChange(plat::DISPID_UNKNOWN_AMBIENTS), plat::S_OK);
    EXPECT_EQ(get_error("FontBold"), 394);

    // Without a site the control is in run mode; a site set again is asked again.
    ASSERT_EQ(ole->SetClientSite(nullptr), plat::S_OK);
    EXPECT_EQ(get_error("FontBold"), 0);
    site.asked = 0;
    // asked was reset just before, so the count below covers only what this new site is asked.
    ASSERT_EQ(ole->SetClientSite(&site), plat::S_OK);
    EXPECT_EQ(get_error("FontBold"), 394);
    EXPECT_EQ(get_error("FontBold"), 394);
    // Two reads under the same site with no notification between them must share a single question
    // to the site.
    EXPECT_EQ(site.asked, 1) << "asked once until it changes, not on every call";
    // The container's own announcement, through its site.
    ASSERT_EQ(ole->SetClientSite(static_cast<plat::IOleClientSite*>(&box)), plat::S_OK);
    box.set_user_mode(false);
    EXPECT_EQ(get_error("FontBold"), 394);
    box.set_user_mode(true);
    EXPECT_EQ(get_error("FontBold"), 0);
}

TEST_F(Control, NewControlShowsTheDefaults) {
    struct Case {
        const char* name;
        int32_t value;
    };
    // The system colours are written as unsigned literals above INT32_MAX and cast, so they
    // compare with the signed value to_i4 returns.
    const Case numbers[] = {
        {"BackColor", int32_t(0x80000005)},
        {"ForeColor", int32_t(0x80000008)},
        {"SelBackColor", int32_t(0x8000000D)},
        {"ToolTipsBackColor", int32_t(0x80000018)},
        {"GradientColorTo", 0xFF0000},
        {"DefItemCellBackColor", 0x2C0C0C0},
        {"AutoExpand", 1},
        {"AutoScrDuringDragDrop", 3},
        {"Scrollbars", 3},
        {"ViewStyleEx", 1},
        {"InvBorderStyle", 1},
        {"ItemImageDefWidth", 15},
        {"ShiftStep", 20},
        {"WidthOfText", -1},
        {"ColDelimiter", 9},
        {"DefPictureAlignment", 5},
        {"DefTextAlignment", 2},
        {"BorderStyle", 1},
        {"Appearance", 1},
        {"CurrentIndexMethod", 0},
    };
    // The families test picks each good value to differ from these defaults; changing a default
    // here can make that test's dirty check fail.
    for (const Case& c : numbers)
        EXPECT_EQ(num(c.name), c.value) << c.name;
    for (const char* on : {"ExpandChildren", "ExpandNewItem", "ShowChildren", "NoPictureRoot",
                           "DrawFocusRect", "ConvertTabsToCols", "Redraw"})
        EXPECT_TRUE(get(on).to_bool()) << on;
    for (const char* off :
         {"FixedSize", "MSOutlineAdd", "ShowHiddenItems", "TransparentBitmap", "DefMultiLine"})
        EXPECT_FALSE(get(off).to_bool()) << off;
    EXPECT_EQ(text("PathSeparator"), "\\");
    EXPECT_EQ(text("Caption"), "");
    EXPECT_EQ(num("hWnd"), 0);
    // Nothing above writes, so reads alone must leave a new control unmarked.
    EXPECT_FALSE(dirty());
}

// ---- families ----

TEST_F(Control, FamiliesCheckStoreAndMarkOnlyRealChanges) {
    struct Case {
        const char* name;
        Variant good;
        Variant bad; // empty: the family takes every value
        uint16_t error;
    };
    // A real change of any of them marks the control; an equal value does not.
    const Case cases[] = {
        {"ViewStyle", I2(5), I2(6), 380},
        {"MousePointer", I2(16), I2(17), 380},
        {"TriggerEvents", I2(3), I2(4), 380},
        {"MultiSelect", I2(2), I2(-1), 380},
        {"ShowCaption", I2(2), I2(3), 380},
        {"BackPictureAlignment", I2(11), I2(12), 380},
        {"GradientStyle", I2(4), I2(5), 380},
        {"DragIconStyle", I2(2), I2(3), 380},
        {"Environment", I2(1), I2(2), 380},
        {"ToolTipsDelay", I4(5), I4(-1), 380},
        {"DefItemCellBorderStyle", I2(4), I2(5), 380},
        {"DefPictureAlignment", I2(12), I2(13), 380},
        {"DefItemCellAlignment", I2(3), I2(4), 380},
        {"DefItemCellTextAlignment", I2(9), I2(10), 380},
        {"DefItemCellBorderColor", I4(0x123456), Variant(), 0},
        {"BorderStyle", I2(4), I2(5), 380},
        {"Appearance", I2(0), I2(2), 380},
        {"ForeColor", I4(0x123456), Variant(), 0},
        {"GradientColorFrom", I4(0x123456), Variant(), 0},
        {"TransparentBitmapColor", I4(0x123456), Variant(), 0},
        {"ImageStretch", Variant::boolean(true), Variant(), 0},
        {"TransparentBackground", Variant::boolean(true), Variant(), 0},
        {"ConvertTabsToCols", Variant::boolean(false), Variant(), 0},
        {"ColDelimiter", I2(44), Variant(), 0},
        {"Caption", Text("Products"), Variant(), 0},
    };
    // Each case starts clean, writes back the value just read, tries the bad value where there is
    // one, then writes the good value; only the last step may mark the control.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        // before is read through the same member, so the write-back carries the exact type the
        // control returns.
        const Variant before = get(c.name);
        put(c.name, before);
        EXPECT_FALSE(dirty()) << "an equal value marks the control";
        if (!c.bad.is_empty()) {
            EXPECT_EQ(put_error(c.name, c.bad), c.error);
            // Refused values are compared through to_i4, which suffices because only the numeric
            // cases carry a bad value.
            EXPECT_EQ(get(c.name).to_i4(), before.to_i4()) << "a refused value was stored";
            EXPECT_FALSE(dirty());
        }
        // good must differ from the current value or the dirty check fails: Appearance defaults to
        // 1 so good is 0, ConvertTabsToCols defaults on so good is off, ColDelimiter defaults to 9
        // so good is 44.
        put(c.name, c.good);
        // Comparing as text lets I2, I4, boolean and string cases share one check.
        EXPECT_EQ(get(c.name).to_utf8(), c.good.to_utf8());
        EXPECT_TRUE(dirty()) << "a real change left the control clean";
    }
}

TEST_F(Control, SizesFollowTheContainersUnits) {
    // Pixels.
    put("ShiftStep", Variant(32767.0f));
    // With no scale units the sizes are pixels; 32767 is accepted and one more is refused with
    // 20109, a different number from the 380 that negative and NaN sizes get.
    EXPECT_EQ(put_error("ShiftStep", Variant(32768.0f)), 20109);
    EXPECT_EQ(put_error("ShiftStep", Variant(-1.0f)), 380);
    EXPECT_EQ(put_error("ShiftStep", Variant(std::nanf(""))), 380);
    // TabStopDistance refuses 32000 although ShiftStep takes 32767, so each size member keeps its
    // own limit.
    EXPECT_EQ(put_error("TabStopDistance", Variant(32000.0f)), 380);
    EXPECT_EQ(get("ShiftStep").to_r8(), 32767.0);
    // -1 is a sentinel for WidthOfText and must read back unchanged.
    put("WidthOfText", Variant(-1.0f));
    EXPECT_EQ(get("WidthOfText").to_r8(), -1.0);

    // Twips: 1440 twips are 96 pixels.
    box.set_scale_units("Twips");
    put("ItemImageDefWidth", Variant(1440.0f));
    EXPECT_EQ(get("ItemImageDefWidth").to_r8(), 1440.0);
    put("WidthOfText", Variant(-1.0f));
    EXPECT_EQ(get("WidthOfText").to_r8(), -1.0);
    // The sentinels keep their meaning in any unit: -2 twips would be no -2.
    for (const auto& [name, value] : {std::pair{"WidthOfText", -2.0f}, std::pair{"WidthOfText", -1.0f},
                                      std::pair{"WidthOfTextMin", -1.0f}}) {
        put(name, Variant(value));
        EXPECT_EQ(get(name).to_r8(), value) << name;
    }
    // An empty unit name returns to pixels.
    box.set_scale_units("");
    EXPECT_EQ(get("ItemImageDefWidth").to_r8(), 96.0);
    // A huge finite value is refused with 20109 like 32768, while infinities are refused with 380
    // by all three members below.
    EXPECT_EQ(put_error("ShiftStep", Variant(1e30f)), 20109);
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
        for (const char* name : {"ShiftStep", "WidthOfText", "XOffset"})
            EXPECT_EQ(put_error(name, Variant(bad)), 380) << name << " " << bad;

    // Points through the container's transform: 72 points are 96 pixels.
    box.set_scale_units("User");
    // A user scale in points is converted through the container: 72 points go in, 96 come out in
    // pixels and 72 again in points, within 0.01 for rounding through storage.
    box.set_points(true);
    put("MarkHeight", Variant(72.0f));
    box.set_scale_units("pixel");
    EXPECT_EQ(get("MarkHeight").to_r8(), 96.0);
    box.set_scale_units("Points");
    EXPECT_NEAR(get("MarkHeight").to_r8(), 72.0, 0.01);
}

// ---- items ----

TEST_F(Control, IndexesUnderTheThreeMethods) {
    // a (a1 (a11), a2), b
    call("AddItem", {Text("a")});
    // The second AddItem argument is the parent's index, giving a(0) a1(1) a11(2) a2(3) b(4) in
    // tree order.
    call("AddItem", {Text("a1"), I4(0)});
    call("AddItem", {Text("a11"), I4(1)});
    call("AddItem", {Text("a2"), I4(0)});
    call("AddItem", {Text("b")});
    EXPECT_EQ(num("ListCount"), 5);
    // NewIndex names the item added last, b at 4.
    EXPECT_EQ(num("NewIndex"), 4);
    EXPECT_EQ(text("List", {I4(2)}), "a11");
    EXPECT_EQ(text("List", {I4(-3)}), "b");
    EXPECT_EQ(num("ItemParent", {I4(2)}), 1);
    // Index -1 is accepted here and its parent reads -1.
    EXPECT_EQ(num("ItemParent", {I4(-1)}), -1);
    // a is the first top-level item, so it has no previous sibling and the read answers -4096.
    EXPECT_EQ(num("ItemPrevSibling", {I4(0)}), -4096);
    // a1's next sibling is a2 at 3; a11 at 2 is skipped because it lies a level deeper.
    EXPECT_EQ(num("ItemNextSibling", {I4(1)}), 3);
    // Shift is the item's level counted from 0 at the top, so a11 is at 2.
    EXPECT_EQ(num("Shift", {I4(2)}), 2);
    // FullPath starts with the separator and names each ancestor, here "\a\a1\a11".
    EXPECT_EQ(text("FullPath", {I4(2)}), "\\a\\a1\\a11");
    // The last item in a's subtree is a2 at 3.
    EXPECT_EQ(num("ItemLastSubItemIndex", {I4(0)}), 3);
    EXPECT_EQ(get_error("List", {I4(5)}), 381);
    EXPECT_EQ(get_error("List", {I4(-4)}), 381);

    // Method 2 walks one level below the current parent.
    put("CurrentIndexMethod", I2(2));
    // The current parent can be given as text; it reads back as a path with a leading separator.
    put("CurrentParent", Text("a"));
    EXPECT_EQ(text("CurrentParent"), "\\a");
    EXPECT_EQ(num("ListCount"), 2);
    EXPECT_EQ(text("List", {I4(1)}), "a2");
    EXPECT_EQ(get_error("List", {I4(2)}), 381);
    // Under method 2, -2 reads the current parent itself.
    EXPECT_EQ(text("List", {I4(-2)}), "a");
    // A four-byte -1 makes the top level the current parent, whose children are a and b.
    put("CurrentParent", I4(-1));
    EXPECT_EQ(num("ListCount"), 2); // a and b

    // Conversion between methods leaves the method and the parent alone.
    put("CurrentIndexMethod", I2(0));
    // TranslateIndex takes the source method, the target method and the index; a11, 2 in method 0,
    // is the first child of a1 and so becomes 0, while target method 3 gives -1.
    EXPECT_EQ(call("TranslateIndex", {I2(0), I2(2), I4(2)}).to_i4(), 0);
    EXPECT_EQ(call("TranslateIndex", {I2(0), I2(3), I4(2)}).to_i4(), -1);
    EXPECT_EQ(num("CurrentIndexMethod"), 0);
    // CoerceIndex is written with method 0 and index 3, which is a2; read under method 2 it is 1,
    // a2's place after a1 among a's children.
    put("CoerceIndex", I4(3), {I2(0)});
    EXPECT_EQ(num("CoerceIndex", {I2(2)}), 1);
    call("RemoveItem", {I4(3)});
    // Once a2 is removed the coerced item no longer exists, and the read answers -1.
    EXPECT_EQ(num("CoerceIndex", {I2(0)}), -1);

    // Clear under method 2 takes only the current parent's children.
    put("CurrentIndexMethod", I2(2));
    put("CurrentParent", Text("a"));
    // a's remaining children, a1 with a11, are removed; a and b stay, so method 0 counts 2.
    call("Clear");
    put("CurrentIndexMethod", I2(0));
    EXPECT_EQ(num("ListCount"), 2);
}

// Conversions between the index methods borrow the current parent and give
// it back; child counts and levels follow the tree.
TEST_F(Control, ConversionsKeepTheCurrentParent) {
    // The tree is a(0) a1(1) a2(2) b(3).
    call("AddItem", {Text("a")});
    call("AddItem", {Text("a1"), I4(0)});
    call("AddItem", {Text("a2"), I4(0)});
    call("AddItem", {Text("b")});
    // ListCountEx counts an item's children: a has two, b none, and -1 counts every item, 4.
    EXPECT_EQ(num("ListCountEx", {I4(0)}), 2);
    EXPECT_EQ(num("ListCountEx", {I4(3)}), 0);
    EXPECT_EQ(num("ListCountEx", {I4(-1)}), 4);
    // A level of -1 is refused with 381 while 0 is accepted.
    EXPECT_EQ(put_error("ExpandToLevel", I4(-1)), 381);
    put("ExpandToLevel", I4(0));

    put("CurrentIndexMethod", I2(2));
    put("CurrentParent", Text("a"));
    EXPECT_EQ(call("TranslateIndex", {I2(0), I2(2), I4(3)}).to_i4(), 1); // b among the top level
    EXPECT_EQ(call("TranslateIndex", {I2(2), I2(0), I4(1)}).to_i4(), 2); // a2 in the whole tree
    put("CoerceIndex", I4(3), {I2(0)});
    EXPECT_EQ(num("CoerceIndex", {I2(2)}), 1);
    // The conversions above ran with a as the current parent and method 2, and both are still in
    // force afterwards.
    EXPECT_EQ(text("CurrentParent"), "\\a");
    EXPECT_EQ(num("CurrentIndexMethod"), 2);
    EXPECT_EQ(num("ListCount"), 2);
    EXPECT_EQ(text("List", {I4(0)}), "a1");
}

// The value members keep the nested sets to themselves; the tree column's
// value is the item's text and leaves the item's look alone.
TEST_F(Control, ValuesKeepOffTheNestedSetsAndTheTreeColumnIsTheText) {
    call("AddItem", {Text("a")});
    // The colour and bold are set first so the checks below can see that writing the text leaves
    // them alone.
    put("ItemBackColor", I4(0x42), {I4(0)});
    put("ItemFontBold", Variant::boolean(true), {I4(0)});
    Variant all = get("ItemValues", {I4(0)});
    for (const char* nested : {"__InnerTree", "__ItemGridRowDef", "__TreeGridRowDef"}) {
        Variant v = get("Item", {Text(nested)}, all.pdispVal);
        plat::CallError e;
        // dispatch_put is called directly because the put helper would record an expectation
        // failure on the refusal this expects.
        EXPECT_NE(plat::dispatch_put(v.pdispVal, "Value", I4(1), {}, &e), plat::S_OK) << nested;
        EXPECT_EQ(e.number, 380) << nested;
    }
    for (const char* key : {"__Tree", "__ItemTreeColumn"}) {
        SCOPED_TRACE(key);
        const std::string name = std::string("by ") + key;
        // The value object is fetched afresh for the write and again for the read, so each goes
        // through the collection's Item lookup.
        put("Value", Text(name), {}, get("Item", {Text(key)}, all.pdispVal).pdispVal);
        EXPECT_EQ(text("List", {I4(0)}), name);
        // Read back, it is a passing entry holding the text.
        EXPECT_EQ(get("Value", {}, get("Item", {Text(key)}, all.pdispVal).pdispVal).to_utf8(), name);
        EXPECT_EQ(num("ItemBackColor", {I4(0)}), 0x42);
        EXPECT_TRUE(get("ItemFontBold", {I4(0)}).to_bool());
    }
}

TEST_F(Control, AddItemPathsAndLevels) {
    call("AddItem", {Text("x")});
    call("AddItem", {Text("y"), I4(0)}); // child of x
    EXPECT_EQ(num("Shift", {I4(1)}), 1);
    // A parent index passed as text is refused with 20113, although the four-byte 0 above is a
    // valid parent.
    EXPECT_EQ(call_error("AddItem", {Text("z"), Text("0")}), 20113);

    // MSOutlineAdd with an index inserts before the item; at ListCount appends.
    put("MSOutlineAdd", Variant::boolean(true));
    // With MSOutlineAdd on, the index no longer names a parent: w is inserted before item 0.
    call("AddItem", {Text("w"), I4(0)});
    EXPECT_EQ(text("List", {I4(0)}), "w");
    // The index here is ListCount, 3 (x, y, w), so end is appended; -3 then reads it as the newest
    // item.
    call("AddItem", {Text("end"), I4(num("ListCount"))});
    EXPECT_EQ(text("List", {I4(-3)}), "end");

    // Sorted children take their places.
    put("MSOutlineAdd", Variant::boolean(false));
    // After w was inserted, x is at 1: w(0) x(1) y(2) end(3).
    put("ItemSorted", I2(1), {I4(1)}); // x's children ascending
    EXPECT_EQ(put_error("ItemSorted", I2(5), {I4(1)}), 380);
    call("AddItem", {Text("b"), I4(1)});
    // x's children sorted ascending are a, b, y, so a lands right after x at 2.
    call("AddItem", {Text("a"), I4(1)});
    EXPECT_EQ(text("List", {I4(2)}), "a");

    // Levels: one deeper under the previous sibling, never two.
    EXPECT_EQ(put_error("Shift", I2(2), {I4(0)}), 20101);
    EXPECT_EQ(put_error("Shift", I2(1), {I4(0)}), 20101); // no previous sibling
}

TEST_F(Control, RowsCountChildrenAddedUnderOpenItems) {
    // New items start open: a first child joins the rows at once.
    put("CurrentIndexMethod", I2(1));
    call("AddItem", {Text("g1")});
    EXPECT_EQ(num("ListCount"), 1);
    // a is added under g1, which is open at once, so a counts immediately; with g2 the rows are 3.
    call("AddItem", {Text("a"), I4(0)});
    call("AddItem", {Text("g2")});
    EXPECT_EQ(num("ListCount"), 3);
    // Under method 1 index 2 is g2, so b becomes its child and the fourth row.
    call("AddItem", {Text("b"), I4(2)});
    EXPECT_EQ(num("ListCount"), 4);
    EXPECT_EQ(text("List", {I4(3)}), "b");
    EXPECT_TRUE(get("IsItemVisible", {I4(3)}).to_bool());
}

TEST_F(Control, FastAddItemOptions) {
    // Arguments are the level, the text and option bits; the result is 0 or an error number,
    // returned rather than raised.
    EXPECT_EQ(call("FastAddItem", {I2(0), Text("a"), I4(0)}).to_i4(), 0);
    EXPECT_EQ(call("FastAddItem", {I2(1), Text("a1"), I4(0x2000)}).to_i4(), 0);
    // Level 3 after an item at level 1 skips a level, and -1 is no level; both return 20101 and
    // add nothing.
    EXPECT_EQ(call("FastAddItem", {I2(3), Text("no"), I4(0)}).to_i4(), 20101);
    EXPECT_EQ(call("FastAddItem", {I2(-1), Text("no"), I4(0)}).to_i4(), 20101);
    EXPECT_EQ(call("FastAddItem", {I2(2), Text("a11"), I4(0)}).to_i4(), 0);
    EXPECT_EQ(call("FastAddItem", {I2(0), Text("b"), I4(0)}).to_i4(), 0);
    EXPECT_EQ(num("ListCount"), 4);
    EXPECT_FALSE(get("Expand", {I4(1)}).to_bool());
    EXPECT_TRUE(get("Expand", {I4(0)}).to_bool());
    // The last item in tree order under every method.
    put("CurrentIndexMethod", I2(2));
    // Under method 2 a new item still goes after the last item in tree order, b, so b1 is at 4
    // under method 0.
    EXPECT_EQ(call("FastAddItem", {I2(1), Text("b1"), I4(0)}).to_i4(), 0);
    put("CurrentIndexMethod", I2(0));
    EXPECT_EQ(text("List", {I4(4)}), "b1");
    // FastAddItemEx adds a font name, a font size and back and fore colours; level 9 is refused
    // like the bad levels above.
    EXPECT_EQ(call("FastAddItemEx", {I2(9), Text("no"), I4(0x3), Text(""), I2(0), I4(1), I4(2)}).to_i4(),
              20101);
    // c at level 1 becomes item 5 and carries the two colours given.
    EXPECT_EQ(call("FastAddItemEx", {I2(1), Text("c"), I4(0x3), Text(""), I2(0), I4(0x11), I4(0x22)}).to_i4(),
              0);
    EXPECT_EQ(num("ItemBackColor", {I4(5)}), 0x11);
    EXPECT_EQ(num("ItemForeColor", {I4(5)}), 0x22);
    // Item 0 never got colours of its own and reads 0xFFFFFF.
    EXPECT_EQ(num("ItemBackColor", {I4(0)}), 0xFFFFFF);    // none of its own
    // Options 0x3 set colours but no font bit, so the item has no font and its size reads -1.
    EXPECT_EQ(get("ItemFontSize", {I4(5)}).to_r8(), -1.0); // no font: colours only

    // Font option bits: on bits 0x10..0x80, off bits 0x100..0x800, the on bit winning.
    struct Case {
        int32_t options;
        bool has_font, bold, italic;
    };
    // 0x22 turns bold on; 0x220 adds bold's off bit 0x200 yet stays bold, since the on bit wins;
    // 0x200 alone makes a font that is not bold; 0x110 is italic on with its off bit; 0 makes no
    // font.
    const Case cases[] = {
        {0x22, true, true, false},  {0x220, true, true, false}, {0x200, true, false, false},
        {0x110, true, false, true}, {0x0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(
            call("FastAddItemEx", {I2(0), Text("f"), I4(c.options), Text("Serif"), I2(12), I4(0), I4(0)})
                .to_i4(),
            0);
        const int32_t item = num("NewIndex");
        EXPECT_EQ(get("ItemFontBold", {I4(item)}).to_bool(), c.bold);
        EXPECT_EQ(get("ItemFontItalic", {I4(item)}).to_bool(), c.italic);
        // An item without a font reads a size of -1, so a positive size shows that a font was
        // made.
        EXPECT_EQ(get("ItemFontSize", {I4(item)}).to_r8() > 0, c.has_font);
    }
    // 0xC gives the item the font name and size with neither bold nor italic bits; -3 then names
    // this newest item.
    ASSERT_EQ(call("FastAddItemEx", {I2(0), Text("g"), I4(0xC), Text("Serif"), I2(12), I4(0), I4(0)}).to_i4(),
              0);
    EXPECT_EQ(text("ItemFontName", {I4(-3)}), "Serif");
    EXPECT_EQ(get("ItemFontSize", {I4(-3)}).to_r8(), 12.0);
    // Setting underline changes that one attribute and keeps the name already stored.
    put("ItemFontUnder", Variant::boolean(true), {I4(-3)});
    EXPECT_TRUE(get("ItemFontUnder", {I4(-3)}).to_bool());
    EXPECT_EQ(text("ItemFontName", {I4(-3)}), "Serif");
    // A write to item 99 is refused with 381, while the read at 99 succeeds and answers false.
    EXPECT_EQ(put_error("ItemFontBold", Variant::boolean(true), {I4(99)}), 381);
    EXPECT_FALSE(get("ItemFontBold", {I4(99)}).to_bool());
}

TEST_F(Control, FindForwardsAndBackwards) {
    // The list is apple(0) Banana(1) apple(2) cherry(3).
    for (const char* t : {"apple", "Banana", "apple", "cherry"})
        call("AddItem", {Text(t)});
    // FindItem takes the text, flags and the start and end indexes, both inclusive; from 0 the
    // first apple is 0, from 1 it is 2.
    EXPECT_EQ(call("FindItem", {Text("apple"), I2(0), I4(0), I4(3)}).to_i4(), 0);
    EXPECT_EQ(call("FindItem", {Text("apple"), I2(0), I4(1), I4(3)}).to_i4(), 2);
    // Flag 0x100 searches backwards: from 3 down to 0 the first apple met is 2, from 1 down it is
    // 0.
    EXPECT_EQ(call("FindItem", {Text("apple"), I2(0x100), I4(3), I4(0)}).to_i4(), 2);
    EXPECT_EQ(call("FindItem", {Text("apple"), I2(0x100), I4(1), I4(0)}).to_i4(), 0);
    // Without flag 1 the search is case-sensitive, so banana misses Banana; an end of 99 beyond
    // the list is accepted.
    EXPECT_EQ(call("FindItem", {Text("banana"), I2(0), I4(0), I4(99)}).to_i4(), -1);
    EXPECT_EQ(call("FindItem", {Text("banana"), I2(1), I4(0), I4(99)}).to_i4(), 1);
    // Without 0x100 a start after the end finds nothing.
    EXPECT_EQ(call("FindItem", {Text("apple"), I2(0), I4(3), I4(0)}).to_i4(), -1);
    put("ListIndex", I4(2));
    EXPECT_EQ(call("FindItem", {Text("apple"), I2(0x200), I4(0), I4(3)}).to_i4(), 2);
    put("ItemLngValue", I4(7), {I4(3)});
    // The fifth argument names the value to search; ItemLngValue is stored under __ObsoleteValue,
    // so 7 is found at item 3.
    EXPECT_EQ(call("FindValue", {I4(7), I2(0), I4(0), I4(3), Text("__ObsoleteValue")}).to_i4(), 3);
}

TEST_F(Control, RedrawNestsAndRefreshEndsIt) {
    // Redraw counts: two false writes need two true writes, so one true leaves drawing off.
    put("Redraw", Variant::boolean(false));
    put("Redraw", Variant::boolean(false));
    put("Redraw", Variant::boolean(true));
    EXPECT_FALSE(get("Redraw").to_bool());
    // Refresh ends all suspensions at once.
    call("Refresh");
    EXPECT_TRUE(get("Redraw").to_bool());
    // A true write at zero stays at zero, so a single false afterwards turns drawing off again.
    put("Redraw", Variant::boolean(true)); // never below zero
    put("Redraw", Variant::boolean(false));
    EXPECT_FALSE(get("Redraw").to_bool());
    // A failed call releases drawing.
    EXPECT_EQ(get_error("List", {I4(9)}), 381);
    EXPECT_TRUE(get("Redraw").to_bool());
}

TEST_F(Control, MembersThatNeedAWindow) {
    call("AddItem", {Text("a")});
    // The control has no window here (hWnd reads 0 in the defaults test), and these members refuse
    // with 20117.
    for (const char* name : {"ScrollHorz", "BottomIndex", "TopIndex"})
        EXPECT_EQ(get_error(name), 20117) << name;
    EXPECT_EQ(call_error("GetItemByXY", {I2(0), I2(0), I2(0)}), 20117);
    EXPECT_EQ(call_error("HitTest", {Variant(0.0f), Variant(0.0f), I4(0)}), 20117);
    EXPECT_EQ(call_error("BeforeDrag"), 20117);
    EXPECT_EQ(call_error("OnDragOver", {Variant(0.0f), Variant(0.0f), I2(2)}), 20117);
    EXPECT_EQ(call_error("DropTarget"), 20117);
    EXPECT_EQ(call_error("AboutBox"), 20117);
    EXPECT_EQ(put_error("ItemEditText", I2(0), {I4(0)}), 20117);
    // OnDragDrop and GetItemRect return 20117 as their result instead of raising it.
    EXPECT_EQ(call("OnDragDrop", {Variant(0.0f), Variant(0.0f)}).to_i4(), 20117);
    Variant rect;
    // GetItemRect gets its third argument by reference.
    EXPECT_EQ(call("GetItemRect", {I4(0), I2(0), Variant::ref(&rect)}).to_i4(), 20117);
    // No desktop to open links in: no browser to step, nothing to reach.
    for (const char* web : {"WebGoBack", "WebGoForward"})
        EXPECT_EQ(call(web).to_i4(), 0) << web;
    // WebNavigate returns 1 where WebGoBack and WebGoForward return 0.
    EXPECT_EQ(call("WebNavigate", {Text("http://127.0.0.1/")}).to_i4(), 1);
}

// ---- files and buffers ----

TEST_F(Control, DocumentSurvivesASaveAndALoadByFileNumber) {
    // The shape of the designer's document: two groups of rows with
    // sub-items, values of several types.
    auto add = [&](const char* text, int32_t index) { call("AddItem", {Text(text), I4(index)}); };
    // Root "0" is at index 0, and each numbered row added with add(..., 0) is its child.
    call("AddItem", {Text("0")});
    for (int i = 21; i <= 33; ++i) {
        add(std::to_string(i).c_str(), 0);
        // The row just added becomes the parent of its two sub-items.
        const int32_t row = num("NewIndex");
        put("ItemStrValue", Text("text " + std::to_string(i)), {I4(row)});
        add("sub", row);
        // -3 names the item just added, so the integer and single values land on sub and sub2.
        put("ItemIntValue", I2(i), {I4(-3)});
        add("sub2", row);
        put("ItemSngValue", Variant(i + 0.5f), {I4(-3)});
    }
    // The second root follows the first group: 1 + 13 × 3 = 40 items, so "1" is at 40.
    call("AddItem", {Text("1")});
    const int32_t second = num("NewIndex");
    // Named fields of every kind the designer writes, keyed "0".."E".
    const auto named = [](int i) {
        // The same keys and values are rebuilt after loading to compare against, so named(i) must
        // stay a pure function of i.
        return std::vector<std::pair<const char*, Variant>>{{"0", Text("file " + std::to_string(i))},
                                                            {"1", I2(i % 6)},
                                                            {"4", I4(i * 1000)},
                                                            {"B", Variant(i + 0.25f)},
                                                            {"C", Variant::boolean(i % 2)},
                                                            {"D", Variant::from_date(45000.5 + i)}};
    };
    for (int i = 90001; i <= 90004; ++i) {
        // Each numbered action is a child of "1" and gets a flag child holding -1 for odd i and 0
        // for even.
        add(std::to_string(i).c_str(), second);
        const int32_t action = num("NewIndex");
        put("ItemLngValue", I4(i), {I4(action)});
        for (const auto& [key, value] : named(i))
            put("Value", value, {}, get("ItemValues", {I4(action), Text(key)}).pdispVal);
        add("flag", action);
        put("ItemIntValue", I2(i % 2 ? -1 : 0), {I4(-3)});
    }
    // 40 + 1 + 4 × 2 gives 49 items to compare after loading.
    const int32_t count = num("ListCount");

    const auto path = dir.path() / "doc.kld";
    // open_file returns the container's file number, positive on success; Save is written with
    // that number as value and -1 as index.
    const int16_t out = box.open_file(path, true);
    ASSERT_GT(out, 0);
    put("Save", I2(out), {I4(-1)});
    box.close_file(out);

    auto other = make();
    const int16_t in = box.open_file(path, false);
    // LoadAndAdd reads the file into a second control, whose items are then compared index by
    // index with the first.
    put("LoadAndAdd", I2(in), {I4(-1)}, other.get());
    box.close_file(in);

    ASSERT_EQ(get("ListCount", {}, other.get()).to_i4(), count);
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(get("List", {I4(i)}, other.get()).to_utf8(), text("List", {I4(i)}));
        EXPECT_EQ(get("Shift", {I4(i)}, other.get()).to_i4(), num("Shift", {I4(i)}));
        EXPECT_EQ(get("ItemType", {I4(i)}, other.get()).to_i4(), num("ItemType", {I4(i)}));
        EXPECT_EQ(get("ItemStrValue", {I4(i)}, other.get()).to_utf8(), text("ItemStrValue", {I4(i)}));
        EXPECT_EQ(get("ItemLngValue", {I4(i)}, other.get()).to_i4(), num("ItemLngValue", {I4(i)}));
        EXPECT_EQ(get("ItemSngValue", {I4(i)}, other.get()).to_r8(), get("ItemSngValue", {I4(i)}).to_r8());
    }

    // Walking the loaded tree a level at a time.
    put("CurrentIndexMethod", I2(2), {}, other.get());
    put("CurrentParent", Text("1"), {}, other.get());
    EXPECT_EQ(get("ListCount", {}, other.get()).to_i4(), 4);
    // Under method 2 FindItem indexes among the children of "1": 90003 is the third, 2.
    EXPECT_EQ(call("FindItem", {Text("90003"), I2(1), I4(0), I4(3)}, other.get()).to_i4(), 2);
    EXPECT_EQ(get("ItemLngValue", {I4(2)}, other.get()).to_i4(), 90003);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(90001 + i);
        for (const auto& [key, value] : named(90001 + i)) {
            Variant v = get("Value", {}, get("ItemValues", {I4(i), Text(key)}, other.get()).pdispVal);
            // Types are compared as well as text, so a value stored as one type and reloaded as
            // another fails.
            EXPECT_EQ(v.vt, value.vt) << key;
            EXPECT_EQ(v.to_utf8(), value.to_utf8()) << key;
        }
    }
    // A path names the parent a level deeper.
    put("CurrentParent", Text("1\\90003"), {}, other.get());
    EXPECT_EQ(get("ListCount", {}, other.get()).to_i4(), 1);
    EXPECT_EQ(get("List", {I4(0)}, other.get()).to_utf8(), "flag");
    EXPECT_EQ(get("ItemIntValue", {I4(0)}, other.get()).to_i4(), -1);
}

TEST_F(Control, FilesByNumber) {
    // An empty tree saves and loads as nothing.
    const auto empty = dir.path() / "empty.kld";
    int16_t n = box.open_file(empty, true);
    // An empty tree saves and loads as nothing, and the list stays empty.
    put("Save", I2(n), {I4(-1)});
    box.close_file(n);
    n = box.open_file(empty, false);
    put("LoadAndAdd", I2(n), {I4(-1)});
    box.close_file(n);
    EXPECT_EQ(num("ListCount"), 0);

    // Several saves into one stream opened with File.
    call("AddItem", {Text("a")});
    call("AddItem", {Text("b")});
    const auto many = dir.path() / "many.kld";
    n = box.open_file(many, true);
    // File 1 opens a sequence of saves on one file number and File 2 ends it; the two Saves write
    // item 0, a, and item 1, b.
    put("File", I2(1), {I2(n)});
    put("Save", I2(n), {I4(0)});
    put("Save", I2(n), {I4(1)});
    put("File", I2(2), {I2(n)});
    box.close_file(n);
    // After the file is closed, a File value of 3 is refused with 380.
    EXPECT_EQ(put_error("File", I2(3), {I2(n)}), 380);

    auto other = make();
    n = box.open_file(many, false);
    // Reading mirrors the writing: File 0, one LoadAndAdd per saved tree, then File 2.
    put("File", I2(0), {I2(n)}, other.get());
    put("LoadAndAdd", I2(n), {I4(-1)}, other.get());
    put("LoadAndAdd", I2(n), {I4(-1)}, other.get());
    put("File", I2(2), {I2(n)}, other.get());
    box.close_file(n);
    ASSERT_EQ(get("ListCount", {}, other.get()).to_i4(), 2);
    EXPECT_EQ(get("List", {I4(1)}, other.get()).to_utf8(), "b");

    // A file that holds no tree.
    const auto junk = dir.path() / "junk.kld";
    std::ofstream(junk) << "not a tree at all, not a tree at all";
    n = box.open_file(junk, false);
    // A file without a tree is refused with 20301, and the two items already in the list stay.
    EXPECT_EQ(put_error("LoadAndAdd", I2(n), {I4(-1)}), 20301);
    box.close_file(n);
    EXPECT_EQ(num("ListCount"), 2);
}

TEST_F(Control, BuffersCopyAndPlace) {
    // The tree is a(0) a1(1) b(2).
    call("AddItem", {Text("a")});
    call("AddItem", {Text("a1"), I4(0)});
    call("AddItem", {Text("b")});
    // CopyItem is read with an item index and answers a buffer number, nonzero, holding a and its
    // subtree.
    const int32_t buffer = num("CopyItem", {I4(0)});
    ASSERT_NE(buffer, 0);
    EXPECT_EQ(call("IsValidBuffer", {I4(buffer)}).to_i4(), 1);
    // Add is written with a buffer number as value and the parent index as index.
    put("Add", I4(buffer), {I4(2)}); // a copy of a under b
    EXPECT_EQ(num("ListCount"), 5);
    // The copy of a becomes b's first child at 3, and its a1 follows at 4 on level 2.
    EXPECT_EQ(num("NewIndex"), 3); // the copy, not the original
    EXPECT_EQ(text("List", {I4(3)}), "a");
    EXPECT_EQ(num("Shift", {I4(4)}), 2);
    // Add leaves the buffer valid; only FreeBuffer ends it.
    EXPECT_EQ(call("IsValidBuffer", {I4(buffer)}).to_i4(), 1);
    call("FreeBuffer", {I4(buffer)});
    EXPECT_EQ(call("IsValidBuffer", {I4(buffer)}).to_i4(), 0);

    // a1 has no children, so the buffer of its children is 0.
    EXPECT_EQ(num("CopyItemSub", {I4(1)}), 0); // no children: nothing
    // A number that is neither a buffer nor a bookmark is refused with 20108.
    EXPECT_EQ(put_error("Add", I4(0x7FFF1234), {I4(0)}), 20108);

    // A bookmark copies its item.
    const int32_t bm = num("ItemBM", {I4(1)});
    put("Insert", I4(bm), {I4(0)});
    EXPECT_EQ(text("List", {I4(0)}), "a1");

    // Buffers and bookmarks never share a number, so Add knows which it got.
    const int32_t first_bm = num("ItemBM", {I4(0)});
    // CopyOne copies the last item alone into a buffer.
    const int32_t buffer_b = num("CopyOne", {I4(num("ListCount") - 1)});
    EXPECT_NE(buffer_b, first_bm);
    const int32_t count = num("ListCount");
    // Add at -1 appends, so the new last item repeats the one before it.
    put("Add", I4(buffer_b), {I4(-1)});
    EXPECT_EQ(text("List", {I4(count)}), text("List", {I4(count - 1)}));
    call("FreeBuffer", {I4(buffer_b)});
}

// ---- persistence ----

TEST_F(Control, PropertiesAndTreeSurviveEveryPersistedForm) {
    // The tree flag must be loaded first, so the property bag saved below carries the items too.
    keep_tree_with_properties();
    call("AddItem", {Text("top")});
    call("AddItem", {Text("child"), I4(0)});
    put("ItemLngValue", I4(42), {I4(1)});
    put("ViewStyle", I2(3));
    put("ShiftStep", Variant(33.0f));
    put("PathSeparator", Text("/"));
    put("DefItemCellBackColor", I4(0x123456));
    EXPECT_TRUE(dirty());

    // The FullPath check shows the "/" separator restored in the other control along with the
    // tree.
    auto expect_same = [&](plat::IDispatch* other, const char* form) {
        SCOPED_TRACE(form);
        EXPECT_EQ(get("ViewStyle", {}, other).to_i4(), 3);
        EXPECT_EQ(get("ShiftStep", {}, other).to_r8(), 33.0);
        EXPECT_EQ(get("PathSeparator", {}, other).to_utf8(), "/");
        EXPECT_EQ(get("DefItemCellBackColor", {}, other).to_i4(), 0x123456);
        ASSERT_EQ(get("ListCount", {}, other).to_i4(), 2);
        EXPECT_EQ(get("FullPath", {I4(1)}, other).to_utf8(), "/top/child");
        EXPECT_EQ(get("ItemLngValue", {I4(1)}, other).to_i4(), 42);
    };

    // A stream.
    plat::ComPtr<plat::IPersistStreamInit> ps;
    ASSERT_EQ(ctl.query(plat::IPersistStreamInit::kIID, ps), plat::S_OK);
    auto stream = plat::create_memory_stream();
    // Saving with the clear-dirty flag set leaves the control unmarked, which the next line
    // checks.
    ASSERT_EQ(ps->Save(stream.get(), true), plat::S_OK);
    EXPECT_FALSE(dirty());
    {
        auto other = make();
        plat::ComPtr<plat::IPersistStreamInit> load;
        ASSERT_EQ(other.query(plat::IPersistStreamInit::kIID, load), plat::S_OK);
        // The stream is rewound to its start before loading, since the save left its position at
        // the end.
        stream->Seek(0, 0, nullptr);
        ASSERT_EQ(load->Load(stream.get()), plat::S_OK);
        expect_same(other.get(), "stream");
    }
    // A property bag.
    {
        auto bag = plat::PropertyBag::create();
        plat::ComPtr<plat::IPersistPropertyBag> pb;
        ASSERT_EQ(ctl.query(plat::IPersistPropertyBag::kIID, pb), plat::S_OK);
        // The bag is saved with the clear-dirty and save-all flags set.
        ASSERT_EQ(pb->Save(bag.get(), true, true), plat::S_OK);
        auto other = make();
        plat::ComPtr<plat::IPersistPropertyBag> load;
        ASSERT_EQ(other.query(plat::IPersistPropertyBag::kIID, load), plat::S_OK);
        ASSERT_EQ(load->Load(bag.get(), nullptr), plat::S_OK);
        expect_same(other.get(), "bag");
    }
    // The control's own data file.
    {
        const std::string path = (dir.path() / "control.dat").string();
        // SaveData and LoadData report status as their result, 0 on success; loading a file that
        // does not exist returns nonzero.
        EXPECT_EQ(call("SaveData", {Text(path)}).to_i4(), 0);
        auto other = make();
        EXPECT_EQ(call("LoadData", {Text(path)}, other.get()).to_i4(), 0);
        expect_same(other.get(), "data file");
        EXPECT_NE(call("LoadData", {Text((dir.path() / "missing.dat").string())}, other.get()).to_i4(), 0);
    }
}

// ---- the library's exported buffer functions, through a live control ----

TEST_F(Control, ExportedBufferFunctionsUseTheFirstLiveControlsSite) {
    void* lib = dlopen(KL_VINCA5_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    // The four exports take buffer numbers and container file numbers directly, with no control
    // argument.
    auto save = reinterpret_cast<int16_t (*)(uint32_t, int16_t)>(dlsym(lib, "VincaSaveBuffer"));
    auto load = reinterpret_cast<int16_t (*)(uint32_t*, int16_t)>(dlsym(lib, "VincaLoadBuffer"));
    auto valid = reinterpret_cast<int16_t (*)(uint32_t)>(dlsym(lib, "VincaIsValidBuffer"));
    auto release = reinterpret_cast<int16_t (*)(uint32_t)>(dlsym(lib, "VincaFreeBuffer"));
    ASSERT_TRUE(save && load && valid && release);

    call("AddItem", {Text("a")});
    call("AddItem", {Text("a1"), I4(0)});
    const uint32_t buffer = static_cast<uint32_t>(num("CopyItem", {I4(0)}));
    const auto path = dir.path() / "buffer.kld";
    int16_t n = box.open_file(path, true);
    // save returns 0 on success; the 20118 below shows these exports work only while some control
    // is alive.
    EXPECT_EQ(save(buffer, n), 0);
    box.close_file(n);

    uint32_t loaded = 0;
    n = box.open_file(path, false);
    EXPECT_EQ(load(&loaded, n), 0);
    box.close_file(n);
    ASSERT_EQ(valid(loaded), 1);
    auto other = make();
    // The buffer loaded through the export is added into a different control, which gains a and
    // a1.
    put("Add", I4(static_cast<int32_t>(loaded)), {I4(-1)}, other.get());
    EXPECT_EQ(get("ListCount", {}, other.get()).to_i4(), 2);
    EXPECT_EQ(get("List", {I4(1)}, other.get()).to_utf8(), "a1");
    release(loaded);

    // With every control gone there is no site to lend.
    other.reset();
    ctl.reset();
    box.release_all();
    n = box.open_file(path, false);
    EXPECT_EQ(load(&loaded, n), 20118);
    EXPECT_EQ(save(buffer, n), 20118);
    box.close_file(n);
    // The buffer made before is still freed after the controls are gone.
    release(buffer);
    dlclose(lib);
}

// Positions noted for a quick second lookup never outlive a change that
// moves items.
TEST_F(Control, NewIndexStaysRightWhenAddsLandInTheMiddle) {
    // a(0) then b(1); NewIndex is 1.
    call("AddItem", {Text("a")});
    call("AddItem", {Text("b")});
    EXPECT_EQ(num("NewIndex"), 1);
    // a1 goes under a at 1 and pushes b to 2, so NewIndex names 1, not the end of the list.
    call("AddItem", {Text("a1"), I4(0)}); // before b
    EXPECT_EQ(num("NewIndex"), 1);
    EXPECT_EQ(text("List", {I4(2)}), "b");
    // b1 is b's first child, at 3.
    call("AddItem", {Text("b1"), I4(2)}); // the new last item
    EXPECT_EQ(num("NewIndex"), 3);
    // a11 goes under a1 at 2, moving b to 3 and b1 to 4.
    call("AddItem", {Text("a11"), I4(1)}); // in the middle again
    EXPECT_EQ(num("NewIndex"), 2);
    EXPECT_EQ(text("List", {I4(3)}), "b");
    EXPECT_EQ(text("List", {I4(4)}), "b1");
    // Removing a takes a1 and a11 with it, leaving b(0) b1(1).
    call("RemoveItem", {I4(0)});
    EXPECT_EQ(text("List", {I4(0)}), "b");
    EXPECT_EQ(num("ListCount"), 2);
    // b2 follows b1 under b, so NewIndex is 2.
    call("AddItem", {Text("b2"), I4(0)});
    EXPECT_EQ(num("NewIndex"), 2);
    EXPECT_EQ(text("List", {I4(1)}), "b1");
}

TEST_F(Control, TagsSortingKeysAndNamedValues) {
    call("AddItem", {Text("a")});
    call("AddItem", {Text("b")});
    // An item never given a tag reads an empty Variant.
    EXPECT_TRUE(get("ItemTag", {I4(0)}).is_empty());
    put("ItemTag", Text("second"), {I4(1)});
    // Tags keep strings and numbers alike; index 7 is refused with 381.
    put("ItemTag", I4(5), {I4(0)});
    EXPECT_EQ(text("ItemTag", {I4(1)}), "second");
    EXPECT_EQ(num("ItemTag", {I4(0)}), 5);
    EXPECT_EQ(put_error("ItemTag", I4(1), {I4(7)}), 381);
    // Without a value name FindValue looks at the tag.
    EXPECT_EQ(call("FindValue", {Text("second"), I2(0), I4(0), I4(1)}).to_i4(), 1);

    put("ItemLngValue", I4(3), {I4(0)});
    // ItemLngValue is stored under the value name __ObsoleteValue, so that value now exists on
    // item 0 only.
    EXPECT_TRUE(get("ItemHasValue", {I4(0), Text("__ObsoleteValue")}).to_bool());
    EXPECT_FALSE(get("ItemHasValue", {I4(1), Text("__ObsoleteValue")}).to_bool());
    // Writing false removes the value.
    put("ItemHasValue", Variant::boolean(false), {I4(0), Text("__ObsoleteValue")});
    EXPECT_FALSE(get("ItemHasValue", {I4(0), Text("__ObsoleteValue")}).to_bool());
    put("ItemHasValue", Variant::boolean(true), {I4(1), Text("Price")});
    // Value names ignore case: "Price" written reads back as "price".
    EXPECT_TRUE(get("ItemHasValue", {I4(1), Text("price")}).to_bool());

    // Children sorted by a value of theirs.
    for (int v : {3, 1, 2}) {
        // c3, c1 and c2 are added under a and land at 1 to 3 in that order before sorting.
        call("AddItem", {Text("c" + std::to_string(v)), I4(0)});
        put("ItemLngValue", I4(v), {I4(-3)});
    }
    put("ItemSortingKey", Text("__ObsoleteValue"), {I4(0), I2(0)});
    // With the sorting key set to the value name, mode 2 orders by the values 1, 2, 3, putting c1
    // first and c3 last.
    put("ItemSorted", I2(2), {I4(0)});
    EXPECT_EQ(text("List", {I4(1)}), "c1");
    EXPECT_EQ(text("List", {I4(3)}), "c3");
}

TEST_F(Control, FontObjectAndFontMembersAgree) {
    put("FontName", Text("Serif"));
    put("FontBold", Variant::boolean(true));
    // Font returns a dispatch object that also answers IVincaFont, whose description shows the
    // name and a weight of 700 for bold.
    Variant font = get("Font");
    ASSERT_EQ(font.vt, plat::VT_DISPATCH);
    plat::ComPtr<vinca::IVincaFont> f;
    ASSERT_EQ(font.pdispVal->QueryInterface(vinca::IID_IVincaFont, f.put_void()), plat::S_OK);
    EXPECT_EQ(f->Desc().name, "Serif");
    EXPECT_EQ(f->Desc().weight, 700);

    auto other = make();
    // Writing the font object into another control copies its name and bold.
    put("Font", font, {}, other.get());
    EXPECT_EQ(get("FontName", {}, other.get()).to_utf8(), "Serif");
    EXPECT_TRUE(get("FontBold", {}, other.get()).to_bool());
    // A value that is not a font object is refused with 380.
    EXPECT_EQ(put_error("Font", I4(3)), 380);
}

TEST_F(Control, ExplorerCompatibleSetsWhatItImplies) {
    // Value 2 sets the six members read below; 1 switches ToolTipsMode to 1.
    put("ExplorerCompatible", I2(2));
    EXPECT_EQ(num("TreeLinesStyle"), 2);
    EXPECT_EQ(num("TreeLinesColor"), 0x808080);
    EXPECT_EQ(num("ToolTipsViewStyle"), 1);
    EXPECT_EQ(num("ShiftStep"), 15);
    EXPECT_EQ(num("ToolTipsDelay"), 0);
    EXPECT_EQ(num("ToolTipsMode"), 0);
    put("ExplorerCompatible", I2(1));
    EXPECT_EQ(num("ToolTipsMode"), 1);
    // 4 is refused with 380 and the value stays 1.
    EXPECT_EQ(put_error("ExplorerCompatible", I2(4)), 380);
    EXPECT_EQ(num("ExplorerCompatible"), 1);
    // Setting the group of members leaves drawing released.
    EXPECT_TRUE(get("Redraw").to_bool());
}

TEST_F(Control, AutoDragModeNeedsAnExtenderThatDrags) {
    // 2 is accepted while the container's extender can drag, and 4 is refused with 380.
    put("AutoDragMode", I2(2));
    EXPECT_EQ(num("AutoDragMode"), 2);
    EXPECT_EQ(put_error("AutoDragMode", I2(4)), 380);
    box.set_extender_can_drag(false);
    // With an extender that cannot drag, 1 is refused with 20128 and the value stays 2.
    EXPECT_EQ(put_error("AutoDragMode", I2(1)), 20128);
    EXPECT_EQ(num("AutoDragMode"), 2);
}

TEST_F(Control, ItemAppearanceAndSelectionWithoutMultiSelect) {
    call("AddItem", {Text("a")});
    call("AddItem", {Text("a1"), I4(0)});
    // Multi-line mode: 1 or -1 multi, 2 single, anything else the default.
    struct Case {
        int put, read;
    };
    // Writes of 1 or -1 read 1, 2 reads 2, and 7 or 0 read 0.
    for (Case c : {Case{1, 1}, Case{-1, 1}, Case{2, 2}, Case{7, 0}, Case{0, 0}}) {
        put("ItemMultiLine", I2(c.put), {I4(0)});
        EXPECT_EQ(num("ItemMultiLine", {I4(0)}), c.read) << c.put;
    }
    put("ItemPMPicType", I2(3), {I4(1)});
    EXPECT_EQ(num("ItemPMPicType", {I4(1)}), 3);
    put("ItemPMPicType", I2(1), {I4(1)});
    EXPECT_EQ(num("ItemPMPicType", {I4(1)}), 1);

    // Marks are bytes; heights are container units kept as twips.
    EXPECT_EQ(put_error("ItemMark", I4(256), {I4(0)}), 381);
    EXPECT_EQ(put_error("ItemMark", I4(-1), {I4(0)}), 381);
    EXPECT_EQ(get("ItemHeight", {I4(0)}).to_r8(), -1.0);
    // ItemHeight starts at -1; 20 pixels in reads 300 in twips, 20 × 15, since 1440 twips are 96
    // pixels.
    put("ItemHeight", Variant(20.0f), {I4(0)});
    EXPECT_EQ(get("ItemHeight", {I4(0)}).to_r8(), 20.0);
    box.set_scale_units("Twips");
    EXPECT_EQ(get("ItemHeight", {I4(0)}).to_r8(), 300.0);
    // -2 and NaN are refused with 380, and -1 returns the height to unset.
    EXPECT_EQ(put_error("ItemHeight", Variant(-2.0f), {I4(0)}), 380);
    EXPECT_EQ(put_error("ItemHeight", Variant(std::nanf("")), {I4(0)}), 380);
    put("ItemHeight", Variant(-1.0f), {I4(0)});
    EXPECT_EQ(get("ItemHeight", {I4(0)}).to_r8(), -1.0);

    // The selection is the current item.
    EXPECT_EQ(get_error("CopySelected"), 20110);
    EXPECT_EQ(num("SelItemCount"), 0);
    // Selecting item 1 makes it the current item.
    put("Selected", Variant::boolean(true), {I4(1)});
    EXPECT_EQ(num("ListIndex"), 1);
    EXPECT_TRUE(get("Selected", {I4(1)}).to_bool());
    EXPECT_EQ(num("SelItemCount"), 1);
    EXPECT_EQ(num("SelItemIndex", {I4(0)}), 1);
    // Only one item can be selected, so position 1 reads -1.
    EXPECT_EQ(num("SelItemIndex", {I4(1)}), -1);
    const int32_t buffer = num("CopySelected");
    // The buffer of the selection holds a1 alone, appended at 2.
    put("Add", I4(buffer), {I4(-1)});
    call("FreeBuffer", {I4(buffer)});
    EXPECT_EQ(text("List", {I4(2)}), "a1");
    put("Selected", Variant::boolean(false), {I4(1)});
    // Deselecting the current item leaves no current item.
    EXPECT_EQ(num("ListIndex"), -1);
}

TEST_F(Control, PicturesFromFilesKeptAndPersisted) {
    const auto bmp = dir.path() / "a.bmp";
    const auto ico = dir.path() / "a.ico";
    const auto txt = dir.path() / "a.txt";
    // The files are written in binary mode so the picture bytes are kept exactly.
    std::ofstream(bmp, std::ios::binary) << TinyBmp(0x11);
    std::ofstream(ico, std::ios::binary) << TinyIco();
    std::ofstream(txt) << "no picture here";

    // Without a picture a property answers the empty picture, never Nothing.
    Variant empty = get("PictureRoot");
    ASSERT_EQ(empty.vt, plat::VT_DISPATCH);
    ASSERT_NE(empty.pdispVal, nullptr);
    Variant type;
    ASSERT_EQ(plat::dispatch_get(empty.pdispVal, "Type", type), plat::S_OK);
    EXPECT_EQ(type.to_i4(), 0);

    // A missing file raises 53, an empty name returns Nothing, and a file holding no picture
    // raises 321.
    EXPECT_EQ(call_error("LoadPicture", {Text((dir.path() / "missing.bmp").string())}), 53);
    Variant nothing = call("LoadPicture", {Text("")});
    EXPECT_TRUE(nothing.vt == plat::VT_DISPATCH && nothing.pdispVal == nullptr);
    EXPECT_EQ(call_error("LoadPicture", {Text(txt.string())}), 321);
    Variant picture = call("LoadPicture", {Text(bmp.string())});
    ASSERT_EQ(picture.vt, plat::VT_DISPATCH);
    // The control is cleaned first, so the dirty check after the write sees the write alone.
    clean();
    put("PictureRoot", picture);
    EXPECT_TRUE(dirty());
    // The property hands back the same object it was given, compared by pointer.
    EXPECT_EQ(get("PictureRoot").pdispVal, picture.pdispVal);
    EXPECT_EQ(put_error("PictureLeaf", I4(5)), 380);
    // The control's own dispatch pointer is not a picture and is refused like the number 5.
    EXPECT_EQ(put_error("PictureLeaf", Variant(static_cast<plat::IDispatch*>(ctl.get()))), 380);

    // The mouse icon takes icons only.
    EXPECT_EQ(put_error("MouseIcon", picture), 25008);
    put("MouseIcon", call("LoadPicture", {Text(ico.string())}));

    // Pictures go with the persisted properties.
    auto bag = plat::PropertyBag::create();
    plat::ComPtr<plat::IPersistPropertyBag> pb;
    ASSERT_EQ(ctl.query(plat::IPersistPropertyBag::kIID, pb), plat::S_OK);
    ASSERT_EQ(pb->Save(bag.get(), true, true), plat::S_OK);
    auto other = make();
    plat::ComPtr<plat::IPersistPropertyBag> load;
    ASSERT_EQ(other.query(plat::IPersistPropertyBag::kIID, load), plat::S_OK);
    ASSERT_EQ(load->Load(bag.get(), nullptr), plat::S_OK);
    Variant copied = get("PictureRoot", {}, other.get());
    ASSERT_EQ(copied.vt, plat::VT_DISPATCH);
    plat::ComPtr<vinca::IVincaPicture> stored;
    ASSERT_EQ(copied.pdispVal->QueryInterface(vinca::IID_IVincaPicture, stored.put_void()), plat::S_OK);
    EXPECT_EQ(stored->Type(), vinca::PICTYPE_BITMAP);
    // After the bag round trip the stored picture is a bitmap whose bytes equal a fresh
    // TinyBmp(0x11).
    EXPECT_EQ(stored->Data(), TinyBmp(0x11));

    // Item pictures, mark pictures and the picture list.
    call("AddItem", {Text("a")});
    put("Image", picture, {I4(0)});
    EXPECT_EQ(get("Image", {I4(0)}).pdispVal, picture.pdispVal);
    // InvImage was never set and reads the empty picture.
    EXPECT_NE(get("InvImage", {I4(0)}).pdispVal, nullptr); // the empty picture
    put("ItemPicValue", picture, {I4(0)});
    EXPECT_EQ(get("ItemPicValue", {I4(0)}).pdispVal, picture.pdispVal);
    // With no picture list the count reads -1; a mark picture at 3 makes a list of 4.
    EXPECT_EQ(num("PictureListCount"), -1);
    put("MarkPicture", picture, {I4(3)});
    EXPECT_EQ(num("PictureListCount"), 4);
    EXPECT_EQ(get("PictureList", {I2(3)}).pdispVal, picture.pdispVal);
    // Index 4 lies past the end and answers the empty picture; index 256 is refused with 381.
    EXPECT_NE(get("PictureList", {I2(4)}).pdispVal, nullptr); // past the end: the empty picture
    EXPECT_EQ(put_error("MarkPicture", picture, {I4(256)}), 381);
    put("MarkTag", Text("done"), {I4(3)});
    EXPECT_EQ(text("MarkTag", {I4(3)}), "done");
    // Writing 0 empties the list, which reads -1 again.
    put("PictureListCount", I2(0));
    EXPECT_EQ(num("PictureListCount"), -1);

    // Nothing, or the empty picture, clears a property.
    put("PictureRoot", empty);
    Variant cleared = get("PictureRoot");
    ASSERT_EQ(plat::dispatch_get(cleared.pdispVal, "Type", type), plat::S_OK);
    EXPECT_EQ(type.to_i4(), 0);
}

// ---- item values ----

TEST_F(Control, ItemValuesByNameWithEveryTypeSurviveAFile) {
    call("AddItem", {Text("0")});
    const int32_t p = num("NewIndex");
    // Six values of six types go under keys "0".."5" of one item.
    const Variant values[] = {Text("Product"),
                              I2(-7),
                              I4(123456),
                              Variant(2.5f),
                              Variant::boolean(true),
                              Variant::from_date(45000.25)};
    const char* keys[] = {"0", "1", "2", "3", "4", "5"};
    for (int k = 0; k < 6; ++k) {
        // Each key answers a value object even before it holds a value; the write through it
        // stores the entry.
        Variant value = get("ItemValues", {I4(p), Text(keys[k])});
        ASSERT_EQ(value.vt, plat::VT_DISPATCH);
        put("Value", values[k], {}, value.pdispVal);
    }
    Variant all = get("ItemValues", {I4(p)});
    // Only the six written keys count.
    EXPECT_EQ(get("Count", {}, all.pdispVal).to_i4(), 6);

    const auto path = dir.path() / "values.kld";
    int16_t n = box.open_file(path, true);
    put("Save", I2(n), {I4(-1)});
    box.close_file(n);
    auto other = make();
    n = box.open_file(path, false);
    put("LoadAndAdd", I2(n), {I4(-1)}, other.get());
    box.close_file(n);

    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(keys[k]);
        Variant value = get("ItemValues", {I4(0), Text(keys[k])}, other.get());
        Variant v = get("Value", {}, value.pdispVal);
        // Types are compared as well as text, so the file must keep each value's type.
        EXPECT_EQ(v.vt, values[k].vt);
        EXPECT_EQ(v.to_utf8(), values[k].to_utf8());
    }
}

TEST_F(Control, ValueObjectsFollowTheirItemAndControl) {
    call("AddItem", {Text("a")});
    call("AddItem", {Text("b")});
    Variant all = get("ItemValues", {I4(1)});
    // Both spellings reach the same entry, since value names ignore case.
    Variant lower = get("Item", {Text("price")}, all.pdispVal);
    Variant upper = get("Item", {Text("PRICE")}, all.pdispVal);
    EXPECT_TRUE(get("Value", {}, lower.pdispVal).is_empty());
    // Reading through the object creates no entry.
    EXPECT_EQ(get("Count", {}, all.pdispVal).to_i4(), 0); // reading adds nothing
    put("Value", I4(9), {}, upper.pdispVal);
    EXPECT_EQ(get("Value", {}, lower.pdispVal).to_i4(), 9);
    EXPECT_EQ(get("Count", {}, all.pdispVal).to_i4(), 1);
    // Names are shared by the whole process: the first spelling stays.
    EXPECT_TRUE(plat::iequals(get("ValueName", {}, lower.pdispVal).to_utf8(), "price"));
    // An empty name, a number past the entries and an empty Variant all answer Nothing.
    for (const Variant& key : {Text(""), I4(3), Variant()}) {
        Variant none = get("Item", {key}, all.pdispVal);
        EXPECT_TRUE(none.vt == plat::VT_DISPATCH && !none.pdispVal);
    }
    // A number reads by position: item b has one value, so 5 answers Nothing and 0 answers the
    // entry.
    EXPECT_TRUE(get("ItemValues", {I4(1), I4(5)}).pdispVal == nullptr);
    EXPECT_EQ(get("ItemValues", {I4(1), I4(0)}).vt, plat::VT_DISPATCH);

    // The index follows the item.
    EXPECT_EQ(get("ItemIndex", {}, lower.pdispVal).to_i4(), 1);
    // Removing a moves b to 0, and the value object reports the new index.
    call("RemoveItem", {I4(0)});
    EXPECT_EQ(get("ItemIndex", {}, lower.pdispVal).to_i4(), 0);

    // The nested sets keep their names; the tree column sets the text.
    Variant inner = get("Item", {Text("__InnerTree")}, all.pdispVal);
    plat::CallError e;
    EXPECT_NE(plat::dispatch_put(inner.pdispVal, "Value", I4(1), {}, &e), plat::S_OK);
    EXPECT_EQ(e.number, 380);
    Variant tree = get("Item", {Text("__Tree")}, all.pdispVal);
    // The write through __Tree renames b, which is at 0 now.
    put("Value", Text("renamed"), {}, tree.pdispVal);
    EXPECT_EQ(text("List", {I4(0)}), "renamed");

    // Enumerated in list order.
    int seen = 0;
    // The enumeration sees one entry, so the __Tree write added none.
    EXPECT_EQ(plat::dispatch_for_each(all.pdispVal,
                                      [&](const Variant& v) {
                                          EXPECT_TRUE(plat::iequals(
                                              get("ValueName", {}, v.pdispVal).to_utf8(), "price"));
                                          ++seen;
                                          return true;
                                      }),
              plat::S_OK);
    EXPECT_EQ(seen, 1);

    // Nothing removes an entry.
    put("Item", Variant(static_cast<plat::IDispatch*>(nullptr)), {Text("Price")}, all.pdispVal);
    EXPECT_EQ(get("Count", {}, all.pdispVal).to_i4(), 0);

    // The objects keep the control after the container lets it go.
    ctl.reset();
    box.release_all();
    Variant kept;
    EXPECT_EQ(plat::dispatch_get(lower.pdispVal, "Value", kept, {}, &e), plat::S_OK) << e.number;
    EXPECT_EQ(plat::dispatch_get(all.pdispVal, "Count", kept, {}, &e), plat::S_OK) << e.number;
    EXPECT_EQ(kept.to_i4(), 0);
}

TEST_F(Control, LevelDefinitionsMadeOnTheirFirstWrite) {
    const auto bmp = dir.path() / "level.bmp";
    std::ofstream(bmp, std::ios::binary) << TinyBmp(0x33);
    Variant picture = call("LoadPicture", {Text(bmp.string())});
    Variant defs = get("LevelDefs");
    ASSERT_EQ(defs.vt, plat::VT_DISPATCH);
    EXPECT_EQ(get("Count", {}, defs.pdispVal).to_i4(), 0);
    // Reading level 5 answers indentation 5 and the empty picture without making a level.
    Variant five = get("Item", {I4(5)}, defs.pdispVal);
    EXPECT_EQ(get("Indentation", {}, five.pdispVal).to_i4(), 5);
    EXPECT_NE(get("PictureOpen", {}, five.pdispVal).pdispVal, nullptr); // the empty picture
    EXPECT_EQ(get("Count", {}, defs.pdispVal).to_i4(), 0);              // reading makes nothing
    // The first write makes levels 0..5, so the count becomes 6.
    put("PictureOpen", picture, {}, five.pdispVal);
    EXPECT_EQ(get("Count", {}, defs.pdispVal).to_i4(), 6);
    EXPECT_EQ(get("PictureOpen", {}, five.pdispVal).pdispVal, picture.pdispVal);
    // Writing Nothing to the picture keeps the stored one.
    put("PictureOpen", Variant(static_cast<plat::IDispatch*>(nullptr)), {}, five.pdispVal);
    EXPECT_EQ(get("PictureOpen", {}, five.pdispVal).pdispVal, picture.pdispVal); // Nothing keeps it
    Variant none = get("Item", {Text("x")}, defs.pdispVal);
    EXPECT_TRUE(none.vt == plat::VT_DISPATCH && !none.pdispVal);
    // Writes reach levels 0..32767 only, so the padding stays bounded.
    for (int32_t level : {32768, -1, 100000}) {
        Variant far = get("Item", {I4(level)}, defs.pdispVal);
        plat::CallError e;
        EXPECT_NE(plat::dispatch_put(far.pdispVal, "PictureOpen", picture, {}, &e), plat::S_OK) << level;
        EXPECT_EQ(e.number, 381) << level;
    }
    EXPECT_EQ(get("Count", {}, defs.pdispVal).to_i4(), 6);
    int levels = 0;
    // Enumeration yields only level 5; the padding entries 0..4 do not appear.
    plat::dispatch_for_each(defs.pdispVal, [&](const Variant&) { return ++levels, true; });
    EXPECT_EQ(levels, 1); // the padding entries are no levels

    // The levels travel with the tree in the persisted properties.
    keep_tree_with_properties();
    // An item is added after the tree flag is loaded, and the six levels travel with it through
    // the bag.
    call("AddItem", {Text("a")});
    auto bag = plat::PropertyBag::create();
    plat::ComPtr<plat::IPersistPropertyBag> pb;
    ASSERT_EQ(ctl.query(plat::IPersistPropertyBag::kIID, pb), plat::S_OK);
    ASSERT_EQ(pb->Save(bag.get(), true, true), plat::S_OK);
    auto other = make();
    plat::ComPtr<plat::IPersistPropertyBag> load;
    ASSERT_EQ(other.query(plat::IPersistPropertyBag::kIID, load), plat::S_OK);
    ASSERT_EQ(load->Load(bag.get(), nullptr), plat::S_OK);
    Variant loaded = get("LevelDefs", {}, other.get());
    EXPECT_EQ(get("Count", {}, loaded.pdispVal).to_i4(), 6);
}

// Without a window system the library keeps its clipboard in memory.
TEST_F(Control, ClipboardByItemAndByBuffer) {
    call("AddItem", {Text("a")});
    call("AddItem", {Text("a1"), I4(0)});
    call("AddItem", {Text("b")});
    // Clipboard modes 5 and -32768 are refused with 20113, and item 9 with 381.
    EXPECT_EQ(put_error("Clipboard", I2(5), {I4(0)}), 20113);
    EXPECT_EQ(put_error("Clipboard", I2(-32768), {I4(0)}), 20113); // bit 0x8000
    EXPECT_EQ(put_error("Clipboard", I2(0), {I4(9)}), 381);

    // Mode 0 copies a with its subtree, after which the clipboard reports data available.
    put("Clipboard", I2(0), {I4(0)}); // a with its subtree
    EXPECT_EQ(call("IsClipboardFormatAvailable").to_i4(), 1);
    EXPECT_TRUE(get("IsClipboardAvailable").to_bool());
    // Mode 3 pastes a and a1 under b: 5 items, the copy of a1 at 4 with path "\b\a\a1".
    put("Clipboard", I2(3), {I4(2)}); // pasted as b's children
    EXPECT_EQ(num("ListCount"), 5);
    EXPECT_EQ(text("FullPath", {I4(4)}), "\\b\\a\\a1");

    // A buffer through the clipboard into a second control.
    Variant pasted = I4(0);
    // PasteBuffer writes a buffer number through the reference and returns 0; the buffer holds a
    // and a1, so the other control gains 2 items.
    EXPECT_EQ(call("PasteBuffer", {Variant::ref(&pasted)}).to_i4(), 0);
    ASSERT_NE(pasted.to_i4(), 0);
    auto other = make();
    put("Add", pasted, {I4(-1)}, other.get());
    EXPECT_EQ(get("ListCount", {}, other.get()).to_i4(), 2);
    // CopyBuffer answers 0 while the buffer is valid and 20108 once it is freed.
    EXPECT_EQ(call("CopyBuffer", {pasted}).to_i4(), 0);
    call("FreeBuffer", {pasted});
    EXPECT_EQ(call("CopyBuffer", {pasted}).to_i4(), 20108);
}

// Loaded values go through the members' checks: a damaged value is refused
// and the member keeps its default.
TEST_F(Control, LoadedValuesPassTheMembersChecks) {
    auto bag = plat::PropertyBag::create();
    // 9 is beyond what ViewStyle accepts and "." is no valid separator, while 1 is a valid
    // Scrollbars value.
    Variant bad_style = I2(9), good_scrollbars = I2(1), separator = Text(".");
    bag->Write(u"ViewStyle", &bad_style);
    bag->Write(u"Scrollbars", &good_scrollbars);
    bag->Write(u"PathSeparator", &separator);
    plat::ComPtr<plat::IPersistPropertyBag> pb;
    ASSERT_EQ(ctl.query(plat::IPersistPropertyBag::kIID, pb), plat::S_OK);
    ASSERT_EQ(pb->Load(bag.get(), nullptr), plat::S_OK);
    // The refused values leave ViewStyle at 0 and the separator at backslash; the valid value is
    // taken.
    EXPECT_EQ(num("ViewStyle"), 0);
    EXPECT_EQ(num("Scrollbars"), 1);
    EXPECT_EQ(text("PathSeparator"), "\\");
    // Loading does not mark the control.
    EXPECT_FALSE(dirty());
}

TEST_F(Control, ValueEnumeratorNextSkipAndClone) {
    call("AddItem", {Text("a")});
    for (const char* name : {"x", "y", "z"}) {
        Variant value = get("ItemValues", {I4(0), Text(name)});
        put("Value", Text(name), {}, value.pdispVal);
    }
    Variant all = get("ItemValues", {I4(0)});
    Variant e;
    // The collection's enumerator is reached through DISPID_NEWENUM.
    ASSERT_EQ(plat::dispatch_get(all.pdispVal, plat::DISPID_NEWENUM, e), plat::S_OK);
    plat::ComPtr<plat::IEnumVARIANT> it;
    ASSERT_EQ(e.punkVal->QueryInterface(plat::IEnumVARIANT::kIID, it.put_void()), plat::S_OK);

    plat::VARIANT got[5];
    uint32_t fetched = 0;
    // Asking for 5 with 3 entries returns S_FALSE and fetches 3, each cleared after.
    EXPECT_EQ(it->Next(5, got, &fetched), plat::S_FALSE);
    EXPECT_EQ(fetched, 3u);
    for (uint32_t i = 0; i < fetched; ++i)
        plat::VariantClear(&got[i]);
    it->Reset();
    // Skip(2) leaves the position at z, and the clone starts there.
    EXPECT_EQ(it->Skip(2), plat::S_OK);
    plat::ComPtr<plat::IEnumVARIANT> clone;
    ASSERT_EQ(it->Clone(clone.put()), plat::S_OK);
    EXPECT_EQ(it->Skip(10), plat::S_FALSE);          // stops at the end
    // Skipping past the end stops at the end and reports S_FALSE, however large the count.
    EXPECT_EQ(it->Skip(0xFFFFFFFFu), plat::S_FALSE); // and never wraps past it
    EXPECT_EQ(it->Next(1, got, &fetched), plat::S_FALSE);
    ASSERT_EQ(clone->Next(1, got, &fetched), plat::S_OK);
    // adopt takes ownership of the fetched VARIANT, so it is released with last.
    Variant last = Variant::adopt(got[0]);
    EXPECT_TRUE(plat::iequals(get("ValueName", {}, last.pdispVal).to_utf8(), "z"));
}

TEST_F(Control, GridsAreMadeByWritesOnly) {
    call("AddItem", {Text("a")});
    EXPECT_FALSE(get("HasGrid").to_bool());
    EXPECT_FALSE(get("ItemHasGrid", {I4(0)}).to_bool());
    // The second read shows the first made no grid.
    EXPECT_FALSE(get("ItemHasGrid", {I4(0)}).to_bool()); // reading made none
    clean();
    // Writing true makes a grid and marks the control.
    put("HasGrid", Variant::boolean(true));
    EXPECT_TRUE(get("HasGrid").to_bool());
    EXPECT_TRUE(dirty());
    // Grid takes a number as well as an object, and 0 removes the grid.
    put("Grid", I4(0)); // a number: zero removes the grid
    EXPECT_FALSE(get("HasGrid").to_bool());
    // ItemGrid with 1 makes the item's grid, and false through ItemHasGrid removes it; item 9 is
    // refused with 381.
    put("ItemGrid", I4(1), {I4(0)});
    EXPECT_TRUE(get("ItemHasGrid", {I4(0)}).to_bool());
    put("ItemHasGrid", Variant::boolean(false), {I4(0)});
    EXPECT_FALSE(get("ItemHasGrid", {I4(0)}).to_bool());
    EXPECT_EQ(put_error("ItemHasGrid", Variant::boolean(true), {I4(9)}), 381);
}

TEST_F(Control, VirtualChildrenRefuseChanges) {
    call("AddItem", {Text("v")});
    put("ItemVirtualParent", Variant::boolean(true), {I4(0)});
    // Three virtual children make the list 4 items long.
    put("ItemVirtualCount", I4(3), {I4(0)});
    EXPECT_TRUE(get("ItemVirtualParent", {I4(0)}).to_bool());
    EXPECT_EQ(num("ItemVirtualCount", {I4(0)}), 3);
    EXPECT_EQ(num("ListCount"), 4);
    // Changing the level of, removing, or adding under virtual children is refused with 20119.
    EXPECT_EQ(put_error("Shift", I2(0), {I4(1)}), 20119);
    EXPECT_EQ(call_error("RemoveItem", {I4(2)}), 20119);
    EXPECT_EQ(call_error("AddItem", {Text("no"), I4(0)}), 20119);
    // Clear makes the list an ordinary one again.
    call("Clear");
    EXPECT_EQ(num("ListCount"), 0);
}

// Cell definitions of an item's tree cell, of the control's default item
// cell and of a level: the same members, each its own keys and chain.
TEST_F(Control, CellDefinitionsSetUnsetAndInherit) {
    call("AddItem", {Text("a")});
    // The item's tree cell, the default item cell and level 1's cell definition are three objects
    // with the same members.
    Variant item = get("ItemCell", {I4(0)});
    Variant def = get("DefItemCellDef");
    // Level 1 does not exist yet; reading its definition makes no level.
    Variant level = get("CellDef", {}, get("Item", {I4(1)}, get("LevelDefs").pdispVal).pdispVal);
    const Variant nothing(static_cast<plat::IDispatch*>(nullptr));
    auto obj_put_error = [](const Variant& on, std::string_view name, const Variant& v) {
        plat::CallError e;
        // Answers 0 when the write succeeds and the error number otherwise.
        return plat::dispatch_put(on.pdispVal, name, v, {}, &e) == plat::S_OK ? 0 : int(e.number);
    };

    // Ranges are checked on every kind, before anything is stored.
    struct Bound {
        const char* member;
        int bad;
    };
    for (const Variant* on : {&item, &def, &level}) {
        // Each bad value is refused with 380 on every kind of definition.
        for (const Bound& b :
             {Bound{"PictureAlignment", 13}, Bound{"TextAlignment", 10}, Bound{"MultiLine", 3},
              Bound{"BorderStyle", 5}, Bound{"Alignment", 4}, Bound{"GradientStyle", 5}, Bound{"RTFStyle", 2},
              Bound{"PictureAlignment", -2}})
            EXPECT_EQ(obj_put_error(*on, b.member, I2(b.bad)), 380) << b.member << " " << b.bad;
        // A negative or NaN picture size is refused with 380, and Text, read-only here, with 383.
        EXPECT_EQ(obj_put_error(*on, "PictureHeight", Variant(-0.5f)), 380);
        EXPECT_EQ(obj_put_error(*on, "PictureWidth", Variant(std::nanf(""))), 380);
        EXPECT_EQ(obj_put_error(*on, "Text", Text("x")), 383);
    }
    // The refused writes left the default text alignment at 2.
    EXPECT_EQ(num("DefItemCellTextAlignment"), 2); // the bad writes left it

    // The default item cell shares its entries with the control's members.
    put("TextAlignment", I2(7), {}, def.pdispVal);
    EXPECT_EQ(num("DefItemCellTextAlignment"), 7);
    put("DefItemCellBackColor", I4(0x42));
    EXPECT_EQ(get("BackColor", {}, def.pdispVal).to_i4(), 0x42);

    // An item's tree cell inherits from it, attribute by attribute.
    EXPECT_EQ(get("TextAlignment", {}, item.pdispVal).to_i4(), 7);
    EXPECT_EQ(get("BackColor", {}, item.pdispVal).to_i4(), 0x42);
    // -1 is a colour of its own, read back through both the cell and ItemBackColor.
    put("BackColor", I4(-1), {}, item.pdispVal); // -1 is a colour
    EXPECT_EQ(get("BackColor", {}, item.pdispVal).to_i4(), -1);
    EXPECT_EQ(num("ItemBackColor", {I4(0)}), -1); // the same entry as the item member
    // 1 unsets the colour, and the default cell's 0x42 shows through again.
    put("BackColor", I4(1), {}, item.pdispVal);   // 1 unsets
    EXPECT_EQ(get("BackColor", {}, item.pdispVal).to_i4(), 0x42);
    put("TextAlignment", I2(3), {}, item.pdispVal);
    EXPECT_EQ(get("TextAlignment", {}, item.pdispVal).to_i4(), 3);
    EXPECT_EQ(num("DefItemCellTextAlignment"), 7);
    // -1 unsets the alignment, which returns to the default's 7.
    put("TextAlignment", I2(-1), {}, item.pdispVal);
    EXPECT_EQ(get("TextAlignment", {}, item.pdispVal).to_i4(), 7);
    // Unset multi-line reads 2; 0 unsets.
    EXPECT_EQ(get("MultiLine", {}, item.pdispVal).to_i4(), 2);
    put("MultiLine", I2(1), {}, item.pdispVal);
    EXPECT_EQ(get("MultiLine", {}, item.pdispVal).to_i4(), 1);
    put("MultiLine", I2(0), {}, item.pdispVal);
    EXPECT_EQ(get("MultiLine", {}, item.pdispVal).to_i4(), 2);

    // Tags keep any value; texts unset with a null string.
    put("Tag", Variant(2.5), {}, item.pdispVal);
    EXPECT_EQ(get("Tag", {}, item.pdispVal).vt, plat::VT_R8);
    put("Url", Text("http://127.0.0.1/x"), {}, item.pdispVal);
    EXPECT_EQ(get("Url", {}, item.pdispVal).to_utf8(), "http://127.0.0.1/x");
    EXPECT_EQ(text("ItemUrl", {I4(0)}), "http://127.0.0.1/x");
    Variant null_text;
    null_text.vt = plat::VT_BSTR;
    null_text.bstrVal = nullptr;
    // A null string unsets the link, and it reads empty.
    put("Url", null_text, {}, item.pdispVal);
    EXPECT_EQ(get("Url", {}, item.pdispVal).to_utf8(), "");

    // Picture sizes: container units in, HIMETRIC kept; -1 unsets.
    put("PictureHeight", Variant(15.0f), {}, item.pdispVal);                  // 15 pixels
    EXPECT_NEAR(get("PictureHeight", {}, item.pdispVal).to_r8(), 15.0, 0.05); // whole HIMETRIC units
    put("PictureHeight", Variant(-1.0f), {}, item.pdispVal);
    EXPECT_FLOAT_EQ(get("PictureHeight", {}, item.pdispVal).to_r8(), -1.0f); // the control's default

    // A level's definition inherits from the control's properties directly.
    put("ForeColor", I4(0x123456));
    EXPECT_EQ(get("ForeColor", {}, level.pdispVal).to_i4(), 0x123456);
    EXPECT_EQ(get("TextAlignment", {}, level.pdispVal).to_i4(), 7);
    // The reads through the level's definition made no level.
    EXPECT_EQ(get("Count", {}, get("LevelDefs").pdispVal).to_i4(), 0); // reads made no level
    clean();
    // A write through the object fetched before the level existed makes levels 0 and 1 and marks
    // the control.
    put("BackColor", I4(0x77), {}, level.pdispVal);
    EXPECT_TRUE(dirty());
    EXPECT_EQ(get("BackColor", {}, level.pdispVal).to_i4(), 0x77);
    EXPECT_EQ(get("Count", {}, get("LevelDefs").pdispVal).to_i4(), 2);
    // Nothing clears the definition; the level's pictures stay.
    const auto bmp = dir.path() / "cell.bmp";
    std::ofstream(bmp, std::ios::binary) << TinyBmp(0x33);
    Variant picture = call("LoadPicture", {Text(bmp.string())});
    Variant one = get("Item", {I4(1)}, get("LevelDefs").pdispVal);
    put("PictureLeaf", picture, {}, one.pdispVal);
    // CellDef takes no number: 1 is refused with 380.
    EXPECT_EQ(obj_put_error(one, "CellDef", I4(1)), 380);
    // Nothing clears level 1's cell definition but keeps its pictures.
    put("CellDef", nothing, {}, one.pdispVal);
    EXPECT_NE(get("BackColor", {}, level.pdispVal).to_i4(), 0x77);
    EXPECT_EQ(get("PictureLeaf", {}, one.pdispVal).pdispVal, picture.pdispVal);

    // The item's tree cell: Nothing clears it.
    put("ForeColor", I4(0x99), {}, item.pdispVal);
    // Nothing clears the item's tree cell, and its fore colour falls back to the control's; item 5
    // is refused with 381.
    put("ItemCell", nothing, {I4(0)});
    EXPECT_EQ(get("ForeColor", {}, item.pdispVal).to_i4(), 0x123456);
    EXPECT_EQ(put_error("ItemCell", nothing, {I4(5)}), 381);

    // The definitions keep the control after the container lets it go.
    ctl.reset();
    box.release_all();
    plat::CallError e;
    Variant kept;
    EXPECT_EQ(plat::dispatch_get(item.pdispVal, "BackColor", kept, {}, &e), plat::S_OK) << e.number;
    EXPECT_EQ(obj_put_error(def, "BackColor", I4(3)), 0);
}

TEST_F(Control, GridObjectsReadWithoutMakingAndWriteRows) {
    auto obj_error = [](const Variant& on, std::string_view name, const Variant* value,
                        std::vector<Variant> args = {}) {
        plat::CallError e;
        Variant out;
        // A null value means a read and any other a write; the lambda answers 0 or the error
        // number.
        const plat::HRESULT hr = value ? plat::dispatch_put(on.pdispVal, name, *value, args, &e)
                                       : plat::dispatch_get(on.pdispVal, name, out, args, &e);
        return hr == plat::S_OK ? 0 : int(e.number);
    };
    call("AddItem", {Text("top")});
    Variant grid = get("Grid");
    Variant item_grid = get("ItemGrid", {I4(0)});
    Variant active = get("ActiveGrid");
    // Reads answer the values of no grid and make none.
    for (const Variant* g : {&grid, &item_grid, &active}) {
        // Reads of a grid that does not exist answer fixed values, -1 rows and columns among them,
        // and the control's back colour for its cell definition.
        EXPECT_EQ(get("Rows", {}, g->pdispVal).to_i4(), -1);
        EXPECT_EQ(get("Cols", {}, g->pdispVal).to_i4(), -1);
        EXPECT_EQ(get("GridLinesStyle", {}, g->pdispVal).to_i4(), 3);
        EXPECT_EQ(get("BackColorBkg", {}, g->pdispVal).to_i4(), 0x808080);
        EXPECT_EQ(get("SortingMethod", {}, g->pdispVal).to_i4(), -1);
        EXPECT_EQ(get("BackColor", {}, get("GridCellDef", {}, g->pdispVal).pdispVal).to_i4(),
                  num("BackColor"));
    }
    EXPECT_FALSE(get("HasGrid").to_bool());
    EXPECT_FALSE(get("ItemHasGrid", {I4(0)}).to_bool());
    const Variant two = I4(2);
    // The active grid refuses a column write with 20122, and the control grid refuses one column
    // with 380; neither makes a grid.
    EXPECT_EQ(obj_error(active, "Cols", &two), 20122);
    const Variant one = I4(1);
    EXPECT_EQ(obj_error(grid, "Cols", &one), 380);
    EXPECT_FALSE(get("HasGrid").to_bool());

    // Writes make the grid; its own definitions start with the grid defaults.
    put("Cols", I4(2), {}, grid.pdispVal);
    EXPECT_TRUE(get("HasGrid").to_bool());
    EXPECT_TRUE(get("TreeGrid", {}, grid.pdispVal).to_bool());
    EXPECT_EQ(get("Rows", {}, grid.pdispVal).to_i4(), 2); // the item at the top is row 1
    Variant cell_def = get("GridCellDef", {}, grid.pdispVal);
    put("BackColor", I4(5), {}, cell_def.pdispVal);
    EXPECT_EQ(get("BackColor", {}, cell_def.pdispVal).to_i4(), 5);
    // 1 unsets the cell colour, which returns to the control's.
    put("BackColor", I4(1), {}, cell_def.pdispVal);
    EXPECT_EQ(get("BackColor", {}, cell_def.pdispVal).to_i4(), num("BackColor"));

    // A row cut at tabs: empty pieces leave their column empty.
    call("AddRow", {Text("a\t\tc")}, grid.pdispVal);
    EXPECT_EQ(get("Rows", {}, grid.pdispVal).to_i4(), 3);
    EXPECT_EQ(get("Cols", {}, grid.pdispVal).to_i4(), 4);
    EXPECT_EQ(text("List", {I4(1)}), "a");
    // The empty piece leaves no cell in column 2, while column 3 holds c.
    EXPECT_FALSE(get("HasCell", {I4(2), I4(2)}, grid.pdispVal).to_bool());
    EXPECT_TRUE(get("HasCell", {I4(2), I4(3)}, grid.pdispVal).to_bool());
    Variant c = get("Cells", {I4(2), I4(3)}, grid.pdispVal);
    // A cell's Value is a value object whose own Value holds the text.
    EXPECT_EQ(get("Value", {}, get("Value", {}, c.pdispVal).pdispVal).to_utf8(), "c");
    EXPECT_EQ(get("Row", {}, c.pdispVal).to_i4(), 2);
    // Positions: 1 inserts before the first data row, past the end appends.
    call("AddRow", {Text("first"), I4(1)}, grid.pdispVal);
    call("AddRow", {Text("last"), I4(99)}, grid.pdispVal);
    EXPECT_EQ(text("List", {I4(0)}), "first");
    EXPECT_EQ(text("List", {I4(3)}), "last");
    EXPECT_EQ(get("RowToItemIndex", {I4(4)}, grid.pdispVal).to_i4(), 3);
    EXPECT_EQ(get("ItemIndexToRow", {I4(0)}, grid.pdispVal).to_i4(), 1);
    // Cells are bounded by the rows and columns.
    const int rows = get("Rows", {}, grid.pdispVal).to_i4();
    // Rows count the title row, so index rows is one past the last, and columns run to 3.
    EXPECT_EQ(obj_error(grid, "Cells", nullptr, {I4(rows), I4(1)}), 381);
    EXPECT_EQ(obj_error(grid, "Cells", nullptr, {I4(-1), I4(1)}), 381);
    EXPECT_EQ(obj_error(grid, "Cells", nullptr, {I4(1), I4(4)}), 381);
    // RemoveRow -1 takes the last row, 0 does nothing.
    Variant last_cell = get("Cells", {I4(rows - 1), I4(1)}, grid.pdispVal);
    // -1 removes the last row; 0 is the title row and removing it does nothing.
    call("RemoveRow", {I4(-1)}, grid.pdispVal);
    call("RemoveRow", {I4(0)}, grid.pdispVal);
    EXPECT_EQ(get("Rows", {}, grid.pdispVal).to_i4(), rows - 1);
    // A cell kept past its row checks it again on every write.
    const Variant nothing_value(static_cast<plat::IDispatch*>(nullptr));
    // The kept cell's row is gone, so each write through it is refused with 381.
    EXPECT_EQ(obj_error(last_cell, "Value", &nothing_value), 381);
    EXPECT_EQ(obj_error(last_cell, "CellDef", &nothing_value), 381);

    // With a tree grid, AddItem fills the columns after the tree column.
    call("AddItem", {Text("p\tq")});
    const int32_t p = num("NewIndex");
    EXPECT_EQ(text("List", {I4(p)}), "p");
    const int32_t row = get("ItemIndexToRow", {I4(p)}, grid.pdispVal).to_i4();
    EXPECT_EQ(
        get("Value", {}, get("Value", {}, get("Cells", {I4(row), I4(2)}, grid.pdispVal).pdispVal).pdispVal)
            .to_utf8(),
        "q");

    // Sorting: ascending by text, then a column key turns it to values.
    put("SortingMethod", I2(0), {}, grid.pdispVal);
    EXPECT_TRUE(get("Sorted", {}, grid.pdispVal).to_bool());
    EXPECT_EQ(text("List", {I4(0)}), "a");
    // A column key reads back as "T2" and keeps method 0; method 2 is refused with 380.
    put("SortingKey", I4(2), {}, grid.pdispVal);
    EXPECT_EQ(get("SortingMethod", {}, grid.pdispVal).to_i4(), 0);
    EXPECT_EQ(get("SortingKey", {}, grid.pdispVal).to_utf8(), "T2");
    const Variant bad_method = I2(2);
    EXPECT_EQ(obj_error(grid, "SortingMethod", &bad_method), 380);

    // An item grid: rows are the item's children.
    call("AddRow", {Text("x\ty")}, item_grid.pdispVal);
    EXPECT_TRUE(get("ItemHasGrid", {I4(0)}).to_bool());
    EXPECT_FALSE(get("TreeGrid", {}, item_grid.pdispVal).to_bool());
    EXPECT_EQ(get("Rows", {}, item_grid.pdispVal).to_i4(), 2);
    EXPECT_EQ(text("List", {I4(get("RowToItemIndex", {I4(1)}, item_grid.pdispVal).to_i4())}), "x");

    // The grid object keeps the control after the container lets it go.
    ctl.reset();
    box.release_all();
    // The grid and cell objects hold the control and still read after the container lets it go.
    EXPECT_EQ(obj_error(grid, "Rows", nullptr), 0);
    EXPECT_EQ(obj_error(c, "Value", nullptr), 0);
}

TEST_F(Control, ColumnDefinitionsFollowTheirColumn) {
    auto obj_error = [](const Variant& on, std::string_view name, std::vector<Variant> args = {}) {
        plat::CallError e;
        Variant out;
        // This variant calls a member as a method and answers 0 or the error number.
        return plat::dispatch_call(on.pdispVal, name, args, &out, &e) == plat::S_OK ? 0 : int(e.number);
    };
    Variant grid = get("Grid");
    Variant defs = get("ColDefs", {}, grid.pdispVal);
    // Reading the definitions of no grid makes none.
    EXPECT_EQ(get("Count", {}, defs.pdispVal).to_i4(), 0); // no grid, none made
    EXPECT_FALSE(get("HasGrid").to_bool());
    put("Cols", I4(4), {}, grid.pdispVal);
    EXPECT_EQ(get("Count", {}, defs.pdispVal).to_i4(), 4);
    // Indexes run 0..3 for four columns, and a text index is refused with 381 too.
    for (const Variant& bad : {I4(4), I4(-1), Text("1")}) {
        plat::CallError e;
        Variant out;
        EXPECT_NE(plat::dispatch_get(defs.pdispVal, "Item", out, std::vector<Variant>{bad}, &e), plat::S_OK);
        EXPECT_EQ(e.number, 381);
    }

    // Named, then moved twice through the same object: it follows its column.
    Variant col = get("Item", {I4(2)}, defs.pdispVal);
    put("ValueName", Text("size"), {}, col.pdispVal);
    // An empty name is ignored and "size" stays.
    put("ValueName", Text(""), {}, col.pdispVal); // an empty name changes nothing
    EXPECT_EQ(get("ValueName", {}, col.pdispVal).to_utf8(), "size");
    // The object follows its column through both moves, and the name follows it to index 1.
    call("MoveTo", {I4(3)}, col.pdispVal);
    EXPECT_EQ(get("Index", {}, col.pdispVal).to_i4(), 3);
    call("MoveTo", {I4(1)}, col.pdispVal);
    EXPECT_EQ(get("Index", {}, col.pdispVal).to_i4(), 1);
    EXPECT_EQ(get("ValueName", {}, get("Item", {I4(1)}, defs.pdispVal).pdispVal).to_utf8(), "size");
    call("MoveTo", {I4(1)}, col.pdispVal); // where it is: nothing happens
    // Moving to 9, past the columns, is refused with 20120.
    EXPECT_EQ(obj_error(col, "MoveTo", {I4(9)}), 20120);

    // Widths in twips at 96 pixels per inch; a negative width changes nothing.
    put("Width", Variant(1440.0f), {}, col.pdispVal);
    EXPECT_FLOAT_EQ(get("Width", {}, col.pdispVal).to_r8(), 1440.0f);
    put("Width", Variant(-100.0f), {}, col.pdispVal);
    EXPECT_FLOAT_EQ(get("Width", {}, col.pdispVal).to_r8(), 1440.0f);
    // The first column's width is the row titles' width.
    put("Width", Variant(600.0f), {}, get("Item", {I4(0)}, defs.pdispVal).pdispVal);
    EXPECT_FLOAT_EQ(get("RowTitlesWidth", {}, grid.pdispVal).to_r8(), 600.0f);

    // The column's own cell definition, cleared by Nothing.
    Variant cell = get("CellDef", {}, col.pdispVal);
    put("ForeColor", I4(0x10), {}, cell.pdispVal);
    EXPECT_EQ(get("ForeColor", {}, get("CellDef", {}, col.pdispVal).pdispVal).to_i4(), 0x10);
    // Nothing clears the column's cell definition; the object read earlier then shows the
    // control's fore colour.
    put("CellDef", Variant(static_cast<plat::IDispatch*>(nullptr)), {}, col.pdispVal);
    EXPECT_EQ(get("ForeColor", {}, cell.pdispVal).to_i4(), num("ForeColor"));

    // Once the column is gone the object answers 20120.
    Variant third = get("Item", {I4(3)}, defs.pdispVal);
    put("Cols", I4(3), {}, grid.pdispVal);
    EXPECT_EQ(get("ValueName", {}, col.pdispVal).to_utf8(), "size"); // still there
    Variant out;
    plat::CallError e;
    EXPECT_NE(plat::dispatch_get(third.pdispVal, "Index", out, {}, &e), plat::S_OK);
    EXPECT_EQ(e.number, 20120);
}

// A font read from a definition writes its changes back into it.
TEST_F(Control, FontOfADefinitionStoresItsChanges) {
    Variant grid = get("Grid");
    put("Cols", I4(3), {}, grid.pdispVal);
    // Each call fetches the column, its cell definition and its font afresh, so every font is a
    // temporary.
    auto font_of = [&] {
        Variant col = get("Item", {I4(1)}, get("ColDefs", {}, grid.pdispVal).pdispVal);
        return get("Font", {}, get("CellDef", {}, col.pdispVal).pdispVal);
    };
    EXPECT_FALSE(get("Bold", {}, font_of().pdispVal).to_bool());
    clean();
    // The bold set through a temporary font is stored in the definition and marks the control.
    put("Bold", Variant::boolean(true), {}, font_of().pdispVal); // every object a temporary
    EXPECT_TRUE(get("Bold", {}, font_of().pdispVal).to_bool());
    EXPECT_TRUE(dirty());
    put("Size", Variant(14.0), {}, font_of().pdispVal);
    Variant font = font_of();
    EXPECT_DOUBLE_EQ(get("Size", {}, font.pdispVal).to_r8(), 14.0);
    EXPECT_TRUE(get("Bold", {}, font.pdispVal).to_bool());
    // Another column is not touched; a font kept past its control still works.
    Variant other = get("Item", {I4(2)}, get("ColDefs", {}, grid.pdispVal).pdispVal);
    // Column 2's font is not touched.
    EXPECT_FALSE(
        get("Bold", {}, get("Font", {}, get("CellDef", {}, other.pdispVal).pdispVal).pdispVal).to_bool());
    ctl.reset();
    box.release_all();
    // The kept font still takes and reads a change after the control is released.
    put("Italic", Variant::boolean(true), {}, font.pdispVal);
    EXPECT_TRUE(get("Italic", {}, font.pdispVal).to_bool());
}
