/*
 * Encodes a font description into the standard font object's stored form, decodes it back, and
 * exchanges the stock properties through a PropExchange. On save, the font bytes are built first
 * and handed to the exchange as one blob. On load, the blob comes back and is decoded. The
 * caller's default font is used when the blob is absent, damaged or longer than the form. The
 * other three stock properties go through the exchange's typed calls with their defaults, in a
 * fixed order after the font.
 */
#include "platform/com/stock_props.h"

#include <cstring>

namespace plat {

namespace {

constexpr uint8_t kFontVersion = 1;
constexpr uint8_t kItalic = 0x02, kUnderline = 0x04, kStrikethrough = 0x08;

// Appends v's bytes in host memory order, which on the hosts served gives the form's
// least-significant-byte-first fields.
template <class T> void put(std::vector<uint8_t>& out, T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T)); // the platforms served are little-endian
    out.insert(out.end(), b, b + sizeof(T));
}

// memcpy reads the field whatever its alignment, since fields sit at offsets 1, 4 and 6 of the
// byte buffer.
template <class T> T take(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

} // namespace

std::vector<uint8_t> font_stored_form(const FontDesc& font) {
    // Cut so the length fits the single length byte written below.
    const std::string name = font.name.substr(0, 255);
    std::vector<uint8_t> out;
    out.reserve(kFontFormHead + name.size());
    put<uint8_t>(out, kFontVersion);
    put<uint16_t>(out, static_cast<uint16_t>(font.charset));
    // Example: italic plus underline gives 0x02 | 0x04 = 0x06.
    put<uint8_t>(out, static_cast<uint8_t>((font.italic ? kItalic : 0) | (font.underline ? kUnderline : 0) |
                                           (font.strikethrough ? kStrikethrough : 0)));
    put<uint16_t>(out, static_cast<uint16_t>(font.weight));
    // Only 32 bits are kept; 12 points, 120000 units, fits easily.
    put<uint32_t>(out, static_cast<uint32_t>(font.size));
    put<uint8_t>(out, static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

std::optional<FontDesc> read_font_stored_form(std::span<const uint8_t> bytes, size_t* used) {
    if (bytes.size() < kFontFormHead || bytes[0] != kFontVersion) return std::nullopt;
    // bytes[10] holds the name length, so a form naming "Arial" is 11 + 5 = 16 bytes.
    const size_t length = kFontFormHead + bytes[kFontFormHead - 1];
    if (bytes.size() < length) return std::nullopt;
    FontDesc d;
    d.charset = static_cast<int16_t>(take<uint16_t>(&bytes[1]));
    const uint8_t flags = bytes[3];
    d.italic = flags & kItalic;
    d.underline = flags & kUnderline;
    d.strikethrough = flags & kStrikethrough;
    d.weight = static_cast<int16_t>(take<uint16_t>(&bytes[4]));
    d.size = take<uint32_t>(&bytes[6]);
    d.name.assign(reinterpret_cast<const char*>(&bytes[kFontFormHead]), length - kFontFormHead);
    if (d.name.find('\0') != std::string::npos) return std::nullopt;
    if (used) *used = length;
    return d;
}

void exchange_stock_properties(PropExchange& px, StockProperties& props, const FontDesc& default_font) {
    std::vector<uint8_t> font = px.saving() ? font_stored_form(props.font) : std::vector<uint8_t>{};
    if (px.exchange_blob("Font", font) && !px.saving()) {
        size_t used = 0;
        std::optional<FontDesc> read = read_font_stored_form(font, &used);
        // The form must fill the whole blob: trailing bytes after the name count as damage and
        // give the default font.
        props.font = read && used == font.size() ? *read : default_font;
    } else if (!px.saving()) {
        props.font = default_font;
    }
    px.exchange_short("BorderStyle", props.border_style, int16_t(0));
    px.exchange_bool("Enabled", props.enabled, true);
    px.exchange_short("Appearance", props.appearance, int16_t(0));
}

} // namespace plat
