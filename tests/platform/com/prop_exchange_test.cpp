// One property list saved, loaded and reset through each exchange form.
#include <gtest/gtest.h>

#include "platform/com/errors.h"
#include "platform/com/loader.h"
#include "platform/com/prop_exchange.h"
#include "platform/com/stock_props.h"
#include "test_objects.h"

using namespace plat;

namespace {

// exchange sends every field through one PropExchange, so the same method saves, loads or resets,
// depending on the exchange object it gets. A third argument is the field's default. style,
// caption and blob have none, so when nothing usable is found they keep their value, while the
// other fields take their default. version takes what exchange_version returns: 0x60009.
struct Props {
    uint32_t version{0};
    bool flag{false};
    int16_t style{0};
    int32_t width{0};
    uint32_t color{0};
    float height{0};
    std::string caption;
    std::vector<uint8_t> blob;

    void exchange(PropExchange& px) {
        version = px.exchange_version(0x60009);
        px.exchange_bool("Flag", flag, true);
        px.exchange_short("Style", style);
        px.exchange_long("Width", width, 100);
        px.exchange_color("BackColor", color, 0x80000005u);
        px.exchange_float("Height", height, -1.0f);
        px.exchange_string("Caption", caption);
        px.exchange_blob("Blob", blob);
    }
};

// Every value differs from the default given in Props::exchange, so a field that quietly fell back
// to its default fails the comparison. The caption holds non-ASCII UTF-8 bytes, and the blob spans
// 0 to 255.
Props sample() {
    Props p;
    p.flag = false;
    p.style = -3;
    p.width = 250;
    p.color = 0x8000000Du;
    p.height = 12.5f;
    p.caption = "T\xc3\xa9st";
    p.blob = {0, 1, 2, 255};
    return p;
}

// version is left out because only the stream test checks it, on its own.
void expect_same(const Props& a, const Props& b) {
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.style, b.style);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.caption, b.caption);
    EXPECT_EQ(a.blob, b.blob);
}

// finish must report S_OK before the stream is read back from its start into a fresh Props. The
// bag half repeats the trip, with one bag shared by the saving exchange and the loading one.
TEST(PropExchange, StreamAndBagFormsRoundTrip) {
    Props saved = sample();
    auto s = create_memory_stream();
    StreamExchange out(s.get(), false);
    saved.exchange(out);
    ASSERT_EQ(out.finish(), S_OK);
    // Without this seek, loading would begin at the end of what was just written.
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    Props loaded;
    StreamExchange in(s.get(), true);
    loaded.exchange(in);
    EXPECT_EQ(in.status(), S_OK);
    EXPECT_EQ(loaded.version, 0x60009u);
    expect_same(loaded, saved);

    auto bag = PropertyBag::create();
    BagExchange bag_out(bag.get(), false);
    saved.exchange(bag_out);
    Props from_bag;
    BagExchange bag_in(bag.get(), true);
    from_bag.exchange(bag_in);
    expect_same(from_bag, saved);
}

// The bag holds "caption" in lower case, yet it loads into "Caption", so bag names are found
// regardless of case. Width holds text, which loading replaces with the default 100 instead of
// keeping 250.
TEST(PropExchange, MissingValuesTakeTheirDefaultOrKeepTheirValue) {
    // A set that holds only the caption, and a width of the wrong kind.
    auto bag = PropertyBag::create();
    Variant caption("only");
    bag->Write(u"caption", &caption);
    Variant width("wide");
    bag->Write(u"Width", &width);
    Props p = sample();
    BagExchange in(bag.get(), true);
    p.exchange(in);
    EXPECT_EQ(p.version, 0x60009u); // no stored version: the current one
    EXPECT_EQ(p.caption, "only");
    EXPECT_TRUE(p.flag);     // default
    EXPECT_EQ(p.width, 100); // unusable: default
    EXPECT_EQ(p.style, -3);  // no default: kept
    EXPECT_EQ(p.blob, sample().blob);

    // ResetExchange gives each field that has a default its default, and leaves a field without
    // one, like caption, as it was.
    Props r = sample();
    ResetExchange reset;
    r.exchange(reset);
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.color, 0x80000005u);
    EXPECT_EQ(r.height, -1.0f);
    EXPECT_EQ(r.caption, sample().caption);
}

// Every cut must end in STG_E_READFAULT with caption and style unchanged, so values are applied
// only once the whole stream has been read. The two hand-made streams are checked right after
// construction, with no exchange call, so reading and checking happen when the StreamExchange is
// built.
TEST(PropExchange, DamagedStreamLoadsNothing) {
    Props saved = sample();
    auto s = create_memory_stream();
    StreamExchange out(s.get(), false);
    saved.exchange(out);
    ASSERT_EQ(out.finish(), S_OK);
    auto bytes = memory_stream_bytes(s.get());

    // Cut anywhere: an error, and not one value applied.
    for (size_t cut : {size_t(0), size_t(3), bytes.size() / 2, bytes.size() - 1}) {
        auto part = create_memory_stream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        Props p;
        p.caption = "before";
        StreamExchange in(part.get(), true);
        p.exchange(in);
        EXPECT_EQ(in.status(), STG_E_READFAULT) << cut;
        EXPECT_EQ(p.caption, "before") << cut;
        EXPECT_EQ(p.style, 0) << cut;
    }
    // A length far beyond the data is refused before anything is allocated.
    std::vector<uint8_t> huge = {1, 0, 'C', 8, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    auto hs = create_memory_stream(huge);
    StreamExchange in(hs.get(), true);
    EXPECT_EQ(in.status(), STG_E_READFAULT);
    // An unknown value type.
    std::vector<uint8_t> odd = {1, 0, 'C', 99, 0};
    auto os = create_memory_stream(odd);
    StreamExchange in2(os.get(), true);
    EXPECT_EQ(in2.status(), STG_E_INVALIDHEADER);
}

// Registering the class lets loading create Note from its class id. With an allow list that holds
// that id the object comes back. The same bytes with an empty list make the call return false and
// set E_ACCESSDENIED, and no object is handed out.
TEST(PropExchange, SubObjectsTravelWithTheirClassIdThroughTheAllowList) {
    register_linked_class(kltest::kNoteClsid, creator_of<kltest::Note>());
    auto note = make_object<kltest::Note>();
    note->text = "inner";
    ComPtr<IUnknown> obj(static_cast<IDispatch*>(note.get()));
    auto s = create_memory_stream();
    StreamExchange out(s.get(), false);
    out.exchange_object("TreeData", obj, {});
    ASSERT_EQ(out.finish(), S_OK);

    const CLSID allowed[] = {kltest::kNoteClsid};
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IUnknown> loaded;
    StreamExchange in(s.get(), true);
    ASSERT_TRUE(in.exchange_object("TreeData", loaded, allowed));
    ComPtr<IDispatch> disp;
    ASSERT_EQ(loaded.query(IID_IDispatch, disp), S_OK);
    Variant text(disp.get()); // an object's value is its default member
    EXPECT_EQ(text.to_utf8(), "inner");

    ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IUnknown> refused;
    StreamExchange in2(s.get(), true);
    EXPECT_FALSE(in2.exchange_object("TreeData", refused, {}));
    EXPECT_EQ(in2.status(), E_ACCESSDENIED);
    EXPECT_FALSE(refused);
    revoke_linked_class(kltest::kNoteClsid);
}

} // namespace

namespace {

// The stock font's stored form: what reads back and what is refused.
TEST(StockProperties, FontStoredFormReadsBackAndRefusesDamage) {
    // The size check shows a fixed-size head followed by the name, with no terminator. used
    // reports the bytes consumed, here all of them.
    const FontDesc font{"DejaVu Serif", 120000, 700, 2, true, false, true};
    const std::vector<uint8_t> form = font_stored_form(font);
    ASSERT_EQ(form.size(), kFontFormHead + font.name.size());
    size_t used = 0;
    EXPECT_EQ(read_font_stored_form(form, &used), font);
    EXPECT_EQ(used, form.size());

    // Copies the good form and applies one change, so each damaged case differs from it in one
    // place.
    auto with = [&](auto change) {
        std::vector<uint8_t> b = form;
        change(b);
        return b;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } damaged[] = {
        {"empty", {}},
        {"cut in the head", std::vector<uint8_t>(form.begin(), form.begin() + 5)},
        {"cut in the name", std::vector<uint8_t>(form.begin(), form.end() - 1)},
        {"another version", with([](auto& b) { b[0] = 2; })},
        {"a zero byte in the name", with([](auto& b) { b.back() = 0; })},
    };
    // The first byte is the version, so setting it to 2 must be refused, as must a zero byte in
    // the name or a cut in the head or the name.
    for (const auto& d : damaged)
        EXPECT_FALSE(read_font_stored_form(d.bytes)) << d.what;
}

} // namespace
