/*
 * Emulates window-system device-context drawing on top of QPainter. A context can target a
 * Bitmap's image, a paint device such as a print job's page or a recording, or nothing at all when
 * it only answers metrics. All drawing state lives in m_s: colours, modes, the logical-to-device
 * mapping, the device clip, the pen, the brush and a font pointer. Save copies m_s onto a stack
 * and Restore brings a copy back. Each drawing call gets the painter from DevicePainter or
 * LogicalPainter, which first bring the painter's clip in line with m_s.clip through SyncClip;
 * blits pass through StretchBlt into Blit, which turns raster ops into composition modes. A
 * printer context draws only between StartDoc and EndDoc or AbortDoc.
 */
#include "platform/gdi/dc.h"

#include "platform/gdi/print_job.h"

#include <QtGui/QPagedPaintDevice>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QPicture>

namespace plat::gdi {

namespace {

// Width and height are raised to at least 1, so a zero or negative size still gives a valid image;
// NewRgb32(0, 5, c) gives a 1x5 image.
QImage NewRgb32(int32_t w, int32_t h, QRgb fill) {
    QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// The result is always opaque, and Blit compares pixels only after masking to their low 24 bits.
QRgb ToRgb(COLORREF c) {
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

// Window-system dash patterns of one-pixel pens.
std::span<const int32_t> PenPattern(int32_t style) {
    // Run lengths in pixels, alternating drawn and gap and starting with drawn; PlotLine treats
    // even indices as drawn, so dash repeats every 24 pixels.
    static constexpr int32_t dash[] = {18, 6};
    static constexpr int32_t dot[] = {3, 3};
    static constexpr int32_t dashDot[] = {9, 6, 3, 6};
    static constexpr int32_t dashDotDot[] = {9, 3, 3, 3, 3, 3};
    switch (style) {
    case PS_DASH:
        return dash;
    case PS_DOT:
        return dot;
    case PS_DASHDOT:
        return dashDot;
    case PS_DASHDOTDOT:
        return dashDotDot;
    // Every other style gets an empty pattern, which PlotLine plots as a solid line.
    default:
        return {};
    }
}

// A function-local table, built on the first call and then shared by every caller.
plat::HandleTable<Dc>& PrinterDcs() {
    static plat::HandleTable<Dc> table;
    return table;
}

// A new bitmap starts black, at least one pixel on each side.
Bitmap::Bitmap(int32_t width, int32_t height, bool mono)
    : m_image(NewRgb32(width, height, mono ? qRgb(0, 0, 0) : qRgb(0, 0, 0))), m_mono(mono) {}

// The image is stored converted to RGB32, so GetPixel and the copies StretchBlt takes read 32-bit
// pixels.
Bitmap::Bitmap(QImage image) : m_image(image.convertToFormat(QImage::Format_RGB32)) {}

// The painter begins at once on the bitmap's image, and m_bitmap is kept so GetPixel and blits
// from this context can read pixels.
Dc::Dc(Bitmap& target) : m_kind(DcKind::Image), m_bitmap(&target) {
    m_deviceSize = target.GetSize();
    Begin(target.Image());
}

// With start false no painter exists yet, but a default font is still selected, so font calls work
// before StartDoc.
Dc::Dc(QPaintDevice& device, DcKind kind, int32_t dpiX, int32_t dpiY, bool start)
    : m_kind(kind), m_device(&device), m_dpiX(dpiX), m_dpiY(dpiY) {
    m_deviceSize = {device.width(), device.height()};
    if (start) {
        Begin(device);
    } else {
        m_defaultFont = std::make_unique<Font>();
        m_s.font = m_defaultFont.get();
    }
}

// A printer context waits for StartDoc to open the job before it begins painting.
Dc::Dc(PrintJob& job) : Dc(job.Device(), DcKind::Printer, job.Resolution(), job.Resolution(), false) {
    m_job = &job;
}

// True only while a painter exists and has begun on its device.
bool Dc::InDoc() const {
    return m_painter && m_painter->isActive();
}

bool Dc::StartDoc(std::string_view name) {
    if (InDoc()) return true;
    if (!m_device) return false;
    if (m_job && !m_job->Open(name)) return false;
    const Font* font = m_s.font;
    // Begin replaces m_defaultFont; moving the old one here keeps a font that may still be
    // selected alive until the check below.
    auto keep = std::move(m_defaultFont);
    Begin(*m_device);
    // The selected font stays selected across the new start.
    if (font != keep.get()) m_s.font = font;
    // If the painter could not begin, the job opened above is closed as failed.
    if (!InDoc() && m_job) m_job->Close(false);
    return InDoc();
}

// Only paged devices can start a new page, and only inside a document.
bool Dc::NewPage() {
    auto* paged = dynamic_cast<QPagedPaintDevice*>(m_device);
    // A job whose writes failed goes no further.
    return paged && InDoc() && (!m_job || m_job->Writable()) && paged->newPage();
}

// For a printer the job's close decides the result, told whether the painter ended cleanly.
bool Dc::EndDoc() {
    if (!InDoc()) return false;
    const bool ended = m_painter->end();
    return m_job ? m_job->Close(ended) : ended;
}

// The job is closed as failed even when no document was started.
void Dc::AbortDoc() {
    if (InDoc()) m_painter->end();
    if (m_job) m_job->Close(false);
}

// A metrics context has no device and no painter, so drawing calls get no painter; PatBlt and Blit
// still report success for this kind.
Dc::Dc() : m_kind(DcKind::Metrics) {
    m_dpiX = m_dpiY = ScreenPixelsPerInch();
    m_defaultFont = std::make_unique<Font>();
    m_s.font = m_defaultFont.get();
}

// Only the painter is ended here; an open print job is left to EndDoc or AbortDoc.
Dc::~Dc() {
    if (m_painter && m_painter->isActive()) m_painter->end();
}

// On failure the painter is dropped, so InDoc is false and both painter getters return null.
void Dc::Begin(QPaintDevice& device) {
    m_defaultFont = std::make_unique<Font>();
    m_s.font = m_defaultFont.get();
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(&device)) {
        m_painter.reset();
        return;
    }
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The fresh painter is unclipped, so the record of the clip last given to it is reset.
    m_painterClip = std::optional<Rect>();
}

// Physical and printable sizes are the same, and any capability not listed answers 0.
int32_t Dc::GetDeviceCaps(int32_t cap) const {
    switch (cap) {
    case HORZRES:
    case PHYSICALWIDTH:
        return m_deviceSize.cx;
    case VERTRES:
    case PHYSICALHEIGHT:
        return m_deviceSize.cy;
    case BITSPIXEL:
        return m_bitmap && m_bitmap->IsMono() ? 1 : 32;
    case PLANES:
        return 1;
    case NUMCOLORS:
        return -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_STRETCHBLT; // never a palette device
    case LOGPIXELSX:
        return m_dpiX;
    case LOGPIXELSY:
        return m_dpiY;
    default:
        return 0;
    }
}

// --- state --------------------------------------------------------------

int32_t Dc::Save() {
    // Returns the new depth, so the first Save returns 1.
    m_saved.push_back(m_s);
    return int32_t(m_saved.size());
}

// A negative level counts back from the top: with 3 saved, -1 becomes 3+1-1 = 3. Level n restores
// the state from the n-th Save and drops that entry and all later ones; out-of-range levels return
// false and change nothing.
bool Dc::Restore(int32_t level) {
    if (level < 0) level = int32_t(m_saved.size()) + 1 + level;
    if (level < 1 || level > int32_t(m_saved.size())) return false;
    m_s = m_saved[size_t(level - 1)];
    m_saved.resize(size_t(level - 1));
    return true;
}

COLORREF Dc::SetBkColor(COLORREF c) {
    // Only the low 24 bits are kept, so flags in the top byte are dropped.
    return std::exchange(m_s.bkColor, c & 0xFFFFFF);
}
int32_t Dc::SetBkMode(int32_t mode) {
    return std::exchange(m_s.bkMode, mode);
}
COLORREF Dc::SetTextColor(COLORREF c) {
    return std::exchange(m_s.textColor, c & 0xFFFFFF);
}
int32_t Dc::SetROP2(int32_t rop2) {
    return std::exchange(m_s.rop2, rop2);
}
Point Dc::SetBrushOrg(Point p) {
    return std::exchange(m_s.brushOrg, p);
}
Point Dc::SetWindowOrg(Point p) {
    return std::exchange(m_s.windowOrg, p);
}
Point Dc::SetViewportOrg(Point p) {
    return std::exchange(m_s.viewportOrg, p);
}
int32_t Dc::SetMapMode(int32_t mode) {
    int32_t old = std::exchange(m_s.mapMode, mode);
    // Every mode but MM_ANISOTROPIC maps one logical unit to one device pixel here.
    if (mode != MM_ANISOTROPIC) m_s.windowExt = m_s.viewportExt = {1, 1};
    return old;
}
Size Dc::SetWindowExt(Size s) {
    // Zero extents are refused, so LPtoDP, DPtoLP and LogicalPainter never divide by zero.
    if (m_s.mapMode != MM_ANISOTROPIC || s.cx == 0 || s.cy == 0) return m_s.windowExt;
    return std::exchange(m_s.windowExt, s);
}
Size Dc::SetViewportExt(Size s) {
    if (m_s.mapMode != MM_ANISOTROPIC || s.cx == 0 || s.cy == 0) return m_s.viewportExt;
    return std::exchange(m_s.viewportExt, s);
}

Point Dc::LPtoDP(Point p) const {
    // With windowOrg.x 10, windowExt.cx 2, viewportExt.cx 1 and viewportOrg.x 0, logical x 30
    // gives MulDiv(20, 1, 2) = 10.
    return {MulDiv(p.x - m_s.windowOrg.x, m_s.viewportExt.cx, m_s.windowExt.cx) + m_s.viewportOrg.x,
            MulDiv(p.y - m_s.windowOrg.y, m_s.viewportExt.cy, m_s.windowExt.cy) + m_s.viewportOrg.y};
}

// Corners are mapped one by one and then reordered, so a negative extent still gives left <=
// right.
Rect Dc::LPtoDP(const Rect& r) const {
    Point a = LPtoDP(Point{r.left, r.top});
    Point b = LPtoDP(Point{r.right, r.bottom});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Point Dc::DPtoLP(Point p) const {
    return {MulDiv(p.x - m_s.viewportOrg.x, m_s.windowExt.cx, m_s.viewportExt.cx) + m_s.windowOrg.x,
            MulDiv(p.y - m_s.viewportOrg.y, m_s.windowExt.cy, m_s.viewportExt.cy) + m_s.windowOrg.y};
}

void Dc::SetDeviceClip(std::optional<Rect> device) {
    // The clip is in device pixels, and an empty optional means unclipped; the painter takes it
    // only at the next SyncClip.
    m_s.clip = device;
}

namespace {

bool Inside(const Rect& r, const std::optional<Rect>& clip) {
    // Having no clip counts as containing every rectangle.
    if (!clip) return true;
    return r.left >= clip->left && r.top >= clip->top && r.right <= clip->right && r.bottom <= clip->bottom;
}

} // namespace

void Dc::SyncClip(const Rect* bounds) {
    // Nothing to do when the painter already holds the state's clip.
    if (m_painterClip && *m_painterClip == m_s.clip) return;
    if (bounds && m_painterClip && !bounds->IsEmpty() && Inside(*bounds, m_s.clip)) {
        if (Inside(*bounds, *m_painterClip)) return;
        // Drawn whole inside the clip, it looks the same unclipped, and so
        // does whatever comes after it inside its own clip.
        m_painter->setClipping(false);
        m_painterClip = std::optional<Rect>();
        return;
    }
    // QPainter maps a clip rect through the world transform, so the transform is reset first to
    // keep the clip in device pixels.
    m_painter->setWorldTransform(QTransform());
    if (m_s.clip) {
        const Rect& c = *m_s.clip;
        // An inverted clip gets zero width or height and so clips everything.
        m_painter->setClipRect(QRect(c.left, c.top, std::max(0, c.Width()), std::max(0, c.Height())));
    } else {
        m_painter->setClipping(false);
    }
    m_painterClip = m_s.clip;
}

Rect Dc::GetClipBox() const {
    // Unclipped, the clip box is the whole device, mapped back to logical units and reordered.
    Rect device = m_s.clip ? *m_s.clip : Rect{0, 0, m_deviceSize.cx, m_deviceSize.cy};
    Point a = DPtoLP({device.left, device.top});
    Point b = DPtoLP({device.right, device.bottom});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Pen Dc::SelectPen(const Pen& pen) {
    // Pens and brushes are copied into the state, but SelectFont keeps only a pointer, so a
    // selected font must outlive its selection.
    return std::exchange(m_s.pen, pen);
}

Brush Dc::SelectBrush(const Brush& brush) {
    return std::exchange(m_s.brush, brush);
}

const Font& Dc::SelectFont(const Font& font) {
    return *std::exchange(m_s.font, &font);
}

QPainter* Dc::DevicePainter(const Rect* bounds) {
    // Null when nothing is being painted, so callers skip drawing.
    if (!m_painter || !m_painter->isActive()) return nullptr;
    SyncClip(bounds);
    // Setting a transform costs even when it is the same one.
    if (!m_painter->worldTransform().isIdentity()) m_painter->setWorldTransform(QTransform());
    if (m_painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return m_painter.get();
}

QPainter* Dc::LogicalPainter() {
    return LogicalPainter(nullptr);
}

QPainter* Dc::LogicalPainter(const Rect* bounds) {
    if (!m_painter || !m_painter->isActive()) return nullptr;
    SyncClip(bounds);
    // The transform is LPtoDP in floating point; with windowOrg.x 100, sx 2 and viewportOrg.x 0,
    // logical 100 maps to 0.
    double sx = double(m_s.viewportExt.cx) / m_s.windowExt.cx;
    double sy = double(m_s.viewportExt.cy) / m_s.windowExt.cy;
    const QTransform to(sx, 0, 0, sy, m_s.viewportOrg.x - m_s.windowOrg.x * sx,
                        m_s.viewportOrg.y - m_s.windowOrg.y * sy);
    if (m_painter->worldTransform() != to) m_painter->setWorldTransform(to);
    if (m_painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return m_painter.get();
}

// --- shapes ---------------------------------------------------------------

void Dc::FillDevice(const Rect& device, COLORREF c) {
    // Cut to the clip here, so the fill lies inside it.
    const Rect d = m_s.clip ? device.Intersect(*m_s.clip) : device;
    // A fill wholly outside the clip draws nothing.
    if (d.IsEmpty()) return;
    // The cut rectangle is passed as bounds, so SyncClip may skip or drop painter clipping.
    if (QPainter* p = DevicePainter(&d)) p->fillRect(QRect(d.left, d.top, d.Width(), d.Height()), ToQColor(c));
}

void Dc::FillRect(const Rect& r, const Brush& brush) {
    // Only the brush's colour is used; a null brush paints nothing.
    if (brush.null) return;
    FillDevice(LPtoDP(r), brush.color);
}

bool Dc::PatBlt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) {
    Rect d = LPtoDP(Rect{x, y, x + w, y + h});
    if (d.IsEmpty()) return true;
    // Cut to the clip here (each pixel stands alone), so it lies inside it.
    if (m_s.clip && !d.Intersect(*m_s.clip).IsEmpty()) d = d.Intersect(*m_s.clip);
    QPainter* p = DevicePainter(&d);
    // Without a painter only a metrics context reports success.
    if (!p) return m_kind == DcKind::Metrics;
    QRect qr(d.left, d.top, d.Width(), d.Height());
    switch (rop) {
    case PATCOPY:
        if (!m_s.brush.null) p->fillRect(qr, ToQColor(m_s.brush.color));
        return true;
    case BLACKNESS:
        p->fillRect(qr, Qt::black);
        return true;
    case WHITENESS:
        p->fillRect(qr, Qt::white);
        return true;
    case DSTINVERT:
    case PATINVERT: {
        // Inverting needs the destination's pixels, which only an image context keeps.
        if (m_kind != DcKind::Image) return false;
        QColor c = rop == DSTINVERT ? QColor(Qt::white) : ToQColor(m_s.brush.color);
        p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p->fillRect(qr, c);
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        return true;
    }
    default:
        return false;
    }
}

void Dc::MoveTo(Point p) {
    // A new start restarts the dash pattern.
    m_pos = p;
    m_patternPos = 0;
}

void Dc::LineTo(Point p) {
    Point from = m_pos;
    // The position moves even with a null pen.
    m_pos = p;
    if (m_s.pen.style == PS_NULL) return;
    PlotLine(LPtoDP(from), LPtoDP(p));
}

// Lines step pixel by pixel in device space and leave out their last pixel,
// so a polyline draws each corner once and a styled line keeps its pattern.
void Dc::PlotLine(Point a, Point b) {
    QPainter* p = DevicePainter();
    if (!p) return;
    const Pen& pen = m_s.pen;
    // R2_NOT inverts the destination, so it is drawn only on image contexts.
    bool invert = m_s.rop2 == R2_NOT;
    if (invert && m_kind != DcKind::Image) return;
    // Wide solid pens are drawn by Qt in one call and skip the pattern count.
    if (pen.width > 1 && pen.style == PS_SOLID && !invert) {
        QPen qp(ToQColor(pen.color), pen.width, Qt::SolidLine, Qt::FlatCap);
        p->setPen(qp);
        p->drawLine(a.x, a.y, b.x, b.y);
        p->setPen(Qt::NoPen);
        return;
    }
    if (invert) p->setCompositionMode(QPainter::RasterOp_NotDestination);
    QColor on = ToQColor(pen.color);
    QColor gap = ToQColor(m_s.bkColor);
    bool opaqueGaps = m_s.bkMode == OPAQUE;
    auto pattern = PenPattern(pen.style);
    int32_t patternTotal = 0;
    for (int32_t v : pattern)
        patternTotal += v;

    int32_t dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    int32_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    if (pattern.empty()) {
        // Straight solid lines are one fill.
        if (a.y == b.y && a.x != b.x) {
            // For a = 5 and b = 1, l = 2 and r = 6 fill x 2 to 5, leaving out b; for a = 1 and b =
            // 5, pixels 1 to 4 are filled.
            int32_t l = sx < 0 ? b.x + 1 : a.x, r = sx < 0 ? a.x + 1 : b.x;
            p->fillRect(QRect(l, a.y, r - l, 1), on);
            p->setCompositionMode(QPainter::CompositionMode_SourceOver);
            return;
        }
        if (a.x == b.x && a.y != b.y) {
            int32_t t = sy < 0 ? b.y + 1 : a.y, bt = sy < 0 ? a.y + 1 : b.y;
            p->fillRect(QRect(a.x, t, 1, bt - t), on);
            p->setCompositionMode(QPainter::CompositionMode_SourceOver);
            return;
        }
    }
    // Bresenham stepping with dy negative; the loop stops on reaching b, so b is never plotted.
    int32_t err = dx + dy;
    int32_t x = a.x, y = a.y;
    while (x != b.x || y != b.y) {
        bool draw = true;
        if (patternTotal) {
            // For dots {3, 3}, positions 0-2 draw and 3-5 skip; m_patternPos carries across LineTo
            // calls, so the pattern runs on around corners.
            int32_t pos = m_patternPos % patternTotal, seg = 0;
            for (size_t i = 0; i < pattern.size(); ++i) {
                if (pos < seg + pattern[i]) {
                    draw = (i % 2) == 0;
                    break;
                }
                seg += pattern[i];
            }
            ++m_patternPos;
        }
        // Gaps take the background colour only in OPAQUE mode and never when inverting.
        if (draw)
            p->fillRect(QRect(x, y, 1, 1), on);
        else if (opaqueGaps && !invert)
            p->fillRect(QRect(x, y, 1, 1), gap);
        int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Dc::Rectangle(const Rect& r) {
    if (r.IsEmpty()) return;
    // The brush fills the inside, one pixel in from each edge, even when the pen is null.
    if (!m_s.brush.null) FillRect(r.Inflate(-1, -1), m_s.brush);
    if (m_s.pen.style == PS_NULL) return;
    Point saved = m_pos;
    MoveTo({r.left, r.top});
    // Edges run to right-1 and bottom-1, and since each LineTo leaves out its last pixel, the
    // closing line does not paint the start corner twice.
    LineTo({r.right - 1, r.top});
    LineTo({r.right - 1, r.bottom - 1});
    LineTo({r.left, r.bottom - 1});
    LineTo({r.left, r.top});
    // The caller's position comes back, but MoveTo has reset the pattern phase.
    m_pos = saved;
}

void Dc::SetPixel(int32_t x, int32_t y, COLORREF c) {
    Point d = LPtoDP(Point{x, y});
    // Goes through FillDevice, so the clip applies.
    FillDevice({d.x, d.y, d.x + 1, d.y + 1}, c);
}

COLORREF Dc::GetPixel(int32_t x, int32_t y) const {
    // Only bitmap contexts can be read; anything else, or a point outside the image, gives
    // 0xFFFFFFFF.
    if (!m_bitmap) return 0xFFFFFFFF;
    Point d = LPtoDP(Point{x, y});
    const QImage& img = m_bitmap->Image();
    if (!img.valid(d.x, d.y)) return 0xFFFFFFFF;
    return FromQColor(QColor(img.pixel(d.x, d.y)));
}

// --- blits ----------------------------------------------------------------

bool Dc::BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, Dc& src, int32_t sx, int32_t sy, uint32_t rop) {
    // Same size on both sides, so no scaling takes place.
    return StretchBlt(x, y, w, h, src, sx, sy, w, h, rop);
}

bool Dc::StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, Dc& src, int32_t sx, int32_t sy, int32_t sw,
                    int32_t sh, uint32_t rop) {
    // The source must be a bitmap context, and an empty rectangle on either side counts as
    // success.
    if (!src.m_bitmap) return false;
    Rect d = LPtoDP(Rect{x, y, x + w, y + h});
    Rect s = src.LPtoDP(Rect{sx, sy, sx + sw, sy + sh});
    if (d.IsEmpty() || s.IsEmpty()) return true;
    QImage part = src.m_bitmap->Image().copy(s.left, s.top, s.Width(), s.Height());
    // Mirrored blits keep their direction.
    bool mirrorX = (w < 0) != (sw < 0), mirrorY = (h < 0) != (sh < 0);
    if (mirrorX || mirrorY) part = part.mirrored(mirrorX, mirrorY);
    // Fast scaling picks the nearest pixels, so masks keep hard edges.
    if (part.size() != QSize(d.Width(), d.Height()))
        part = part.scaled(d.Width(), d.Height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return Blit(d, std::move(part), src.m_bitmap->IsMono(), src.m_s.bkColor, rop);
}

bool Dc::DrawImage(const Rect& dst, const QImage& image, uint32_t rop) {
    Rect d = LPtoDP(dst);
    if (d.IsEmpty() || image.isNull()) return true;
    QImage part = image;
    if (part.size() != QSize(d.Width(), d.Height()))
        part = part.scaled(d.Width(), d.Height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // An alpha image copied with SRCCOPY is blended over the destination, not copied onto it.
    if (part.hasAlphaChannel() && rop == SRCCOPY && m_painter) {
        // Images with an alpha channel (icons) blend over what is there.
        QPainter* p = DevicePainter();
        p->drawImage(d.left, d.top, part);
        return true;
    }
    // Otherwise alpha is dropped, and white counts as the source background for mono targets.
    return Blit(d, part.convertToFormat(QImage::Format_RGB32), false, 0xFFFFFF, rop);
}

bool Dc::Blit(const Rect& d, QImage src, bool srcMono, COLORREF srcBk, uint32_t rop) {
    QPainter* p = DevicePainter();
    if (!p) return m_kind == DcKind::Metrics;
    if (src.format() != QImage::Format_RGB32) src = src.convertToFormat(QImage::Format_RGB32);
    bool dstMono = m_bitmap && m_bitmap->IsMono();
    // Black source bits take the text colour, and every other bit takes the background colour.
    if (srcMono && !dstMono) {
        // Mask bits take the target's text colour (0) and background colour (1).
        QRgb fg = ToRgb(m_s.textColor), bg = ToRgb(m_s.bkColor);
        for (int yy = 0; yy < src.height(); ++yy) {
            auto* line = reinterpret_cast<QRgb*>(src.scanLine(yy));
            for (int xx = 0; xx < src.width(); ++xx)
                line[xx] = (line[xx] & 0xFFFFFF) ? bg : fg;
        }
    } else if (!srcMono && dstMono) {
        // Pixels of the source's background colour become 1, all others 0.
        QRgb key = ToRgb(srcBk) & 0xFFFFFF;
        for (int yy = 0; yy < src.height(); ++yy) {
            auto* line = reinterpret_cast<QRgb*>(src.scanLine(yy));
            for (int xx = 0; xx < src.width(); ++xx)
                line[xx] = (line[xx] & 0xFFFFFF) == key ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        }
    }
    // Raster ops without a listed mode fail with false.
    QPainter::CompositionMode mode;
    switch (rop) {
    case SRCCOPY:
        mode = QPainter::CompositionMode_Source;
        break;
    case NOTSRCCOPY:
        mode = QPainter::RasterOp_NotSource;
        break;
    case SRCINVERT:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case SRCAND:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case SRCPAINT:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    case SRCINVERTNOT:
        mode = QPainter::RasterOp_NotSourceXorDestination;
        break;
    default:
        return false;
    }
    // An image context combines with its real pixels.
    if (m_kind == DcKind::Image) {
        p->setCompositionMode(mode);
        p->drawImage(d.left, d.top, src);
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        return true;
    }
    // Printer pages and recordings cannot be read back: the operation is
    // worked out in an image band over white paper, and the band is drawn.
    if (rop != SRCCOPY) {
        // A SRCINVERT red pixel over white paper comes out (0, 255, 255), and that result is what
        // gets drawn.
        QImage band = NewRgb32(d.Width(), d.Height(), qRgb(255, 255, 255));
        QPainter bp(&band);
        bp.setCompositionMode(mode);
        bp.drawImage(0, 0, src);
        bp.end();
        src = band;
    }
    p->drawImage(QRect(d.left, d.top, d.Width(), d.Height()), src);
    return true;
}

void Dc::PlayPicture(const QPicture& picture, const Rect& frame, const Rect& dst) {
    // The picture is drawn in logical units through the current mapping.
    QPainter* p = LogicalPainter();
    if (!p || frame.IsEmpty() || dst.IsEmpty()) return;
    p->save();
    // Maps frame onto dst: frame (0, 0, 100, 50) into dst (10, 10, 210, 110) scales by 2, so (100,
    // 50) lands at (210, 110).
    p->translate(dst.left, dst.top);
    p->scale(double(dst.Width()) / frame.Width(), double(dst.Height()) / frame.Height());
    p->translate(-frame.left, -frame.top);
    p->drawPicture(0, 0, picture);
    // Restoring brings back the transform LogicalPainter set, so its next comparison still
    // matches.
    p->restore();
}

} // namespace plat::gdi
