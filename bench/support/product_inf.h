#pragma once
// The product INF and the catalogue as the designer writes them for one
// product "Editor" of maker "Vendor" served at `url`: the common keys, one
// file section per update file, and "Products.INF" naming "editor.inf".
#include <cstdint>
#include <filesystem>
#include <string>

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

// A file installed into the product folder, always; its pieces and their
// sizes are the caller's.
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
