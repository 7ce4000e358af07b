// The control's persisted properties as a container keeps them: the
// registered library made by its ProgID in host widgets, the control saved
// into a property bag, an IPersistStreamInit stream and its own data file
// (SaveData), loaded into a second control, read back through IDispatch and
// saved again to compare the bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QtGui/QImage>

#include "platform/com/dispatch_client.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/forms/control_host.h"
#include "support/temp_dir.h"

#include "control_use.h"

using plat::Variant;

namespace {

using namespace kltest::control;

// Reads the whole file as raw bytes; binary mode keeps every byte as written, so two data files
// compare exactly. A file that cannot be opened gives an empty string.
std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A default-built istreambuf_iterator is the end-of-stream marker, so the range runs to the
    // end of the file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A bag's entries as one text, so that two saves compare as a whole.
std::string BagText(const plat::PropertyBag& bag) {
    std::string out;
    for (const auto& e : bag.entries()) {
        // Each entry becomes "name=vt:value", one per line. The VARTYPE number is part of the
        // text, so the same value stored under another type gives a different text.
        out += e.name + "=" + std::to_string(e.value.vt) + ":";
        // Byte arrays are copied raw, as many bytes as the first dimension's element count (a
        // 3-element vector appends 3 bytes), since they have no text form.
        if (e.value.vt == (plat::VT_ARRAY | plat::VT_UI1)) {
            const auto* p = static_cast<const char*>(e.value.parray->pvData);
            out.append(p, e.value.parray->rgsabound[0].cElements);
        } else {
            // Other values are converted on a copy, leaving the bag's value untouched. A value
            // that will not convert to BSTR adds only its name and type.
            Variant text = e.value;
            if (plat::SUCCEEDED(text.change_type(plat::VT_BSTR))) out += text.to_utf8();
        }
        out += "\n";
    }
    return out;
}

// The fixture adds further hosted controls beside the one HostedByProgId makes (ctl, reached
// through c()). The hosts and the temporary directory live until the test ends, so every control
// and saved file outlasts the form round trips that use it.
class ControlPersistence : public HostedByProgId {
  protected:
    // One of the three forms a container keeps the control in: saves the
    // control into it (answering the saved bytes) and loads it back into
    // another.
    struct Form {
        const char* name;
        // Whatever save answers is what load is later given. For the bag form that answer is the
        // bag's text, used as a key to find the bag itself.
        std::function<std::string(plat::IDispatch*)> save;
        std::function<void(plat::IDispatch*, const std::string&)> load;
    };

    // Each call builds new forms. The bag map and the file counter are held by shared_ptr so the
    // copied save and load lambdas of one call see the same state; a load must follow a save made
    // through the same call.
    std::vector<Form> forms() {
        // A saved bag is found again by its text.
        auto bags = std::make_shared<std::map<std::string, plat::ComPtr<plat::PropertyBag>>>();
        // Shared by the data-file save and load, so every file gets a new name: a first save
        // writes saved0.dat and the next load writes loaded1.dat.
        auto files = std::make_shared<int>(0);
        return {
            {"property bag",
             [bags](plat::IDispatch* c) {
                 auto bag = plat::PropertyBag::create();
                 plat::ComPtr<plat::IPersistPropertyBag> pb;
                 EXPECT_EQ(plat::ComPtr<plat::IDispatch>(c).query(plat::IPersistPropertyBag::kIID, pb),
                           plat::S_OK);
                 // Clears the dirty flag and asks for all properties, not only changed ones, so
                 // the bag holds every persisted member.
                 EXPECT_EQ(pb->Save(bag.get(), true, true), plat::S_OK);
                 const std::string text = BagText(*bag);
                 (*bags)[text] = bag;
                 return text;
             },
             [bags](plat::IDispatch* c, const std::string& saved) {
                 plat::ComPtr<plat::IPersistPropertyBag> pb;
                 ASSERT_EQ(plat::ComPtr<plat::IDispatch>(c).query(plat::IPersistPropertyBag::kIID, pb),
                           plat::S_OK);
                 // at() throws for a text this forms() call never saved. Load is given no error
                 // log.
                 EXPECT_EQ(pb->Load(bags->at(saved).get(), nullptr), plat::S_OK);
             }},
            {"stream",
             [](plat::IDispatch* c) {
                 plat::ComPtr<plat::IPersistStreamInit> ps;
                 EXPECT_EQ(plat::ComPtr<plat::IDispatch>(c).query(plat::IPersistStreamInit::kIID, ps),
                           plat::S_OK);
                 auto stream = plat::create_memory_stream();
                 // Saves with the dirty flag cleared into an in-memory stream, whose bytes are
                 // then copied out as the saved data.
                 EXPECT_EQ(ps->Save(stream.get(), true), plat::S_OK);
                 auto bytes = plat::memory_stream_bytes(stream.get());
                 return std::string(bytes.begin(), bytes.end());
             },
             [](plat::IDispatch* c, const std::string& saved) {
                 plat::ComPtr<plat::IPersistStreamInit> ps;
                 ASSERT_EQ(plat::ComPtr<plat::IDispatch>(c).query(plat::IPersistStreamInit::kIID, ps),
                           plat::S_OK);
                 // Load reads from a new stream built from the saved bytes, so nothing of the
                 // saving stream carries over.
                 auto stream = plat::create_memory_stream(std::vector<uint8_t>(saved.begin(), saved.end()));
                 EXPECT_EQ(ps->Load(stream.get()), plat::S_OK);
             }},
            {"data file",
             [this, files](plat::IDispatch* c) {
                 const std::string path = (dir / ("saved" + std::to_string((*files)++) + ".dat")).string();
                 // SaveData answers 0 when it succeeds; the file it wrote is then read back as the
                 // saved bytes.
                 EXPECT_EQ(On{c}.call("SaveData", {Text(path)}).to_i4(), 0);
                 return FileBytes(path);
             },
             [this, files](plat::IDispatch* c, const std::string& saved) {
                 const auto path = dir / ("loaded" + std::to_string((*files)++) + ".dat");
                 // The temporary ofstream is destroyed at the end of this statement, which flushes
                 // and closes the file before LoadData opens it.
                 std::ofstream(path, std::ios::binary) << saved;
                 EXPECT_EQ(On{c}.call("LoadData", {Text(path.string())}).to_i4(), 0);
             }},
        };
    }

    // A further control made by ProgID in a host of its own.
    plat::ComPtr<plat::IDispatch> another() {
        // Each host is kept in hosts for the rest of the test, so the control it made stays
        // usable. It is sized and shown before the control is created in it.
        hosts.push_back(std::make_unique<plat::forms::ControlHost>());
        hosts.back()->resize(240, 200);
        hosts.back()->show();
        auto made = hosts.back()->create(kProgId);
        // EXPECT rather than ASSERT, so the test goes on and the empty pointer is returned if
        // creation fails.
        EXPECT_TRUE(made);
        return made;
    }

    // The container's data says the control keeps its tree with its
    // properties, as a tree made in the separate designer does.
    void keep_tree_with_properties(plat::IDispatch* c) {
        // The bag holds only IsTreeDataAvailable. As the stock-properties test shows, a load also
        // puts stock properties absent from the bag back to their defaults.
        auto bag = plat::PropertyBag::create();
        Variant on = Variant::boolean(true);
        bag->Write(u"IsTreeDataAvailable", &on);
        plat::ComPtr<plat::IPersistPropertyBag> pb;
        ASSERT_EQ(plat::ComPtr<plat::IDispatch>(c).query(plat::IPersistPropertyBag::kIID, pb), plat::S_OK);
        ASSERT_EQ(pb->Load(bag.get(), nullptr), plat::S_OK);
    }

    // Writes a w-by-h image in the given format to the temporary directory and has the control's
    // LoadPicture read it. Every call in these tests uses its own width, so a picture's Width
    // tells which one came back. Equal sizes and formats would share one file.
    Variant picture(int w, int h, const char* format = "BMP") {
        const auto path = dir / ("p" + std::to_string(w) + "x" + std::to_string(h) + "." + format);
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        EXPECT_TRUE(img.save(QString::fromStdString(path.string()), format));
        return c().call("LoadPicture", {Text(path.string())});
    }

    // Pictures are compared only by their Width member, read through the picture's own IDispatch.
    static int32_t width_of(const Variant& pic) { return On{pic.pdispVal}.num("Width"); }

    // Holds the picture files and the data files written by the data-file form.
    kltest::TempDir dir;
    std::vector<std::unique_ptr<plat::forms::ControlHost>> hosts;
};

// Every persisted member, stock and the control's own, set to a value a new
// control does not have: each survives each form, and the loaded control
// saves the same bytes again.
TEST_F(ControlPersistence, EveryPropertySurvivesEachForm) {
    // index is passed to indexed members (ItemHeight with -1); picture makes read compare the
    // width instead of a text.
    struct Setting {
        const char* name;
        Variant value;
        std::vector<Variant> index{};
        bool picture{false};
    };
    // Each value differs from what a new control holds, which the first loop checks, so a load
    // that drops a member shows up.
    std::vector<Setting> settings = {
        // The stock members.
        {"FontName", Text("DejaVu Serif")},
        {"FontSize", Variant(12.0f)},
        {"FontBold", Variant::boolean(true)},
        {"FontItalic", Variant::boolean(true)},
        {"FontUnderline", Variant::boolean(true)},
        {"FontStrikethru", Variant::boolean(true)},
        {"BorderStyle", I2(3)},
        {"Appearance", I2(0)},
        {"Enabled", Variant::boolean(false)},
        // The control's own list.
        {"ForeColor", I4(0x010203)},
        {"BackColor", I4(0x040506)},
        {"SelForeColor", I4(0x070809)},
        {"SelBackColor", I4(0x0A0B0C)},
        {"ShiftStep", Variant(600.0f)},
        {"ItemImageDefHeight", Variant(450.0f)},
        {"ItemImageDefWidth", Variant(480.0f)},
        {"WidthOfText", Variant(1500.0f)},
        {"TabStopDistance", Variant(300.0f)},
        {"MarkHeight", Variant(210.0f)},
        {"MarkWidth", Variant(240.0f)},
        {"XOffset", Variant(90.0f)},
        {"TriggerEvents", I2(1)},
        {"PathSeparator", Text("/")},
        {"Caption", Text("Kept")},
        {"FixedSize", Variant::boolean(true)},
        {"ShowChildren", Variant::boolean(false)},
        {"ExpandChildren", Variant::boolean(false)},
        {"ExpandNewItem", Variant::boolean(false)},
        {"Scrollbars", I2(1)},
        {"PictureRoot", picture(3, 2), {}, true},
        {"PictureOpen", picture(4, 2), {}, true},
        {"PictureClosed", picture(5, 2), {}, true},
        {"PictureLeaf", picture(6, 2), {}, true},
        {"PictureInverted", picture(7, 2), {}, true},
        {"PicturePlus", picture(8, 2), {}, true},
        {"PictureMinus", picture(9, 2), {}, true},
        {"PictureMark", picture(10, 2), {}, true},
        {"ImageStretch", Variant::boolean(true)},
        {"DisableNoScroll", Variant::boolean(true)},
        {"NoPictureRoot", Variant::boolean(false)},
        {"MSOutlineAdd", Variant::boolean(true)},
        {"InvStyle", I2(3)},
        {"ViewStyle", I2(4)},
        {"MultiSelect", I2(2)},
        {"PictureType", I2(2)},
        {"CurrentIndexMethod", I2(1)},
        {"ViewStyleEx", I2(3)},
        {"AutoExpand", I2(0)},
        {"TreeLinesStyle", I2(2)},
        {"PicInMultiLine", I2(0)},
        {"ShowCaption", I2(2)},
        {"AutoScrDuringDragDrop", I2(1)},
        {"DragHighlight", I2(0)},
        {"MousePointer", I2(2)},
        {"DefMultiLine", Variant::boolean(true)},
        {"SmartDragDrop", Variant::boolean(true)},
        {"WidthOfTextMin", Variant(150.0f)},
        {"TreeLinesColor", I4(0x0D0E0F)},
        {"DrawFocusRect", Variant::boolean(false)},
        {"ExplorerCompatible", I2(1)},
        {"ToolTipsMode", I2(1)},
        {"ToolTipsViewStyle", I2(1)},
        {"ToolTipsForeColor", I4(0x101112)},
        {"ToolTipsBackColor", I4(0x131415)},
        {"WebAutoNavigate", I2(1)},
        {"WebTargetFrame", Text("frame")},
        {"WebURLBase", Text("http://127.0.0.1/base/")},
        {"BackPicture", picture(11, 2), {}, true},
        {"BackPictureAlignment", I2(4)},
        {"GradientColorFrom", I4(0x161718)},
        {"GradientColorTo", I4(0x191A1B)},
        {"GradientStyle", I2(1)},
        {"TransparentBackground", Variant::boolean(true)},
        {"DefItemCellBorderStyle", I2(2)},
        {"DefItemCellPictureAlignment", I2(3)},
        {"DefItemCellAlignment", I2(1)},
        {"DefItemCellTextAlignment", I2(4)},
        {"DefItemCellBorderColor", I4(0x1C1D1E)},
        {"InvBorderStyle", I2(0)},
        {"ShowHiddenItems", Variant::boolean(true)},
        {"DefItemCellBackColor", I4(0x1F2021)},
        {"OLEDropMode", I2(1)},
        {"ColDelimiter", I2(59)},
        {"ConvertTabsToCols", Variant::boolean(false)},
        {"ItemHeight", Variant(300.0f), {I4(-1)}},
        {"PicturePalette", picture(12, 2), {}, true},
        {"TransparentBitmap", Variant::boolean(true)},
        {"TransparentBitmapColor", I4(0x222324)},
        {"ToolTipsDelay", I4(1234)},
        {"DragIconStyle", I2(1)},
    };
    // Every value is compared as text so any VARTYPE compares alike, e.g. 12.0f reads back as
    // "12". A picture has no text, so its width stands in for it.
    auto read = [](plat::IDispatch* c, const Setting& s) {
        Variant v = On{c}.get(s.name, s.index);
        if (s.picture) return std::to_string(width_of(v));
        v.change_type(plat::VT_BSTR);
        return v.to_utf8();
    };

    // Used only to read the values a new control starts with.
    const auto fresh = another();
    std::vector<std::string> want;
    for (const Setting& s : settings) {
        EXPECT_EQ(c().put(s.name, s.value, s.index), 0) << s.name;
        // Records what the control kept after the write, not the value written, so later checks
        // compare against the control's own reading.
        want.push_back(read(ctl.get(), s));
        EXPECT_NE(want.back(), read(fresh.get(), s)) << s.name << " is no change";
    }

    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        const std::string saved = form.save(ctl.get());
        const auto loaded = another();
        // The data file leaves the loading control's frame as it was.
        EXPECT_EQ(On{loaded.get()}.put("BorderStyle", I2(3)), 0);
        form.load(loaded.get(), saved);
        for (size_t i = 0; i < settings.size(); ++i)
            EXPECT_EQ(read(loaded.get(), settings[i]), want[i]) << settings[i].name;
        // Bytes are compared with == inside EXPECT_TRUE so a mismatch does not print the binary
        // data.
        EXPECT_TRUE(form.save(loaded.get()) == saved) << "second save";
        if (std::string(form.name) != "data file") continue;
        // A control whose frame was never set keeps a new control's BorderStyle of 1 after a
        // data-file load, showing that the file does not carry the frame.
        const auto framed = another();
        form.load(framed.get(), saved);
        EXPECT_EQ(On{framed.get()}.num("BorderStyle"), 1);
    }
}

TEST_F(ControlPersistence, StockPropertiesTakeTheirDefaultsWhereTheDataHasNone) {
    // Non-default values are written first so a reset to the defaults is visible after the load.
    for (auto [name, value] : {std::pair{"BorderStyle", I2(4)}, {"Appearance", I2(1)}})
        c().put(name, value);
    c().put("Enabled", Variant::boolean(false));
    c().put("FontName", Text("DejaVu Serif"));
    // Data saved before the stock properties travelled.
    auto bag = plat::PropertyBag::create();
    Variant caption = Text("old");
    bag->Write(u"Caption", &caption);
    plat::ComPtr<plat::IPersistPropertyBag> pb;
    ASSERT_EQ(ctl.query(plat::IPersistPropertyBag::kIID, pb), plat::S_OK);
    ASSERT_EQ(pb->Load(bag.get(), nullptr), plat::S_OK);
    // The bag held only Caption, so each stock property falls back to its default: no border, flat
    // appearance, enabled, DejaVu Sans at 8.25.
    EXPECT_EQ(c().num("BorderStyle"), 0);
    EXPECT_EQ(c().num("Appearance"), 0);
    EXPECT_TRUE(c().get("Enabled").to_bool());
    EXPECT_EQ(c().text("FontName"), "DejaVu Sans");
    EXPECT_EQ(c().get("FontSize").to_r8(), 8.25);

    // A damaged font is no font: the default again, the rest applied.
    c().put("FontName", Text("DejaVu Serif"));
    // A Font entry that is just a three-byte array. The load must still succeed, fall back to the
    // default font and apply the BorderStyle from the same bag.
    Variant font;
    font.vt = plat::VT_ARRAY | plat::VT_UI1;
    font.parray = plat::SafeArrayCreateVector(plat::VT_UI1, 0, 3);
    Variant border = I2(2);
    auto damaged = plat::PropertyBag::create();
    damaged->Write(u"Font", &font);
    damaged->Write(u"BorderStyle", &border);
    ASSERT_EQ(pb->Load(damaged.get(), nullptr), plat::S_OK);
    EXPECT_EQ(c().text("FontName"), "DejaVu Sans");
    EXPECT_EQ(c().num("BorderStyle"), 2);
}

// The tree goes with the container's properties only while the data loaded
// into the control said so; the data file always carries it.
TEST_F(ControlPersistence, TheTreeTravelsWhereItsFlagSays) {
    // A leading space makes the item a child of the one before, as the dump "a(a1),b" shows.
    build(c(), {"a", " a1", "b"});
    Variant none;
    // IsTreeDataAvailable is not a dispatch member; it exists only as data inside the persisted
    // properties.
    EXPECT_NE(plat::dispatch_get(ctl.get(), "IsTreeDataAvailable", none), plat::S_OK) << "no member";

    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        const auto loaded = another();
        build(On{loaded.get()}, {"own"});
        form.load(loaded.get(), form.save(ctl.get()));
        const bool file = std::string(form.name) == "data file";
        // Without the flag, bag and stream loads keep the loading control's own tree. Only the
        // data file replaces it.
        EXPECT_EQ(dump(On{loaded.get()}), file ? "a(a1),b" : "own");
    }

    // Data that says so: the tree travels from then on, an empty one too.
    keep_tree_with_properties(ctl.get());
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        const auto loaded = another();
        form.load(loaded.get(), form.save(ctl.get()));
        EXPECT_EQ(dump(On{loaded.get()}), "a(a1),b");
        // The loaded control took the flag from ctl's saved data, so saving it after Clear carries
        // an empty tree. Loading that into a control with its own item must leave it with no
        // items.
        On{loaded.get()}.call("Clear");
        const auto emptied = another();
        build(On{emptied.get()}, {"own"});
        form.load(emptied.get(), form.save(loaded.get()));
        EXPECT_EQ(On{emptied.get()}.num("ListCount"), 0);
    }
}

// The root item's grid, the marks' pictures and tags and the pictures the
// tree carries come back with a loaded tree.
TEST_F(ControlPersistence, ALoadedTreeBringsItsRootGridPicturesAndMarks) {
    // Set first so the bag and stream forms carry the tree too.
    keep_tree_with_properties(ctl.get());
    build(c(), {"a", " a1", "b"});
    // Index -1 names the root item, whose grid is changed so its colour and column count can be
    // checked after a load.
    const Variant root_grid = c().get("ItemGrid", {I4(-1)});
    On{root_grid.pdispVal}.put("BackColorBkg", I4(0x445566));
    On{root_grid.pdispVal}.put("Cols", I4(3));
    // Widths 13 to 16 tell the four pictures apart after a load.
    const Variant first = picture(13, 3), second = picture(14, 3), mark1 = picture(15, 3),
                  mark2 = picture(16, 3);
    c().put("Image", first, {I4(0)});
    c().put("Image", second, {I4(2)});
    c().put("MarkPicture", mark1, {I4(1)});
    c().put("MarkPicture", mark2, {I4(2)});
    c().put("MarkTag", Text("one"), {I4(1)});
    c().put("MarkTag", Text("two"), {I4(2)});
    c().put("ItemMark", I4(1), {I4(1)});
    c().put("ItemMark", I4(2), {I4(2)});

    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        const std::string saved = form.save(ctl.get());
        const auto loaded = another();
        // The data file leaves the loading control's frame as it was.
        EXPECT_EQ(On{loaded.get()}.put("BorderStyle", c().get("BorderStyle")), 0);
        form.load(loaded.get(), saved);
        const On l{loaded.get()};
        EXPECT_EQ(dump(l), "a(a1),b");
        const Variant grid = l.get("ItemGrid", {I4(-1)});
        EXPECT_EQ(On{grid.pdispVal}.num("BackColorBkg"), 0x445566);
        EXPECT_EQ(On{grid.pdispVal}.num("Cols"), 3);
        // Every picture of the tree, in the order the tree brought them.
        ASSERT_EQ(l.num("PictureListCount"), 4);
        const int32_t widths[] = {width_of(first), width_of(second), width_of(mark1), width_of(mark2)};
        for (int16_t i = 0; i < 4; ++i)
            EXPECT_EQ(width_of(l.get("PictureList", {I2(i)})), widths[i]) << i;
        EXPECT_EQ(width_of(l.get("Image", {I4(2)})), width_of(second));
        EXPECT_EQ(width_of(l.get("MarkPicture", {I4(1)})), width_of(mark1));
        EXPECT_EQ(width_of(l.get("MarkPicture", {I4(2)})), width_of(mark2));
        EXPECT_EQ(l.text("MarkTag", {I4(1)}), "one");
        EXPECT_EQ(l.text("MarkTag", {I4(2)}), "two");
        EXPECT_EQ(l.num("ItemMark", {I4(1)}), 1);
        EXPECT_EQ(l.num("ItemMark", {I4(2)}), 2);
        // Saving the loaded control again must give the same bytes, tree, grid and pictures
        // included.
        EXPECT_TRUE(form.save(loaded.get()) == saved) << "second save";
    }
}

} // namespace
