/*
 * Takes a snapshot of the registry keys and values under four hives, turns it into text and back,
 * and restores what differs between two snapshots. Take walks each hive depth-first through Read
 * into a map keyed by hive number and lower-cased path. Text writes tab-separated lines in hex and
 * ends them with an "E" line, which Parse requires. RegistryChanges::Add collects every key and
 * value that differs in either direction, and Restore then puts those entries back as the earlier
 * image holds them.
 */
#include "client/engine/registry_image.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/base/strings.h"

namespace klc {
namespace {

// These are the hives that Take reads and the only hive numbers Parse accepts.
constexpr plat::Hive kHives[] = {plat::Hive::LocalMachine, plat::Hive::CurrentUser, plat::Hive::Users,
                                 plat::Hive::CurrentConfig};

// The path is lower-cased so that keys whose names differ only in case share one entry. For
// example, a hive numbered 1 with "Software\Foo" gives "1\software\foo".
std::string key_id(plat::Hive hive, const std::string& path) {
    return std::to_string(static_cast<int>(hive)) + "\\" + plat::to_lower(path);
}

// Top-level keys have an empty parent, so they get no leading backslash.
std::string child_path(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "\\" + name;
}

// Every name and value goes as hex digits: a path, a name or binary data
// may hold any byte, the text holds only tabs and line breaks of its own.
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Only lowercase digits and an even length are accepted, so "4B" or "abc" gives nothing. Empty
// text gives an empty string.
std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    auto digit = [](char c) -> int {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

} // namespace

// Keys come out in map order, and each "K" line is followed by that key's "V" lines. A value type
// is written as a decimal number.
std::string RegistryImage::Text() const {
    std::string out;
    for (const auto& [id, key] : m_keys) {
        out += "K\t" + std::to_string(static_cast<int>(key.name.hive)) + "\t" + hex(key.name.path) + "\n";
        for (const auto& [folded, entry] : key.values)
            out += "V\t" + hex(entry.name) + "\t" + std::to_string(static_cast<uint32_t>(entry.value.type)) +
                   "\t" +
                   hex(std::string_view(reinterpret_cast<const char*>(entry.value.data.data()),
                                        entry.value.data.size())) +
                   "\n";
    }
    return out + "E\n"; // the end: a cut text is no image
}

std::optional<RegistryImage> RegistryImage::Parse(std::string_view text) {
    RegistryImage image;
    Key* key = nullptr;
    size_t at = 0;
    // Only lines that end in a newline are read. Text that ends without an "E" line, or whose last
    // line has no newline, falls through to nullopt.
    for (size_t end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1) {
        const std::vector<std::string> f = plat::split(text.substr(at, end - at), '\t');
        // "E\n" must close the text: anything after it, or a missing break after it, rejects the
        // whole image.
        if (f.size() == 1 && f[0] == "E") return at + 2 == text.size() ? std::optional(image) : std::nullopt;
        if (f.size() == 3 && f[0] == "K") {
            // Only the hives an image is taken of: a restore never writes
            // to another.
            auto path = unhex(f[2]);
            const auto hive = std::find_if(std::begin(kHives), std::end(kHives), [&](plat::Hive h) {
                return f[1] == std::to_string(static_cast<int>(h));
            });
            if (!path || hive == std::end(kHives)) return std::nullopt;
            key = &image.m_keys[key_id(*hive, *path)];
            key->name = {*hive, *path};
        } else if (f.size() == 4 && f[0] == "V" && key) {
            auto name = unhex(f[1]);
            auto data = unhex(f[3]);
            // At most nine decimal digits, so std::stoul cannot throw and the type fits in 32
            // bits.
            if (!name || !data || f[2].empty() || f[2].size() > 9 ||
                f[2].find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            plat::RegValueEntry entry;
            entry.name = *name;
            entry.value.type = static_cast<plat::RegType>(std::stoul(f[2]));
            entry.value.data.assign(data->begin(), data->end());
            // When two value names differ only in case, the later one replaces the earlier one.
            key->values[plat::to_lower(entry.name)] = std::move(entry);
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

RegistryImage RegistryImage::Take() {
    RegistryImage image;
    plat::Registry& reg = plat::registry();
    for (plat::Hive hive : kHives) {
        std::vector<std::string> top;
        // A hive whose top level cannot be listed is left out entirely.
        if (reg.enum_keys(hive, "", top) != plat::SysError::Success) continue;
        for (const std::string& name : top)
            image.Read(reg, hive, name);
    }
    return image;
}

void RegistryImage::Read(plat::Registry& reg, plat::Hive hive, const std::string& path) {
    // The key is recorded even when its values or subkeys cannot be listed. It then holds no
    // values, or the walk stops below it.
    Key& key = m_keys[key_id(hive, path)];
    key.name = {hive, path};
    std::vector<plat::RegValueEntry> values;
    if (reg.enum_values(hive, path, values) == plat::SysError::Success)
        for (plat::RegValueEntry& v : values)
            key.values[plat::to_lower(v.name)] = std::move(v);
    std::vector<std::string> children;
    if (reg.enum_keys(hive, path, children) != plat::SysError::Success) return;
    for (const std::string& child : children)
        Read(reg, hive, child_path(path, child));
}

// Calls add up: emplace keeps the first entry for an id, so Add can merge several pairs of images.
void RegistryChanges::Add(const RegistryImage& a, const RegistryImage& b) {
    // Every key and value of one image that the other lacks or holds
    // differently, looked at from both sides.
    auto one_way = [&](const RegistryImage& from, const RegistryImage& other) {
        for (const auto& [id, key] : from.m_keys) {
            auto there = other.m_keys.find(id);
            // Every value of a key that is missing from the other image counts as changed as well.
            if (there == other.m_keys.end()) m_keys.emplace(id, key.name);
            for (const auto& [name, entry] : key.values) {
                bool same = false;
                if (there != other.m_keys.end()) {
                    auto v = there->second.values.find(name);
                    same = v != there->second.values.end() && v->second.value == entry.value;
                }
                if (!same) m_values.emplace(std::make_pair(id, name), std::make_pair(key.name, entry.name));
            }
        }
    };
    one_way(a, b);
    one_way(b, a);
}

void RegistryChanges::Restore(const RegistryImage& before) const {
    plat::Registry& reg = plat::registry();
    // Keys the earlier image did not hold go with everything below them.
    for (const auto& [id, name] : m_keys)
        if (!before.m_keys.count(id)) reg.delete_key(name.hive, name.path);
    for (const auto& [id, name] : m_keys) {
        auto it = before.m_keys.find(id);
        if (it != before.m_keys.end()) reg.create_key(it->second.name.hive, it->second.name.path);
    }
    for (const auto& [id, where] : m_values) {
        auto key = before.m_keys.find(id.first);
        if (key == before.m_keys.end()) continue; // its key was new and is deleted above
        const RegistryKeyName& name = key->second.name;
        auto value = key->second.values.find(id.second);
        if (value != key->second.values.end())
            reg.set_value(name.hive, name.path, value->second.name, value->second.value);
        else
            reg.delete_value(name.hive, name.path, where.second);
    }
}

} // namespace klc
