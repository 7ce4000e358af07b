#pragma once
// A container's printer object for printing tests: "NewPage", "EndDoc" and
// "HDC" over a PDF printer, as form code hands one to a control. HDC is the
// number of its DC in the process's DC table. It counts the calls it gets.
#include <cstdint>
#include <memory>
#include <regex>
#include <string>

#include <QtPrintSupport/QPrinter>

#include "platform/com/object.h"
#include "platform/gdi/dc.h"
#include "support/servers.h"

namespace kltest {

class PrinterObject final : public plat::DispatchObject<PrinterObject> {
  public:
    // A PDF of letter-size pages at `dpi`, written when the document ends.
    explicit PrinterObject(const std::string& pdf, int dpi = 300);
    ~PrinterObject() override;
    static const plat::DispatchTable<PrinterObject>& dispatch_table();

    uint32_t hdc() const { return m_hdc; }
    plat::gdi::Dc& dc() { return *m_dc; }
    int new_pages() const { return m_newPages; }
    int end_docs() const { return m_endDocs; }
    // Ends the document if nobody did (the PDF is complete afterwards).
    void finish() { m_dc->EndDoc(); }
    // The height the rows of a page may fill, in the control's 96-dpi
    // pixels: the whole printable height of letter paper, no margins.
    int row_room() {
        const int dpi = m_dc->GetDeviceCaps(plat::gdi::LOGPIXELSY);
        return 1440 * m_dc->GetDeviceCaps(plat::gdi::VERTRES) / dpi * 96 / 1440;
    }

  private:
    QPrinter m_printer;
    std::unique_ptr<plat::gdi::Dc> m_dc;
    uint32_t m_hdc{0};
    int m_newPages{0};
    int m_endDocs{0};
};

// The number of pages of a written PDF, -1 if it cannot be read.
inline int pdf_pages(const std::string& pdf) {
    std::smatch m;
    const std::string info = command_output("pdfinfo '" + pdf + "' 2>/dev/null");
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

// The text of page `page` (from 1) of a PDF, laid out as printed.
inline std::string pdf_page_text(const std::string& pdf, int page) {
    const std::string n = std::to_string(page);
    return command_output("pdftotext -f " + n + " -l " + n + " -layout '" + pdf + "' - 2>/dev/null");
}

} // namespace kltest
