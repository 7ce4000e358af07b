// Writes a small seed corpus for every fuzz target: valid inputs of each
// form the target reads, so that fuzzing starts past the first checks.
//
//   kl_make_fuzz_seeds <folder>    (writes <folder>/<target>/<seed>)
//
// The files are kept in the source tree (tests/data/fuzz); this program is
// how they were made and how to make them again. The same sources give the
// same bytes, except the AES archives (their salt is random) and the
// journals (their entries' names are random).
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/engine/context.h"
#include "client/engine/install.h"
#include "client/engine/registry_image.h"
#include "client/engine/update_journal.h"
#include "common/password.h"
#include "platform/archive/zip_archive.h"
#include "platform/com/prop_exchange.h"
#include "platform/com/stream.h"
#include "platform/config/registry.h"
#include "platform/fileinfo/res_file.h"
#include "vinca/model/grid.h"
#include "vinca/model/names.h"
#include "vinca/model/persist.h"
#include "vinca/model/picture.h"
#include "vinca/model/picture_slots.h"
#include "vinca/model/stream.h"
#include "vinca/model/tree_stream.h"
#include "vinca/model/tree_stream_records.h"
#include "vinca/model/values.h"

namespace fs = std::filesystem;
using namespace vinca;
using plat::Variant;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path g_root;
const fs::path g_scratch = "/tmp/kl-fuzz-seeds";

void put(const std::string& target, const std::string& name, const void* data, size_t size) {
    fs::create_directories(g_root / target);
    std::ofstream out(g_root / target / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
}
void put(const std::string& target, const std::string& name, const std::string& bytes) {
    put(target, name, bytes.data(), bytes.size());
}
void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    put(target, name, bytes.data(), bytes.size());
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- tree streams ----

Variant byte_text(plat::VARTYPE vt, const std::string& bytes) {
    plat::VARIANT v{};
    v.vt = vt;
    v.bstrVal = plat::SysAllocStringByteLen(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return Variant::adopt(v);
}

CItem* add(CItem* parent, const char* text) {
    int32_t at = -1;
    CItem* made = nullptr;
    parent->GetChildNode()->AddNewChild(at, text, 0, &made);
    return made;
}

// A small tree with most of what a record can hold: values of several
// types (a nested set, odd-length texts), a grid, a sort key, a virtual
// parent with a stored child, a picture.
CTreeRef sample_tree() {
    CTreeRef tree{CTreeRef::kTree, CRootItem::New()};
    tree.item->SetSortKey(GlobalName("order"));
    CItem* parent = add(tree.item.get(), "Parent");
    parent->SetExpandedFlag();
    parent->SetItemWord(7);
    CAttrSet& values = parent->GetItemData()->Values();
    values.SetOrAddValue(names::ObsoleteValue(), Variant(int32_t(42)));
    values.SetOrAddValue(GlobalName("real"), Variant(2.5));
    values.SetOrAddValue(GlobalName("text"), Variant(std::string_view("value")));
    values.SetOrAddValue(GlobalName("odd"), byte_text(plat::VT_BSTR, "abc"));
    values.SetOrAddValue(GlobalName("ansi"), byte_text(VT_ANSI_TEXT, "xy"));
    values.SetOrAddValue(GlobalName("small"), Variant(int16_t(-3)));
    parent->GetItemData()->SetTreeForeColor(0x0000FF);
    Variant pic;
    ValueSetPicture(pic, NewPicture(PICTYPE_BITMAP, std::string("BM") + std::string(30, '\x11')).get());
    values.SetOrAddValue(GlobalName("pic"), pic);
    CItem* child = add(parent, "Child");
    add(child, "Grandchild")->GetItemData()->Values().SetOrAddValue(GlobalName("real"), Variant(1.0));
    Ref<CTreeGrid> grid = CTreeGrid::New(CTreeGrid::ITEM_GRID);
    grid->SetColumnCount(2);
    child->SetGrid(grid.get());
    CItem* lazy = add(tree.item.get(), "Virtual");
    lazy->GetChildNode()->SetVirtual(true);
    lazy->GetChildNode()->SetVirtualCount(5);
    add(lazy->GetChildNode()->GetAt(3), "Below a virtual child");
    return tree;
}

Bytes tree_stream(const CTreeRef& ref, bool descendants, TagForm form) {
    CVincaMemStream mem;
    CTreeStream ts(mem, CTreeStream::MODE_WRITE);
    ts.Open();
    WriteTreeRef(ts, ref, descendants, form);
    ts.Close();
    return mem.Store().ToVector();
}

void tree_stream_seeds() {
    const std::string t = "fuzz_vinca_tree_stream";
    CTreeRef empty{CTreeRef::kTree, CRootItem::New()};
    empty.item->GetChildNode();
    put(t, "empty_tree", tree_stream(empty, true, TagForm::TwoByte));
    CTreeRef tree = sample_tree();
    put(t, "tree", tree_stream(tree, true, TagForm::TwoByte));
    CTreeRef item{CTreeRef::kItem, tree.item->ChildNode()->GetAt(0)};
    put(t, "item_with_children", tree_stream(item, true, TagForm::TwoByte));
    put(t, "item_alone", tree_stream(item, false, TagForm::TwoByte));
    put(t, "one_byte_tree", tree_stream(tree, true, TagForm::OneByte));
    put(t, "one_byte_item", tree_stream(item, true, TagForm::OneByte));
    // Older headers: "DH" (no grids, sort keys or virtual flags, uint16
    // counts, old strings) and "DE" with its 4 skipped bytes.
    const uint8_t dh[] = {'D', 'H', 'T', 'R', 1, 0, 2,   0, 'A', 0, 0, 0, 0, 0,
                          3,   0,   1,   0,   2, 0, 'B', 0, 0,   0, 0, 0, 1, 0};
    put(t, "old_header_dh", dh, sizeof dh);
    const uint8_t de[] = {'D', 'E', 0, 0, 0, 0, 'T', 'R', 0, 0};
    put(t, "old_header_de", de, sizeof de);

    // The persisted tree object: tree, picture slots, tree grid, levels.
    auto obj = plat::make_object<CTreeSerializeObject>(false);
    obj->root = tree.item;
    obj->pictureSlots = CPictureSlots::New();
    obj->pictureSlots->Slot(1).text = "slot";
    obj->pictureSlots->Slot(2).picture =
        NewPicture(PICTYPE_BITMAP, std::string("BM") + std::string(10, '\x22'));
    obj->grid = CTreeGrid::New(CTreeGrid::TREE_GRID);
    obj->levels = CLevelDefs::New();
    auto stream = plat::create_memory_stream();
    obj->Save(stream.get(), 1);
    put(t, "persisted_object", plat::memory_stream_bytes(stream.get()));
}

// ---- archives ----

struct Entry {
    std::string name;
    std::string data;
    bool store{false};
    zip_uint16_t encryption{ZIP_EM_NONE}; // with the password "fuzz"
};

Bytes zip_of(const std::vector<Entry>& entries) {
    fs::path path = g_root / "scratch.zip";
    fs::remove(path);
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) std::exit(1);
    for (const Entry& e : entries) {
        if (e.name.back() == '/') {
            zip_int64_t index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
            if (index < 0) std::exit(1);
            zip_file_set_mtime(z, static_cast<zip_uint64_t>(index), 1700000000, 0);
            continue;
        }
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) std::exit(1);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 9);
        if (e.encryption != ZIP_EM_NONE)
            zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), e.encryption, "fuzz");
        zip_file_set_mtime(z, static_cast<zip_uint64_t>(index), 1700000000, 0);
    }
    if (zip_close(z) != 0) std::exit(1);
    Bytes bytes = read_file(path);
    fs::remove(path);
    return bytes;
}

// Sets general-purpose bit 6 (strong encryption) beside bit 0 in every
// local and central header of a protected entry.
Bytes with_strong_encryption_flag(Bytes bytes) {
    for (size_t at = 0; at + 10 < bytes.size(); ++at) {
        if (bytes[at] != 'P' || bytes[at + 1] != 'K') continue;
        const size_t flags = bytes[at + 2] == 3 && bytes[at + 3] == 4   ? at + 6
                             : bytes[at + 2] == 1 && bytes[at + 3] == 2 ? at + 8
                                                                        : 0;
        if (flags && (bytes[flags] & 1)) bytes[flags] |= 0x40;
    }
    return bytes;
}

// Numbered lines of text, which deflate well.
std::string packable_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " of a text that packs well\n";
    return text;
}

void archive_seeds() {
    const std::string t = "fuzz_archive_unpack";
    const std::string text = packable_text(40);
    put(t, "stored.zip", zip_of({{"readme.txt", "plain bytes, stored as they are\n", true}}));
    put(t, "deflated.zip", zip_of({{"notes.txt", text}}));
    put(t, "aes.zip", zip_of({{"secret.txt", text, false, ZIP_EM_AES_256}}));
    // Protection the archives never hold: traditional PKWARE encryption, and
    // the same entry flagged for strong encryption (bit 6 beside bit 0).
    const Bytes traditional =
        zip_of({{"plain.txt", "first"}, {"secret.txt", text, false, ZIP_EM_TRAD_PKWARE}});
    put(t, "traditional.zip", traditional);
    put(t, "strong.zip", with_strong_encryption_flag(traditional));
    put(t, "folders.zip",
        zip_of({{"sub/", ""}, {"sub/a.txt", "a"}, {"sub/deeper/b.txt", text}, {"c.txt", "c", true}}));
    put(t, "unsafe_name.zip", zip_of({{"../escape.txt", "must stay inside"}}));
    // Split archives are a plain byte split of one archive: each piece alone.
    Bytes whole = zip_of({{"big.txt", text + text, true}});
    size_t half = whole.size() / 2;
    put(t, "split_piece1.zip", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(half)));
    put(t, "split_piece2.zip", Bytes(whole.begin() + static_cast<std::ptrdiff_t>(half), whole.end()));
    put(t, "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// ---- texts ----

void text_seeds() {
    const std::string inf = "fuzz_engine_inf";
    put(inf, "catalogue.inf",
        "[Common]\r\nAdvertisment=Welcome\r\nINFVersion=3\r\n"
        "[Product1]\r\nName=Writer\r\nFile=writer.inf\r\nFile1=writer2.inf\r\nAdvertisment=New\r\n"
        "ProductInstalled=5,HKLM/SOFTWARE/Vendor/Writer\r\nCriteria=1\r\n"
        "[Product2]\r\nName=Viewer\r\nFile=http://127.0.0.1/viewer.inf\r\n");
    put(inf, "product.inf",
        "[Common]\r\nINFVersion=3\r\nName=Writer\r\nManufacturer=Vendor\r\nProductVersion=2.1.0.7\r\n"
        "Build=7\r\nDate=01/31/2024 12:00:00\r\nProductPath=%ProgramFiles%\\Writer\r\n"
        "RegistryPath=HKLM/SOFTWARE/Vendor/Writer\r\nUpdate=writer_update.inf\r\nWhatsNew=news.txt\r\n"
        "OnSuccess=writer.exe /updated\r\nBackup=%TEMP%\\backup\r\n"
        "[File1]\r\nFileName=writer.so\r\nDestinationPath=bin\r\nSourceFile1=_0001.ZIP\r\nSourceSize1="
        "1200\r\n"
        "SourceFile2=_0001.Z02\r\nSourceSize2=300\r\nSize=2048\r\nCompress=1\r\nCompare=2\r\n"
        "FileVersion=2.1.0.7\r\nDate=01/30/2024 08:15:00\r\nAction=1\r\nCopyFlags=3\r\n"
        "[File2]\r\nFileName=readme.txt\r\nSize=10\r\nCriteria=2\r\nCriteriaMsg=Old version\r\n"
        "[Criteria]\r\nVersion=1.0\r\n");
    put(inf, "old_version.inf",
        "[Common]\r\nINFVersion=2\r\nName=P\r\nManufacturer=Two\r\n[File1]\r\nFileName=b.txt\r\n");

    const std::string ini = "fuzz_ini";
    put(ini, "settings.ini",
        "; comment line\r\n[Common]\r\nName=Value\r\nNumber=42\r\nHex=0x1F\r\n\r\n"
        "[Empty]\r\n[Spaces In Name]\r\n  Key With Blanks  =  padded  \r\nNoEquals\r\n");
    put(ini, "unix_lines.ini", "[a]\nx=1\ny=\n[b]\nz=\"quoted\"\n");

    const std::string sys = "fuzz_platform_sys_text";
    put(sys, "date", "01/31/2024 23:59:58");
    put(sys, "path", "..\\sub\\.\\file name.txt");
    put(sys, "command", "\"/usr/bin/program name\" /s \"arg with \\\"quote\\\"\" %A% %PATH%");

    const std::string url = "fuzz_client_url";
    put(url, "http", "http://user:secret@127.0.0.1:8080/updates/PRODUCTS.INF\nother.inf");
    put(url, "ftp", "ftp://127.0.0.1/pub/dir/\n../files/x.zip");
    put(url, "file", "file:///srv/updates/a%20b.inf\nhttp://mirror.invalid:21/");
}

// ---- property streams ----

void prop_stream_seeds() {
    const std::string t = "fuzz_com_prop_stream";
    auto stream = plat::create_memory_stream();
    {
        plat::StreamExchange out(stream.get(), false);
        std::string caption = "Caption text";
        out.exchange_string("Caption", caption);
        std::vector<uint8_t> blob = {1, 2, 3, 4, 5};
        out.exchange_blob("Blob", blob);
        out.finish();
    }
    put(t, "property_set", plat::memory_stream_bytes(stream.get()));
    put(t, "date_text", "12/30/1899 06:00:00");
}

// ---- rich text ----

void rich_text_seeds() {
    const std::string t = "fuzz_gdi_rtf_reader";
    put(t, "named_characters.rtf",
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 DejaVu Sans;}}"
        "{\\colortbl ;\\red200\\green0\\blue0;}\\pard\\qc\\f0\\fs20 "
        "\\lquote single\\rquote  \\ldblquote double\\rdblquote  \\bullet  a\\endash b\\emdash c"
        "\\emspace d\\enspace e\\qmspace f\\~g\\_h\\-i\\zwj\\zwnj\\ltrmark\\rtlmark"
        "\\par\\cf1\\b bold\\b0  \\i italic\\i0  \\ul under\\ulnone\\line next\\tab tabbed\\par}");
    put(t, "hidden_text.rtf",
        "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0 shown {\\v hidden in a group} shown "
        "\\v hidden\\v0  again \\v\\'e9t\\'e9\\v0\\plain after plain\\par}");
    put(t, "charsets.rtf",
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset0 DejaVu Sans;}"
        "{\\f1\\fcharset204 DejaVu Sans;}{\\f2\\fcharset161 DejaVu Sans;}"
        "{\\f3\\fcharset128 DejaVu Sans;}{\\f4\\cpg1250 DejaVu Sans;}}"
        "\\f0 caf\\'e9 \\f1\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 \\f2\\'c1\\'e1 "
        "\\f3\\'82\\'a0\\'82\\'a2 \\f4\\'9a\\par}");
    put(t, "unicode.rtf",
        "{\\rtf1\\ansi\\uc1 \\u8364?\\u-3913?{\\uc2\\u20013\\'a4\\'a4}\\u9731?\\par}");
    put(t, "destinations.rtf",
        "{\\rtf1{\\*\\generator writer;}{\\info{\\title t}}{\\stylesheet{\\s0 Normal;}}"
        "{\\pict\\wmetafile8 0102}{\\*\\unknown skipped}\\pard\\li720\\ri360\\fi-360\\qr right"
        "\\par\\pard\\qj justified\\par}");
}

// ---- version resources ----

void version_seeds() {
    const std::string t = "fuzz_version_info";
    fs::path fixtures = KL_FILEINFO_FIXTURES;
    put(t, "program_pe32.exe", read_file(fixtures / "app.exe"));
    put(t, "library_pe32plus.dll", read_file(fixtures / "library.dll"));
    Bytes res = read_file(KL_FILEINFO_VERSIONED_RES);
    put(t, "version.res", res);
    if (auto block = plat::find_res_version_block(res)) put(t, "version_block", *block);
}

// ---- pieces, as the client unpacks an update's file ----

// The file packed by the designer's writer with the password the client
// derives for "_0001", in pieces of about `pieces` equal parts, as the
// pieces target reads its input: a byte (pieces less one, 8 when only the
// entry "data.bin" is asked for), then the pieces one after the other.
Bytes packed_in_pieces(const std::string& body, int level, bool protect, int pieces, bool named) {
    const fs::path dir = g_root / "scratch-pieces";
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "data.bin", std::ios::binary);
        out << body;
    }
    plat::archive::PackOptions pack;
    pack.level = level;
    if (protect) pack.password = kl::EncodePassword("_0001");
    std::vector<std::string> written;
    if (plat::archive::pack_file((dir / "data.bin").string(), (dir / "_0001.ZIP").string(), pack, &written) !=
        plat::archive::ArchiveError::Ok)
        std::exit(1);
    Bytes whole;
    for (const std::string& piece : written) {
        const Bytes bytes = read_file(piece);
        whole.insert(whole.end(), bytes.begin(), bytes.end());
    }
    fs::remove_all(dir);
    Bytes input{static_cast<uint8_t>((pieces - 1) | (named ? 8 : 0))};
    input.insert(input.end(), whole.begin(), whole.end());
    return input;
}

void pieces_seeds() {
    const std::string t = "fuzz_archive_pieces";
    const std::string text = packable_text(60);
    put(t, "aes_deflated_3_pieces", packed_in_pieces(text, 9, true, 3, true));
    put(t, "aes_stored_2_pieces", packed_in_pieces(text.substr(0, 700), 0, true, 2, false));
    put(t, "aes_empty_file", packed_in_pieces("", 9, true, 1, true));
    put(t, "plain_1_piece", packed_in_pieces(text.substr(0, 300), 9, false, 1, false));
    const Bytes traditional = zip_of({{"data.bin", text, false, ZIP_EM_TRAD_PKWARE}});
    Bytes input{1};
    input.insert(input.end(), traditional.begin(), traditional.end());
    put(t, "traditional_2_pieces", input);
}

// ---- the client's own store: journal, restart batch, registry images ----

void store_seeds() {
    const fs::path store = g_scratch / "store";
    fs::remove_all(store);
    fs::create_directories(store);
    fs::permissions(store, fs::perms::owner_all);
    klc::CClientContext ctx;
    ctx.log_level = 0;
    ctx.store_folder = store.string();
    const fs::path journal = store / klc::kJournalName;

    // An upgrade killed half-way: saved copies, new files, a folder it made,
    // a module it registered, a copy waiting for the next start, a file put
    // back; a run folder and a copy in flight beside it.
    const std::string t = "fuzz_client_journal";
    const std::string rollback = "/m/Windows/Temp/KLClient/Editor/Main Update.rollback.abc123";
    ctx.JournalAppend("+run", {"/tmp/KLClient.x1y2z3"});
    {
        klc::InstallScope scope;
        scope.AddRoot("/opt/editor");
        klc::CUpdateJournal entry(ctx);
        entry.Begin("Editor", "Main Update", rollback, "/opt/editor/backup", scope);
        entry.NoteSave(rollback + "/0", "/opt/editor/a.bin");
        entry.NoteFile("/opt/editor/a.bin", true, rollback + "/0", false);
        entry.Hold();
        entry.NoteNew("/opt/editor/lib/new.so");
        entry.NoteSave(rollback + "/1", "/opt/editor/b\tc.txt");
        entry.NoteFolder("/opt/editor/lib");
        entry.Flush();
        entry.NoteFile("/opt/editor/lib/new.so", false, "", false, true);
        entry.NoteRegistration("/opt/editor/lib/new.so", rollback + "/registry.1");
        entry.NoteWaiting("/m/Windows/Temp/KLClient/Restart/k1/a.bin");
        entry.NoteMovingBack({{"/opt/editor/b\tc.txt", rollback + "/1.aside"}});
        ctx.JournalAppend("+copy", {"/opt/editor/.a.bin.q1w2e3r4", "/opt/editor/a.bin"});
    } // killed: the entry stays open
    const Bytes killed = read_file(journal);
    put(t, "killed_upgrade", killed);
    // The same, finished up to its done line, its copy done and its run over.
    ctx.JournalAppend("-copy", {"/opt/editor/.a.bin.q1w2e3r4"});
    const std::string id = ctx.JournalLines().at(1).at(1);
    ctx.JournalAppend("tidy", {id, "rollback", rollback});
    ctx.JournalAppend("tidy", {id, "onsuccess", "HKLM/SOFTWARE/Vendor/Editor,2.1"});
    ctx.JournalAppend("done", {id});
    put(t, "done_upgrade", read_file(journal));
    // A line damaged in the middle, and a last line a kill cut short.
    Bytes damaged = killed;
    damaged[damaged.size() / 2] ^= 0x20;
    const std::string torn = "file\t" + id + "\t/opt/editor/torn";
    damaged.insert(damaged.end(), torn.begin(), torn.end());
    put(t, "damaged_and_torn", damaged);
    fs::remove(journal);

    const std::string b = "fuzz_client_restart_batch";
    klc::CopyOnRestartBatch batch((store / klc::kBatchName).string());
    const std::string digest(64, 'a');
    batch.Add({"/m/Windows/Temp/KLClient/Restart/k1/a.bin", "/opt/editor/a.bin", digest,
               "/opt/editor/KLClient.LOG"});
    put(b, "one_copy", batch.Text());
    batch.Add({"/m/Windows/Temp/KLClient/Restart/k2/it's here.txt", "/opt/editor/it's here.txt",
               std::string(64, '0'), ""});
    put(b, "two_copies", batch.Text());

    // The images a registration keeps: the machine's registry as it stands.
    const std::string r = "fuzz_client_registry_image";
    plat::Registry& reg = plat::registry();
    reg.set_value(plat::Hive::LocalMachine, "SOFTWARE\\Vendor\\Editor", "Version",
                  plat::RegValue::string("2.1"));
    reg.set_value(plat::Hive::LocalMachine, "SOFTWARE\\Vendor\\Editor", "Build", plat::RegValue::dword(7));
    reg.set_value(plat::Hive::LocalMachine, "SOFTWARE\\Classes\\CLSID\\{1}", "",
                  plat::RegValue::binary({0, 1, 255}));
    reg.set_value(plat::Hive::CurrentUser, "Software\\Vendor", "Paths",
                  plat::RegValue::multi_string({"/opt/editor", "/srv/updates"}));
    put(r, "registry", klc::RegistryImage::Take().Text());
    put(r, "empty", std::string("E\n"));
    fs::remove_all(store);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // The client's store and the machine whose registry images are taken
    // lie in a folder of a fixed name, which the seeds name.
    fs::remove_all(g_scratch);
    setenv("KL_MACHINE_ROOT", (g_scratch / "machine").c_str(), 1);
    tree_stream_seeds();
    archive_seeds();
    text_seeds();
    prop_stream_seeds();
    version_seeds();
    rich_text_seeds();
    pieces_seeds();
    store_seeds();
    fs::remove_all(g_scratch);
    return 0;
}
