// Tree buffers, their handles, and the clipboard copies of trees.
#include "vinca/model/buffer.h"

#include "platform/base/handle_table.h"
#include "vinca/model/clipboard.h"
#include "vinca/model/host_file.h"
#include "vinca/model/search.h"
#include "vinca/model/stream.h"
#include "vinca/model/thread_registry.h"
#include "vinca/model/tree_stream_records.h"

namespace vinca {

namespace {

// The table is made on first use and holds every live buffer; its own numbers are the handles
// before the range bit is added.
plat::HandleTable<CVincaBuffer>& buffers() {
    static plat::HandleTable<CVincaBuffer> table;
    return table;
}

// The tree stream of a selection: a reference, or a node written as a tree.
VResult write_selection(CVincaByteArray& store, const CTreeRef& ref, bool descendants, CItemNode* node,
                        CItem* owner) {
    // The tree is written into `store` through a memory stream, so failures show up in that
    // stream's error.
    CVincaMemStream mem(store);
    CTreeStream ts(mem, CTreeStream::MODE_WRITE);
    if (ts.Open()) {
        if (node || owner)
            WriteNodeAsTree(ts, node, *owner, descendants);
        else
            WriteTreeRef(ts, ref, descendants);
    }
    // The tree stream is closed even when Open failed.
    ts.Close();
    return mem.Error();
}

// Plain text that goes with the tree: a given node wins, then the child list of a tree reference,
// then an item (with or without its descendants); any other reference gives empty text.
std::string selection_text(const CTreeRef& ref, bool descendants, CItemNode* node) {
    std::string text;
    if (node)
        WriteNodeText(node, text);
    else if (ref.kind == CTreeRef::kTree && ref.item && ref.item->ChildNode())
        WriteNodeText(ref.item->ChildNode(), text);
    else if (ref.kind == CTreeRef::kItem && ref.item)
        WriteItemText(ref.item.get(), text, descendants);
    return text;
}

VResult put_on_clipboard(CVincaByteArray& tree, const std::string& text) {
    auto tree_block = DetachToGlobal(tree, false);
    if (!tree_block) return VE_OUT_OF_MEMORY;
    IClipboard& cb = Clipboard();
    // If the clipboard cannot be opened, nothing is placed on it and the call reports out of
    // memory.
    if (!cb.Open()) return VE_OUT_OF_MEMORY;
    // Emptying first means both formats replace whatever the clipboard held.
    cb.Empty();
    GlobalBlock text_block(text.begin(), text.end());
    // The text block ends in a zero byte.
    text_block.push_back(0);
    cb.SetData(kTextClipboardFormat, std::move(text_block));
    // Only whether the tree format was set decides the result.
    bool ok = cb.SetData(kTreeClipboardFormat, std::move(*tree_block));
    cb.Close();
    return ok ? VE_OK : VE_OUT_OF_MEMORY;
}

VResult copy_selection(const CTreeRef& ref, bool descendants, CItemNode* node, CItem* owner) {
    CVincaByteArray store(5120);
    if (VResult r = write_selection(store, ref, descendants, node, owner)) return r;
    return put_on_clipboard(store, selection_text(ref, descendants, node));
}

} // namespace

// Declared here so that hand_out can use it.
BufferHandle AddBuffer(CVincaBuffer* buffer);

namespace {
// A new buffer holding `ref`, its handle in `out`.
VResult hand_out(CTreeRef ref, BufferHandle* out) {
    // A zero handle means failure; when the table ran past the range, AddBuffer has already
    // deleted the buffer.
    BufferHandle h = AddBuffer(new CVincaBuffer(std::move(ref)));
    if (!h) return VE_OUT_OF_MEMORY;
    *out = h;
    return VE_OK;
}
} // namespace

CVincaBuffer::CVincaBuffer(CTreeRef r)
    : ref(std::move(r)), signature(kSignature), thread(CurrentThreadId()) {}

CVincaBuffer::~CVincaBuffer() {
    // Zeroed so that BufferFromHandle's signature and thread checks no longer pass.
    signature = 0;
    thread = 0;
}

// Buffer handles and item bookmarks travel in the same Long values (a
// control's Add accepts either), so buffers take their numbers from a range
// of their own, far above the bookmarks.
constexpr BufferHandle kBufferRange = 0x40000000;

BufferHandle AddBuffer(CVincaBuffer* buffer) {
    if (!buffer) return 0;
    const BufferHandle h = buffers().add(buffer);
    // Table numbers must stay below the range bit. For example, number 5 becomes handle
    // 0x40000005, while a number of 0x40000000 or more is taken back out and deleted.
    if (h >= kBufferRange) {
        delete buffers().remove(h);
        return 0;
    }
    return h | kBufferRange;
}

CVincaBuffer* BufferFromHandle(BufferHandle handle) {
    // Only values with the range bit set and below 0x80000000 are handles; for example, 0x40000005
    // maps back to table entry 5.
    if (!(handle & kBufferRange) || handle >= 2 * kBufferRange) return nullptr;
    handle &= ~kBufferRange;
    CVincaBuffer* b = buffers().get(handle);
    // A buffer is usable only on the thread that made it, and only while it carries the signature.
    if (!b || b->signature != CVincaBuffer::kSignature || b->thread != CurrentThreadId()) return nullptr;
    // A tree reference without an item counts as no buffer.
    if (b->ref.kind == CTreeRef::kTree && !b->ref.item) return nullptr;
    return b;
}

bool IsValidVincaBuffer(BufferHandle handle) {
    return BufferFromHandle(handle) != nullptr;
}

void FreeVincaBuffer(BufferHandle handle) {
    if (!BufferFromHandle(handle)) return;
    // The table is keyed by the number without the range bit.
    delete buffers().remove(handle & ~kBufferRange);
}

VResult CopyTreeRefToClipboard(const CTreeRef& ref, bool descendants) {
    return copy_selection(ref, descendants, nullptr, nullptr);
}

VResult CopyBufferToClipboard(BufferHandle handle) {
    CVincaBuffer* b = BufferFromHandle(handle);
    if (!b) return VE_INVALID_TREE_BUFFER;
    return CopyTreeRefToClipboard(b->ref, true);
}

bool IsTreeOnClipboard() {
    return Clipboard().IsFormatAvailable(kTreeClipboardFormat);
}

VResult ReadClipboardTree(CTreeRef& out) {
    IClipboard& cb = Clipboard();
    if (!cb.IsFormatAvailable(kTreeClipboardFormat) || !cb.Open()) return VE_CLIPBOARD_EMPTY;
    auto block = cb.GetData(kTreeClipboardFormat);
    // The block is already in hand, so the clipboard is released before the tree is parsed.
    cb.Close();
    CVincaByteArray store(5120);
    if (!block || !AttachFromGlobal(store, *block, false)) return VE_CLIPBOARD_EMPTY;
    CVincaMemStream mem(store);
    CTreeStream ts(mem, CTreeStream::MODE_READ);
    CTreeRef ref;
    if (ts.Open()) ReadTreeRef(ts, ref, TagForm::TwoByte);
    // Read failures come from the memory stream; `out` is left untouched on any error.
    if (VResult r = mem.Error()) return r;
    out = std::move(ref);
    return VE_OK;
}

VResult PasteBufferFromClipboard(BufferHandle* out) {
    if (!out) return VE_INVALID_ARGUMENTS;
    *out = 0;
    if (!IsTreeOnClipboard()) return VE_CLIPBOARD_EMPTY;
    CTreeRef ref;
    VResult r = ReadClipboardTree(ref);
    return r ? r : hand_out(std::move(ref), out);
}

VResult SaveBufferToHostFile(BufferHandle handle, int16_t file, plat::IUnknown* site) {
    CVincaBuffer* b = BufferFromHandle(handle);
    if (!b) return VE_INVALID_TREE_BUFFER;
    // The tree, with all its descendants, is written through a tree stream on the host file.
    return UseHostFile(file, CTreeStream::MODE_WRITE, site, [&](CTreeStream& ts) {
        if (ts.Open()) WriteTreeRef(ts, b->ref, true);
    });
}

VResult LoadBufferFromHostFile(BufferHandle* out, int16_t file, plat::IUnknown* site) {
    if (!out) return VE_INVALID_ARGUMENTS;
    *out = 0;
    CTreeRef ref;
    VResult r = UseHostFile(file, CTreeStream::MODE_READ, site, [&](CTreeStream& ts) {
        if (ts.Open()) ReadTreeRef(ts, ref, TagForm::TwoByte);
    });
    return r ? r : hand_out(std::move(ref), out);
}

VResult ClipboardAction(CVincaEngine& engine, int32_t position, int32_t mode) {
    // Modes 0 to 4: 0 is an item with its sub-items, 1 the item alone, 2 its child list, and 3 or
    // 4 merge the clipboard tree at the position.
    if ((mode & 0x8000) || mode < 0 || mode > 4) return VE_INVALID_ARGUMENTS;
    if (mode >= 3) {
        CTreeRef ref;
        if (VResult r = ReadClipboardTree(ref)) return r;
        // Mode 4 passes true to MergeTreeRef and mode 3 passes false.
        return MergeTreeRef(engine, ref, position, mode == 4);
    }
    // A negative position addresses a list rather than an item.
    CItem* item = position < 0 ? nullptr : engine.ItemFromIndex(position);
    if (position >= 0 && !item) return VE_BAD_INDEX;
    if (!item) {
        // The list -1 names under the index method in force, as Save(-1)
        // writes it; "alone" (1) leaves out the sub-items.
        CNodeRef list;
        if (VResult r = engine.ItemPosition(-1, list)) return r;
        // The list is written as a tree owned by its owner item; without one there is nothing to
        // copy.
        CItem* owner = list.node ? list.node->OwnerItem() : nullptr;
        if (!owner) return VE_BAD_INDEX;
        return copy_selection({}, mode != 1, list.node, owner);
    }
    // Mode 2 copies the item's child list, with all its descendants, as a tree owned by the item.
    if (mode == 2) return copy_selection({}, true, item->ChildNode(), item);
    // Modes 0 and 1 copy the item itself; only mode 0 includes its descendants.
    return copy_selection(CTreeRef{CTreeRef::kItem, item}, mode == 0, nullptr, nullptr);
}

} // namespace vinca
