/*
 * Lays out grid cells. A cell reads its border, alignments, colours and picture from an attribute
 * chain. It measures its text either as plain text through DrawText or as rich text through a
 * shared per-thread host, then arranges the picture and text boxes inside its margin. FullLayout
 * runs these steps in order (border, alignments, colours, picture, text, size, Arrange), and the
 * other layout kinds redo only part of them. Generalized cells read the same attributes under
 * "__Inner" keys, title cells fill in their own text, and a border cell wraps an inner cell with
 * the grid's lines.
 */
#include "vinca/views/grid_cell.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include "platform/gdi/font.h"
#include "vinca/model/format.h"

namespace vinca {

using namespace plat::gdi;

namespace {

// Multi-line (word break) and single-line measuring formats: no prefix,
// external leading, tab expansion.
constexpr uint32_t kMeasureMulti = 0xE50;
constexpr uint32_t kMeasureSingle = 0xE60;

// DrawText alignment bits of text alignments 1..9 (column by column: left
// top, left middle, left bottom, centre top...).
constexpr int32_t kTextFormats[10] = {0, 0, 4, 8, 1, 5, 9, 2, 6, 10};

int32_t Clamp(int32_t v) {
    // Cell sizes are kept within 0..kMaxCellSize.
    return std::clamp(v, 0, kMaxCellSize);
}

int32_t ScreenWidth() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Falls back to 1024 pixels without a primary screen.
    return screen ? screen->geometry().width() : 1024;
}

COLORREF Translate(int32_t ole) {
    // A colour that cannot be translated becomes 0.
    return TranslateOleColor(uint32_t(ole)).value_or(0);
}

// A size placed in a box by a 1..9 alignment: horizontal class (a - 1) / 3 + 1,
// vertical class a mod 3 (3 for 0); never before the box start; the far edge
// clipped to the box.
Rect Place(const Rect& box, int32_t w, int32_t h, int32_t align, bool* fits) {
    // Example: alignment 5 gives class 2 both ways, so a 40-wide size in a box 0..100 starts at 30
    // (centred); alignment 3 gives left bottom.
    int32_t hc = (align - 1) / 3 + 1, vc = align % 3 == 0 ? 3 : align % 3;
    int32_t x = hc == 1 ? box.left : hc == 2 ? box.left + (box.Width() - w) / 2 : box.right - w;
    int32_t y = vc == 1 ? box.top : vc == 2 ? box.top + (box.Height() - h) / 2 : box.bottom - h;
    // A size larger than the box would start before the box when centred or right-aligned. It
    // starts at the box edge instead, and only its far edge is cut.
    x = std::max(x, box.left);
    y = std::max(y, box.top);
    if (fits && (w > box.Width() || h > box.Height())) *fits = false;
    return {x, y, std::min(x + w, box.right), std::min(y + h, box.bottom)};
}

Rect Shrink(const Rect& r) {
    // Measured sizes carry 2 extra pixels, so this takes back a 1-pixel frame on each side; a
    // rectangle too small for that becomes empty.
    Rect s = r.Inflate(-1, -1);
    return s.IsEmpty() ? Rect{} : s;
}

std::string Formatted(const IAttrChain& a) {
    plat::Variant v, fmt;
    // Without a value the text is empty; without a format the value gets the empty format.
    if (!a.Lookup("__Value", v)) return {};
    std::string format;
    if (a.Lookup("__Format", fmt)) format = fmt.to_utf8();
    return FormatValue(v, format);
}

std::string TextOf(const IAttrChain& a, const char* key) {
    plat::Variant v;
    if (!a.Lookup(key, v)) return {};
    return v.to_utf8();
}

} // namespace

bool IsRichCellText(std::string_view text, int32_t rtfStyle) {
    // Only RTF style 1 with at least 7 characters qualifies. Leading spaces are skipped before the
    // "{\rtf1" prefix is checked.
    if (rtfStyle != 1 || text.size() < 7) return false;
    size_t i = text.find_first_not_of(' ');
    return i != std::string_view::npos && text.substr(i, 6) == "{\\rtf1";
}

bool IsPlainRowText(std::string_view text) {
    if (text.size() > 256) return false;
    // Any byte outside printable ASCII makes the text not plain, whatever the signedness of char,
    // so every multi-byte UTF-8 character does. So does a brace, a backslash, or a length over
    // 256.
    for (const char c : text)
        if (c < 0x20 || c > 0x7E || c == '{' || c == '\\') return false;
    return true;
}

CRichTextHost& RichHostFor(bool multiLine) {
    // One host per thread for each of single- and multi-line text, made on first use and shared by
    // every cell, so each caller sets the format before measuring.
    static thread_local std::unique_ptr<CRichTextHost> hosts[2];
    auto& h = hosts[multiLine ? 1 : 0];
    if (!h) h = std::make_unique<CRichTextHost>(multiLine);
    return *h;
}

// --- attribute reads --------------------------------------------------------

void CMVGridCellMetrics::ReadColorKeys(const IAttrChain& a, const char* back, const char* border,
                                       const char* grdFrom, const char* grdTo) {
    auto read = [&](const char* key, COLORREF& into) {
        // A key that is absent leaves the colour as it was.
        if (auto v = a.FindInt(key)) into = Translate(*v);
    };
    read("__ForeColor", m_foreColor);
    read(back, m_backColor);
    read(border, m_borderColor);
    read("__SelFrColor", m_selForeColor);
    read("__SelBkColor", m_selBackColor);
    read("__TransBMPColor", m_transparentColor);
    m_transparent = a.GetInt("__IsSetBMPColor") != 0;
    // Gradient colours are read only when the gradient style, set by the caller beforehand, is not
    // none.
    if (m_gradient.style != GRADIENT_NONE) {
        read(grdFrom, m_gradient.colorFrom);
        read(grdTo, m_gradient.colorTo);
    }
}

void CMVGridCellMetrics::ReadColors(const IAttrChain& a) {
    ReadColorKeys(a, "__BackColor", "__BorderColor", "__GrdColorFrom", "__GrdColorTo");
}

void CGeneralizedGridCellMetrics::ReadColors(const IAttrChain& a) {
    ReadColorKeys(a, "__InnerBackColor", "__InnerBorderColor", "__InnerGrdColorFrom", "__InnerGrdColorTo");
}

void CMVGridCellMetrics::ReadAlignmentKeys(const IAttrChain& a, const char* pic, const char* text,
                                           const char* align, const char* rtf) {
    m_picAlign = a.GetInt(pic);
    m_textAlign = a.GetInt(text);
    m_alignment = a.GetInt(align);
    m_rtfStyle = a.GetInt(rtf);
}

void CMVGridCellMetrics::ReadAlignments(const IAttrChain& a) {
    ReadAlignmentKeys(a, "__PicAlign", "__TextAlign", "__Alignment", "__RTFStyle");
}

void CGeneralizedGridCellMetrics::ReadAlignments(const IAttrChain& a) {
    ReadAlignmentKeys(a, "__InnerPicAlign", "__InnerTextAlign", "__InnerAlignment", "__InnerRTFStyle");
}

void CMVGridCellMetrics::ReadBorder(const IAttrChain& a) {
    int32_t style = GetBorderStyle(a);
    // Flat borders are 1 or 2 pixels wide and every other style gives 0. Only the two 3D styles
    // take a width from "__3DBorder", at least 0.
    m_borderWidth = style == BORDER_FLAT1 ? 1 : style == BORDER_FLAT2 ? 2 : 0;
    m_has3D = style == BORDER_3D_INSET || style == BORDER_3D_OUTSET;
    m_border3D.inset = style == BORDER_3D_INSET;
    m_border3D.width = m_has3D ? std::max(0, a.GetInt("__3DBorder")) : 0;
    m_invertBorder = GetInvBorderStyle(a) != 0;
}

void CMVGridCellMetrics::ReadPicture(const IAttrChain& a) {
    // No picture is loaded when it is hidden, or when it is coupled to text that is not shown
    // (text alignment 0).
    if (m_picAlign != PICALIGN_HIDDEN && !(m_picAlign == PICALIGN_COUPLED && m_textAlign == 0))
        a.GetPicture("__Picture", m_picture);
    else
        m_picture.Clear();
    if (m_picture.IsEmpty()) {
        m_pictureWidth = m_pictureHeight = 0;
        return;
    }
    Size s = PictureHolderGetSize(m_picture);
    int32_t dpi = ScreenPixelsPerInch();
    // A width or height attribute above 0 replaces the picture's own size, scaled by screen dots
    // per inch over 2540: a value of 2540 at 96 dpi gives 96 pixels.
    if (int32_t w = GetPictureWidth(a); w > 0) s.cx = MulDiv(dpi, w, 2540);
    if (int32_t h = GetPictureHeight(a); h > 0) s.cy = MulDiv(dpi, h, 2540);
    // The 2 extra pixels are the frame that Shrink takes off again when the picture is placed.
    m_pictureWidth = s.cx + 2;
    m_pictureHeight = s.cy + 2;
}

std::string CMVGridCellMetrics::GetText(const IAttrChain& a) const {
    return Formatted(a);
}

std::string CGeneralizedGridCellMetrics::GetText(const IAttrChain& a) const {
    std::string t = TextOf(a, "__Text");
    // An empty text is replaced by one space, so this cell never measures an empty text.
    return t.empty() ? " " : t;
}

std::string CItemColumnCellMetrics::GetText(const IAttrChain& a) const {
    // A "__Text" entry wins even when it is empty (it then becomes a space); only without one does
    // the formatted value show.
    std::string t = a.Has("__Text") ? TextOf(a, "__Text") : Formatted(a);
    return t.empty() ? " " : t;
}

namespace {

// A title's own value, formatted; empty without one.
std::string OwnTitleText(const IAttrChain& a) {
    plat::Variant v;
    // Absent, empty and null values give no own text.
    if (!a.Lookup("__Value", v) || v.vt == plat::VT_EMPTY || v.vt == plat::VT_NULL) return {};
    return Formatted(a);
}

// The number or letters of a title that the grid fills in.
std::string FilledTitleText(const IAttrChain& a, const char* indexKey) {
    plat::Variant index, fmt;
    a.Lookup(indexKey, index);
    a.Lookup("__Format", fmt);
    return FormatValue(index, fmt.vt == plat::VT_EMPTY ? std::string() : fmt.to_utf8());
}

std::string TitleText(const IAttrChain& a, int32_t textAlign, const char* autoFill, const char* indexKey,
                      int32_t& rtfStyle) {
    // An own value wins. Without one, a title that shows no text or has auto-fill off is a single
    // space.
    if (std::string t = OwnTitleText(a); !t.empty()) return t;
    if (textAlign == 0 || a.GetInt(autoFill) == 0) return " ";
    // Filled-in numbers or letters are plain text, so the caller's RTF style is set to 0.
    rtfStyle = 0;
    std::string t = FilledTitleText(a, indexKey);
    return t.empty() ? " " : t;
}

std::string TitleValueText(const IAttrChain& a, const char* autoFill, const char* indexKey) {
    std::string t = OwnTitleText(a);
    // Unlike TitleText, this gives an empty text rather than a space and leaves the RTF style
    // alone.
    return t.empty() && a.GetInt(autoFill) != 0 ? FilledTitleText(a, indexKey) : t;
}

} // namespace

// Row 0 reads column titles, so the corner cell counts as a column title. Column 0 reads row
// titles and any other cell its own value; empty and null values give "".
std::string GridCellValueText(const IAttrChain& a, int32_t row, int32_t col) {
    if (row == 0) return TitleValueText(a, "__AutoFillColTitles", "__ColTitleIndex");
    if (col == 0) return TitleValueText(a, "__AutoFillRowTitles", "__RowTitleIndex");
    plat::Variant v;
    if (!a.Lookup("__Value", v) || v.vt == plat::VT_EMPTY || v.vt == plat::VT_NULL) return {};
    return Formatted(a);
}

std::string CMVGridColTitleCellMetrics::GetText(const IAttrChain& a) const {
    int32_t rtf = m_rtfStyle;
    std::string t = TitleText(a, m_textAlign, "__AutoFillColTitles", "__ColTitleIndex", rtf);
    // GetText is const, yet a filled-in title switches the RTF style off. The style is written
    // back to the cell before MeasureText goes on.
    const_cast<CMVGridColTitleCellMetrics*>(this)->m_rtfStyle = rtf;
    return t;
}

std::string CMVGridRowTitleCellMetrics::GetText(const IAttrChain& a) const {
    int32_t rtf = m_rtfStyle;
    std::string t = TitleText(a, m_textAlign, "__AutoFillRowTitles", "__RowTitleIndex", rtf);
    const_cast<CMVGridRowTitleCellMetrics*>(this)->m_rtfStyle = rtf;
    return t;
}

// --- measuring -----------------------------------------------------------------

Size CMVGridCellMetrics::MeasurePlainOrRich(Dc& dc, int32_t limit) {
    // Rich text is measured on the shared host with the cell's font (or the default one), its fore
    // colour and a paragraph format from the draw format. A negative limit is passed as a right
    // edge of -1.
    if (IsRich()) {
        CRichTextHost& host = RichHostFor(m_multiLine);
        FontDesc d = m_font.IsEmpty() ? DefaultFontDesc() : m_font.Get()->Desc();
        host.ApplyFormat(CellCharFormat(d, m_foreColor), CellParaFormat(uint32_t(m_drawFormat)));
        Rect r = host.Measure(m_text, limit < 0 ? Rect{0, 0, -1, 0} : Rect{0, 0, limit, 0});
        return {r.Width(), r.Height()};
    }
    SelectedFont sel(dc, m_font.GetHandle());
    // Plain text is measured by DrawText with a measuring format, which sets the rectangle's size;
    // a negative limit measures within kMaxCellSize.
    Rect r{0, 0, limit < 0 ? kMaxCellSize : limit, 0};
    dc.DrawText(m_text, r, m_multiLine ? kMeasureMulti : kMeasureSingle);
    Size s{r.Width(), r.Height()};
    // Italic overhang and the underline below the last line.
    const plat::gdi::Font& f = m_font.GetHandle();
    // Example: an italic font with a maximum character width of 14 adds 7 pixels. An underline
    // adds 2 pixels at weight 700 and 1 pixel otherwise.
    if (f.Spec().italic) s.cx += f.Metrics().tmMaxCharWidth / 2;
    if (f.Spec().underline) s.cy += f.Metrics().tmWeight == 700 ? 2 : 1;
    return s;
}

void CMVGridCellMetrics::MeasureText(Dc& dc, int32_t width, const IAttrChain& a, bool growToText) {
    m_textFits = true;
    m_useTextDrawRect = false;
    m_lineLimit = -1;
    // Text alignment 0 shows no text: the cell keeps none and measures it 0 by 0.
    if (m_textAlign == 0) {
        m_text.clear();
        m_textWidth = m_textHeight = 0;
        return;
    }
    m_drawFormat = m_textAlign >= 1 && m_textAlign <= 9 ? kTextFormats[m_textAlign] : 0;
    // A coupled picture sets the format to 4, whatever the text alignment.
    if (m_picAlign == PICALIGN_COUPLED) m_drawFormat = 4;
    m_text = GetText(a);
    bool rich = IsRich();
    if (!rich) {
        std::u32string chars = ToU32(m_text);
        // The length is counted in code points, so the cut never splits a UTF-8 character. The
        // first kMaxCellText - 3 of them plus "..." make exactly kMaxCellText; rich text is left
        // whole.
        if (chars.size() > kMaxCellText)
            m_text = ToUtf8(std::u32string_view(chars).substr(0, kMaxCellText - 3)) + "...";
    }
    a.GetFont("__Font", m_font);
    // Only a value of 2 makes the text single-line. The matching word-break (0x10) or single-line
    // (0x20) DrawText flag is added.
    m_multiLine = a.GetInt("__Multiline") != 2;
    m_drawFormat |= m_multiLine ? 0x10 : 0x20;
    m_tabStop = GetTabStop(a);
    m_fixedWidth = false;
    const int32_t m = Margin();

    // Single-line plain text with a tab stop is measured with tab expansion and returns early. It
    // leaves the line limit at -1 and the maximum text width as it was, and its width is fixed
    // only when a width was given.
    if (!m_multiLine && m_tabStop >= 1 && !rich) {
        SelectedFont sel(dc, m_font.GetHandle());
        int32_t tabs[] = {m_tabStop};
        Size s = dc.GetTabbedTextExtent(m_text, tabs);
        const plat::gdi::Font& f = m_font.GetHandle();
        if (f.Spec().italic) s.cx += f.Metrics().tmMaxCharWidth / 2;
        if (f.Spec().underline) s.cy += f.Metrics().tmWeight == 700 ? 2 : 1;
        m_textWidth = Clamp(s.cx + 2);
        m_textHeight = Clamp(s.cy + 2);
        m_fixedWidth = width > 0;
        return;
    }

    Size s;
    // Natural width: a maximum text width below -1 means there is none. When growing to text, a
    // maximum is capped at the screen width.
    if (width < 0) {
        int32_t max = GetMaxTextWidth(a);
        const int32_t screen = ScreenWidth();
        if (growToText && max >= -1) max = std::min(max, screen);
        // Single-line plain text, or text with no maximum, is measured unbounded; multi-line or
        // rich text then records kMaxCellSize as its line limit.
        if ((!m_multiLine && !rich) || max < -1) {
            s = MeasurePlainOrRich(dc, -1);
            if (m_multiLine || rich) m_lineLimit = kMaxCellSize;
            // Example: growing with no maximum on a 1920-pixel screen, a text measured 150 wide is
            // widened to 384.
            if (growToText && max < -1) s.cx = std::max(s.cx, screen / 5);
            m_textWidth = s.cx + 2;
        } else {
            // With a maximum, the text wraps at it and the width is fixed at the maximum plus 2.
            // The unbounded measure only decides whether the text fits.
            m_fixedWidth = true;
            Size natural = MeasurePlainOrRich(dc, -1);
            s = MeasurePlainOrRich(dc, std::max(0, max));
            m_lineLimit = std::max(0, max);
            if (max < natural.cx) m_textFits = false;
            m_textWidth = max + 2;
        }
        m_maxTextWidth = max;
    } else {
        // Given width: the room inside both margins, less a picture beside the text. Example:
        // width 100, margin 2 and a 20-pixel picture on the left give 76 available and a limit of
        // 74.
        int32_t available = std::max(0, width - 2 * m);
        bool beside = m_picAlign != PICALIGN_HIDDEN && m_picAlign != PICALIGN_STRETCH &&
                      m_picAlign != PICALIGN_TILE && m_pictureWidth > 0;
        if (beside && m_alignment == ALIGN_PIC_LEFT) available = std::max(0, available - m_pictureWidth);
        // With the picture on the right, the text keeps at least 20 pixels.
        if (beside && m_alignment == ALIGN_PIC_RIGHT) available = std::max(20, available - m_pictureWidth);
        int32_t limit = std::max(0, available - 2);
        int32_t max = -2;
        // Only multi-line or rich text honours the maximum and minimum widths: a maximum of -1 or
        // more fixes the limit, and a minimum raises it.
        if (m_multiLine || rich) {
            max = GetMaxTextWidth(a);
            if (max >= -1) {
                m_fixedWidth = true;
                limit = max;
            }
            int32_t min = GetMinTextWidth(a);
            if (min >= -1) limit = std::max(limit, min);
        }
        s = MeasurePlainOrRich(dc, std::max(0, limit));
        if (m_multiLine || rich) m_lineLimit = std::max(0, limit);
        m_textWidth = s.cx + 2;
        // Text wider than the room is marked as not fitting and cut to the room.
        if (available < m_textWidth) {
            m_textFits = false;
            m_textWidth = available;
        }
        // A fixed width overrides that: the width is the maximum plus 2, and the text fits only
        // when the room holds it.
        if (m_fixedWidth) {
            m_textWidth = max + 2;
            m_textFits = available >= max + 2;
        }
        m_maxTextWidth = max;
    }
    m_textWidth = Clamp(m_textWidth);
    m_textHeight = Clamp(s.cy + 2);
}

Size CMVGridCellMetrics::ContentSize() const {
    // f is the margin on both sides, which every size includes.
    const int32_t f = 2 * Margin();
    if (m_textAlign != 0) {
        // Hidden, stretched and tiled pictures take no room of their own, so the text alone sizes
        // the cell.
        if (m_picAlign == PICALIGN_HIDDEN || m_picAlign == PICALIGN_STRETCH || m_picAlign == PICALIGN_TILE)
            return {m_textWidth + f, m_textHeight + f};
        switch (m_alignment) {
        case ALIGN_PIC_LEFT:
        case ALIGN_PIC_RIGHT:
            // Side by side, the widths add and the taller part sets the height; above or below,
            // the heights add. Any other alignment sizes to the margins alone.
            return {f + m_pictureWidth + m_textWidth, f + std::max(m_pictureHeight, m_textHeight)};
        case ALIGN_PIC_ABOVE:
        case ALIGN_PIC_BELOW:
            return {f + std::max(m_pictureWidth, m_textWidth), f + m_pictureHeight + m_textHeight};
        default:
            return {f, f};
        }
    }
    // Without text, only a picture placed by alignments 1..9 counts.
    if (m_picAlign >= 1 && m_picAlign <= 9) return {m_pictureWidth + f, m_pictureHeight + f};
    return {f, f};
}

// --- arranging -----------------------------------------------------------------

namespace {

// Splits a box between picture and text along one axis. `first` is the
// part that comes first (left or top) with its size; the other follows.
void Split(int32_t start, int32_t end, int32_t firstSize, int32_t secondSize, bool hasFirst, bool hasSecond,
           int32_t& splitAt, int32_t& secondEnd) {
    int32_t len = end - start;
    secondEnd = end;
    // When both parts fit, the spare length is shared evenly around the boundary: 0..100 with
    // parts of 20 and 50 splits at 35. A missing first part gives the whole box to the second, and
    // a missing second part gives it all to the first.
    if (firstSize + secondSize <= len) {
        if (!hasFirst)
            splitAt = start;
        else if (!hasSecond)
            splitAt = end;
        else
            splitAt = start + firstSize + (len - firstSize - secondSize) / 2;
    } else {
        // When they do not fit, the first part takes what it needs up to the whole length, and the
        // second takes what is left up to its own size.
        splitAt = start + std::min(firstSize, len);
        secondEnd = std::min(end, splitAt + secondSize);
    }
}

} // namespace

void CMVGridCellMetrics::Arrange() {
    const int32_t m = Margin();
    Rect box{m, m, m_width - m, m_height - m};
    m_picBox = m_textBox = {};
    m_pictureRect = m_textRect = m_textDrawRect = {};
    m_useTextDrawRect = false;
    // A box turned inside out by the margins leaves every rectangle empty.
    if (box.right < box.left || box.bottom < box.top) return;
    const bool hasPic = !m_picture.IsEmpty();
    const bool hasText = m_textAlign != 0;
    const int32_t pw = hasPic ? m_pictureWidth : 0, ph = hasPic ? m_pictureHeight : 0;
    const int32_t tw = m_textWidth, th = m_textHeight;

    auto arrangeIn = [&](const Rect& b) {
        switch (m_alignment) {
        case ALIGN_PIC_LEFT: {
            int32_t x, textEnd;
            Split(b.left, b.right, pw, tw, hasPic, hasText, x, textEnd);
            m_picBox = {b.left, b.top, x, b.bottom};
            m_textBox = {x, b.top, textEnd, b.bottom};
            break;
        }
        case ALIGN_PIC_RIGHT: {
            int32_t len = b.Width();
            if (pw + tw <= len) {
                // Split mirrored for a picture on the right: the boundary lies at b.right less the
                // picture and half the spare. With no picture the text takes all, and with no text
                // the picture takes all.
                int32_t x = !hasPic ? b.right : !hasText ? b.left : b.right - pw - (len - pw - tw) / 2;
                m_textBox = {b.left, b.top, x, b.bottom};
                m_picBox = {x, b.top, b.right, b.bottom};
            } else {
                // When they do not fit, the text keeps at least min(tw, 20) pixels from the left,
                // and the picture takes the rest up to the right edge.
                int32_t keep = (m_fixedWidth && tw < 20) ? tw : std::min(tw, 20);
                int32_t x = std::max(b.right - pw, b.left + keep);
                x = std::min(x, b.right);
                m_textBox = {b.left, b.top, x, b.bottom};
                m_picBox = {x, b.top, b.right, b.bottom};
            }
            break;
        }
        case ALIGN_PIC_ABOVE: {
            int32_t y, textEnd;
            Split(b.top, b.bottom, ph, th, hasPic, hasText, y, textEnd);
            m_picBox = {b.left, b.top, b.right, y};
            m_textBox = {b.left, y, b.right, textEnd};
            break;
        }
        case ALIGN_PIC_BELOW: {
            int32_t y, picEnd;
            // Text comes first and the picture second, so the split runs with the parts swapped.
            Split(b.top, b.bottom, th, ph, hasText, hasPic, y, picEnd);
            m_textBox = {b.left, b.top, b.right, y};
            m_picBox = {b.left, y, b.right, picEnd};
            break;
        }
        default:
            // Other alignments give no boxes and mark the cell as not all visible.
            m_allVisible = false;
            break;
        }
    };

    if (!hasText) {
        m_picBox = box;
    } else if (m_picAlign == PICALIGN_HIDDEN || m_picAlign == PICALIGN_STRETCH ||
               m_picAlign == PICALIGN_TILE) {
        m_picBox = m_textBox = box;
    } else if (m_picAlign == PICALIGN_COUPLED) {
        // Picture and text as one block placed by the text alignment.
        Size block = ContentSize();
        // The block is the content size less the margins. It is placed in the box by the text
        // alignment (1 when out of range), then split like an uncoupled cell.
        block.cx -= 2 * m;
        block.cy -= 2 * m;
        Rect b =
            Place(box, block.cx, block.cy, m_textAlign >= 1 && m_textAlign <= 9 ? m_textAlign : 1, nullptr);
        arrangeIn(b);
    } else {
        arrangeIn(box);
    }

    // A coupled picture sits at the top left of its own box.
    int32_t picAlign = m_picAlign == PICALIGN_COUPLED ? 1 : m_picAlign;
    if (hasPic && picAlign != PICALIGN_HIDDEN) {
        // Stretched and tiled pictures fill their box less the frame. A placed picture that does
        // not fit its box clears m_allVisible.
        if (picAlign == PICALIGN_STRETCH || picAlign == PICALIGN_TILE)
            m_pictureRect = Shrink(m_picBox);
        else if (picAlign >= 1 && picAlign <= 9)
            m_pictureRect = Shrink(Place(m_picBox, pw, ph, picAlign, &m_allVisible));
    }
    if (hasText) {
        int32_t textAlign = m_picAlign == PICALIGN_COUPLED ? 4 : m_textAlign;
        if (textAlign < 1 || textAlign > 9) textAlign = 1;
        bool fits = true;
        Rect placed = Place(m_textBox, tw, th, textAlign, &fits);
        m_textRect = Shrink(placed);
        // Text that does not fit, or has a fixed width, also gets a draw rectangle of its full
        // measured size. When that is taller than its box, it moves up by half the excess when
        // centred and by all of it when at the bottom. Example: text 40 high in a 30-high middle
        // box starts 5 above the box.
        if (!fits || m_fixedWidth) {
            int32_t vc = textAlign % 3 == 0 ? 3 : textAlign % 3;
            int32_t over = th - m_textBox.Height();
            int32_t top = placed.top;
            if (over > 0) top -= vc == 2 ? over / 2 : vc == 3 ? over : 0;
            m_textDrawRect = Shrink({placed.left, top, placed.left + tw, top + th});
            m_useTextDrawRect = true;
        }
    }
}

void CMVGridCellMetrics::FullLayout(Dc& dc, Size size, const IAttrChain& a) {
    ReadBorder(a);
    const int32_t m = Margin();
    m_allVisible = true;
    // A width of 0 makes an empty cell that is not all visible; only the border has been read.
    if (size.cx == 0) {
        m_width = m_height = 0;
        m_allVisible = false;
        return;
    }
    ReadAlignments(a);
    m_gradient.style = GetGradientStyle(a);
    Refresh(a);
    // The picture comes after the alignments, which decide whether it loads, and before the text,
    // whose room depends on the picture's width and alignment.
    ReadPicture(a);
    MeasureText(dc, size.cx, a, false);
    // Only a natural width, or one wider than both margins, is sized and arranged. A narrower
    // width is kept, with a height of just the margins and no arranging.
    if (size.cx == -1 || size.cx > 2 * m) {
        Size content = ContentSize();
        // -1 in either direction takes the content size there.
        m_width = Clamp(size.cx == -1 ? content.cx : size.cx);
        m_height = Clamp(size.cy == -1 ? content.cy : size.cy);
        Arrange();
    } else {
        m_width = size.cx;
        m_height = 2 * m;
        m_allVisible = false;
    }
}

void CMVGridCellMetrics::Refresh(const IAttrChain& a) {
    m_gradient.style = GetGradientStyle(a);
    ReadColors(a);
    m_invStyle = a.GetInt("__InvStyle");
    // The picture for the selected state is dropped for inverse styles 2 and 5.
    if (m_invStyle != 2 && m_invStyle != 5)
        a.GetPicture("__PictureInv", m_pictureSelected);
    else
        m_pictureSelected.Clear();
    // The 3D shadow colour is read only for a 3D border, as set by ReadBorder.
    if (m_has3D) {
        if (auto v = a.FindInt("__3DShadowColor")) m_border3D.shadow = Translate(*v);
    }
}

void CMVGridCellMetrics::Layout(Dc& dc, Size size, const IAttrChain& a, int32_t kind) {
    switch (kind) {
    case LAYOUT_FULL:
    case LAYOUT_FULL_FIXED_HEIGHT:
        FullLayout(dc, size, a);
        break;
    case LAYOUT_HEIGHT:
        // A new height re-arranges the measured parts without measuring again; -1 or the current
        // height does nothing.
        if (size.cy != m_height && size.cy != -1) {
            m_height = Clamp(size.cy);
            const int32_t m2 = 2 * Margin();
            m_allVisible = m_width >= m2 && m_height >= m2;
            Arrange();
        }
        break;
    case LAYOUT_REFRESH:
        Refresh(a);
        break;
    case LAYOUT_GROW_TO_TEXT: {
        // Measures at natural width and grows the cell, never shrinks it. Missing colours default
        // to 0 for the fore colour and 0xFFFFFF for the back colour, and "__UnSetTransparentCLRs"
        // clears their no-colour bit.
        MeasureText(dc, -1, a, true);
        COLORREF fore = Translate(a.FindInt("__ForeColor").value_or(0));
        COLORREF back = Translate(a.FindInt("__BackColor").value_or(0xFFFFFF));
        if (a.GetInt("__UnSetTransparentCLRs") != 0) {
            fore &= ~kNoColorBit;
            back &= ~kNoColorBit;
        }
        m_foreColor = fore;
        m_backColor = back;
        Size content = ContentSize();
        m_width = Clamp(std::max(m_width, content.cx));
        m_height = Clamp(std::max(m_height, content.cy));
        Arrange();
        break;
    }
    default:
        break;
    }
}

// --- hit testing and parts -------------------------------------------------------

bool CMVGridCellMetrics::HitTest(Point p, CHitTestInfo& info) const {
    // Any point in the cell hits it. The picture is tested before the text, so where they overlap
    // (a stretched picture under the text) the picture wins.
    if (!Rect{0, 0, m_width, m_height}.Contains(p)) return false;
    info.kind = HIT_CELL;
    info.key.clear();
    info.rect = {0, 0, m_width, m_height};
    info.allVisible = m_allVisible;
    info.textFits = m_textFits;
    if (m_pictureRect.Contains(p)) {
        info.kind = HIT_PICTURE;
        info.key = "__Picture";
        info.rect = m_pictureRect;
    } else if (m_textRect.Contains(p)) {
        info.kind = HIT_TEXT;
        info.key = "__Text";
        info.rect = m_textRect;
    }
    return true;
}

bool CGeneralizedGridCellMetrics::HitTest(Point p, CHitTestInfo& info) const {
    if (!CMVGridCellMetrics::HitTest(p, info)) return false;
    // The same hit under item kinds: cell, picture and text become item, picture item and text
    // item.
    info.kind = info.kind == HIT_CELL      ? HIT_ITEM
                : info.kind == HIT_PICTURE ? HIT_PICTURE_ITEM
                                           : HIT_TEXT_ITEM;
    return true;
}

Rect CMVGridCellMetrics::GetPartRect(std::string_view part) const {
    Rect r;
    // The text part regains the 1-pixel frame that Shrink took; an unknown part, or an empty
    // rectangle, gives an empty rectangle.
    if (part.empty())
        r = {0, 0, m_width, m_height};
    else if (part == "__Text")
        r = m_textRect.IsEmpty() ? Rect{} : m_textRect.Inflate(1, 1);
    else if (part == "__Picture")
        r = m_pictureRect;
    if (r.IsEmpty()) return {};
    ClipToParent(r);
    return r;
}

bool CMVGridCellMetrics::GetProperty(std::string_view key, plat::Variant& out) const {
    // Inverse style 1 reports the normal colours as the selected ones.
    bool invert1 = m_invStyle == 1;
    if (key == "__ForeColor")
        out = plat::Variant(int32_t(m_foreColor));
    else if (key == "__BackColor")
        out = plat::Variant(int32_t(m_backColor));
    else if (key == "__SelFrColor")
        out = plat::Variant(int32_t(invert1 ? m_foreColor : m_selForeColor));
    else if (key == "__SelBkColor")
        out = plat::Variant(int32_t(invert1 ? m_backColor : m_selBackColor));
    else if (key == "__TextIsMultiLine")
        out = plat::Variant::boolean(m_multiLine);
    else if (key == "__Font") {
        // Without a font, the property counts as unknown.
        if (!m_font.Get()) return false;
        out = plat::Variant(static_cast<plat::IDispatch*>(m_font.Get()));
    } else if (key == "__Text")
        out = plat::Variant(std::string_view(m_text));
    else if (key == "__RTFStyle")
        out = plat::Variant(m_rtfStyle);
    else
        return false;
    return true;
}

// --- border cell -----------------------------------------------------------------

CMVBorderCellMetrics::CMVBorderCellMetrics(std::unique_ptr<CCellMetrics> inner) : m_inner(std::move(inner)) {
    // The inner cell reports to this border cell.
    m_inner->SetParent(this);
}

CMVBorderCellMetrics::CMVBorderCellMetrics(const CMVBorderCellMetrics& o)
    : CMVCellMetrics(o), sides(o.sides), row(o.row), col(o.col), m_inner(o.m_inner->Clone()),
      m_horLineThickness(o.m_horLineThickness), m_verLineThickness(o.m_verLineThickness),
      m_horLineColor(o.m_horLineColor), m_verLineColor(o.m_verLineColor),
      m_verLinesVisible(o.m_verLinesVisible), m_horLinesVisible(o.m_horLinesVisible) {
    // The copy owns a clone of the inner cell and reparents it to itself.
    m_inner->SetParent(this);
}

void CMVBorderCellMetrics::ReadLines(const IAttrChain& a) {
    m_horLineColor = Translate(a.GetInt("__HorLineColor"));
    m_verLineColor = Translate(a.GetInt("__VerLineColor"));
    m_horLineThickness = std::max(0, a.GetInt("__HorLineThickness"));
    m_verLineThickness = std::max(0, a.GetInt("__VerLineThickness"));
    m_verLinesVisible = a.GetInt("__IsVerGridLinesVisible") != 0;
    m_horLinesVisible = a.GetInt("__IsHorGridLinesVisible") != 0;
}

void CMVBorderCellMetrics::PlaceInner() {
    // The inner cell sits past the left and top lines, when those sides have lines and the lines
    // are shown.
    m_inner->SetOffset((sides & SIDE_LEFT) && m_verLinesVisible ? m_verLineThickness : 0,
                       (sides & SIDE_TOP) && m_horLinesVisible ? m_horLineThickness : 0);
}

void CMVBorderCellMetrics::Layout(Dc& dc, Size size, const IAttrChain& a, int32_t kind) {
    if (kind == LAYOUT_FULL || kind == LAYOUT_FULL_FIXED_HEIGHT) {
        ReadLines(a);
        // The total thickness of the shown lines on the cell's top and bottom sides, and on its
        // left and right sides.
        int32_t hor = m_horLinesVisible ? ((sides & SIDE_TOP) ? m_horLineThickness : 0) +
                                              ((sides & SIDE_BOTTOM) ? m_horLineThickness : 0)
                                        : 0;
        int32_t ver = m_verLinesVisible ? ((sides & SIDE_LEFT) ? m_verLineThickness : 0) +
                                              ((sides & SIDE_RIGHT) ? m_verLineThickness : 0)
                                        : 0;
        int32_t height = size.cy;
        bool fromItemHeight = false;
        // With no height given, "__ItemHeight" can set one. A positive value is in twips, 1440 to
        // the inch, so 300 at 96 dpi gives 20 pixels; 0 gives a zero height, and -1 or no value
        // leaves the natural height.
        if (height == -1) {
            std::optional<double> ih = a.GetNumber("__ItemHeight");
            if (ih && *ih != -1) {
                float twips = float(*ih);
                if (twips > 0) {
                    height = MulDiv(ScreenPixelsPerInch(), int32_t(twips), 1440);
                    fromItemHeight = true;
                } else if (twips == 0) {
                    height = 0;
                    fromItemHeight = true;
                }
            }
        }
        int32_t innerW = size.cx == -1 ? -1 : std::max(0, size.cx - ver);
        int32_t innerH = height == -1 ? -1 : std::max(0, height - hor);
        // The inner cell gets the size less the lines, natural in any direction given as -1. It
        // gets a fixed-height layout when the height came from the item height.
        m_inner->Layout(dc, {innerW, innerH}, a, fromItemHeight ? LAYOUT_FULL_FIXED_HEIGHT : LAYOUT_FULL);
        m_width = size.cx != -1 ? size.cx : m_inner->Width() + ver;
        // With an item height of 0, the cell still takes the inner cell's height plus the lines
        // when the inner cell has a height.
        if (size.cy != -1)
            m_height = size.cy;
        else if (fromItemHeight)
            m_height = height > 0 ? height : (m_inner->Height() > 0 ? m_inner->Height() + hor : height);
        else
            m_height = m_inner->Height() + hor;
    } else if (kind == LAYOUT_HEIGHT) {
        // Only a new, non-negative height counts. The inner cell keeps its width and takes the
        // height less the shown top and bottom lines.
        if (size.cy != m_height && size.cy >= 0) {
            m_height = size.cy;
            int32_t top = (sides & SIDE_TOP) && m_horLinesVisible ? m_horLineThickness : 0;
            int32_t bottom = (sides & SIDE_BOTTOM) && m_horLinesVisible ? m_horLineThickness : 0;
            m_inner->Layout(dc, {m_inner->Width(), std::max(0, size.cy - top - bottom)}, a, LAYOUT_HEIGHT);
        }
    } else if (kind == LAYOUT_REFRESH) {
        // A refresh re-reads only the line colours, not their thickness or visibility.
        m_horLineColor = Translate(a.GetInt("__HorLineColor"));
        m_verLineColor = Translate(a.GetInt("__VerLineColor"));
        m_inner->Layout(dc, size, a, LAYOUT_REFRESH);
    } else if (kind >= LAYOUT_GROW_TO_TEXT) {
        m_inner->Layout(dc, size, a, kind - 3);
    }
    // Every layout kind ends by placing the inner cell past the lines.
    PlaceInner();
}

void CMVBorderCellMetrics::Draw(Dc& dc, int32_t x, int32_t y, const Rect& clip, uint32_t state) {
    Rect cell{x, y, x + m_width, y + m_height};
    {
        // A cell wholly outside the clip draws nothing. This frame ends before the inner cell
        // draws at its own offset.
        CDCClipOrigin frame(dc, cell, clip);
        if (frame.IsEmpty()) return;
    }
    m_inner->Draw(dc, x + m_inner->X(), y + m_inner->Y(), clip, state);
    // Lines are drawn after the inner cell, so they lie over it, in cell coordinates from 0 under
    // this frame. A line colour with the no-colour bit draws nothing.
    CDCClipOrigin frame(dc, cell, clip);
    if (m_verLinesVisible && !IsNoColor(m_verLineColor)) {
        if (sides & SIDE_LEFT) FillSolid(dc, m_verLineColor, {0, 0, m_verLineThickness, m_height});
        if (sides & SIDE_RIGHT)
            FillSolid(dc, m_verLineColor, {m_width - m_verLineThickness, 0, m_width, m_height});
    }
    if (m_horLinesVisible && !IsNoColor(m_horLineColor)) {
        if (sides & SIDE_TOP) FillSolid(dc, m_horLineColor, {0, 0, m_width, m_horLineThickness});
        if (sides & SIDE_BOTTOM)
            FillSolid(dc, m_horLineColor, {0, m_height - m_horLineThickness, m_width, m_height});
    }
}

bool CMVBorderCellMetrics::HitTest(Point p, CHitTestInfo& info) const {
    if (!Rect{0, 0, m_width, m_height}.Contains(p)) return false;
    // Row and column are set before the inner test, so every hit inside the cell carries them. A
    // point that misses the inner cell falls on the lines and counts as a border hit.
    info.row = row;
    info.col = col;
    if (m_inner->HitTest({p.x - m_inner->X(), p.y - m_inner->Y()}, info)) return true;
    info.kind = HIT_BORDER;
    info.key = "__Border";
    info.rect = {0, 0, m_width, m_height};
    return true;
}

} // namespace vinca
