#include "platform/gdi/font.h"

#include <QtCore/QString>
#include <QtGui/QFontMetrics>
#include <QtGui/QGlyphRun>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace plat::gdi {

namespace {
std::atomic<int32_t> g_dpi{96};
}

int32_t ScreenPixelsPerInch() {
    return g_dpi.load();
}
void SetScreenPixelsPerInch(int32_t dpi) {
    g_dpi = dpi > 0 ? dpi : 96;
}

Font::Font() : Font(FontSpec{}) {}

Font::Font(const FontSpec& spec) : m_spec(spec) {
    Build();
}

Font::~Font() = default;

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
    m_pixelSize = int32_t(std::max<int64_t>(1, std::min<int64_t>(px, 4096)));
    m_font = QFont(QString::fromStdString(m_spec.face));
    m_font.setPixelSize(m_pixelSize);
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
    m_metrics.tmInternalLeading = std::max(0, m_metrics.tmHeight - m_pixelSize);
    m_metrics.tmExternalLeading = std::max(0, m_fm->leading());
    m_metrics.tmAveCharWidth = m_fm->averageCharWidth();
    m_metrics.tmMaxCharWidth = m_fm->maxWidth();
    m_metrics.tmWeight = m_spec.weight;
    for (auto& a : m_ascii)
        a = -1;
    m_glyphs.reset();
    m_glyphsTried = false;
}

namespace {

// A walk through every ordered pair of the characters: each pair stands
// side by side exactly once (an Euler circuit of the complete graph).
std::vector<char16_t> EveryPair(const std::vector<char16_t>& chars) {
    const size_t n = chars.size();
    std::vector<size_t> next(n, 0);
    std::vector<size_t> stack{0}, walk;
    while (!stack.empty()) {
        const size_t v = stack.back();
        if (next[v] < n) {
            stack.push_back(next[v]++);
        } else {
            walk.push_back(v);
            stack.pop_back();
        }
    }
    std::vector<char16_t> out;
    for (auto it = walk.rbegin(); it != walk.rend(); ++it)
        out.push_back(chars[*it]);
    return out;
}

// Marks the pairs of `text` that the shaper does not draw as the
// characters' own glyphs at their own advances.
void FindJoinedPairs(const QFont& font, const Font& measure, Font::Glyphs& g, const std::vector<char16_t>& text) {
    auto mark = [&](size_t i) {
        if (i + 1 < text.size()) g.joined[text[i] - 32][text[i + 1] - 32] = 1;
    };
    constexpr size_t kChunk = 1024;
    size_t start = 0;
    while (start + 1 < text.size()) {
        const size_t end = std::min(text.size(), start + kChunk);
        QTextLayout layout(QString(reinterpret_cast<const QChar*>(text.data() + start), qsizetype(end - start)), font);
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
        for (; start + k < end; ++k) {
            if (k >= size_t(glyphs.size())) break;
            const char16_t c = text[start + k];
            if (glyphs[k] != g.glyph[c] || positions[k].x() - positions[0].x() != x ||
                positions[k].y() != positions[0].y())
                break;
            x += measure.Advance(c);
        }
        if (start + k >= end && size_t(glyphs.size()) == end - start) {
            start = end - 1; // the next chunk starts with the last pair's second half
            continue;
        }
        if (start + k > 0) mark(start + k - 1);
        mark(start + k);
        start += k + 1;
    }
}

// Draws each glyph once, the way a DC's image draws it (side by side, each
// in a square of its own), and keeps where its pixels fell; false when one
// reaches the edge of its square.
bool MeasureInk(Font::Glyphs& g, int32_t pixelSize, const std::vector<char16_t>& chars) {
    const int32_t side = 4 * pixelSize + 8, pen = pixelSize + 4, base = 2 * pixelSize + 4;
    const int32_t n = int32_t(chars.size());
    QImage scratch(side * n, side, QImage::Format_RGB32);
    scratch.fill(Qt::white);
    {
        std::vector<quint32> glyphs;
        std::vector<QPointF> at;
        for (int32_t i = 0; i < n; ++i) {
            glyphs.push_back(g.glyph[chars[size_t(i)]]);
            at.emplace_back(i * side + pen, base);
        }
        QPainter p(&scratch);
        p.setPen(Qt::black);
        QGlyphRun run;
        run.setRawFont(g.raw);
        run.setRawData(glyphs.data(), at.data(), n);
        p.drawGlyphRun(QPointF(0, 0), run);
    }
    for (int32_t i = 0; i < n; ++i) {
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
        if (right < 0) continue; // no pixels at all
        if (left == 0 || top == 0 || right == side - 1 || bottom == side - 1) return false;
        g.ink[chars[size_t(i)]] = {int16_t(left - pen), int16_t(top - base), int16_t(right + 1 - pen),
                                   int16_t(bottom + 1 - base)};
    }
    return true;
}

std::shared_ptr<const Font::Glyphs> MakeGlyphs(const QFont& font, const Font& measure) {
    auto g = std::make_shared<Font::Glyphs>();
    g->raw = QRawFont::fromFont(font);
    if (!g->raw.isValid()) return nullptr;
    std::vector<char16_t> chars;
    for (char16_t c = 33; c < 127; ++c) {
        const QChar qc(c);
        quint32 index = 0;
        int n = 1;
        if (g->raw.glyphIndexesForChars(&qc, 1, &index, &n) && n == 1 && index) {
            g->glyph[c] = index;
            chars.push_back(c);
        }
    }
    if (chars.empty()) return nullptr;
    if (!MeasureInk(*g, measure.PixelSize(), chars)) return nullptr;
    FindJoinedPairs(font, measure, *g, EveryPair(chars));
    return g;
}

} // namespace

const Font::Glyphs* Font::PlainGlyphs() const {
    if (m_glyphsTried) return m_glyphs.get();
    m_glyphsTried = true;
    // One look at the font's pairs for each font and size in the process.
    static std::mutex lock;
    static std::map<QString, std::shared_ptr<const Glyphs>> known;
    const QString key = m_font.key();
    std::lock_guard<std::mutex> hold(lock);
    auto it = known.find(key);
    if (it == known.end()) it = known.emplace(key, MakeGlyphs(m_font, *this)).first;
    m_glyphs = it->second;
    return m_glyphs.get();
}

int32_t Font::Advance(char32_t c) const {
    if (c < 128) {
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
