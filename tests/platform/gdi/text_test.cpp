/*
 * Checks text through the Dc layer: font metrics and extents built from integer per-character
 * advances, tabbed extents, DrawText line breaking, alignment and clipping, and TextOut compared
 * pixel for pixel with a reference drawn by QPainter. Fonts come from an explicit FontSpec or the
 * Dc's current font, and SelectedFont makes a Font the one the Dc measures and draws with.
 */
#include <gtest/gtest.h>

#include <QtGui/QPainter>

#include "platform/gdi/dc.h"
#include "support/offscreen_gui.h"

using namespace plat::gdi;

namespace {

const bool kGui = kltest::InstallOffscreenGui();

TEST(GdiText, MetricsAndExtentsComeFromIntegerAdvances) {
    Font f(FontSpec{"DejaVu Sans", 100000}); // 10 pt
    EXPECT_EQ(f.PixelSize(), 13);            // MulDiv(10, 96, 72)
    const TextMetrics& tm = f.Metrics();
    // Cell height is ascent plus descent, and an extent is the plain sum of advances, with no
    // kerning between pairs such as W and a.
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_EQ(f.Extent("Wavy"), f.Advance('W') + f.Advance('a') + f.Advance('v') + f.Advance('y'));
    // UTF-8 input is measured per decoded character, so each multi-byte character counts as one
    // advance.
    EXPECT_EQ(f.Extent("é€"), f.Advance(U'é') + f.Advance(U'€'));
    Dc dc;
    SelectedFont sel(dc, f);
    // The Dc's extent takes its width from the font's Extent and its height from tmHeight.
    EXPECT_EQ(dc.GetTextExtent("Wavy"), (Size{f.Extent("Wavy"), tm.tmHeight}));
}

TEST(GdiText, TabbedExtentsStopAtTheGivenPositions) {
    Dc dc;
    const Font& f = dc.GetFont();
    int32_t a = f.Extent("a");
    int32_t tabs[] = {50};
    // A single stop of 50 repeats: the first tab goes to 50, a second to 100, and b then adds its
    // own extent.
    EXPECT_EQ(dc.GetTabbedTextExtent("a\tb", tabs).cx, 50 + f.Extent("b"));
    EXPECT_EQ(dc.GetTabbedTextExtent("a\t\tb", tabs).cx, 100 + f.Extent("b"));
    int32_t none[] = {0};
    // With no stops the tab interval falls back to eight average character widths.
    EXPECT_EQ(dc.GetTabbedTextExtent("a\tb", std::span<const int32_t>(none, 0)).cx,
              f.Metrics().tmAveCharWidth * 8 + f.Extent("b"));
    (void)a;
}

// Word breaking as the window system does it: spaces at a break vanish, a
// word wider than the line stands alone, line ends always break.
TEST(GdiText, DrawTextBreaksLinesByWords) {
    Dc dc;
    const Font& f = dc.GetFont();
    int32_t lh = f.Metrics().tmHeight;
    struct Case {
        const char* text;
        int32_t width;
        uint32_t format;
        int32_t lines;
        int32_t calcWidth;
    } cases[] = {
        {"one two three", f.Extent("one two"), DT_WORDBREAK, 2, f.Extent("three")},
        {"one two three", f.Extent("one two") - 1, DT_WORDBREAK, 3, f.Extent("three")},
        {"unbreakableword x", 5, DT_WORDBREAK, 2, f.Extent("unbreakableword")},
        {"a\r\nb\nc", 1000, 0, 3, f.Extent("a")},
        {"a\r\nb", 1000, DT_SINGLELINE, 1, f.Extent("a\r\nb")},
        {"one two three", 5, 0, 1, f.Extent("one two three")},
    };
    for (const Case& c : cases) {
        Rect r{10, 10, 10 + c.width, 10};
        int32_t h = dc.DrawText(c.text, r, c.format | DT_CALCRECT);
        EXPECT_EQ(h, c.lines * lh) << c.text << " in " << c.width;
        EXPECT_EQ(r.Height(), c.lines * lh) << c.text;
        EXPECT_EQ(r.left, 10);
        // With several lines, or DT_SINGLELINE, the width is only bounded below; a lone unwrapped
        // line measures exactly its text.
        if (c.lines > 1 || c.format & DT_SINGLELINE)
            EXPECT_GE(r.Width(), c.calcWidth) << c.text;
        else
            EXPECT_EQ(r.Width(), c.calcWidth) << c.text;
    }
}

TEST(GdiText, DrawTextPlacesAndClipsInItsRectangle) {
    Bitmap bmp(200, 60);
    Dc dc(bmp);
    dc.FillRect({0, 0, 200, 60}, Brush{RGB(255, 255, 255)});
    dc.SetBkMode(TRANSPARENT);
    const Font& f = dc.GetFont();
    // Returns the first and last columns with any non-white pixel in rows top to bottom - 1, or -1
    // for both when there is none.
    auto inkColumns = [&](int top, int bottom) {
        int first = -1, last = -1;
        for (int x = 0; x < 200; ++x)
            for (int y = top; y < bottom; ++y)
                if ((bmp.Image().pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    if (first < 0) first = x;
                    last = x;
                }
        return std::pair(first, last);
    };
    Rect right{0, 0, 200, 20};
    dc.DrawText("MMM", right, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
    auto [l, r] = inkColumns(0, 20);
    // Right alignment puts the text's left edge at 200 - Extent("MMM"); one pixel of slack is
    // allowed below that.
    EXPECT_GE(l, 200 - f.Extent("MMM") - 1);
    EXPECT_LE(r, 199);
    // Clipped to the rectangle: nothing right of x = 20.
    Rect clipped{0, 30, 20, 50};
    dc.DrawText("MMMMMMMMMM", clipped, DT_SINGLELINE);
    // The scan starts at row 30, below the first rectangle, so only the clipped call's ink is
    // seen.
    auto [cl, cr] = inkColumns(30, 60);
    EXPECT_GE(cl, 0);
    EXPECT_LT(cr, 20);
}

// A line goes out in one piece when the font draws its characters alone;
// the pixels must be those of drawing it word by word at the measured
// advances, also where the font joins letters (ligatures), on characters
// it has no glyph of, and under clips that cut through the text or shave
// one pixel off its ink on any side.
TEST(GdiText, TextDrawsAsWordByWordAtTheMeasuredAdvances) {
    const FontSpec specs[] = {{"DejaVu Sans", 80000}, {"DejaVu Sans", 100000, 700}, {"DejaVu Sans", 90000, 400, true}};
    const char* texts[] = {"Item 123 c2",    "office fluffy affix", "  two  spaces ",       "AV To Wavy {}[]|",
                           "caf\xc3\xa9 \xe2\x82\xac" "5", "x", "!\"#$%&'()*+,-./0123456789:;<=>?@", "ff fi fl ffi",
                           "jQ_gy|"};
    const COLORREF colour = RGB(20, 40, 60);
    // Draws with TextOut at (3,4) on a fresh white 300x30 bitmap, transparent background, under
    // the given device clip, and returns a copy of the image.
    auto throughDc = [&](const Font& font, const char* text, const std::optional<Rect>& clip) {
        Bitmap bmp(300, 30);
        Dc dc(bmp);
        dc.FillRect({0, 0, 300, 30}, Brush{RGB(255, 255, 255)});
        SelectedFont sel(dc, font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(colour);
        dc.SetDeviceClip(clip);
        dc.TextOut(3, 4, text);
        return bmp.Image().copy();
    };
    // Reference: each run of non-spaces is drawn alone by QPainter with its baseline at 4 +
    // tmAscent, and the pen moves by the word's Extent plus Advance(' ') per space. Ligatures can
    // form only inside a word, and every position comes from integer advances.
    auto wordByWord = [&](const Font& font, const char* text, const std::optional<Rect>& clip) {
        QImage want(300, 30, QImage::Format_RGB32);
        want.fill(Qt::white);
        QPainter p(&want);
        if (clip) p.setClipRect(QRect(clip->left, clip->top, clip->Width(), clip->Height()));
        p.setFont(font.QtFont());
        p.setPen(QColor(20, 40, 60));
        const std::u32string t = ToU32(text);
        int32_t x = 3;
        for (size_t i = 0; i < t.size();) {
            size_t j = i;
            while (j < t.size() && t[j] != U' ')
                ++j;
            const std::u32string word = t.substr(i, j - i);
            if (!word.empty())
                p.drawText(QPointF(x, 4 + font.Metrics().tmAscent), QString::fromUcs4(word.data(), qsizetype(word.size())));
            x += font.Extent(word);
            for (; j < t.size() && t[j] == U' '; ++j)
                x += font.Advance(U' ');
            i = j;
        }
        p.end();
        return want;
    };
    for (const FontSpec& spec : specs) {
        const Font font(spec);
        for (const char* text : texts) {
            const QImage whole = wordByWord(font, text, std::nullopt);
            // ink starts inverted (left 300, right 0) so the first inked pixel sets all four
            // sides; it ends as the bounding box of the reference's ink.
            Rect ink{300, 30, 0, 0};
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 300; ++x)
                    if ((whole.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                        ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
                               std::max(ink.bottom, y + 1)};
            const Rect box{3, 4, 3 + font.Extent(text), 4 + font.Metrics().tmHeight};
            // Clips: none, a cut through the text at x = 40, the text cell from the measured
            // extent and tmHeight, and four that each remove one pixel of ink from one side.
            const std::optional<Rect> clips[] = {std::nullopt,
                                                 Rect{0, 0, 40, 30},
                                                 box,
                                                 Rect{ink.left + 1, 0, 300, 30},
                                                 Rect{0, ink.top + 1, 300, 30},
                                                 Rect{0, 0, ink.right - 1, 30},
                                                 Rect{0, 0, 300, ink.bottom - 1}};
            for (const auto& clip : clips)
                EXPECT_TRUE(throughDc(font, text, clip) == wordByWord(font, text, clip))
                    << text << " at " << spec.size << "/" << spec.weight << (spec.italic ? " italic" : "") << " clip "
                    << (clip ? clip->left : -1) << "," << (clip ? clip->top : -1) << "," << (clip ? clip->right : -1)
                    << "," << (clip ? clip->bottom : -1);
        }
    }
}

} // namespace
