/*
 * Writes a published update folder and reads it back into a catalogue for client engine tests.
 * Publish writes each file's update files, fills one INI document with a [Common] section and then
 * File1, File2 and so on, each with its keys in a fixed order, and saves it under inf_name. It
 * then writes Products.INF, which names that INF under web_location. ReadPublished loads
 * Products.INF and then each INF it links, by bare file name from the same folder, so it must run
 * after Publish on the same folder.
 */
#include "engine_publish.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "client/engine/product.h"
#include "common/password.h"
#include "common/sha256.h"
#include "platform/archive/zip_archive.h"
#include "platform/base/strings.h"
#include "platform/config/ini.h"
#include "platform/sys/paths.h"
#include "support/temp_dir.h"

namespace engine_test {

std::vector<std::vector<std::string>> Publish(const std::string& folder, const Publication& pub) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    kltest::TempDir sources;
    plat::IniDocument inf;
    // A failed set is recorded as a test failure tagged with its key, and publishing goes on.
    auto put = [&](const std::string& section, const std::string& key, const std::string& value) {
        EXPECT_EQ(inf.set(section, key, value), plat::SysError::Success) << key;
    };
    put("Common", "INFVersion", "3");
    put("Common", "Name", pub.product);
    put("Common", "Manufacturer", pub.manufacturer);
    put("Common", "Path", pub.web_location);
    put("Common", "CriteriaType", "0");
    put("Common", "RegistryCriteria", "");
    put("Common", "PathType", "0");
    for (const auto& [k, v] : pub.common_extra)
        put("Common", k, v);

    std::vector<std::vector<std::string>> produced;
    int counter = 0;
    for (const PublishedFile& f : pub.files) {
        ++counter;
        std::string section = plat::strprintf("File%d", counter);
        // Each source lies in its own numbered subfolder, so two files with the same name do not
        // overwrite each other.
        std::string source = (sources.path() / plat::strprintf("src%d", counter) / f.name).string();
        kltest::write_file(source, f.content);
        if (f.mode != 0) fs::permissions(source, static_cast<fs::perms>(f.mode));
        // Zero-padded to four digits: the third file gets "_0003".
        std::string base = plat::strprintf("_%04d", counter);
        int64_t size = static_cast<int64_t>(f.content.size());

        std::vector<std::string> pieces;
        // Integer division makes any chunk_size below 1024 count as no splitting. chunk_size 1000
        // gives 0, so an uncompressed, unencrypted file is copied plain at any size; chunk_size
        // 4096 with a 5000-byte file is packed into pieces.
        bool plain = !f.compress && !f.encrypt && (pub.chunk_size / 1024 < 1 || size < pub.chunk_size);
        // A rename makes no update file: its only piece is the name of the existing file.
        if (!f.rename_from.empty()) {
            pieces.push_back(f.rename_from);
        } else if (plain) {
            fs::copy_file(source, fs::path(folder) / (base + ".KL_"), fs::copy_options::overwrite_existing);
            pieces.push_back(base + ".KL_");
        } else {
            plat::archive::PackOptions options;
            // Level 0 stores the bytes uncompressed when the archive is only for encryption or
            // splitting.
            options.level = f.compress ? 9 : 0;
            if (f.encrypt) options.password = kl::EncodePassword(base);
            options.piece_size = static_cast<uint64_t>(pub.chunk_size);
            std::vector<std::string> written;
            EXPECT_EQ(plat::archive::pack_file(source, (fs::path(folder) / (base + ".ZIP")).string(), options,
                                               &written),
                      plat::archive::ArchiveError::Ok);
            // Only file names are kept, because SourceFile keys name files inside the folder.
            for (const auto& w : written)
                pieces.push_back(fs::path(w).filename().string());
        }

        put(section, "FileName", f.name);
        put(section, "Date", f.date);
        put(section, "Size", std::to_string(size));
        put(section, "Version", f.version);
        put(section, "Build", std::to_string(f.build));
        put(section, "Action", std::to_string(f.action));
        // A section gets either Compare or CriteriaType, never both.
        if (f.compare != 0)
            put(section, "Compare", std::to_string(f.compare));
        else
            put(section, "CriteriaType", "0");
        put(section, "DestinationType", "1");
        put(section, "DestinationPath", f.destination);
        if (f.compress) put(section, "Compress", "1");
        if (f.encrypt) put(section, "Encrypt", "1");
        for (size_t k = 0; k < pieces.size(); ++k) {
            put(section, plat::strprintf("SourceFile%zu", k + 1), pieces[k]);
            // The renamed file is not in the folder, so it gets no size or checksum.
            if (!f.rename_from.empty()) continue;
            const std::string piece = (fs::path(folder) / pieces[k]).string();
            put(section, plat::strprintf("SourceSize%zu", k + 1), std::to_string(fs::file_size(piece)));
            if (pub.checksums)
                put(section, plat::strprintf("SourceSHA256%zu", k + 1), kl::Sha256OfFile(piece).value_or(""));
        }
        for (const auto& [k, v] : f.extra)
            put(section, k, v);
        produced.push_back(pieces);
    }
    EXPECT_EQ(inf.save(fs::path(folder) / pub.inf_name), plat::SysError::Success);

    // Unlike the product INF, these sets are not checked.
    plat::IniDocument products;
    products.set("Common", "INFVersion", "3");
    products.set("Common", "Server", pub.web_location);
    products.set("Common", "CompanyName", pub.manufacturer);
    products.set("Product1", "Name", pub.product);
    // Only the file name of this URL is used by ReadPublished.
    products.set("Product1", "File", pub.web_location + "/" + pub.inf_name);
    EXPECT_EQ(products.save(fs::path(folder) / "Products.INF"), plat::SysError::Success);
    return produced;
}

void ReadPublished(klc::CClientContext& ctx, klc::CCatalogue& cat, const std::string& folder,
                   const std::string& base) {
    klc::CUrl url;
    url.SetScheme(klc::SCHEME_HTTP);
    url.Parse(base);
    cat.ReadCatalogue(ctx, klc::InfFile::Load(folder + "/Products.INF"), url);
    for (size_t i = 0; i < cat.links.size(); ++i)
        for (size_t j = 0; j < cat.links[i].inf_files.size(); ++j) {
            // The link holds a URL under web_location, so only its file name is kept and the INF
            // is loaded from the local folder.
            std::string name = plat::file_name(cat.links[i].inf_files[j]);
            cat.ReadProduct(ctx, int32_t(i), int32_t(j), klc::InfFile::Load(folder + "/" + name));
        }
    // Every update is selected, so later steps act on all of them.
    for (auto& product : cat.products)
        for (auto& update : product.updates)
            update.selected = 1;
}

} // namespace engine_test
