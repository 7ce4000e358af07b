/*
 * Builds fonts from a spec: the point size becomes a pixel size at the process-wide screen
 * resolution, a QFont is set up from it, and its metrics are read once into a table. Widths are
 * always sums of per-character advances, with ASCII advances cached per font. PlainGlyphs looks up
 * one glyph table per font key, shared by every font in the process. Glyphs::Plain decides, under
 * that table's lock, whether a line can go out as one raw glyph run, measuring unseen characters'
 * ink and learning character pairs from the shaper on first need. UTF-8 and UTF-32 conversion sit
 * at the end.
 */
#include "platform/gdi/font.h"

#include <QtCore/QString>
#include <QtGui/QFontMetrics>
#include <QtGui/QGlyphRun>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace plat::gdi {

namespace {
// Atomic so that any thread reads a whole value; each font reads it only in Build, so fonts built
// earlier keep their pixel size.
std::atomic<int32_t> g_dpi{96};
}

int32_t ScreenPixelsPerInch() {
    return g_dpi.load();
}
void SetScreenPixelsPerInch(int32_t dpi) {
    // Zero or negative resolutions fall back to 96.
    g_dpi = dpi > 0 ? dpi : 96;
}

Font::Font() : Font(FontSpec{}) {}

Font::Font(const FontSpec& spec) : m_spec(spec) {
    Build();
}

Font::~Font() = default;

// Only the spec is copied and everything else is rebuilt, so the copy owns its own QFontMetrics
// and empty caches and looks up its glyph table again on first use.
Font::Font(const Font& o) : m_spec(o.m_spec) {
    Build();
}

Font& Font::operator=(const Font& o) {
    if (this != &o) {
        m_spec = o.m_spec;
        Build();
    }
    return *this;
}

void Font::Build() {
    // Points in 1/10000 to pixels, rounded the way the window system does.
    int64_t px = (m_spec.size * ScreenPixelsPerInch() * 2 + 720000) / (720000 * 2);
    // Clamped to 1..4096 pixels, so a zero or huge size still yields a usable font.
    m_pixelSize = int32_t(std::max<int64_t>(1, std::min<int64_t>(px, 4096)));
    m_font = QFont(QString::fromStdString(m_spec.face));
    m_font.setPixelSize(m_pixelSize);
    // Without kerning, drawn glyphs keep the advances that Extent adds up character by character.
    m_font.setKerning(false);
    m_font.setWeight(QFont::Weight(std::clamp(m_spec.weight, 1, 1000)));
    m_font.setItalic(m_spec.italic);
    m_font.setUnderline(m_spec.underline);
    m_font.setStrikeOut(m_spec.strikeout);
    m_font.setHintingPreference(QFont::PreferFullHinting);
    m_fm = std::make_unique<QFontMetrics>(m_font);
    m_metrics.tmAscent = m_fm->ascent();
    m_metrics.tmDescent = m_fm->descent();
    m_metrics.tmHeight = m_metrics.tmAscent + m_metrics.tmDescent;
    // Internal leading is whatever height exceeds the pixel size, never below zero.
    m_metrics.tmInternalLeading = std::max(0, m_metrics.tmHeight - m_pixelSize);
    m_metrics.tmExternalLeading = std::max(0, m_fm->leading());
    m_metrics.tmAveCharWidth = m_fm->averageCharWidth();
    m_metrics.tmMaxCharWidth = m_fm->maxWidth();
    m_metrics.tmWeight = m_spec.weight;
    // A value of -1 marks an ASCII advance not yet measured; the glyph table is dropped so
    // PlainGlyphs looks again for the new spec.
    for (auto& a : m_ascii)
        a = -1;
    m_glyphs.reset();
    m_glyphsTried = false;
}

void Font::Glyphs::LearnPairs(const Font& font, std::u32string_view line) const {
    // The shaper sees the whole line at once: pairs side by side in it
    // that come out as the characters' own glyphs at our own advances draw
    // as a then b; where it drew one otherwise, the pairs on either side
    // of that character do not, and the rest is shaped again after it.
    // Pairs keep what they were first found to be.
    std::vector<char16_t> text(line.begin(), line.end());
    // Only a pair still unknown is set, and only when both halves lie in the text; indices are
    // offset by 32 because Plain passes only spaces and characters 33..126.
    auto set = [&](size_t i, uint8_t state) {
        if (i + 1 < text.size()) {
            uint8_t& p = m_pair[text[i] - 32][text[i + 1] - 32];
            if (p == kUnknown) p = state;
        }
    };
    // The line is shaped in pieces of at most 1024 characters, each as one unwrapped layout line.
    constexpr size_t kChunk = 1024;
    const QFont& qfont = font.QtFont();
    size_t start = 0;
    while (start + 1 < text.size()) {
        const size_t end = std::min(text.size(), start + kChunk);
        QTextLayout layout(
            QString(reinterpret_cast<const QChar*>(text.data() + start), qsizetype(end - start)), qfont);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QList<quint32> glyphs;
        QList<QPointF> positions;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            glyphs += run.glyphIndexes();
            positions += run.positions();
        }
        // The first character the shaper drew otherwise, counted from start.
        size_t k = 0;
        int32_t x = 0;
        // Stops at the first character whose glyph is not its own, or whose position drifts from
        // the summed advances or the first glyph's baseline.
        for (; start + k < end; ++k) {
            if (k >= size_t(glyphs.size())) break;
            const char16_t c = text[start + k];
            if (glyphs[k] != glyph[c] || positions[k].x() - positions[0].x() != x ||
                positions[k].y() != positions[0].y())
                break;
            x += font.Advance(c);
        }
        const bool whole = start + k >= end && size_t(glyphs.size()) == end - start;
        // Worked case: for a piece "abcd" with k = 2, only "ab" becomes plain, "bc" and "cd"
        // become other, and shaping resumes at "d"; with k = 0 nothing is plain and it resumes one
        // past start.
        const size_t plainEnd = whole ? end - 1 : start + std::max<size_t>(k, 1) - 1;
        for (size_t i = start; i < plainEnd; ++i)
            set(i, kPlain);
        if (whole) {
            start = end - 1; // the next chunk starts with the last pair's second half
            continue;
        }
        if (start + k > 0) set(start + k - 1, kOther);
        set(start + k, kOther);
        start += k + 1;
    }
}

void Font::Glyphs::MeasureInk(int32_t pixelSize, const std::vector<char16_t>& chars) const {
    // Drawn the way a DC's image draws them, side by side, each in a square
    // of its own; a glyph that reaches the edge of its square is not placed.
    const int32_t side = 4 * pixelSize + 8, pen = pixelSize + 4, base = 2 * pixelSize + 4;
    const int32_t n = int32_t(chars.size());
    QImage scratch(side * n, side, QImage::Format_RGB32);
    scratch.fill(Qt::white);
    {
        std::vector<quint32> glyphs;
        std::vector<QPointF> at;
        for (int32_t i = 0; i < n; ++i) {
            glyphs.push_back(glyph[chars[size_t(i)]]);
            at.emplace_back(i * side + pen, base);
        }
        QPainter p(&scratch);
        p.setPen(Qt::black);
        QGlyphRun run;
        run.setRawFont(raw);
        run.setRawData(glyphs.data(), at.data(), n);
        p.drawGlyphRun(QPointF(0, 0), run);
    }
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = chars[size_t(i)];
        // Scans this character's square for any non-white pixel, keeping the inclusive bounds.
        int32_t left = side, top = side, right = -1, bottom = -1;
        for (int32_t y = 0; y < side; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(scratch.constScanLine(y)) + i * side;
            for (int32_t x = 0; x < side; ++x)
                if ((line[x] & 0xFFFFFF) != 0xFFFFFF) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        }
        m_inkState[c] = kPlain;
        // A blank glyph counts as plain with no ink bounds written.
        if (right < 0) continue; // no pixels at all
        // Ink touching the square's edge may run past it, so its true bounds are unknown and the
        // character is refused.
        if (left == 0 || top == 0 || right == side - 1 || bottom == side - 1) {
            m_inkState[c] = kOther;
            continue;
        }
        // Bounds are stored relative to the pen position and baseline, with right and bottom
        // exclusive.
        m_ink[c] = {int16_t(left - pen), int16_t(top - base), int16_t(right + 1 - pen),
                    int16_t(bottom + 1 - base)};
    }
}

bool Font::Glyphs::Plain(const Font& font, std::u32string_view text) const {
    // The table is shared between fonts and threads, so measuring and pair learning happen under
    // its lock.
    std::lock_guard<std::mutex> hold(m_lock);
    bool pairsKnown = true;
    thread_local std::vector<char16_t> unmeasured;
    unmeasured.clear();
    char32_t prev = U' ';
    for (const char32_t c : text) {
        if (c != U' ') {
            // Any character outside printable ASCII, or one with glyph 0, rules out the glyph run
            // at once.
            if (c < 33 || c > 126 || !glyph[c]) return false;
            if (m_inkState[c] == kUnknown &&
                std::find(unmeasured.begin(), unmeasured.end(), c) == unmeasured.end())
                unmeasured.push_back(char16_t(c));
            // Pairs are checked only inside words; a space between characters breaks the pair.
            if (prev != U' ' && m_pair[prev - 32][c - 32] == kUnknown) pairsKnown = false;
        }
        prev = c;
    }
    if (!unmeasured.empty()) MeasureInk(font.PixelSize(), unmeasured);
    if (!pairsKnown) LearnPairs(font, text);
    prev = U' ';
    // Second pass after learning: every character needs plain ink and every pair within a word a
    // plain state.
    for (const char32_t c : text) {
        if (c != U' ' && (m_inkState[c] != kPlain || (prev != U' ' && m_pair[prev - 32][c - 32] != kPlain)))
            return false;
        prev = c;
    }
    return true;
}

namespace {

std::shared_ptr<const Font::Glyphs> MakeGlyphs(const QFont& font) {
    auto g = std::make_shared<Font::Glyphs>();
    g->raw = QRawFont::fromFont(font);
    // Null means no glyph run for this font: the raw font is invalid, some of the 95 printable
    // characters got no mapping, or no character except the space has a glyph.
    if (!g->raw.isValid()) return nullptr;
    QChar chars[95];
    quint32 index[95]{};
    for (int i = 0; i < 95; ++i)
        chars[i] = QChar(char16_t(32 + i));
    int n = 95;
    if (!g->raw.glyphIndexesForChars(chars, 95, index, &n) || n != 95) return nullptr;
    bool any = false;
    for (int i = 0; i < 95; ++i) {
        g->glyph[32 + i] = index[i];
        any = any || (i > 0 && index[i]);
    }
    if (!any) return nullptr;
    return g;
}

} // namespace

const Font::Glyphs* Font::PlainGlyphs() const {
    // Only the first call per font consults the shared map; later calls return what it found, even
    // null.
    if (m_glyphsTried) return m_glyphs.get();
    m_glyphsTried = true;
    // One look at the font's glyphs for each font and size in the process.
    static std::mutex lock;
    // Keyed by QFont::key, so fonts of the same face, size and style share one table; a null
    // result is stored too and never retried.
    static std::map<QString, std::shared_ptr<const Glyphs>> known;
    const QString key = m_font.key();
    std::lock_guard<std::mutex> hold(lock);
    auto it = known.find(key);
    if (it == known.end()) it = known.emplace(key, MakeGlyphs(m_font)).first;
    m_glyphs = it->second;
    return m_glyphs.get();
}

int32_t Font::Advance(char32_t c) const {
    if (c < 128) {
        // ASCII advances are measured once per font; other characters are measured on each call.
        if (m_ascii[c] < 0) m_ascii[c] = int16_t(m_fm->horizontalAdvance(QChar(char16_t(c))));
        return m_ascii[c];
    }
    char32_t buf[1] = {c};
    return m_fm->horizontalAdvance(QString::fromUcs4(buf, 1));
}

int32_t Font::Extent(std::u32string_view text) const {
    int32_t w = 0;
    for (char32_t c : text)
        w += Advance(c);
    return w;
}

int32_t Font::Extent(std::string_view utf8) const {
    return Extent(ToU32(utf8));
}

std::u32string ToU32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        auto b = uint8_t(utf8[i]);
        char32_t c = 0xFFFD;
        // The lead byte gives the length: 0xE2 has top four bits 14, so three bytes, and 0x7F >> 3
        // keeps its low four bits.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 1) {
            c = b;
        } else if (n && i + n <= utf8.size()) {
            c = b & (0x7F >> n);
            bool ok = true;
            for (size_t k = 1; k < n; ++k) {
                auto cb = uint8_t(utf8[i + k]);
                if ((cb & 0xC0) != 0x80) ok = false;
                c = (c << 6) | (cb & 0x3F);
            }
            // A bad continuation byte, a truncated sequence or an invalid lead byte each give
            // U+FFFD and move on by one byte only.
            if (!ok) {
                c = 0xFFFD;
                n = 1;
            }
        } else {
            n = 1;
        }
        out.push_back(c);
        i += n;
    }
    return out;
}

// Each code point goes out in one to four bytes by its range, with no check of the value.
std::string ToUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace plat::gdi
