/*
 * Interns attribute-key texts as CVincaName objects, one per text ignoring case, in a CKeyedTable
 * sorted by case-insensitive text, with an open-addressed hash index over the same names. Find and
 * Intern look in the process-wide global table first and fall back to the table asked. Every table
 * operation takes one recursive process-wide lock, and a per-thread memo answers repeated global
 * lookups without taking it. The global table is built on first use, starting with the reserved
 * keys, and each names:: helper keeps its one global name in a static.
 */
#include "vinca/model/names.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/base/strings.h"
#include "platform/com/variant.h"

namespace vinca {

// ---- CKeyedTable ----

CKeyedTable::CKeyedTable(int32_t blockSize, int32_t preSize)
    : m_blockSize(static_cast<uint16_t>(blockSize <= 0 ? 1 : (blockSize > 9999 ? 10000 : blockSize))),
      m_preSize(std::max<int32_t>(preSize, m_blockSize)) {}

// Grows capacity only, never size. The first growth takes at least the pre-size and later ones at
// least half as much again, then rounds up to whole blocks. With block 4 and pre-size 4, needing 1
// gives 4. Needing 5 at capacity 4 gives max(5, 6) = 6, rounded up to 8. Returns false only when
// bad_alloc is thrown, and the table is then unchanged.
bool CKeyedTable::Reserve(size_t needed) {
    if (needed <= m_entries.capacity()) return true;
    // Whole blocks; a large table grows by half of itself so that filling it
    // stays linear.
    size_t want = m_entries.capacity() == 0
                      ? std::max<size_t>(needed, m_preSize)
                      : std::max(needed, m_entries.capacity() + m_entries.capacity() / 2);
    want = (want + m_blockSize - 1) / m_blockSize * m_blockSize;
    try {
        m_entries.reserve(want);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Replaces the entry at the index (-1 means the last) and hands back the old one without releasing
// it. Returns null out of range. Keeping the sorted order is the caller's job.
void* CKeyedTable::SetAt(int32_t index, void* entry) {
    int32_t n = GetCount();
    if (index == -1) index = n - 1;
    if (index < 0 || index >= n) return nullptr;
    return std::exchange(m_entries[index], entry);
}

VResult CKeyedTable::InsertAt(int32_t& index, void* entry) {
    // Because room is reserved first, the push_back or insert below cannot reallocate, so running
    // out of memory shows as a result code rather than an exception.
    if (!Reserve(m_entries.size() + 1)) return VE_OUT_OF_MEMORY;
    int32_t n = GetCount();
    // Any index out of range, negative included, appends, and the caller's index is set to where
    // the entry landed.
    if (index < 0 || index >= n) {
        index = n;
        m_entries.push_back(entry);
    } else {
        m_entries.insert(m_entries.begin() + index, entry);
    }
    return VE_OK;
}

VResult CKeyedTable::RemoveAt(int32_t index, bool release) {
    int32_t n = GetCount();
    if (index == -1) index = n - 1;
    if (index < 0 || index >= n) return VE_VIRTUAL_NODE;
    void* entry = m_entries[index];
    m_entries.erase(m_entries.begin() + index);
    // The entry is released only after it has left the table, so ReleaseEntry never finds it still
    // listed.
    if (release) ReleaseEntry(entry);
    return VE_OK;
}

void CKeyedTable::RemoveAll() {
    // Swapping the entries out first leaves the table empty before any entry is released, so a
    // release that looks back at the table finds no freed entries.
    std::vector<void*> entries;
    entries.swap(m_entries);
    for (void* e : entries)
        ReleaseEntry(e);
}

// Binary search that needs the entries ordered by Compare on their keys; on a miss the position is
// where the key would go. For keys b, d and key c: mid 1 (d > c) sets hi to 1, then mid 0 (b < c)
// sets lo to 1, giving position 1.
bool CKeyedTable::Find(const void* key, int32_t& position) const {
    int32_t lo = 0, hi = GetCount();
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int c = Compare(KeyOf(m_entries[mid]), key);
        if (c == 0) {
            position = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    position = lo;
    return false;
}

int32_t CKeyedTable::IndexOfKey(const void* key) const {
    int32_t pos;
    return Find(key, pos) ? pos : -1;
}

// Rejects a key already present unless duplicates are allowed, in which case the new entry goes in
// at the equal one's position. Also returns -1 when memory runs out.
int32_t CKeyedTable::InsertSorted(void* entry, bool allowDuplicates) {
    int32_t pos;
    bool found = Find(KeyOf(entry), pos);
    if (found && !allowDuplicates) return -1;
    return InsertAt(pos, entry) == VE_OK ? pos : -1;
}

void CKeyedTable::Reverse() {
    std::reverse(m_entries.begin(), m_entries.end());
}

// ---- names ----

std::string ColumnLetters(int32_t n) {
    std::string letters;
    // Bijective base 26, lowest letter first and then reversed. 0 gives A and 25 gives Z. 26 gives
    // A, then v = 0 gives A, so AA; 27 gives AB. A negative n gives an empty string.
    for (int64_t v = n; v >= 0; v = v / 26 - 1)
        letters += static_cast<char>('A' + v % 26);
    std::reverse(letters.begin(), letters.end());
    return letters;
}

int CompareNameTexts(std::string_view a, std::string_view b) {
    // Case is ignored, and only the sign of the platform comparison is kept, folded to -1, 0 or 1.
    int c = plat::icompare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Set while the global table is made, so that interning into it does not
// ask for the table again.
static CVincaNameTable* g_global = nullptr;

// Controls on different threads share the global table: every name table
// operation runs under this lock (interning nests lookups, hence recursive).
static std::recursive_mutex& NamesLock() {
    static std::recursive_mutex lock;
    return lock;
}

static uint32_t NextNameSerial() {
    // Process-wide and atomic, so the names of every table get distinct serials, the first being
    // 1.
    static std::atomic<uint32_t> serial{0};
    return ++serial;
}

int CVincaNameTable::Compare(const void* keyA, const void* keyB) const {
    return CompareNameTexts(*static_cast<const std::string*>(keyA), *static_cast<const std::string*>(keyB));
}

const void* CVincaNameTable::KeyOf(const void* entry) const {
    return &static_cast<const CVincaName*>(entry)->Text();
}

void CVincaNameTable::ReleaseEntry(void* entry) {
    delete static_cast<CVincaName*>(entry);
}

const CVincaName* CVincaNameTable::FindIndexed(std::string_view text, uint64_t hash) const {
    // An empty index has never held a name. The index size is a power of two, so the mask wraps
    // the probe, and the probe ends at the first empty slot; ReserveIndex keeps at least half the
    // slots empty.
    if (m_index.empty()) return nullptr;
    const size_t mask = m_index.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_index[i];
        if (!slot.name) return nullptr;
        // Most lookups spell the name as it was first interned.
        if (slot.hash == hash &&
            (slot.name->Text() == text || CompareNameTexts(slot.name->Text(), text) == 0))
            return slot.name;
    }
}

bool CVincaNameTable::ReserveIndex() {
    // Sized for one more name, kept to no more than half the slots. From 0 slots the first name
    // gives 32. Adding the 17th (count 16, 34 > 32) doubles to 64, and every old name is probed in
    // again because the mask changes.
    const size_t names = static_cast<size_t>(GetCount()) + 1;
    if (names * 2 <= m_index.size()) return true;
    std::vector<Slot> grown;
    try {
        grown.resize(std::max<size_t>(32, m_index.size() * 2));
    } catch (const std::bad_alloc&) {
        return false;
    }
    grown.swap(m_index);
    for (const Slot& slot : grown)
        if (slot.name) AddToIndex(slot.name, slot.hash);
    return true;
}

// There is no duplicate check: Intern adds a name only after finding none, and ReserveIndex has
// left a free slot, so the probe ends.
void CVincaNameTable::AddToIndex(const CVincaName* name, uint64_t hash) {
    const size_t mask = m_index.size() - 1;
    size_t i = hash & mask;
    while (m_index[i].name)
        i = (i + 1) & mask;
    m_index[i] = {hash, name};
}

const CVincaName* CVincaNameTable::FindLocal(std::string_view text) const {
    // Looks only in this table, never the global one, and skips the memo.
    std::lock_guard guard(NamesLock());
    return FindIndexed(text, plat::ihash(text));
}

const CVincaName* CVincaNameTable::FindHashed(std::string_view text, uint64_t hash) const {
    // Takes no lock of its own because Intern calls it with the lock held. Global names win: a
    // text known to both tables gives the global name.
    CVincaNameTable* global = g_global ? g_global : &GlobalNameTable();
    if (this != global)
        if (const CVincaName* n = global->FindIndexed(text, hash)) return n;
    return FindIndexed(text, hash);
}

namespace {

// Names of the global table stay for the life of the process, so a text
// once found there names the same name ever after; the views ask for the
// same few attribute keys over and over, so each thread remembers the last
// ones it found (by the text's place in memory, checked by its bytes).
struct NameMemo {
    uint32_t size{0};
    char text[40];
    const CVincaName* name{nullptr};
};
// 256 slots per thread, each holding a text of up to 40 bytes and its name. The next text that
// hashes to a slot simply overwrites it.
thread_local NameMemo t_nameMemo[256];

NameMemo& MemoSlot(std::string_view text) {
    const auto at = uintptr_t(text.data());
    // The slot comes from bits of the text's address mixed with its length, so the same literal
    // asked for again lands in the same slot; the stored bytes, not the address, decide a hit.
    return t_nameMemo[((at >> 3) ^ (at >> 11) ^ text.size()) & 255];
}

const CVincaName* Remembered(std::string_view text) {
    // Texts longer than the memo buffer are never remembered and always go to the locked lookup.
    if (text.size() > sizeof(NameMemo::text)) return nullptr;
    const NameMemo& m = MemoSlot(text);
    return m.name && m.size == text.size() && std::memcmp(m.text, text.data(), text.size()) == 0 ? m.name : nullptr;
}

const CVincaName* Remember(std::string_view text, const CVincaName* global) {
    // Only names found in the global table are passed in here, and those stay for the life of the
    // process. A null result passes through unstored.
    if (global && text.size() <= sizeof(NameMemo::text)) {
        NameMemo& m = MemoSlot(text);
        m.size = uint32_t(text.size());
        std::memcpy(m.text, text.data(), text.size());
        m.name = global;
    }
    return global;
}

} // namespace

const CVincaName* CVincaNameTable::Find(std::string_view text) const {
    // A memo hit skips the lock. It returns the same global name that the global-first search
    // below would find.
    if (const CVincaName* n = Remembered(text)) return n;
    std::lock_guard guard(NamesLock());
    const uint64_t hash = plat::ihash(text);
    CVincaNameTable* global = g_global ? g_global : &GlobalNameTable();
    if (const CVincaName* n = global->FindIndexed(text, hash)) return Remember(text, n);
    // When the global table is asked, the search stops after itself. Any other table is searched
    // second, and its hits are not remembered.
    return this == global ? nullptr : FindIndexed(text, hash);
}

const CVincaName* CVincaNameTable::Intern(std::string_view text) {
    if (const CVincaName* n = Remembered(text)) return n;
    std::lock_guard guard(NamesLock());
    const uint64_t hash = plat::ihash(text);
    // The global table looks only in itself, which also keeps its own build from calling
    // GlobalNameTable again.
    if (this == g_global) {
        if (const CVincaName* n = FindIndexed(text, hash)) return Remember(text, n);
    } else if (const CVincaName* n = FindHashed(text, hash)) {
        return n;
    }
    // The index is grown before the name is made, so a failure leaves nothing behind and
    // AddToIndex below always finds a free slot.
    if (!ReserveIndex()) return nullptr;
    CVincaName* name = new (std::nothrow) CVincaName(std::string(text), NextNameSerial());
    if (!name) return nullptr;
    int32_t pos;
    // The found flag is ignored: no equal name exists here, so pos is the sorted insertion point.
    CKeyedTable::Find(&name->Text(), pos);
    if (InsertAt(pos, name) != VE_OK) {
        delete name;
        return nullptr;
    }
    AddToIndex(name, hash);
    return name;
}

const CVincaName* CVincaNameTable::InternVariant(const plat::VARIANT& value) {
    std::lock_guard guard(NamesLock());
    const plat::VARIANT& v = plat::deref(value);
    // After deref looks through a by-reference value, wide strings are interned as UTF-8 and
    // single-byte strings by their bytes; the nested Intern takes the lock again, which needs the
    // recursive mutex.
    if (v.vt == plat::VT_BSTR) return Intern(plat::bstr_to_utf8(v.bstrVal));
    if (v.vt == plat::VT_ANSI) return Intern(plat::bstr_bytes(v.bstrVal));
    plat::Variant copy(v);
    plat::HRESULT hr = 0;
    // Any other value is read as a position in the table's sorted order, and nothing is interned.
    // A value that does not convert to a 32-bit integer becomes -1.
    int32_t index = copy.to_i4(&hr);
    if (plat::FAILED(hr)) index = -1;
    return GetAt(index);
}

namespace names {

const std::vector<std::string_view>& ReservedKeys() {
    // GlobalNameTable interns these in this order, so they are the first names the global table
    // makes.
    static const std::vector<std::string_view> keys = {
        "__ForeColor",
        "__BackColor",
        "__SelFrColor",
        "__SelBkColor",
        "__UnSetTransparentCLRs",
        "__ObsoleteValue",
        "__Value",
        "__Format",
        "__RowTitle",
        "__ColTitle",
        "__Row",
        "__TextAlign",
        "__Tree",
        "__TreeCellData",
        "__Alignment",
        "__Text",
        "__TextIsMultiLine",
        "__Font",
        "__MaxTextWidth",
        "__MinTextWidth",
        "__TabStopDistance",
        "__AutoFillColTitles",
        "__ColTitleIndex",
        "__AutoFillRowTitles",
        "__RowTitleIndex",
        "__3DBorder",
        "__3DShadowColor",
        "__BorderStyle",
        "__InvBorderStyle",
        "__Border",
        "__BorderColor",
        "__Image",
        "__InvImage",
        "__Picture",
        "__PictureInv",
        "__PicAlign",
        "__InvStyle",
        "__PictureClosed",
        "__PictureLeaf",
        "__PictureOpen",
        "__Width",
        "__Height",
        "__Multiline",
        "__URL",
        "__TAG",
        "__Mark",
        "__PlusMinus",
        "__HorLineThickness",
        "__VerLineThickness",
        "__HorLineColor",
        "__VerLineColor",
        "__IsHorGridLinesVisible",
        "__IsVerGridLinesVisible",
        "__ValueData",
        "__InnerTree",
        "__ItemTreeColumn",
        "__InnerBackColor",
        "__InnerBorderColor",
        "__InnerBorderStyle",
        "__InnerAlignment",
        "__InnerTextAlign",
        "__InnerPicAlign",
        "__ItemHeight",
        "__TransBMPColor",
        "__IsSetBMPColor",
        "__GradientStyle",
        "__GrdColorFrom",
        "__GrdColorTo",
        "__InnerGradientStyle",
        "__InnerGrdColorFrom",
        "__InnerGrdColorTo",
        "__RTFStyle",
        "__InnerRTFStyle",
        "__RTFBox",
        "__ItemGridRowDef",
        "__TreeGridRowDef",
        "__PicHeight",
        "__PicWidth",
        "__InnerPicHeight",
        "__InnerPicWidth",
    };
    return keys;
}

// Each function interns its key on its first call and returns the same global name pointer ever
// after. The function-local static makes that first call thread-safe.
#define VINCA_RESERVED(fn, text)                                                                             \
    const CVincaName* fn() {                                                                                 \
        static const CVincaName* n = GlobalName(text);                                                       \
        return n;                                                                                            \
    }
VINCA_RESERVED(ObsoleteValue, "__ObsoleteValue")
VINCA_RESERVED(Value, "__Value")
VINCA_RESERVED(Text, "__Text")
VINCA_RESERVED(Tree, "__Tree")
VINCA_RESERVED(Font, "__Font")
VINCA_RESERVED(Tag, "__TAG")
VINCA_RESERVED(ItemHeight, "__ItemHeight")
VINCA_RESERVED(ForeColor, "__ForeColor")
VINCA_RESERVED(BackColor, "__BackColor")
VINCA_RESERVED(Url, "__URL")
VINCA_RESERVED(RowTitle, "__RowTitle")
VINCA_RESERVED(ItemTreeColumn, "__ItemTreeColumn")
VINCA_RESERVED(HorLineColor, "__HorLineColor")
VINCA_RESERVED(VerLineColor, "__VerLineColor")
VINCA_RESERVED(HorLinesVisible, "__IsHorGridLinesVisible")
VINCA_RESERVED(VerLinesVisible, "__IsVerGridLinesVisible")
VINCA_RESERVED(AutoFillColTitles, "__AutoFillColTitles")
VINCA_RESERVED(AutoFillRowTitles, "__AutoFillRowTitles")
VINCA_RESERVED(InnerBackColor, "__InnerBackColor")
VINCA_RESERVED(InnerBorderColor, "__InnerBorderColor")
VINCA_RESERVED(InnerBorderStyle, "__InnerBorderStyle")
VINCA_RESERVED(InnerAlignment, "__InnerAlignment")
VINCA_RESERVED(InnerTextAlign, "__InnerTextAlign")
VINCA_RESERVED(InnerPicAlign, "__InnerPicAlign")
#undef VINCA_RESERVED

} // namespace names

CVincaNameTable& GlobalNameTable() {
    // Made on first use with the reserved keys in their fixed order; names
    // stay for the life of the process.
    static CVincaNameTable* table = [] {
        // g_global is set before any interning, so the Intern calls during the build find the
        // table without entering this initializer again.
        g_global = new CVincaNameTable();
        // Another table's Intern or Find reaches the global table first, which builds it, so the
        // reserved keys get their serials before any name of another table.
        for (std::string_view key : names::ReservedKeys())
            g_global->Intern(key);
        return g_global;
    }();
    return *table;
}

const CVincaName* GlobalName(std::string_view text) {
    // Interns into the global table, so the name lasts for the life of the process.
    return GlobalNameTable().Intern(text);
}

} // namespace vinca
