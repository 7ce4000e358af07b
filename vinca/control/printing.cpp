/*
 * Lays the control's visible rows out into pages and prints a range of those pages onto a printer
 * DC or onto a container's printer object. PrepareForPrinting measures the header, footer, column
 * titles and rows of each page into a fresh shared page list, firing PreparePage so the container
 * can move a page's area. Start lays the pages out again when Stale reports a change or the list
 * is empty. It then fires BeginPage for each page, draws the page through PrintPage and fires
 * EndPage. Target holds the device, its resolution and its page size in twips, and maps screen
 * pixels onto it. PrintOneStep turns the one-call print method into these settings and raises the
 * resulting status.
 */
#include "vinca/control/printing.h"

#include "platform/com/dispatch_client.h"
#include "platform/com/events.h"
#include "vinca/control/control.h"
#include "vinca/control/dispids.h"
#include "vinca/control/events.h"
#include "vinca/control/objects/page.h"
#include "vinca/control/objects/report.h"
#include "vinca/control/window.h"
#include "vinca/model/grid.h"
#include "vinca/model/item.h"
#include "vinca/views/print_rows.h"

// Qt last: its keyword macros would clash with the model's names.
#include "platform/gdi/dc.h"
#include "platform/gdi/print_job.h"
#include "platform/ui/process_prompt.h"
#include "platform/ui/window_table.h"
#include "vinca/views/view_window.h"
#include <QtCore/QCoreApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace vinca {

using plat::gdi::Dc;

namespace {

constexpr plat::DISPID kBeginPage = 25;
constexpr plat::DISPID kEndPage = 26;
constexpr plat::DISPID kPreparePage = 27;

// Multiplies in 64 bits before dividing, so twips times a resolution cannot overflow, and a zero
// divisor gives 0; e.g. MulDiv(1440, 96, 1440) is 96.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
    return c == 0 ? 0 : static_cast<int32_t>(a * b / c);
}

// The page number placeholder of header and footer texts.
std::string WithPageNumber(std::string text, int32_t number) {
    static const std::string kMark = "\\<p>\\";
    const std::string n = std::to_string(number);
    // Each search resumes after the inserted number, so "Page \<p>\" with number 3 becomes "Page
    // 3" and every mark is replaced.
    for (size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at + n.size()))
        text.replace(at, kMark.size(), n);
    return text;
}

// The modeless "Printing" dialog with its one Cancel button.
class AbortDialog : public QDialog {
  public:
    // `cancel` is captured by reference, so the flag must outlive the dialog; Start declares the
    // flag before the dialog and resets the dialog first.
    AbortDialog(QWidget* owner, bool& cancel) : QDialog(owner) {
        setObjectName("PrintingAbortDialog");
        setWindowTitle("Printing");
        setModal(false);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel("Printing . . .", this));
        auto* button = new QPushButton("Cancel", this);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [&cancel] { cancel = true; });
    }
};

// The grid the window shows in place of the tree: the control's own, while
// it is visible.
CTreeGrid* ShownGrid(CVincaCtrl& ctrl) {
    CTreeGrid* grid = ctrl.OwnGrid();
    // Null when the control has no grid or its m_gridFlag is 0; CPrintRows then gets no grid.
    return grid && grid->m_gridFlag != 0 ? grid : nullptr;
}

} // namespace

// What one preparation or run prints on.
struct CReportEngine::Target {
    Dc* dc{nullptr};
    plat::ComPtr<plat::IDispatch> object;
    plat::DISPID newPage{0};
    plat::DISPID endDoc{0};
    // Set when the engine starts and ends the document itself: for the DC it owns, or in header
    // and footer mode without bit 0x40 of the header options.
    bool ownsDoc{false};
    int32_t dpiX{96};
    int32_t dpiY{96};
    int32_t pageW{0}; // twips
    int32_t pageH{0};

    // 1440 twips make an inch, so at 600 dpi 1440 twips give 600 device pixels.
    int32_t DevX(int32_t twips) const { return MulDiv(twips, dpiX, 1440); }
    int32_t DevY(int32_t twips) const { return MulDiv(twips, dpiY, 1440); }
    // Screen and Twips convert through the screen's pixels per inch; at 96, 1440 twips are 96
    // pixels, and 96 pixels give back 1440.
    static int32_t Screen(int32_t twips) { return MulDiv(twips, plat::gdi::ScreenPixelsPerInch(), 1440); }
    static int32_t Twips(int32_t screen) { return MulDiv(screen, 1440, plat::gdi::ScreenPixelsPerInch()); }

    // Screen pixels over a device area at `zoom` percent.
    void Map(int32_t x, int32_t y, int32_t w, int32_t h, int32_t zoom) const {
        // One logical unit becomes one screen pixel: the window extent is the area in screen
        // pixels, and the viewport is the same area in device pixels scaled by zoom. At 96 ppi,
        // 600 dpi, w = 1440 and zoom 50, the window is 96 wide and the viewport 300. Extents are
        // kept at 1 or more.
        dc->SetMapMode(plat::gdi::MM_ANISOTROPIC);
        dc->SetWindowOrg({0, 0});
        dc->SetWindowExt({std::max(1, Screen(w)), std::max(1, Screen(h))});
        dc->SetViewportOrg({DevX(x), DevY(y)});
        dc->SetViewportExt(
            {std::max(1, MulDiv(DevX(w), zoom, 100)), std::max(1, MulDiv(DevY(h), zoom, 100))});
    }
};

CReportEngine::CReportEngine(CVincaCtrl& ctrl) : m_ctrl(ctrl) {
    // Page events go to the control's sinks until SetEventTarget replaces this.
    m_fire = [this](plat::DISPID id, std::span<const plat::Variant> args) {
        FireControlEvent(m_ctrl, id, args);
    };
    // An empty list from the start, so Pages() and m_pages->size() never meet a null list.
    m_pages = std::make_shared<const std::vector<PageRef>>();
}

CReportEngine::~CReportEngine() {
    DropOwnedPrinter();
}

void CReportEngine::DropOwnedPrinter() {
    // The number is removed from the DC table before the DC is destroyed, so the table cannot hand
    // out the freed DC. The DC goes before the job it was made from.
    if (!m_ownedDc) return;
    plat::gdi::PrinterDcs().remove(m_ownedNumber);
    m_ownedDc.reset();
    m_ownedJob.reset();
    m_ownedNumber = 0;
}

bool CReportEngine::SetPrinterObject(const plat::Variant& value) {
    // While busy the setting is left unchanged, yet success is reported.
    if (Busy()) return true;
    const plat::VARIANT& v = plat::deref(value);
    m_stale = true;
    int32_t number = 0;
    // Objects and empty keep number 0 and are stored as given; other values are converted, and a
    // failed conversion also counts as 0.
    if (v.vt != plat::VT_DISPATCH && v.vt != plat::VT_UNKNOWN && v.vt != plat::VT_EMPTY) {
        plat::HRESULT hr = plat::S_OK;
        number = plat::Variant(v).to_i4(&hr);
        if (plat::FAILED(hr)) number = 0;
    }
    if (number != -1 && number != -2) {
        // A DC number or an object of the container: the document is the
        // container's. A DC made for -1 or -2 before is no longer needed.
        DropOwnedPrinter();
        m_s.printerObject = plat::Variant(v);
        return true;
    }
    plat::ui::IPrompt& prompt = plat::ui::ProcessPrompt();
    std::optional<plat::ui::PrinterChoice> choice =
        number == -1 ? prompt.default_printer() : prompt.choose_printer();
    // The old owned DC and the stored object are dropped before the choice is checked, so a
    // failure leaves no printer object at all.
    DropOwnedPrinter();
    m_s.printerObject = plat::Variant();
    if (!choice) return false;
    std::unique_ptr<plat::gdi::PrintJob> job =
        choice->output_file.empty() ? plat::gdi::PrintJob::ForPrinter(choice->printer_name, choice->resolution)
                                    : plat::gdi::PrintJob::ToFile(choice->output_file, choice->resolution);
    if (!job) return false;
    m_ownedDc = std::make_unique<Dc>(*job);
    m_ownedJob = std::move(job);
    // The owned DC is registered in the DC table, and its number becomes the printer object, so
    // SetUpTarget finds it like a container's DC number.
    m_ownedNumber = plat::gdi::PrinterDcs().add(m_ownedDc.get());
    m_s.printerObject = plat::Variant(static_cast<int32_t>(m_ownedNumber));
    return true;
}

void CReportEngine::SetHeaderFooter(bool on, int32_t options, std::string header, std::string footer) {
    Change([&](ReportSettings& s) {
        s.headerFooter = on;
        s.headerOptions = options;
        // Turning the mode off clears both texts.
        s.header = on ? std::move(header) : std::string();
        s.footer = on ? std::move(footer) : std::string();
    });
}

bool CReportEngine::SetUpTarget(Target& t) {
    const plat::VARIANT& v = plat::deref(m_s.printerObject);
    uint32_t number = 0;
    // An object must expose NewPage, EndDoc and HDC by name; the value of HDC is the DC number. A
    // missing name or a failed get fails the setup.
    if (v.vt == plat::VT_DISPATCH || v.vt == plat::VT_UNKNOWN) {
        plat::ComPtr<plat::IDispatch> obj;
        if (v.vt == plat::VT_DISPATCH)
            obj = v.pdispVal;
        else if (v.punkVal)
            v.punkVal->QueryInterface(plat::IID_IDispatch, obj.put_void());
        plat::DISPID hdc = 0;
        plat::Variant value;
        if (!obj || plat::FAILED(plat::dispatch_id(obj.get(), "NewPage", t.newPage)) ||
            plat::FAILED(plat::dispatch_id(obj.get(), "EndDoc", t.endDoc)) ||
            plat::FAILED(plat::dispatch_id(obj.get(), "HDC", hdc)) ||
            plat::FAILED(plat::dispatch_get(obj.get(), hdc, value)))
            return false;
        t.object = obj;
        number = static_cast<uint32_t>(value.to_i4());
    } else if (v.vt != plat::VT_EMPTY && v.vt != plat::VT_NULL && v.vt != plat::VT_ERROR) {
        plat::HRESULT hr = plat::S_OK;
        number = static_cast<uint32_t>(plat::Variant(v).to_i4(&hr));
        if (plat::FAILED(hr)) number = 0;
    }
    t.dc = plat::gdi::PrinterDcs().get(number);
    // A DC of the Metrics kind is refused.
    if (!t.dc || t.dc->Kind() == plat::gdi::DcKind::Metrics) return false;
    t.ownsDoc = (m_ownedDc && t.dc == m_ownedDc.get()) || (m_s.headerFooter && !(m_s.headerOptions & 0x40));
    t.dpiX = std::max(1, t.dc->GetDeviceCaps(plat::gdi::LOGPIXELSX));
    t.dpiY = std::max(1, t.dc->GetDeviceCaps(plat::gdi::LOGPIXELSY));
    // Preview sizes replace the device's page only when both are non-negative. Otherwise the page
    // is the device's printable area in twips, e.g. 4800 pixels at 600 dpi give 11520.
    if (m_s.previewWidth >= 0 && m_s.previewHeight >= 0) {
        t.pageW = m_s.previewWidth;
        t.pageH = m_s.previewHeight;
    } else {
        t.pageW = MulDiv(1440, t.dc->GetDeviceCaps(plat::gdi::HORZRES), t.dpiX);
        t.pageH = MulDiv(1440, t.dc->GetDeviceCaps(plat::gdi::VERTRES), t.dpiY);
    }
    return true;
}

bool CReportEngine::Stale() const {
    // The tree, or anything else that lays rows out (the control's settings,
    // its grid, cell definitions), changed since the pages were laid out.
    return m_stale || m_epoch != CItemNode::TreeEpoch() || m_changes != m_ctrl.LayoutChanges();
}

bool CReportEngine::TitlesOn(int32_t page) const {
    // 2 shows titles on every page, 1 on the first page only, any other value on none.
    return m_s.showColumnTitles == 2 || (m_s.showColumnTitles == 1 && page == 0);
}

bool CReportEngine::PassesLevel(int32_t row) {
    // A negative level prints every row; otherwise a row prints only when its item exists and lies
    // at or above printLevels.
    if (m_s.printLevels < 0) return true;
    CItem* item = m_ctrl.Engine().RowItem(row);
    return item && item->GetItemLevel() <= m_s.printLevels;
}

void CReportEngine::FirePage(int32_t event, const PageRef& page, bool writable) {
    // In header and footer mode the page events fire only with bit 0x20 of the options.
    if (m_s.headerFooter && !(m_s.headerOptions & 0x20)) return;
    // The container may keep the page object; it then outlives the event.
    plat::ComPtr<plat::IDispatch> obj = NewPageObject(page, writable);
    // The handlers get the printer object first, then the page object.
    plat::Variant args[] = {m_s.printerObject, plat::Variant(obj.get())};
    if (m_fire) m_fire(event, args);
}

int32_t CReportEngine::PrepareForPrinting() {
    // While busy, the current page count is returned without a new layout.
    if (Busy()) return static_cast<int32_t>(m_pages->size());
    // The container may release the control from PreparePage.
    plat::ComPtr<CVincaCtrl> keep(&m_ctrl);
    m_preparing = true;
    // The guard clears m_preparing on every return path.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_preparing};
    m_status = kReportOk;
    m_stop = false;
    auto pages = std::make_shared<std::vector<PageRef>>();
    // The new list replaces m_pages at once; a PageList held elsewhere keeps the old pages.
    m_pages = pages;
    // The pages stay stale until the loop completes; every early return leaves them stale.
    m_stale = true;
    Target t;
    if (!SetUpTarget(t)) {
        m_status = kReportDc;
        return 0;
    }
    // The margins must be non-negative and leave room on the page. A 12240-twip page with 7000 and
    // 6000 side margins fails: the margins are reset to 0 and no pages are made.
    if (m_s.leftMargin + m_s.rightMargin >= t.pageW || m_s.topMargin + m_s.bottomMargin >= t.pageH ||
        m_s.leftMargin < 0 || m_s.rightMargin < 0 || m_s.topMargin < 0 || m_s.bottomMargin < 0) {
        m_status = kReportMargins;
        m_s.leftMargin = m_s.topMargin = m_s.rightMargin = m_s.bottomMargin = 0;
        return 0;
    }
    CVincaEngine& engine = m_ctrl.Engine();
    const int32_t rows = engine.VisibleCount();
    // lastItem -1 means the final row; both ends then move inward past rows the level filter
    // drops, which may leave first above last.
    int32_t first = std::clamp(m_s.firstItem, 0, std::max(0, rows - 1));
    int32_t last = m_s.lastItem < 0 ? rows - 1 : std::clamp(m_s.lastItem, 0, rows - 1);
    while (first <= last && !PassesLevel(first))
        ++first;
    while (last >= first && !PassesLevel(last))
        --last;

    IViewHost& host = m_ctrl.Window();
    CPrintRows printRows(engine, host);
    printRows.SetGrid(ShownGrid(m_ctrl));
    CReportPrinter report(host);
    plat::gdi::SavedDc saved(*t.dc);
    const PrintContext ctx{t.dc, m_s.postScript};
    // With no rows the start is 1, which lies above last, so no page is made.
    int32_t row = rows > 0 ? first : 1;
    while (row <= last && !m_stop) {
        auto page = std::make_shared<PageRecord>();
        page->index = static_cast<int32_t>(pages->size());
        page->first = row;
        // Page numbers in the texts start at 1.
        page->header = WithPageNumber(m_s.header, page->index + 1);
        page->footer = WithPageNumber(m_s.footer, page->index + 1);
        // Header and footer at zoom 100 across the printable width.
        int32_t top = m_s.topMargin;
        int32_t bottom = m_s.bottomMargin;
        const int32_t width = t.pageW - m_s.leftMargin - m_s.rightMargin;
        t.Map(0, 0, t.pageW, t.pageH, 100);
        if (m_s.headerFooter && !page->header.empty()) {
            // The text's pixel height plus one, in twips, raises the top margin if it is larger,
            // while leaving at least one twip of page. At 96 ppi a 19-pixel header gives 300
            // twips, so a 200-twip margin becomes 300.
            int32_t h = Target::Twips(report.MeasureHeaderText(ctx, page->header, Target::Screen(width)) + 1);
            top = std::min(std::max(top, h), t.pageH - bottom - 1);
        }
        if (m_s.headerFooter && !page->footer.empty()) {
            int32_t h = Target::Twips(report.MeasureHeaderText(ctx, page->footer, Target::Screen(width)) + 1);
            bottom = std::min(std::max(bottom, h), t.pageH - top - 1);
        }
        page->left = m_s.leftMargin;
        page->top = top;
        page->width = width;
        page->height = t.pageH - top - bottom;
        pages->push_back(page);
        // If PreparePage moved the left, top or width, the height is recomputed from the new top;
        // a height the container changed alone is kept.
        const int32_t before[] = {page->left, page->top, page->width};
        FirePage(kPreparePage, page, true);
        if (page->left != before[0] || page->top != before[1] || page->width != before[2])
            page->height = t.pageH - page->top - bottom;
        // A bad area ends the layout with kReportMargins, keeping the pages made so far, this one
        // included.
        if (page->left < 0 || page->top < 0 || page->width <= 0 || page->height <= 0 ||
            page->left + page->width > t.pageW) {
            m_status = kReportMargins;
            return static_cast<int32_t>(pages->size());
        }
        // Rows join while they end at or above the printable bottom at the
        // zoom; a page always takes one.
        const int64_t room = int64_t(Target::Screen(page->height)) * 100;
        int64_t used = 0;
        t.Map(page->left, page->top, page->width, page->height, 100);
        Size titles;
        // The titles take room only when they could be measured.
        if (TitlesOn(page->index) && printRows.MeasureColumnTitles(ctx, titles)) used += titles.cy;
        for (; row <= last && !m_stop; ++row) {
            if (!PassesLevel(row)) continue;
            const int32_t h = printRows.MeasureItemRow(row, ctx).cy;
            // The break leaves `row` on the row that did not fit, so that row opens the next page.
            if (page->last >= 0 && (used + h) * m_s.zoom > room) break;
            used += h;
            page->last = row;
        }
    }
    // The tree epoch and the control's layout counter are recorded so Stale can compare them
    // later.
    m_epoch = CItemNode::TreeEpoch();
    m_changes = m_ctrl.LayoutChanges();
    m_stale = false;
    return static_cast<int32_t>(pages->size());
}

bool CReportEngine::Pump() {
    // Events are processed only while a cancel flag exists, so the dialog's button can run during
    // the print loop.
    if (m_cancel) QCoreApplication::processEvents();
    return !m_stop && !(m_cancel && *m_cancel);
}

void CReportEngine::PrintPage(Target& t, const PageRecord& page, bool& cancelled) {
    IViewHost& host = m_ctrl.Window();
    CVincaEngine& engine = m_ctrl.Engine();
    CPrintRows printRows(engine, host);
    printRows.SetGrid(ShownGrid(m_ctrl));
    CReportPrinter report(host);
    const PrintContext ctx{t.dc, m_s.postScript};
    plat::gdi::SavedDc saved(*t.dc);
    const int32_t bottom = page.top + page.height;
    // Header and footer at zoom 100, just outside the printable area.
    t.Map(0, 0, t.pageW, t.pageH, 100);
    // The printable left and right edges in screen pixels, on the full-page mapping.
    const int32_t left = Target::Screen(page.left);
    const int32_t right = Target::Screen(page.left + page.width);
    if (m_s.headerFooter && !page.header.empty()) {
        const int32_t h = report.MeasureHeaderText(ctx, page.header, right - left);
        // The header ends one pixel above the printable top, and never starts above the page's
        // edge.
        const int32_t y = std::max(0, Target::Screen(page.top) - h - 1);
        report.PrintPageHeader(ctx, page.header, {left, y, right, y + h});
    }
    if (m_s.headerFooter && !page.footer.empty()) {
        const int32_t h = report.MeasureHeaderText(ctx, page.footer, right - left);
        // The footer starts one pixel below the printable bottom.
        const int32_t y = Target::Screen(bottom) + 1;
        report.PrintPageFooter(ctx, page.footer, {left, y, right, y + h});
    }
    t.Map(page.left, page.top, page.width, page.height, m_s.zoom);
    // The clip is the printable area in logical units at the zoom: 960 pixels at zoom 200 give
    // 480.
    const plat::gdi::Rect clip{0, 0, MulDiv(Target::Screen(page.width), 100, m_s.zoom),
                               MulDiv(Target::Screen(page.height), 100, m_s.zoom)};
    // The page's printable area in the window's background, under rows
    // that may not paint their whole width.
    if (m_s.printBackground) report.PrintPageBackground(ctx, clip);
    int32_t y = 0;
    // The title row at the rows' x: each title over its column.
    if (TitlesOn(page.index)) y += printRows.PrintColumnTitles(ctx, 0, y, clip).cy;
    // A page whose last row is -1 prints no rows; each row is preceded by a cancel check.
    for (int32_t row = page.first; row >= 0 && row <= page.last; ++row) {
        if (!Pump()) {
            cancelled = true;
            return;
        }
        // A row the container removed meanwhile prints nothing.
        if (!PassesLevel(row)) continue;
        // Each row is drawn below the one before it, by its printed height.
        y += printRows.PrintItemRow(row, ctx, 0, y, clip).cy;
    }
}

void CReportEngine::Start(int32_t startPage, int32_t endPage) {
    if (Busy()) return;
    // The container may release the control from an event of the run.
    plat::ComPtr<CVincaCtrl> keep(&m_ctrl);
    m_stop = false;
    m_status = kReportOk;
    // A new layout runs when the pages are stale or empty; a layout failure ends the run with that
    // status.
    if (Stale() || m_pages->empty()) {
        PrepareForPrinting();
        if (m_status != kReportOk) return;
    }
    // The local copy keeps these pages alive even if an event lays them out again.
    PageList pages = m_pages;
    // No rows: nothing to print, and that is no failure.
    if (pages->empty()) return;
    const int32_t count = static_cast<int32_t>(pages->size());
    // -1 means the first or last page: with 5 pages, Start(2, -1) prints pages 2 to 4, and
    // Start(3, 2) sets kReportPage.
    if (startPage == -1) startPage = 0;
    if (endPage == -1) endPage = count - 1;
    if (startPage < 0 || endPage >= count || endPage < startPage) {
        m_status = kReportPage;
        return;
    }
    Target t;
    if (!SetUpTarget(t)) {
        m_status = kReportDc;
        return;
    }
    m_printing = true;
    // Every step of the document is checked: one that fails ends the run,
    // and a document of ours that failed is dropped, never sent half.
    bool failed = false;
    // A printer object turns pages with its NewPage; its DC gets no page
    // calls of ours.
    if (t.ownsDoc && !t.object && !t.dc->StartDoc(kReportDocumentName)) failed = true;
    bool cancel = false;
    std::unique_ptr<AbortDialog> dialog;
    // Outside preview, style 1 shows the engine's own dialog, and style 2 needs abortWindow to
    // name a window. Either way m_cancel is set, so Pump processes events.
    if (!failed && !m_s.previewMode &&
        (m_s.abortWindowStyle == 1 ||
         (m_s.abortWindowStyle == 2 && plat::ui::WindowFromHandle(m_s.abortWindow)))) {
        if (m_s.abortWindowStyle == 1) {
            QWidget* owner = m_ctrl.Window().View() ? m_ctrl.Window().View()->window() : nullptr;
            dialog = std::make_unique<AbortDialog>(owner, cancel);
            dialog->show();
        }
        m_cancel = &cancel;
    }
    bool pageEnded = false;
    bool cancelled = false;
    for (int32_t i = startPage; i <= endPage && !failed && !m_stop && !cancel && !cancelled; ++i) {
        const PageRef& page = (*pages)[size_t(i)];
        // A new page only after one ended: never a blank one.
        if (pageEnded && m_s.autoNewPage && !m_s.previewMode) {
            if (t.object) {
                plat::dispatch_call(t.object.get(), t.newPage); // its failures are the container's
            } else if (!t.dc->NewPage() && t.dc->IsPrinter()) {
                // An image or a recording has no pages to turn.
                failed = true;
                break;
            }
            pageEnded = false;
        }
        FirePage(kBeginPage, page, false);
        // The page is drawn between its BeginPage and EndPage events, so the container can draw
        // under and over it.
        PrintPage(t, *page, cancelled);
        FirePage(kEndPage, page, false);
        if (m_s.autoNewPage && !m_s.previewMode) pageEnded = true;
    }
    // Only a document the engine started is ended: through the object's EndDoc, by AbortDoc after
    // a failure, or by the DC's EndDoc.
    if (t.ownsDoc) {
        if (t.object) {
            if (plat::FAILED(plat::dispatch_call(t.object.get(), t.endDoc))) failed = true;
        } else if (failed) {
            t.dc->AbortDoc();
        } else if (!t.dc->EndDoc()) {
            failed = true;
        }
    }
    if (failed) m_status = kReportOutput;
    // The cancel pointer is cleared before the flag and the dialog go out of scope, and m_printing
    // is cleared last.
    m_cancel = nullptr;
    dialog.reset();
    m_printing = false;
}

CReportEngine* ReportEngine(CVincaCtrl& ctrl, bool make) {
    // The engine is made on first demand and shared by the control; without `make`, the result may
    // be null.
    if (!ctrl.m_report && make) ctrl.m_report = std::make_shared<CReportEngine>(ctrl);
    return ctrl.m_report.get();
}

namespace printing {

void PrintOneStep(CVincaCtrl& ctrl, const plat::Variant& output, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, int32_t startItem, int32_t endItem, int32_t options, std::string header,
                  std::string footer, const plat::Variant& zoomArg) {
    CReportEngine& report = *ReportEngine(ctrl, true);
    if (report.Busy()) return;
    const plat::VARIANT& out = plat::deref(output);
    // No output device given: nothing to print.
    if (out.vt == plat::VT_EMPTY || out.vt == plat::VT_NULL || plat::Variant(out).is_missing()) return;
    int32_t zoom = 100;
    // A given zoom must convert and lie from 1 to 10000, or an invalid-argument error is raised.
    if (!zoomArg.is_missing() && plat::deref(zoomArg).vt != plat::VT_EMPTY) {
        plat::HRESULT hr = plat::S_OK;
        zoom = plat::Variant(plat::deref(zoomArg)).to_i4(&hr);
        if (plat::FAILED(hr) || zoom < 1 || zoom > 10000) ThrowVincaError(VE_INVALID_ARGUMENT);
    }
    // -1 and -2 without a printer: the printer is not ready.
    if (!report.SetPrinterObject(output)) ThrowVincaError(VE_REPORT_DC);
    report.Change([&](ReportSettings& s) {
        s.leftMargin = left;
        s.topMargin = top;
        s.rightMargin = right;
        s.bottomMargin = bottom;
        s.firstItem = startItem;
        s.lastItem = endItem;
        s.zoom = zoom;
        // Option bits only set these flags here; they never clear them.
        if (options & 0x08) s.postScript = true;
        if (!(options & 0x10)) s.printBackground = true;
        if (options & 0x80) {
            s.previewMode = true;
            // Preview drops the preview sizes, so the device's own page size is used.
            s.previewWidth = s.previewHeight = -1;
        }
    });
    // This call always prints in header and footer mode.
    report.SetHeaderFooter(true, options, std::move(header), std::move(footer));
    CExpandSnapshot expansion;
    const bool restore = (options & 0x04) != 0;
    // Bit 0x04 captures the expansion state, with the low two bits, and restores it after the run.
    if (restore) expansion.Capture(ctrl.Engine(), options & 0x03);
    // Redraw is suspended only around the run itself.
    ctrl.SuspendRedraw();
    report.Start(-1, -1);
    ctrl.ResumeRedraw();
    if (restore) expansion.Restore(ctrl.Engine());
    ctrl.ClearPending();
    // The status is raised only after expansion and pending work are settled.
    RaiseReportStatus(report.Status());
}

} // namespace printing

} // namespace vinca
