// The tree stream: exact bytes, round trips, and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "storage_fixtures.h"
#include "support/temp_dir.h"
#include "vinca/model/engine.h"
#include "vinca/model/grid.h"
#include "vinca/model/names.h"
#include "vinca/model/stream.h"
#include "vinca/model/tree_stream.h"
#include "vinca/model/tree_stream_records.h"
#include "vinca/model/values.h"

using namespace vinca;
using plat::Variant;
using storage_test::Bytes;

namespace {

// Builds the record for the name "__ObsoleteValue": a 32-bit little-endian length of 16, then the
// characters and the zero. The length counts the 15 characters plus the terminating zero.
Bytes obsolete_name_string() {
    Bytes b = {16, 0, 0, 0};
    for (char c : std::string("__ObsoleteValue"))
        b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
    return b;
}

// Uses the same layout as above for any text. Only the low byte of the length is filled, so the
// result is correct only for texts of up to 254 characters. For "k" it yields {2,0,0,0,'k',0}.
Bytes name_string(const std::string& text) {
    Bytes b = {uint8_t(text.size() + 1), 0, 0, 0};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

// The current two-byte-tag header is 12 bytes: signature "DU", the 32-bit reference counter, the
// 16-bit version 16, then the words 5 and 19. The counter is the number of references the writer
// emitted, repeats included. An empty tree gives 1, and the grid test below gives 15.
Bytes header(uint32_t counter) {
    return {'D',
            'U',
            uint8_t(counter),
            uint8_t(counter >> 8),
            uint8_t(counter >> 16),
            uint8_t(counter >> 24),
            16,
            0,
            5,
            0,
            19,
            0};
}

// Joins the parts in the order given.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(StorageStream, EmptyTreeIsTheHeaderTagAndAnEmptyRootNode) {
    // After the header come the 'TR' tag and a zero byte (not virtual, as the version test shows).
    // Then reference 1 introduces the name, followed by sort method 0 and child count 0 as 32-bit
    // words. Counter 1 is that single reference.
    Bytes expected =
        cat({header(1), {'T', 'R', 0, 1, 0, 0, 0}, obsolete_name_string(), {0, 0, 0, 0, 0, 0, 0, 0}});
    EXPECT_EQ(storage_test::Save(storage_test::NewTree()), expected);
}

TEST(StorageStream, OneItemTreeByHand) {
    CTreeRef tree = storage_test::NewTree();
    storage_test::AddChild(tree, "A");
    // Counter 2: the root's sort key introduces key 1, and the item's sort key, left unset here,
    // refers back to that same known name by key 1 alone. The item text is a 32-bit length with no
    // terminating zero. Content word 1 marks an item with neither values nor children.
    Bytes expected = cat({header(2),
                          {'T', 'R', 0, 1, 0, 0, 0},
                          obsolete_name_string(),
                          {0,
                           0,
                           0,
                           0,
                           /* sort method */ 1,
                           0,
                           0,
                           0, /* count */
                           1,
                           0,
                           0,
                           0,
                           'A',
                           /* text */ 0,
                           0,
                           /* mark, hidden */ 0,
                           0,
                           /* flags */ 1,
                           0, /* content */
                           0,
                           /* no grid */ 1,
                           0,
                           0,
                           0,
                           /* sort key: the known name */ 0,
                           0,
                           0,
                           0 /* item word */}});
    EXPECT_EQ(storage_test::Save(tree), expected);
}

TEST(StorageStream, ValuesAndSortKeyByHand) {
    CTreeRef tree = storage_test::NewTree();
    CItem* a = storage_test::AddChild(tree, "A");
    a->GetItemData()->Values().SetOrAddValue(names::ObsoleteValue(), Variant(int32_t(7)));
    a->GetItemData()->Values().SetOrAddValue(GlobalName("k"), Variant::ansi("xy"));
    a->SetExpandedFlag();
    a->SetItemWord(-2);
    tree.item->SetSortKey(GlobalName("k"));
    tree.item->SetSortMethodBits(2);

    // Counter 4 is root key "k" (new, 1), value name __ObsoleteValue (new, 2), value name "k"
    // (back to 1) and the item sort key (back to 2). Each value is its name reference, a 16-bit
    // type word, the payload and a zero byte for no nested list. The expanded flag is flags word
    // 4, content 5 means a value list follows, and item word -2 appears as FE FF FF FF.
    Bytes expected = cat(
        {header(4),
         {'T', 'R', 0},
         {1, 0, 0, 0, 2, 0, 0, 0, 'k', 0}, /* the root's sort key "k", new */
         {2, 0, 0, 0, /* sort method */ 1,
          0, 0, 0, /* count */
          1, 0, 0, 0, 'A',
          0, 0, 4, 0, /* expanded */ 5,
          0,           /* content: values */
          2, 0, 0, 0}, /* two values, in interning order */
         {2, 0, 0, 0},
         obsolete_name_string(),
         {3, 0, 7, 0, 0, 0, 0},                        /* I4 7, no nested list */
         {1, 0, 0, 0, 14, 0, 2, 0, 0, 0, 'x', 'y', 0}, /* "k": ANSI "xy" */
         {0, /* no grid */ 2, 0, 0, 0, /* the item's sort key */ 0xFE, 0xFF, 0xFF, 0xFF /* item word -2 */}});
    EXPECT_EQ(storage_test::Save(tree), expected);
}

TEST(StorageStream, ValuesGridAndSortKeyByHand) {
    CTreeRef tree = storage_test::NewTree();
    CItem* a = storage_test::AddChild(tree, "A");
    a->GetItemData()->Values().SetOrAddValue(names::ObsoleteValue(), Variant(int32_t(7)));
    // Set before New, so the grid's default sizes are those for 96 pixels per inch, such as the
    // row-title width 25 written below.
    CTreeGrid::SetPixelsPerInch(96);
    a->SetGrid(CTreeGrid::New(CTreeGrid::ITEM_GRID).get());
    tree.item->SetSortKey(GlobalName("k"));

    // Each I4 value record is type word 3, the four little-endian bytes, then the zero byte for no
    // nested list.
    auto i4 = [](uint32_t v) {
        return Bytes{3, 0, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), 0};
    };
    // A reference word. A key used for the first time is followed by its name string; later uses
    // are the word alone.
    auto key = [](uint8_t k) { return Bytes{k, 0, 0, 0}; };
    // Counter 15 counts every reference, repeats included. That is 1 for "k", 1 for
    // __ObsoleteValue and 5 for the new title names (keys 3 to 7). Then come 3 and 4 repeated keys
    // in the following definitions, and 1 for the item's sort key.
    Bytes expected = cat(
        {header(15),
         {'T', 'R', 0},
         key(1),
         name_string("k"),
         {0, 0, 0, 0, 1, 0, 0, 0},
         {1, 0, 0, 0, 'A', 0, 0, 0, 0, 5, 0},
         {1, 0, 0, 0},
         key(2),
         obsolete_name_string(),
         i4(7),
         {1},
         /* a grid */ {1, 0, 0, 0},
         /* one column */ {0, 0, 0, 0, 1}, /* position 0, present */
         {1, 4, 0, 0, 0},                  /* its title definitions, four entries in interning order */
         key(3),
         name_string("__BackColor"),
         i4(0xC0C0C0),
         key(4),
         name_string("__TextAlign"),
         i4(5),
         key(5),
         name_string("__BorderStyle"),
         i4(4),
         key(6),
         name_string("__Multiline"),
         i4(1),
         {0},
         /* no title entry */ key(7),
         name_string("__RowTitle"),
         {25, 0, 0, 0, 1},
         {1, 3, 0, 0, 0},
         key(3),
         i4(0x2C0C0C0),
         key(5),
         i4(0),
         key(6),
         i4(1), /* grid cell definition */
         {1, 4, 0, 0, 0},
         key(3),
         i4(0xC0C0C0),
         key(4),
         i4(5),
         key(5),
         i4(4),
         key(6),
         i4(1),                                                              /* column titles */
         {1, 3, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 1}, /* flags, lines, title fills */
         {0x80, 0x80, 0x80, 0},
         {0, 0x80, 0xBB, 0x43},
         {0, 0, 0x80, 0xBF},
         {0, 0, 0x80, 0xBF}, /* colour, sizes */
         key(2),
         {0, 0, 0, 0}});
    EXPECT_EQ(storage_test::Save(tree), expected);
}

TEST(StorageStream, SharedNamesAreStoredOnceAndCountedEachTime) {
    CTreeRef tree = storage_test::NewTree();
    for (const char* text : {"A", "B"})
        storage_test::AddChild(tree, text)
            ->GetItemData()
            ->Values()
            .SetOrAddValue(GlobalName("same"), Variant(1.0));
    Bytes bytes = storage_test::Save(tree);
    // The stream is viewed as text so the name can be searched for.
    std::string all(bytes.begin(), bytes.end());
    size_t first = all.find("same");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(all.find("same", first + 1), std::string::npos);
    uint32_t counter = 0;
    // The counter sits at bytes 2 to 5, just after the signature. It is 5: the root key plus two
    // references for each item, even though the name text appears only once.
    std::memcpy(&counter, bytes.data() + 2, 4);
    EXPECT_EQ(counter, 1u /* root key */ + 2 * 2 /* value name, sort key per item */);
}

TEST(StorageStream, EveryStoredFormRoundTrips) {
    CTreeRef tree = storage_test::RichTree();
    Bytes first = storage_test::Save(tree);
    CTreeRef back;
    ASSERT_EQ(storage_test::Load(first, back), VE_OK);
    // Keys are numbered in writing order, so equal trees give equal bytes.
    EXPECT_EQ(storage_test::Save(back), first);
    // Equal bytes could hide a field that both writer and reader skip, so the loaded tree's
    // content is checked too.
    storage_test::ExpectRichTree(back);
}

TEST(StorageStream, OneItemWithAndWithoutDescendants) {
    CTreeRef tree = storage_test::RichTree();
    // Wraps the root's first child as a single-item reference rather than a tree.
    CTreeRef one{CTreeRef::kItem, tree.item->ChildNode()->GetAt(0)};
    CTreeRef back;
    // The second argument chooses whether descendants are written. With true the loaded item keeps
    // children; with false its child node is null but its own text survives.
    ASSERT_EQ(storage_test::Load(storage_test::Save(one, true), back), VE_OK);
    EXPECT_EQ(back.kind, CTreeRef::kItem);
    EXPECT_GT(back.item->ChildCount(), 0);
    ASSERT_EQ(storage_test::Load(storage_test::Save(one, false), back), VE_OK);
    EXPECT_EQ(back.item->ChildNode(), nullptr);
    EXPECT_EQ(back.item->Text(), "Parent");
}

TEST(StorageStream, TruncatedStreamsFailAndLeaveTheTargetAlone) {
    Bytes full = storage_test::Save(storage_test::RichTree());
    // Every prefix, from 0 bytes up to one short of the full length, must be refused.
    for (size_t len = 0; len < full.size(); ++len) {
        // The target already holds one item "keep". A failed load may neither replace nor add to
        // that content.
        CTreeRef target = storage_test::NewTree();
        storage_test::AddChild(target, "keep");
        Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_NE(storage_test::Load(cut, target), VE_OK) << "length " << len;
        ASSERT_EQ(target.item->ChildCount(), 1);
        EXPECT_EQ(target.item->ChildNode()->GetAt(0)->Text(), "keep");
    }
}

TEST(StorageStream, FlippedBytesNeverCrash) {
    Bytes full = storage_test::Save(storage_test::RichTree());
    for (size_t i = 0; i < full.size(); ++i) {
        // Each byte is flipped entirely, in its lowest bit and in its highest bit, one at a time.
        for (uint8_t mask : {0xFF, 0x01, 0x80}) {
            Bytes bad = full;
            bad[i] ^= mask;
            CTreeRef target = storage_test::NewTree();
            VResult r = storage_test::Load(bad, target);
            // A flip may still give a stream the reader accepts, so success is allowed. Only a
            // refused load must leave the fresh target empty. Beyond that, the loop shows that no
            // damaged byte crashes the reader.
            if (r != VE_OK) {
                EXPECT_EQ(target.item->ChildCount(), 0) << "byte " << i;
            }
        }
    }
}

TEST(StorageStream, DamagedHeadersAndRecords) {
    struct Case {
        const char* what;
        Bytes bytes;
        VResult expected;
    };
    // Offsets in the empty stream: 0-1 signature, 2-5 counter, 12-13 'TR', 14 virtual flag, 15-18
    // key, 19-22 name length, 23-38 name text with its zero at 38, 39-42 sort method, 43-46 child
    // count.
    Bytes empty = storage_test::Save(storage_test::NewTree());
    auto patched = [&](size_t at, std::initializer_list<uint8_t> with) {
        Bytes b = empty;
        std::copy(with.begin(), with.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // 2,000,000 is 0x001E8480, stored low byte first. A name length of 0x7FFFFFFF fails as an
    // input error, from running out of bytes, rather than as a format error. 0xFFFFFFFF read as a
    // signed count is -1.
    const Case cases[] = {
        {"unknown signature", patched(0, {'X', 'Y'}), VE_BAD_FILE_FORMAT},
        {"counter of 2,000,000", patched(2, {0x80, 0x84, 0x1E, 0x00}), VE_BAD_FILE_FORMAT},
        {"counter used up", patched(2, {0, 0, 0, 0}), VE_BAD_FILE_FORMAT},
        {"unknown tag", patched(12, {'X', 'X'}), VE_BAD_FILE_FORMAT},
        {"name without its zero", patched(23 + 15, {'!'}), VE_BAD_FILE_FORMAT},
        {"name with a zero inside", patched(23 + 3, {0}), VE_BAD_FILE_FORMAT},
        {"name longer than the stream", patched(19, {0xFF, 0xFF, 0xFF, 0x7F}), VE_FILE_INPUT},
        {"negative child count", patched(43, {0xFF, 0xFF, 0xFF, 0xFF}), VE_BAD_FILE_FORMAT},
        {"child count beyond the bytes", patched(43, {0xFF, 0xFF, 0xFF, 0x0F}), VE_BAD_FILE_FORMAT},
    };
    for (const Case& c : cases) {
        CTreeRef target;
        EXPECT_EQ(storage_test::Load(c.bytes, target), c.expected) << c.what;
        // After any failure the output reference stays empty.
        EXPECT_EQ(target.kind, CTreeRef::kNone) << c.what;
    }
}

TEST(StorageStream, ReferencesMustNameAFilledEntryOfTheirKind) {
    // This is a four-reference header, the tree introducing key 1 as a name, and an item "A" with
    // content 5 and one value. Each case below supplies just that value's record.
    Bytes item_head =
        cat({header(4),
             {'T', 'R', 0, 1, 0, 0, 0},
             obsolete_name_string(),
             {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'A', 0, 0, 0, 0, 5, 0, /* values */ 1, 0, 0, 0}});
    // An object value whose key is the name introduced above.
    Bytes wrong_kind = cat({item_head, {1, 0, 0, 0, 9, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}});
    // A name whose new key is followed by no text.
    Bytes no_text = cat({item_head, {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    // An object of a class the control does not make.
    Bytes foreign = cat({item_head, {1, 0, 0, 0, 9, 0, 1, 5, 0, 0, 0}, Bytes(16, 0x42), Bytes(8, 0)});
    // Each of the three streams must be refused as a format error.
    for (const Bytes& b : {wrong_kind, no_text, foreign}) {
        CTreeRef target;
        EXPECT_EQ(storage_test::Load(b, target), VE_BAD_FILE_FORMAT);
    }
}

TEST(StorageStream, OddByteCountsByHand) {
    // A byte-length string of 3 bytes stored as an ordinary text value, in
    // an item whose text has 3 bytes: every byte is written and read back.
    CTreeRef tree = storage_test::NewTree();
    CItem* a = storage_test::AddChild(tree, "abc");
    VARIANT v{};
    v.vt = plat::VT_BSTR;
    // SysAllocStringByteLen gives a string whose length is counted in bytes, 3 here. It is written
    // with type word 8 and that byte count, with no padding to an even size.
    v.bstrVal = plat::SysAllocStringByteLen("xyz", 3);
    a->GetItemData()->Values().SetOrAddValue(names::ObsoleteValue(), Variant::adopt(v));
    // clang-format off
    Bytes expected = cat({header(3),
                          {'T', 'R', 0, 1, 0, 0, 0},
                          obsolete_name_string(),
                          {0, 0, 0, 0, /* sort method */
                           1, 0, 0, 0, /* count */
                           3, 0, 0, 0, 'a', 'b', 'c', /* text */
                           0, 0, 0, 0, /* mark, hidden, flags */
                           5, 0, /* content: values */
                           1, 0, 0, 0, /* one value */
                           1, 0, 0, 0, /* its name: the known key */
                           8, 0, 3, 0, 0, 0, 'x', 'y', 'z', /* text value of 3 bytes */
                           0, /* no nested list */
                           0, /* no grid */
                           1, 0, 0, 0, /* sort key */
                           0, 0, 0, 0 /* item word */}});
    // clang-format on
    EXPECT_EQ(storage_test::Save(tree), expected);

    CTreeRef back;
    // Reading the hand-built bytes must give a VT_BSTR of exactly those 3 bytes, and saving it
    // again must reproduce them.
    ASSERT_EQ(storage_test::Load(expected, back), VE_OK);
    const Variant* value =
        back.item->ChildNode()->GetAt(0)->ItemData()->FindNamedValue(names::ObsoleteValue());
    ASSERT_TRUE(value);
    EXPECT_EQ(value->vt, plat::VT_BSTR);
    EXPECT_EQ(plat::bstr_bytes(value->bstrVal), "xyz");
    EXPECT_EQ(storage_test::Save(back), expected);
}

TEST(StorageStream, OldHeaderReadsWithVersionZero) {
    // "DH": no virtual flag, uint16 child count, old-form strings, no grid or
    // sort key. One item "A" with a child "B".
    Bytes dh = {
        'D', 'H', 'T',           'R', 1,   0,             /* count */
        2,   0,   'A',           0,   0,   0, 0, 0, 3, 0, /* text, mark, hidden, flags, content: node */
        1,   0,   /* count */ 2, 0,   'B', 0, 0, 0, 0, 0, 1, 0};
    // Version 0 layout: 'TR' with no virtual byte and a 16-bit child count. Text is a 16-bit
    // length that includes the zero. Content 3 means a child list follows; content 1 means none.
    CTreeRef back;
    ASSERT_EQ(storage_test::Load(dh, back), VE_OK);
    ASSERT_EQ(back.item->ChildCount(), 1);
    CItem* a = back.item->ChildNode()->GetAt(0);
    EXPECT_EQ(a->Text(), "A");
    ASSERT_EQ(a->ChildCount(), 1);
    EXPECT_EQ(a->ChildNode()->GetAt(0)->Text(), "B");
}

TEST(StorageStream, WriterStopsShortOfTheReferenceLimit) {
    CVincaMemStream mem;
    CTreeStream ts(mem, CTreeStream::MODE_WRITE);
    ASSERT_TRUE(ts.Open());
    const CVincaName* name = names::ObsoleteValue();
    // The loop runs while i+1 < kMaxReferences, so exactly kMaxReferences - 1 references are
    // accepted and the next one is refused.
    for (uint32_t i = 0; i + 1 < CTreeStream::kMaxReferences; ++i)
        ASSERT_NE(ts.WriteReference(name), CTreeStream::REF_REFUSED) << i;
    EXPECT_EQ(ts.WriteReference(name), CTreeStream::REF_REFUSED);
    // A refusal is reported on the underlying stream as an output error.
    EXPECT_EQ(mem.Error(), VE_FILE_OUTPUT);
}

TEST(StorageStream, MemoryStoresAndGlobalBlocks) {
    CVincaMemStream mem;
    {
        CTreeStream ts(mem, CTreeStream::MODE_WRITE);
        ASSERT_TRUE(ts.Open());
        WriteTreeRef(ts, storage_test::NewTree(), true);
        // Close back-patches the header counter in place, so the length before and after must
        // match.
        uint32_t before = mem.Store().Length();
        ts.Close(); // the back-patch does not lengthen the data
        EXPECT_EQ(mem.Store().Length(), before);
    }
    CVincaByteArray empty;
    // An empty array gives no block.
    EXPECT_FALSE(DetachToGlobal(empty, false));
    auto block = DetachToGlobal(mem.Store(), true);
    ASSERT_TRUE(block);
    // With the length prefix, the block is four bytes longer than the data.
    EXPECT_EQ(block->size(), mem.Store().Length() + 4);
    CVincaByteArray back;
    ASSERT_TRUE(AttachFromGlobal(back, *block, true));
    EXPECT_EQ(back.ToVector(), mem.Store().ToVector());

    CVincaByteArray four;
    const uint8_t only_prefix[] = {4, 0, 0, 0};
    // A prefix of 4 with nothing after reads as an empty array, so the prefix counts its own four
    // bytes. A prefix of 200 followed by only one byte is refused.
    ASSERT_TRUE(AttachFromGlobal(four, only_prefix, true));
    EXPECT_EQ(four.Length(), 0u);
    const uint8_t lying_prefix[] = {200, 0, 0, 0, 1};
    EXPECT_FALSE(AttachFromGlobal(four, lying_prefix, true));
}

TEST(StorageStream, StreamFormsAgreeOnSmallReadsWritesAndSeeks) {
    kltest::TempDir dir;
    // The store grows in 8-byte blocks, so the 30-byte block and the values after it span several
    // blocks.
    CVincaByteArray shared(8); // blocks smaller than the values written
    auto script = [](CVincaStream& s) {
        s.WriteU32(0x11223344);
        s.WriteU8(0x55);
        s.WriteU16(0x6677);
        const char text[] = "a block across several stores"; // 30 bytes with the zero
        s.WriteBlock(text, sizeof text);
        // The end of data, 37 bytes, is remembered so writing can resume there after the
        // back-patch.
        uint32_t end = s.Position();
        s.Seek(2, FROM_START);
        s.WriteU16(0xBEEF); // a back-patch: no longer data
        s.Seek(static_cast<int32_t>(end), FROM_START);
        s.WriteF64(2.5);
    };
    // The overwrite at offset 2 replaces 0x22 0x11 with 0xEF 0xBE. That leaves 7 bytes before the
    // text, and the total is 7 + 30 + 8 = 45.
    Bytes expected = {0x44, 0x33, 0xEF, 0xBE, 0x55, 0x77, 0x66};
    for (char c : std::string_view("a block across several stores", 30))
        expected.push_back(static_cast<uint8_t>(c));
    double d = 2.5;
    expected.insert(expected.end(), reinterpret_cast<uint8_t*>(&d), reinterpret_cast<uint8_t*>(&d) + 8);

    std::string path = (dir.path() / "bytes").string();
    {
        CVincaFileStream file(path, CVincaFileStream::CREATE_ALWAYS);
        script(file);
        // The position equals the 45 bytes written, so the seek back neither shortened nor
        // extended the data.
        EXPECT_EQ(file.Position(), expected.size());
    }
    std::string onDisk = kltest::read_file(path);
    EXPECT_EQ(Bytes(onDisk.begin(), onDisk.end()), expected);
    {
        CVincaMemStream mem(shared);
        script(mem);
        EXPECT_EQ(mem.Pos(), expected.size());
    } // the shared store learns the length of what went in place
    EXPECT_EQ(shared.ToVector(), expected);

    // Reading back through each form; a kept error stops the reads that
    // follow although the bytes are there.
    CVincaFileStream file(path, CVincaFileStream::OPEN_EXISTING);
    CVincaMemStream mem(shared);
    CVincaSpanStream span(expected);
    for (CVincaStream* s : std::initializer_list<CVincaStream*>{&file, &mem, &span}) {
        uint32_t a = 0;
        uint16_t b = 0;
        uint8_t c = 0;
        // The first word combines 0x3344 with the patched 0xBEEF. After these reads and the
        // 30-byte text, 37 bytes are consumed and 8 remain for the double.
        EXPECT_TRUE(s->ReadU32(a) && s->ReadU8(c) && s->ReadU16(b));
        EXPECT_EQ(a, 0xBEEF3344u);
        EXPECT_EQ(c, 0x55);
        EXPECT_EQ(b, 0x6677);
        std::string text;
        EXPECT_EQ(s->ReadBytes(text, 30), VE_OK);
        EXPECT_EQ(text, std::string("a block across several stores", 30));
        EXPECT_EQ(s->Remaining(), 8u);
        // Once an error is set, reads fail even though 8 bytes remain. The failed ReadF64 sets its
        // output to 0 instead of leaving the 1, and the stream keeps the error code as set.
        s->SetError(VE_BAD_FILE_FORMAT);
        double back = 1;
        EXPECT_FALSE(s->ReadF64(back));
        EXPECT_EQ(back, 0.0);
        EXPECT_NE(s->ReadBytes(text, 0), VE_OK);
        EXPECT_EQ(s->Error(), VE_BAD_FILE_FORMAT);
    }
}

namespace {

// A value written alone into a stream and read back; `written` receives
// its record (the bytes after the header).
Variant WrittenAndRead(const VARIANT& value, std::string* written = nullptr) {
    CVincaMemStream mem;
    CTreeStream w(mem, CTreeStream::MODE_WRITE);
    EXPECT_TRUE(w.Open());
    w.WriteValue(value);
    w.Close();
    if (written) {
        // The header is 12 bytes, so the record is everything after it up to the store's length.
        mem.Seek(12, FROM_START);
        EXPECT_EQ(mem.ReadBytes(*written, static_cast<uint32_t>(mem.Store().Length() - 12)), VE_OK);
    }
    mem.Seek(0, FROM_START);
    CTreeStream r(mem, CTreeStream::MODE_READ);
    EXPECT_TRUE(r.Open());
    // Preset to a non-empty value so that a read which left it alone would show.
    Variant out(int32_t(1));
    EXPECT_TRUE(r.ReadValue(out));
    return out;
}

} // namespace

TEST(StorageStream, ValueTypesOnTheirOwn) {
    struct Case {
        Variant value;
        plat::VARTYPE back;
    };
    // ANSI text reads back as VT_ANSI_TEXT and a missing value as VT_ERROR. ValueCompare must
    // still find each one equal to what was written.
    const Case cases[] = {
        {Variant::ansi("a\xC3\xA9"), VT_ANSI_TEXT},
        {Variant("wide"), plat::VT_BSTR},
        {Variant::null(), plat::VT_NULL},
        {Variant::error(0x800A0001), plat::VT_ERROR},
        {Variant::currency(-123456789012), plat::VT_CY},
        {Variant::byte(200), plat::VT_UI1},
        {Variant::missing(), plat::VT_ERROR},
    };
    for (const Case& c : cases) {
        const Variant out = WrittenAndRead(c.value);
        EXPECT_EQ(out.vt, c.back);
        EXPECT_EQ(ValueCompare(out, c.value, 0), 0);
    }
    // An array is stored as its type word alone and reads back empty.
    VARIANT array{};
    array.vt = plat::VT_ARRAY | plat::VT_I4;
    std::string written;
    EXPECT_EQ(WrittenAndRead(array, &written).vt, plat::VT_EMPTY);
    EXPECT_EQ(written.size(), 2u);
}

TEST(StorageStream, DecimalsAndSingleByteTextShareTheirTypeWord) {
    // A decimal is kept whole, its own type word first; text of the same
    // length that is no decimal stays text.
    const plat::DECIMAL d{0, 4, 0x80, 0x1, 0x0123456789ABCDEFull};
    // These are the 16 bytes as the variant holds them. The type word 0x0E occupies the decimal's
    // reserved first word, followed by scale 4, sign 0x80, the high 32 bits and the low 64 bits,
    // low byte first.
    const std::string decimal_bytes("\x0E\x00\x04\x80\x01\x00\x00\x00\xEF\xCD\xAB\x89\x67\x45\x23\x01", 16);
    struct Case {
        Variant value;
        std::string record; // type word, length, bytes
        plat::VARTYPE back;
    };
    // Decimal and ANSI text both use type word 0x0E followed by a 32-bit length. The 16-byte text
    // case shows that a length of 16 alone does not make a value read back as a decimal.
    const Case cases[] = {
        {Variant::decimal(d), std::string("\x0E\x00\x10\x00\x00\x00", 6) + decimal_bytes, plat::VT_DECIMAL},
        {Variant::ansi("abc"),
         std::string("\x0E\x00\x03\x00\x00\x00"
                     "abc",
                     9),
         VT_ANSI_TEXT},
        {Variant::ansi("0123456789abcdef"),
         std::string("\x0E\x00\x10\x00\x00\x00"
                     "0123456789abcdef",
                     22),
         VT_ANSI_TEXT},
    };
    for (const Case& c : cases) {
        std::string record;
        const Variant out = WrittenAndRead(c.value, &record);
        EXPECT_EQ(record, c.record);
        ASSERT_EQ(out.vt, c.back);
        // A decimal is compared by its raw 16 bytes, text by its bytes.
        if (c.back == plat::VT_DECIMAL)
            EXPECT_EQ(std::memcmp(static_cast<const plat::VARIANT*>(&out), decimal_bytes.data(), 16), 0);
        else
            EXPECT_EQ(plat::bstr_bytes(out.bstrVal), plat::bstr_bytes(c.value.bstrVal));
    }
}

TEST(StorageStream, FileFormKeepsTheHandleInStep) {
    kltest::TempDir dir;
    std::string path = (dir.path() / "tree.kld").string();
    // The memory save is the reference for what the file must hold.
    Bytes expected = storage_test::Save(storage_test::RichTree());
    {
        CVincaFileStream file(path, CVincaFileStream::CREATE_ALWAYS);
        CTreeStream ts(file, CTreeStream::MODE_WRITE);
        ASSERT_TRUE(ts.Open());
        WriteTreeRef(ts, storage_test::RichTree(), true);
        ts.Close();
        EXPECT_EQ(file.Error(), VE_OK);
    }
    std::string written = kltest::read_file(path);
    EXPECT_EQ(Bytes(written.begin(), written.end()), expected);

    // A borrowed handle is left just after what the stream consumed.
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        // Wrapping an open descriptor borrows it. Reading two bytes and destroying the stream
        // leaves the descriptor at offset 2, and the caller still closes it.
        CVincaFileStream file(fd);
        uint16_t sig = 0;
        ASSERT_TRUE(file.ReadU16(sig));
        EXPECT_EQ(file.Remaining(), expected.size() - 2);
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2);
    ::close(fd);

    CVincaFileStream missing((dir.path() / "none").string(), CVincaFileStream::OPEN_EXISTING);
    // Opening a missing file is reported as VE_FILE_IO on the stream object.
    EXPECT_EQ(missing.Error(), VE_FILE_IO);
    CVincaFileStream again(path, CVincaFileStream::OPEN_EXISTING);
    CTreeStream ts(again, CTreeStream::MODE_READ);
    CTreeRef back;
    ASSERT_TRUE(ts.Open());
    ASSERT_TRUE(ReadTreeRef(ts, back));
    storage_test::ExpectRichTree(back);
    uint8_t extra = 0;
    // Once the tree is read the file is exhausted, so one more byte fails with VE_FILE_INPUT.
    EXPECT_FALSE(again.ReadU8(extra)) << "reading past the end is an error";
    EXPECT_EQ(again.Error(), VE_FILE_INPUT);
}

TEST(StorageStream, EveryAcceptedVersionReadsBack) {
    auto u16 = [](Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [](Bytes& b, uint32_t v) {
        b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    // Versions 1, 2 and 10 are not in the list.
    for (uint16_t v : {0, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16}) {
        // A whole tree of one item "A", laid out as version v stored it.
        Bytes b = {'D', 'U'};
        // The counter is 2 from version 14 on (the root's and the item's sort key references) and
        // 0 before.
        u32(b, v >= 14 ? 2 : 0);
        u16(b, v);
        b.insert(b.end(), {5, 0, 19, 0, 'T', 'R'});
        if (v >= 7) b.push_back(0); // not virtual
        if (v >= 14) {
            u32(b, 1); // the root's sort key, new
            Bytes name = obsolete_name_string();
            b.insert(b.end(), name.begin(), name.end());
            u32(b, 0); // sort method
        }
        // Counts are 32-bit from version 6 and 16-bit before.
        if (v >= 6)
            u32(b, 1);
        else
            u16(b, 1);
        // From version 9, text is a 32-bit length without a terminator. Before that it is a 16-bit
        // length that includes the zero.
        if (v >= 9) {
            u32(b, 1);
            b.push_back('A');
        } else {
            u16(b, 2);
            b.insert(b.end(), {'A', 0});
        }
        // Flags 0x104 are stored low byte first. Content 1 means no values or children.
        b.insert(b.end(), {3, 0, 0x04, 0x01, 1, 0}); // mark 3, hidden 0, flags 0x104, content
        if (v >= 4) b.push_back(0);                  // no grid
        if (v >= 14) u32(b, 1);                      // the item's sort key: the known name
        if (v >= 16) u32(b, 0);
        CTreeRef back;
        ASSERT_EQ(storage_test::Load(b, back), VE_OK) << "version " << v;
        ASSERT_EQ(back.item->ChildCount(), 1) << "version " << v;
        CItem* a = back.item->ChildNode()->GetAt(0);
        EXPECT_EQ(a->Text(), "A") << "version " << v;
        EXPECT_EQ(a->Mark(), 3) << "version " << v;
        // The mask 0xFF3C leaves bits 0x01, 0x02, 0x40 and 0x80 out of the check; 0x104 lies
        // wholly inside it.
        EXPECT_EQ(a->Flags() & 0xFF3C, 0x104) << "version " << v;
    }
}

TEST(StorageGrid, NewGridDefaultsAndVisibleColumns) {
    // At 96 pixels per inch the row-title width is 25 pixels. A title height or row height of -1
    // means automatic.
    CTreeGrid::SetPixelsPerInch(96);
    Ref<CTreeGrid> grid = CTreeGrid::New(CTreeGrid::TREE_GRID);
    EXPECT_EQ(grid->RowTitleWidthPixels(), 25);
    EXPECT_EQ(grid->ColTitleHeightPixels(), -1);
    EXPECT_EQ(grid->RowHeightTwips(), -1.0f);
    EXPECT_EQ(grid->GridLinesColor(), 0x808080);
    EXPECT_EQ(grid->GridCellDef()->GetInt(GlobalName("__BackColor")), 0x2C0C0C0);
    EXPECT_EQ(grid->RowTitleCellDef()->GetInt(GlobalName("__TextAlign")), 5);

    // Column 0 is the row-title column of width 25 and column 1 the tree column of width 200.
    // Further columns get a key of "T" plus their position and width 80.
    grid->SetColumnCount(6);
    EXPECT_EQ(grid->Column(0)->Width(), 25);
    EXPECT_EQ(grid->Column(1)->Key(), names::Tree());
    EXPECT_EQ(grid->Column(1)->Width(), 200);
    EXPECT_EQ(grid->Column(5)->Key(), GlobalName("T5"));
    EXPECT_EQ(grid->Column(5)->Width(), 80);
    grid->Column(3)->SetWidth(0);
    // The tree grid's visible columns are 1, 2, 4 and 5. So visible position 2 is column 4, and
    // hidden column 3 has no position.
    EXPECT_EQ(grid->VisibleColumnCount(), 4) << "columns 1 to 5 but the one of width 0";
    EXPECT_EQ(grid->ColumnAtVisible(2), 4);
    EXPECT_EQ(grid->VisiblePosition(3), -1);

    Ref<CTreeGrid> item_grid = CTreeGrid::New(CTreeGrid::ITEM_GRID);
    item_grid->SetColumnCount(3);
    // Item-grid columns use "I" keys, and the row-title column counts as visible, giving 3.
    EXPECT_EQ(item_grid->Column(1)->Key(), names::ItemTreeColumn());
    EXPECT_EQ(item_grid->Column(2)->Key(), GlobalName("I2"));
    EXPECT_EQ(item_grid->VisibleColumnCount(), 3) << "an item grid counts its row-title column";

    // The copy keeps the column count and the zero width.
    Ref<CTreeGrid> copy = grid->Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ColumnCount(), 6);
    EXPECT_EQ(copy->Column(3)->Width(), 0);

    Variant out;
    EXPECT_TRUE(grid->Lookup(GlobalName("__IsHorGridLinesVisible"), out));
    EXPECT_FALSE(grid->Lookup(names::ItemHeight(), out)) << "automatic row height is not answered";
}

TEST(StorageGrid, RowsAreTheOwnersChildren) {
    CVincaEngine engine;
    CItem* owner = nullptr;
    ASSERT_EQ(engine.AddItem("Owner", &owner), VE_OK);
    Ref<CTreeGrid> grid = CTreeGrid::New(CTreeGrid::ITEM_GRID);
    owner->SetGrid(grid.get());
    grid->SetOwnerItem(owner);
    int16_t method = engine.CurrentIndexMethod();
    // AppendRow adds children to the owner item. Row 0 stands for the owner itself and rows 1
    // onward for its children in order.
    ASSERT_TRUE(grid->AppendRow(engine, "r1"));
    ASSERT_TRUE(grid->AppendRow(engine, "r2"));
    EXPECT_EQ(engine.CurrentIndexMethod(), method) << "the index method is restored";
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->RowItem(2)->Text(), "r2");
    EXPECT_EQ(grid->RowToItemIndex(engine, 0), engine.ItemIndex(owner));
    EXPECT_EQ(grid->RowToItemIndex(engine, 3), -1);
    EXPECT_EQ(grid->ItemIndexToRow(engine, grid->RowToItemIndex(engine, 2)), 2);
    // Removing row 1 takes out "r1", so "r2" moves up to row 1. An index past the rows gives
    // VE_BAD_INDEX.
    ASSERT_EQ(grid->RemoveRow(engine, 1), VE_OK);
    EXPECT_EQ(grid->RowItem(1)->Text(), "r2");
    EXPECT_EQ(grid->RemoveRow(engine, 5), VE_BAD_INDEX);

    // Text converts to a name, with "Size" matching GlobalName("size"). Empty text and non-text
    // values give null.
    Variant name_value("Size");
    EXPECT_EQ(ValueToName(name_value), GlobalName("size"));
    EXPECT_EQ(ValueToName(Variant("")), nullptr);
    EXPECT_EQ(ValueToName(Variant(int32_t(3))), nullptr);
}

TEST(StorageStream, OneByteFormTurnsAnItemWithChildrenIntoTheTree) {
    CTreeRef tree = storage_test::RichTree();
    CVincaMemStream mem;
    {
        CTreeStream ts(mem, CTreeStream::MODE_WRITE);
        ASSERT_TRUE(ts.Open());
        // The root item is wrapped as an item and written with descendants in the one-byte tag
        // form. Reading it back in that form yields the whole rich tree.
        CTreeRef as_item{CTreeRef::kItem, tree.item};
        WriteTreeRef(ts, as_item, true, TagForm::OneByte);
        ts.Close();
    }
    mem.Seek(0, FROM_START);
    CTreeStream ts(mem, CTreeStream::MODE_READ);
    CTreeRef back;
    ASSERT_TRUE(ts.Open());
    ASSERT_TRUE(ReadTreeRef(ts, back, TagForm::OneByte));
    storage_test::ExpectRichTree(back);

    // "DE": four bytes skipped after the signature, then version 0.
    Bytes de = {'D', 'E', 9, 9, 9, 9, 'T', 'R', 0, 0};
    CTreeRef empty;
    ASSERT_EQ(storage_test::Load(de, empty), VE_OK);
    EXPECT_EQ(empty.kind, CTreeRef::kTree);
    EXPECT_EQ(empty.item->ChildCount(), 0);
}

TEST(StorageStream, FuzzSeedsAreWholeStreams) {
    // The fuzz target's seeds must stay valid streams of this reader, or
    // fuzzing starts from bytes it refuses at once.
    namespace fs = std::filesystem;
    int seen = 0;
    for (const auto& entry :
         fs::directory_iterator(fs::path(KL_TEST_DATA_DIR) / "fuzz/fuzz_vinca_tree_stream")) {
        std::string name = entry.path().filename().string();
        std::string all = kltest::read_file(entry.path());
        Bytes bytes(all.begin(), all.end());
        // Seeds whose names start with "one_byte" or "persisted" use the one-byte tag form. rfind
        // from position 0 matches only at the start.
        bool oneByte = name.rfind("one_byte", 0) == 0 || name.rfind("persisted", 0) == 0;
        CVincaSpanStream span(bytes);
        CTreeStream ts(span, CTreeStream::MODE_READ);
        CTreeRef out;
        ASSERT_TRUE(ts.Open()) << name;
        EXPECT_TRUE(ReadTreeRef(ts, out, oneByte ? TagForm::OneByte : TagForm::TwoByte)) << name;
        // The stream's own error must also stay clear, so a read that reports success after a
        // stream error still fails here.
        EXPECT_EQ(span.Error(), VE_OK) << name;
        ++seen;
    }
    // At least 8 seeds must be present, so an emptied directory does not pass.
    EXPECT_GE(seen, 8);
}
