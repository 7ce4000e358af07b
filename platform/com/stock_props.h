#pragma once
// The control framework's stock properties as a control persists them: the
// font, border style, enabled state and appearance, exchanged after the
// property version and before the control's own list, each with the
// framework's default, so that data saved without them loads as a new
// control of the framework would be.
//
// The font travels as the standard font object's stored form:
//   uint8 version 1, uint16 charset, uint8 flags (0x02 italic, 0x04
//   underline, 0x08 strikethrough), uint16 weight, uint32 size in 1/10000
//   points, uint8 name length n, n bytes of name (no terminator).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/prop_exchange.h"

namespace plat {

struct FontDesc {
    std::string name;
    int64_t size{0}; // points in units of 1/10000
    int16_t weight{400};
    int16_t charset{0};
    bool italic{false};
    bool underline{false};
    bool strikethrough{false};
    friend bool operator==(const FontDesc&, const FontDesc&) = default;
};

// The stored form of a font (names longer than 255 bytes are cut).
std::vector<uint8_t> font_stored_form(const FontDesc& font);
// The bytes of the stored form before the name: the name's length is the
// last of them.
inline constexpr size_t kFontFormHead = 11;
// Reads a stored form from the start of `bytes`; nothing when it is damaged
// (another version, too short, a name with a zero byte). `used` receives
// the length of the form.
std::optional<FontDesc> read_font_stored_form(std::span<const uint8_t> bytes, size_t* used = nullptr);

struct StockProperties {
    FontDesc font;
    int16_t border_style{0};
    bool enabled{true};
    int16_t appearance{0};
};

// Saving writes every field; loading and reset leave in `props` the value
// each field is to take: the stored one, or the default where it is missing
// or damaged (`default_font` for the font; border style 0, enabled, flat
// appearance for the others).
void exchange_stock_properties(PropExchange& px, StockProperties& props, const FontDesc& default_font);

} // namespace plat
