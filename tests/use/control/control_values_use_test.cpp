// A rich tree as a container stores it: levels, item grids with column
// titles, pictures and named values of every automation type (Empty and
// Null among them), put into the registered control made by its ProgID and
// carried through each stored form the container has (the control's data
// file, the persisted properties in a stream and in a property bag). Every
// item reads back equal through IDispatch, and saving the loaded control
// again gives the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QtGui/QImage>

#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "support/temp_dir.h"

#include "control_use.h"

using plat::Variant;

namespace {

using namespace kltest::control;

Obj on(Variant v) {
    return Obj(std::move(v));
}

std::string Hex(const void* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<const uint8_t*>(p)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A value as "type:payload", the payload as the bytes the type owns (text as
// text, a picture by its type and size), so that two reads compare exactly.
std::string Shown(const Variant& v) {
    std::string out = std::to_string(v.vt) + ":";
    switch (v.vt) {
    case plat::VT_EMPTY:
    case plat::VT_NULL:
        return out;
    case plat::VT_BSTR:
        return out + v.to_utf8();
    case plat::VT_DISPATCH: {
        if (!v.pdispVal) return out + "Nothing";
        const On pic{v.pdispVal};
        return out + "picture " + std::to_string(pic.num("Type")) + " " + std::to_string(pic.num("Width")) +
               "x" + std::to_string(pic.num("Height"));
    }
    case plat::VT_I2:
    case plat::VT_BOOL:
        return out + Hex(&v.iVal, 2);
    case plat::VT_I4:
    case plat::VT_R4:
    case plat::VT_ERROR:
        return out + Hex(&v.lVal, 4);
    case plat::VT_R8:
    case plat::VT_DATE:
    case plat::VT_CY:
        return out + Hex(&v.dblVal, 8);
    case plat::VT_UI1:
        return out + Hex(&v.bVal, 1);
    default: // anything else by every byte after the type word
        return out + Hex(reinterpret_cast<const char*>(static_cast<const plat::VARIANT*>(&v)) + 2, 14);
    }
}

// Everything a container can read of the tree, item by item in tree order:
// text, level, picture, every named value in list order, and the item's grid
// with its column titles; then the level definitions, unless left out.
std::string Dump(const On& c, bool levels_too = true) {
    std::string out;
    const int32_t n = c.num("ListCount");
    for (int32_t i = 0; i < n; ++i) {
        out += std::string(c.num("Shift", {I4(i)}), ' ') + c.text("List", {I4(i)});
        out += " image=" + Shown(c.get("Image", {I4(i)}));
        const Obj values = on(c.get("ItemValues", {I4(i)}));
        const int32_t count = values.num("Count");
        for (int32_t k = 0; k < count; ++k) {
            const Obj value = on(c.get("ItemValues", {I4(i), I4(k)}));
            out += " " + value.text("ValueName") + "=" + Shown(value.get("Value"));
        }
        if (c.get("ItemHasGrid", {I4(i)}).boolVal) {
            const Obj grid = on(c.get("ItemGrid", {I4(i)}));
            const int32_t cols = grid.num("Cols");
            out += " grid " + std::to_string(grid.num("Rows")) + "x" + std::to_string(cols) +
                   " bkg=" + std::to_string(grid.num("BackColorBkg"));
            for (int32_t col = 1; col < cols; ++col) {
                const Obj cell = on(grid.get("Cells", {I4(0), I4(col)}));
                out += " title" + std::to_string(col) + "=" + Shown(on(cell.get("Value")).get("Value"));
            }
        }
        out += "\n";
    }
    if (!levels_too) return out;
    const Obj levels = on(c.get("LevelDefs"));
    const int32_t count = levels.num("Count");
    for (int32_t k = 0; k < count; ++k) {
        const Obj level = on(levels.get("Item", {I2(int16_t(k))}));
        out += "level " + std::to_string(k) + " leaf=" + Shown(level.get("PictureLeaf")) +
               " back=" + std::to_string(on(level.get("CellDef")).num("BackColor")) + "\n";
    }
    return out;
}

// One way a container stores the control and gives it back.
struct Form {
    const char* name;
    std::function<std::string(plat::IDispatch*)> save; // the stored bytes
    std::function<void(plat::IDispatch*, const std::string&)> load;
};

// A property bag written out as its entries, a sub-object as the bytes it
// saves itself as.
std::string BagBytes(const plat::PropertyBag& bag) {
    std::string out;
    for (const auto& e : bag.entries()) {
        out += e.name + "=";
        if (e.value.vt == plat::VT_UNKNOWN || e.value.vt == plat::VT_DISPATCH) {
            auto stream = plat::create_memory_stream();
            EXPECT_EQ(plat::save_object_to_stream(e.value.punkVal, stream.get()), plat::S_OK) << e.name;
            const auto bytes = plat::memory_stream_bytes(stream.get());
            out += Hex(bytes.data(), bytes.size());
        } else if (e.value.vt == (plat::VT_ARRAY | plat::VT_UI1) && e.value.parray) {
            // A blob (a picture, the tree, a definition) by its bytes.
            out += Hex(e.value.parray->pvData, e.value.parray->rgsabound[0].cElements);
        } else {
            out += Shown(e.value);
        }
        out += "\n";
    }
    return out;
}

class RichTree : public HostedByProgId {
  protected:
    Variant picture(const char* name, int w, int h, Qt::GlobalColor color) {
        const auto path = dir.path() / name;
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(color);
        EXPECT_TRUE(img.save(QString::fromStdString(path.string()), "BMP"));
        return c().call("LoadPicture", {Text(path.string())});
    }

    // Values of every type the control keeps, each under its own name.
    std::vector<std::pair<std::string, Variant>> every_type() {
        return {
            {"empty", Variant()},
            {"null", Variant::null()},
            {"int2", I2(-7)},
            {"int4", I4(-123456789)},
            {"r4", Variant(1.5f)},
            {"r8", Variant(-2.0 / 3.0)},
            {"cy", Variant::currency(-1234567890123)},
            {"date", Variant::from_date(45292.75)},
            {"text", Text("Grüße ✓")},
            {"emptytext", Text("")},
            {"error", Variant::error(static_cast<plat::SCODE>(0x800A0005))},
            {"bool", Variant::boolean(true)},
            {"byte", Variant::byte(200)},
            {"decimal", Variant::decimal({0, 4, 0x80, 0x1, 0x0123456789ABCDEFull})},
            {"picture", picture("value.bmp", 12, 9, Qt::darkGreen)},
        };
    }

    // A container whose saved properties say that the tree goes with them.
    void tree_goes_with_properties() {
        plat::ComPtr<plat::IPersistPropertyBag> persist;
        ASSERT_EQ(ctl.query(plat::IPersistPropertyBag::kIID, persist), plat::S_OK);
        auto bag = plat::PropertyBag::create();
        Variant on = Variant::boolean(true);
        ASSERT_EQ(bag->Write(u"IsTreeDataAvailable", &on), plat::S_OK);
        ASSERT_EQ(persist->Load(bag.get(), nullptr), plat::S_OK);
    }

    void build_rich_tree(const On& t) {
        build(t, {"group", " first", "  deep", " second", "other"});
        // Named values of every type on one item, a few on others.
        for (const auto& [name, value] : every_type())
            ASSERT_EQ(on(t.get("ItemValues", {I4(1), Text(name)})).put("Value", value), 0) << name;
        ASSERT_EQ(on(t.get("ItemValues", {I4(2), Text("null")})).put("Value", Variant::null()), 0);
        ASSERT_EQ(on(t.get("ItemValues", {I4(4), Text("text")})).put("Value", Text("x")), 0);
        // An item grid: its rows are the group's children, one column titled.
        const Obj grid = on(t.get("ItemGrid", {I4(0)}));
        ASSERT_EQ(grid.put("Cols", I4(3)), 0);
        ASSERT_EQ(grid.put("BackColorBkg", I4(0x445566)), 0);
        ASSERT_EQ(on(grid.get("Cells", {I4(0), I4(2)})).put("Value", Text("Size")), 0);
        const Obj cell = on(on(grid.get("Cells", {I4(2), I4(2)})).get("Value"));
        ASSERT_EQ(cell.put("Value", I4(77)), 0);
        // Item pictures and level definitions.
        ASSERT_EQ(t.put("Image", picture("item.bmp", 16, 16, Qt::red), {I4(3)}), 0);
        const Obj level = on(on(t.get("LevelDefs")).get("Item", {I2(1)}));
        ASSERT_EQ(level.put("PictureLeaf", picture("leaf.bmp", 8, 10, Qt::blue)), 0);
        ASSERT_EQ(on(level.get("CellDef")).put("BackColor", I4(0x102030)), 0);
    }

    kltest::TempDir dir;
};

TEST_F(RichTree, EmptyAndNullAreValuesOfTheirOwn) {
    build(c(), {"a"});
    for (const Variant& v : {Variant(), Variant::null()}) {
        SCOPED_TRACE(v.vt);
        const Obj value = on(c().get("ItemValues", {I4(0), Text("v")}));
        ASSERT_EQ(value.put("Value", v), 0);
        EXPECT_TRUE(c().get("ItemHasValue", {I4(0), Text("v")}).boolVal);
        EXPECT_EQ(on(c().get("ItemValues", {I4(0)})).num("Count"), 1);
        EXPECT_EQ(value.get("Value").vt, v.vt);
        // The same name in other letters is the same value; Nothing removes it.
        EXPECT_EQ(on(c().get("ItemValues", {I4(0), Text("V")})).get("Value").vt, v.vt);
        ASSERT_EQ(on(c().get("ItemValues", {I4(0)}))
                      .put("Item", Variant(static_cast<plat::IDispatch*>(nullptr)), {Text("v")}),
                  0);
        EXPECT_FALSE(c().get("ItemHasValue", {I4(0), Text("v")}).boolVal);
        EXPECT_EQ(on(c().get("ItemValues", {I4(0)})).num("Count"), 0);
    }
}

TEST_F(RichTree, ATagKeepsEveryValueItIsGiven) {
    // The default cell definition's tag is what an item's cell inherits
    // until the item's own tag is set, Empty and Null included.
    build(c(), {"a"});
    ASSERT_EQ(on(c().get("DefItemCellDef")).put("Tag", Text("inherited")), 0);
    const Obj cell = on(c().get("ItemCell", {I4(0)}));
    ASSERT_EQ(cell.text("Tag"), "inherited");
    for (const Variant& v : {Variant(), Variant::null(), I4(5)}) {
        SCOPED_TRACE(v.vt);
        ASSERT_EQ(cell.put("Tag", v), 0);
        EXPECT_EQ(cell.get("Tag").vt, v.vt);
        EXPECT_EQ(c().get("ItemTag", {I4(0)}).vt, v.vt);
    }
    ASSERT_EQ(c().put("ItemTag", Variant::null(), {I4(0)}), 0);
    EXPECT_EQ(cell.get("Tag").vt, plat::VT_NULL);
}

TEST_F(RichTree, ComesBackEqualFromEveryStoredFormAndSavesToTheSameBytes) {
    tree_goes_with_properties();
    build_rich_tree(c());
    const std::string before = Dump(c());
    // What the tree must show, so that an equal dump means something.
    ASSERT_NE(before.find(" empty=0: null=1: "), std::string::npos) << before;
    ASSERT_NE(before.find("text=8:Grüße ✓"), std::string::npos) << before;
    ASSERT_NE(before.find("decimal=14:048001000000efcdab8967452301"), std::string::npos) << before;
    ASSERT_NE(before.find("picture=9:picture 1 "), std::string::npos) << before;
    ASSERT_NE(before.find("grid 3x3 bkg=4478310 title1=0: title2=8:Size"), std::string::npos) << before;
    ASSERT_NE(before.find(" I2=3:4d000000\n"), std::string::npos) << before; // the cell's value
    ASSERT_NE(before.find(" second image=9:picture 1 "), std::string::npos) << before;
    ASSERT_NE(before.find("level 1 leaf=9:picture 1 "), std::string::npos) << before;

    const std::string file = (dir.path() / "control.dat").string();
    const Form forms[] = {
        {"data file",
         [&](plat::IDispatch* ctl) {
             EXPECT_EQ(On{ctl}.call("SaveData", {Text(file)}).to_i4(), 0);
             return kltest::read_file(file);
         },
         [&](plat::IDispatch* ctl, const std::string& bytes) {
             kltest::write_file(file, bytes);
             EXPECT_EQ(On{ctl}.call("LoadData", {Text(file)}).to_i4(), 0);
         }},
        {"stream",
         [](plat::IDispatch* ctl) {
             plat::ComPtr<plat::IPersistStreamInit> persist;
             EXPECT_EQ(plat::ComPtr<plat::IDispatch>(ctl).query(plat::IPersistStreamInit::kIID, persist),
                       plat::S_OK);
             auto stream = plat::create_memory_stream();
             EXPECT_EQ(persist->Save(stream.get(), 1), plat::S_OK);
             const auto bytes = plat::memory_stream_bytes(stream.get());
             return std::string(bytes.begin(), bytes.end());
         },
         [](plat::IDispatch* ctl, const std::string& bytes) {
             plat::ComPtr<plat::IPersistStreamInit> persist;
             EXPECT_EQ(plat::ComPtr<plat::IDispatch>(ctl).query(plat::IPersistStreamInit::kIID, persist),
                       plat::S_OK);
             auto stream = plat::create_memory_stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
             EXPECT_EQ(persist->Load(stream.get()), plat::S_OK);
         }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string first = form.save(ctl.get());
        auto other = windowless();
        ASSERT_TRUE(other);
        // A data file leaves the loading control's border style as it was.
        ASSERT_EQ(On{other.get()}.put("BorderStyle", c().get("BorderStyle")), 0);
        form.load(other.get(), first);
        EXPECT_EQ(Dump(On{other.get()}), before);
        EXPECT_TRUE(form.save(other.get()) == first) << "a second save differs";
    }

    // A tree buffer carries the items (the levels stay with the control).
    {
        const int32_t buffer = c().num("CopyItem", {I4(-1)});
        ASSERT_NE(buffer, 0);
        auto other = windowless();
        const On t{other.get()};
        ASSERT_EQ(t.put("Add", I4(buffer), {I4(-1)}), 0);
        c().call("FreeBuffer", {I4(buffer)});
        EXPECT_EQ(Dump(t, false), Dump(c(), false));
    }

    // The property bag keeps the tree as an object that saves itself.
    plat::ComPtr<plat::IPersistPropertyBag> saver;
    ASSERT_EQ(ctl.query(plat::IPersistPropertyBag::kIID, saver), plat::S_OK);
    auto bag = plat::PropertyBag::create();
    ASSERT_EQ(saver->Save(bag.get(), 1, 1), plat::S_OK);
    auto other = windowless();
    plat::ComPtr<plat::IPersistPropertyBag> loader;
    ASSERT_EQ(other.query(plat::IPersistPropertyBag::kIID, loader), plat::S_OK);
    ASSERT_EQ(loader->Load(bag.get(), nullptr), plat::S_OK);
    EXPECT_EQ(Dump(On{other.get()}), before);
    auto again = plat::PropertyBag::create();
    ASSERT_EQ(loader->Save(again.get(), 1, 1), plat::S_OK);
    EXPECT_EQ(BagBytes(*again), BagBytes(*bag)) << "a second save differs";
}

TEST_F(RichTree, ColumnTitlesAreTheValuesOfRowZero) {
    build(c(), {"a", " a1"});
    const Obj grid = on(c().get("ItemGrid", {I4(0)}));
    ASSERT_EQ(grid.put("Cols", I4(3)), 0);
    const Obj title = on(on(grid.get("Cells", {I4(0), I4(2)})).get("Value"));
    EXPECT_EQ(title.get("Value").vt, plat::VT_EMPTY);
    EXPECT_FALSE(grid.get("HasCell", {I4(0), I4(2)}).boolVal);
    // Written through the cell and through its value object alike.
    ASSERT_EQ(on(grid.get("Cells", {I4(0), I4(2)})).put("Value", Text("Size")), 0);
    EXPECT_EQ(title.text("Value"), "Size");
    ASSERT_EQ(title.put("Value", Text("Length")), 0);
    EXPECT_EQ(on(on(grid.get("Cells", {I4(0), I4(2)})).get("Value")).text("Value"), "Length");
    EXPECT_TRUE(grid.get("HasCell", {I4(0), I4(2)}).boolVal);
    EXPECT_EQ(title.num("ItemIndex"), -1);
    EXPECT_EQ(title.text("ValueName"), on(on(grid.get("ColDefs")).get("_Item", {I2(2)})).text("ValueName"));
    // A title is no item value: the row's item keeps none.
    EXPECT_EQ(on(c().get("ItemValues", {I4(1)})).num("Count"), 0);
}

TEST_F(RichTree, AnItemsPictureIsItsCellsPicture) {
    build(c(), {"a"});
    const Variant red = picture("red.bmp", 16, 16, Qt::red), blue = picture("blue.bmp", 10, 12, Qt::blue);
    ASSERT_EQ(c().put("Image", red, {I4(0)}), 0);
    ASSERT_EQ(c().put("InvImage", blue, {I4(0)}), 0);
    const Obj cell = on(c().get("ItemCell", {I4(0)}));
    EXPECT_EQ(Shown(cell.get("Picture")), Shown(red));
    EXPECT_EQ(Shown(cell.get("PictureSelected")), Shown(blue));
    // And the other way round: the cell's picture is the item's, Nothing removes it.
    ASSERT_EQ(cell.put("Picture", blue), 0);
    EXPECT_EQ(Shown(c().get("Image", {I4(0)})), Shown(blue));
    ASSERT_EQ(cell.put("Picture", Variant(static_cast<plat::IDispatch*>(nullptr))), 0);
    EXPECT_EQ(on(c().get("Image", {I4(0)})).num("Type"), 0);
}

} // namespace
