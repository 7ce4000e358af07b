// Host files: streams over the container's file numbers, the per-thread
// registry of open ones, the stream-kind probe and the file property workers.
#include "vinca/model/host_file.h"

#include <algorithm>
#include <cstring>

#include "vinca/model/thread_registry.h"

namespace vinca {

using namespace plat;

namespace {
// The 16 bytes a stream is compared with at offset 0; a match makes DetectStreamKind answer
// DataFile.
constexpr GUID kControlClassId = make_guid("9D998150-B884-11CE-8D47-444553540000");
// Compared only after the "DU" check fails; a match answers OldDataFile.
constexpr GUID kOldControlClassId = make_guid("9D998140-B884-11CE-8D47-444553540000");
} // namespace

// ---- CHostFileStream -----------------------------------------------------

CHostFileStream::CHostFileStream(int16_t file, IUnknown* site) : m_file(file) {
    // With no site, m_plain stays null and m_useHost stays true. The error set here makes every
    // Write, Read and Seek return it before touching either form.
    if (!site) {
        SetError(VE_FILE_INIT);
        return;
    }
    // A site without the host-file interface falls back to a plain file stream over the same
    // number. From then on each call forwards to it, and its result goes through SetError.
    if (FAILED(site->QueryInterface(IID_IHostFiles, m_hostFiles.put_void())) || !m_hostFiles) {
        m_useHost = false;
        m_plain = std::make_unique<CVincaFileStream>(file);
        return;
    }
    if (FAILED(m_hostFiles->GetFileAccess(IID_IHostFileAccess, m_access.put_void(), 0)) || !m_access) {
        // No way to reach the file: every call answers the initialisation error.
        m_hostFiles.reset();
        SetError(VE_FILE_INIT);
    }
}

VResult CHostFileStream::Write(const void* buffer, uint16_t count) {
    if (Failed()) return Error();
    if (!m_useHost) return SetError(m_plain->Write(buffer, count));
    if (FAILED(m_access->Write(m_file, buffer, count))) return SetError(VE_FILE_OUTPUT);
    return VE_OK;
}

VResult CHostFileStream::Read(void* buffer, uint16_t count) {
    if (Failed()) return Error();
    if (!m_useHost) return SetError(m_plain->Read(buffer, count));
    if (FAILED(m_access->Read(m_file, buffer, count))) return SetError(VE_FILE_INPUT);
    return VE_OK;
}

VResult CHostFileStream::Seek(int32_t offset, int origin, uint32_t* pos) {
    if (Failed()) return Error();
    if (!m_useHost) return SetError(m_plain->Seek(offset, origin, pos));
    uint32_t now = 0;
    // Only FROM_START and FROM_CURRENT reach the host. Any other origin gets E_INVALIDARG and so
    // VE_FILE_IO.
    HRESULT hr = origin == FROM_START     ? m_access->SeekFromStart(m_file, offset, &now)
                 : origin == FROM_CURRENT ? m_access->SeekFromCurrent(m_file, offset, &now)
                                          : E_INVALIDARG;
    if (FAILED(hr)) return SetError(VE_FILE_IO);
    // `pos` is written only when the host seek succeeded.
    if (pos) *pos = now;
    return VE_OK;
}

// Only the plain form can tell how much is left. Over the host interface, or with no stream at
// all, the answer is nullopt.
std::optional<uint64_t> CHostFileStream::Remaining() {
    return m_plain ? m_plain->Remaining() : std::nullopt;
}

// ---- CHostFileRegistry ---------------------------------------------------

VResult CHostFileRegistry::Open(int16_t file, CTreeStream::Mode mode, IUnknown* site) {
    // A second open of the same number returns before any stream is made, so the open stream's
    // position and header stay as they were.
    if (Find(file)) return VE_FILE_ALREADY_OPEN;
    Record rec{file, std::make_unique<CHostFileStream>(file, site), nullptr};
    // The tree stream holds a reference to the byte stream. Moving the record into the vector
    // moves the unique_ptrs, not the streams, so that reference stays valid.
    rec.tree = std::make_unique<CTreeStream>(*rec.bytes, mode);
    // A data file carries its tree stream further in; its header is read
    // when the first load finds it.
    if (mode == CTreeStream::MODE_WRITE || DetectStreamKind(*rec.bytes) == StreamKind::TreeStream)
        rec.tree->Open();
    // The byte stream's kept error covers a failed construction, such as VE_FILE_INIT with no
    // site. On failure the record and both streams are destroyed and nothing is registered.
    if (VResult r = rec.bytes->Error()) return r;
    m_records.push_back(std::move(rec));
    return VE_OK;
}

CTreeStream* CHostFileRegistry::Find(int16_t file) {
    for (Record& r : m_records)
        if (r.key == file) return r.tree.get();
    return nullptr;
}

VResult CHostFileRegistry::Close(int16_t file) {
    auto it =
        std::find_if(m_records.begin(), m_records.end(), [&](const Record& r) { return r.key == file; });
    if (it == m_records.end()) return VE_FILE_NOT_OPEN;
    // The tree stream is closed first, while its byte stream still exists. The error is read
    // afterwards, so it includes anything the close wrote.
    it->tree->Close();
    VResult r = it->bytes->Error();
    // Record members are destroyed in reverse order, so the tree stream goes before the bytes it
    // uses.
    m_records.erase(it);
    return r;
}

// ---- CHostFile -----------------------------------------------------------

void CHostFile::Open(int16_t file, CTreeStream::Mode mode, IUnknown* site) {
    // A holder opened again first closes what it owned, so an owned writer back-patches its header
    // before being dropped.
    Close();
    // A stream the thread opened through the File property in the same mode is borrowed. m_owns
    // stays false, so Close reports its error but neither closes nor frees it.
    if (CThreadRecord* ctx = GetThreadFileContext()) {
        if (CTreeStream* open = ctx->files.Find(file)) {
            if (open->GetMode() == mode) {
                m_tree = open;
                return;
            }
            site = nullptr; // opened the other way: this holder's stream keeps 20204
        }
    }
    // The holder's own pair is made but the tree stream is not opened here; the `use` callback
    // opens it, as SaveToHostFile and ReadTreePayload do.
    m_bytes = std::make_unique<CHostFileStream>(file, site);
    m_ownedTree = std::make_unique<CTreeStream>(*m_bytes, mode);
    m_tree = m_ownedTree.get();
    m_owns = true;
}

VResult CHostFile::Close() {
    // A borrowed stream only reports its kept error. An owned one is closed first, and the byte
    // stream's error then replaces it.
    VResult r = m_tree ? m_tree->Error() : VResult(VE_OK);
    if (m_owns && m_ownedTree) {
        m_ownedTree->Close();
        r = m_bytes->Error();
    }
    m_ownedTree.reset();
    m_bytes.reset();
    m_tree = nullptr;
    m_owns = false;
    return r;
}

// ---- stream kinds --------------------------------------------------------

StreamKind DetectStreamKind(CVincaStream& bytes) {
    StreamKind kind = StreamKind::Unknown;
    // A stream already in error is not probed and answers Unknown.
    if (bytes.Failed()) return kind;
    uint32_t pos = bytes.Position();
    uint8_t head[16]{};
    bytes.Seek(0, FROM_START);
    // A stream shorter than 16 bytes fails the full read. The error is cleared and the first two
    // bytes are read alone, so a short tree stream is still recognised.
    if (bytes.Read(head, 16) != VE_OK) {
        bytes.ClearError();
        bytes.Seek(0, FROM_START);
        if (bytes.Read(head, 2) == VE_OK && head[0] == 'D' && head[1] == 'U') kind = StreamKind::TreeStream;
        // Cleared again so the probe never leaves a read error behind.
        bytes.ClearError();
    } else if (std::memcmp(head, &kControlClassId, 16) == 0) {
        kind = StreamKind::DataFile;
    } else if (head[0] == 'D' && head[1] == 'U') {
        kind = StreamKind::TreeStream;
    } else if (std::memcmp(head, &kOldControlClassId, 16) == 0) {
        kind = StreamKind::OldDataFile;
    }
    // The saved position is restored in every branch that got past the first check.
    bytes.Seek(static_cast<int32_t>(pos), FROM_START);
    return kind;
}

bool SeekToTreeData(CVincaStream& bytes) {
    uint32_t pos = bytes.Position();
    uint8_t prev = 0, cur = 0;
    // Reads byte by byte from the current position, with `prev` holding the byte before. Example:
    // from position 100 the bytes 'x','D','U' match at i = 2, and the stream is set back to 101,
    // the 'D'.
    for (uint32_t i = 0; bytes.ReadU8(cur); ++i, prev = cur) {
        if (i > 0 && prev == 'D' && cur == 'U')
            return bytes.Seek(static_cast<int32_t>(pos + i - 1), FROM_START) == VE_OK;
    }
    return false; // the read error at the end stays kept
}

VResult ReadTreePayload(CTreeStream& ts, CTreeRef& out) {
    CVincaStream& bytes = ts.Bytes();
    switch (DetectStreamKind(bytes)) {
    case StreamKind::TreeStream:
        // A plain tree stream is opened here (its header read) and read with two-byte tags. A data
        // file's embedded stream uses one-byte tags.
        if (ts.Open()) ReadTreeRef(ts, out, TagForm::TwoByte);
        break;
    case StreamKind::DataFile:
    case StreamKind::OldDataFile:
        // A stream already opened, as by the registry on an earlier load, continues from where it
        // is. Otherwise the embedded stream is searched for. On failure the end-of-data read error
        // is cleared, so VE_BAD_FILE_FORMAT is the one kept.
        if (!ts.IsOpen() && !SeekToTreeData(bytes)) {
            bytes.ClearError();
            return bytes.SetError(VE_BAD_FILE_FORMAT);
        }
        if (ts.Open()) ReadTreeRef(ts, out, TagForm::OneByte);
        break;
    default:
        return bytes.SetError(VE_BAD_FILE_FORMAT);
    }
    // Success or failure of the read shows only through the tree stream's kept error.
    return ts.Error();
}

// ---- workers -------------------------------------------------------------

VResult HostFileAction(int16_t file, int16_t action, IUnknown* site) {
    // 0 opens for reading, 1 for writing, 2 closes.
    if (action < 0 || action > 2) return VE_INVALID_ARGUMENT;
    CThreadRecord* ctx = GetThreadFileContext();
    if (!ctx) return VE_NOT_LOADED;
    if (action == 2) return ctx->files.Close(file);
    return ctx->files.Open(file, action == 0 ? CTreeStream::MODE_READ : CTreeStream::MODE_WRITE, site);
}

VResult UseHostFile(int16_t file, CTreeStream::Mode mode, IUnknown* site,
                    const std::function<void(CTreeStream&)>& use) {
    CHostFile hf;
    hf.Open(file, mode, site);
    CTreeStream* ts = hf.Stream();
    if (!ts) return VE_NOT_LOADED;
    use(*ts);
    // The callback returns nothing. The result is the error the stream kept through its use and
    // close.
    return hf.Close();
}

VResult SaveToHostFile(CVincaEngine& engine, int16_t file, int32_t position, SaveWhat what, IUnknown* site) {
    CItem* item = nullptr;
    CNodeRef list;
    // A position names one item. -1 asks the engine for the node of the list that -1 stands for.
    if (position != -1) {
        item = engine.ItemFromIndex(position);
        if (!item) return VE_BAD_INDEX;
    } else if (VResult r = engine.ItemPosition(-1, list)) {
        return r;
    }
    // -1 writes the list the index method names: the top level, the visual
    // root's children or the current parent's, as a load of -1 would fill.
    CItem* owner = list.node ? list.node->OwnerItem() : nullptr;
    if (!item && !owner) return VE_BAD_INDEX;
    return UseHostFile(file, CTreeStream::MODE_WRITE, site, [&](CTreeStream& ts) {
        if (!ts.Open()) return;
        // For -1 the whole list is written, with sub-items unless ItemAlone. Children writes the
        // item's child node as a tree. Otherwise the item is written as an item, with descendants
        // only for Item.
        if (!item)
            WriteNodeAsTree(ts, list.node, *owner, what != SaveWhat::ItemAlone);
        else if (what == SaveWhat::Children)
            WriteNodeAsTree(ts, item->ChildNode(), *item);
        else
            WriteTreeRef(ts, CTreeRef{CTreeRef::kItem, item}, what == SaveWhat::Item);
    });
}

VResult MergeTreeRef(CVincaEngine& engine, const CTreeRef& ref, int32_t position, bool insert, bool take) {
    // An empty load is not an error and changes nothing.
    if (ref.kind == CTreeRef::kNone || !ref.item) return VE_OK;
    CNodeRef pos;
    if (VResult r = engine.ItemPosition(position, pos)) return r;
    int32_t before = -1;
    // Inserting at an item turns its index into the `before` position within its parent. A
    // position with no index (the top level) adds at the end, as a plain add does.
    if (insert && pos.index >= 0) {
        before = pos.index;
        pos.index = -1; // the parent of the item at the position
    }
    // Items are only moved out when the loaded reference is the sole holder of the tree; otherwise
    // they are copied.
    take = take && ref.item->RefCount() == 1;
    VResult r = ref.kind == CTreeRef::kTree ? engine.AddTreeItems(pos, ref.item->ChildNode(), before, take)
                                            : engine.AddItemCopy(pos, ref.item.get(), before);
    // An empty tree or item to merge is reported as success.
    return r == VE_NOTHING_TO_COPY ? VResult(VE_OK) : r;
}

VResult LoadFromHostFile(CVincaEngine& engine, int16_t file, int32_t position, bool insert, IUnknown* site) {
    CTreeRef loaded;
    // ReadTreePayload's own result is dropped. A damaged payload reaches `r` through the stream's
    // kept error, and any error skips the merge.
    VResult r = UseHostFile(file, CTreeStream::MODE_READ, site,
                            [&](CTreeStream& ts) { ReadTreePayload(ts, loaded); });
    // The tree was read for this merge alone: its items move in.
    return r ? r : MergeTreeRef(engine, loaded, position, insert, true);
}

} // namespace vinca
