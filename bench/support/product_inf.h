#pragma once
// The product INF and the catalogue as the designer writes them for one
// product "Editor" of maker "Vendor" served at `url`: the common keys, one
// file section per update file, and "Products.INF" naming "editor.inf".
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/sha256.h"
#include "platform/config/ini.h"

namespace kl_bench {

inline void PutProductCommon(plat::IniDocument& inf, const std::string& url) {
    inf.set("Common", "INFVersion", "3");
    inf.set("Common", "Name", "Editor");
    inf.set("Common", "Manufacturer", "Vendor");
    inf.set("Common", "Path", url);
    inf.set("Common", "CriteriaType", "0");
    inf.set("Common", "RegistryCriteria", "");
    inf.set("Common", "PathType", "0");
}

// A file installed into the product folder, always; its pieces are the
// caller's (PutProductPiece).
inline void PutProductFile(plat::IniDocument& inf, const std::string& section, const std::string& name,
                           uint64_t size) {
    inf.set(section, "FileName", name);
    inf.set(section, "Date", "06/22/2001 14:05:00");
    inf.set(section, "Size", std::to_string(size));
    inf.set(section, "Version", "2.0");
    inf.set(section, "Build", "0");
    inf.set(section, "Action", "0");
    inf.set(section, "CriteriaType", "0");
    inf.set(section, "DestinationType", "1");
    inf.set(section, "DestinationPath", "%PRODUCT%");
}

// Piece `k` (from 1) of a file section: the update file as published at
// `path`, with its size and checksum.
inline void PutProductPiece(plat::IniDocument& inf, const std::string& section, size_t k,
                            const std::filesystem::path& path) {
    inf.set(section, "SourceFile" + std::to_string(k), path.filename().string());
    inf.set(section, "SourceSize" + std::to_string(k), std::to_string(std::filesystem::file_size(path)));
    inf.set(section, "SourceSHA256" + std::to_string(k), kl::Sha256OfFile(path.string()).value_or(""));
}

// Saves the product INF as "editor.inf" and the catalogue beside it.
inline bool SaveProduct(const plat::IniDocument& inf, const std::filesystem::path& folder,
                        const std::string& url) {
    plat::IniDocument products;
    products.set("Common", "INFVersion", "3");
    products.set("Common", "Server", url);
    products.set("Common", "CompanyName", "Vendor");
    products.set("Product1", "Name", "Editor");
    products.set("Product1", "File", url + "/editor.inf");
    return inf.save(folder / "editor.inf") == plat::SysError::Success &&
           products.save(folder / "Products.INF") == plat::SysError::Success;
}

} // namespace kl_bench
