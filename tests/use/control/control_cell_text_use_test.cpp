// What a grid cell's definition says the cell shows, against what it shows:
// the registered control made by its ProgID in a host widget, values and
// formats put through IDispatch, the page printed to PDF and read back, and
// the painted cell compared with the same cell holding that text plainly.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/ui/window_table.h"
#include "support/gui/printer_object.h"
#include "support/temp_dir.h"

#include "control_use.h"

using plat::Variant;

namespace {

using namespace kltest::control;

// 12.50 and 0.125 as decimals: a 96-bit integer and a scale.
Variant Decimal(uint64_t digits, uint8_t scale, bool negative = false) {
    return Variant::decimal({0, scale, uint8_t(negative ? 0x80 : 0), 0, digits});
}

Variant NullText() {
    Variant v;
    v.vt = plat::VT_BSTR;
    v.bstrVal = nullptr;
    return v;
}

bool HasWord(const std::string& text, const std::string& word) {
    const std::regex quoted("[.^$|()\\[\\]{}*+?\\\\]");
    const std::string escaped = std::regex_replace(word, quoted, "\\$&");
    return std::regex_search(text, std::regex("(^|\\s)" + escaped + "(\\s|$)"));
}

class CellText : public HostedByProgId {
  protected:
    void SetUp() override {
        HostedByProgId::SetUp();
        host.resize(640, 360);
        c().put("ToolTipsMode", I2(0));
    }
    QWidget* view() { return plat::ui::WindowFromHandle(static_cast<uint32_t>(c().num("hWnd"))); }
    // The window as it shows now, every row and title laid out again.
    QImage shot() {
        c().call("Refresh");
        QApplication::processEvents();
        return view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The whole tree printed to a PDF, the tree grid's titles with it: the
    // text of its first page.
    std::string Printed() {
        kltest::TempDir tmp;
        const std::string pdf = (tmp.path() / "cells.pdf").string();
        auto printer = plat::make_object<kltest::PrinterObject>(pdf);
        const Obj report(c().get("Report"));
        EXPECT_EQ(report.put("PrinterObject", Variant(static_cast<plat::IDispatch*>(printer.get()))), 0);
        EXPECT_EQ(report.put("ShowColumnTitles", I2(2)), 0);
        report.call("Start");
        printer->finish();
        return kltest::pdf_page_text(pdf, 1);
    }

    struct Cell {
        int32_t row, col;
        std::function<void(const On& grid)> fill;
        const char* shown;
    };
    // Each cell's Text is what it is due to show; the printed page shows it,
    // and the window looks the same once the cell holds that text plainly.
    void Check(const On& grid, const std::vector<Cell>& cells) {
        for (const Cell& k : cells)
            k.fill(grid);
        for (const Cell& k : cells) {
            const Obj def(Obj(grid.get("Cells", {I4(k.row), I4(k.col)})).get("CellDef"));
            EXPECT_EQ(def.text("Text"), k.shown) << "cell " << k.row << "," << k.col;
        }
        const std::string page = Printed();
        for (const Cell& k : cells)
            EXPECT_TRUE(HasWord(page, k.shown)) << k.shown << " not printed in\n" << page;
        for (const Cell& k : cells) {
            SCOPED_TRACE(k.shown);
            const QImage formatted = shot();
            const Obj cell(grid.get("Cells", {I4(k.row), I4(k.col)}));
            EXPECT_EQ(Obj(cell.get("Value")).put("Value", Text(k.shown)), 0);
            EXPECT_EQ(Obj(cell.get("CellDef")).put("Format", NullText()), 0);
            const QImage plain = shot();
            if (formatted != plain) {
                ADD_FAILURE() << "the cell shows something else than " << k.shown;
                const std::string name = "cell_text_" + std::to_string(k.row) + "_" + std::to_string(k.col);
                formatted.save(QString::fromStdString(name + "_formatted.png"));
                plain.save(QString::fromStdString(name + "_plain.png"));
            }
        }
    }
    static std::function<void(const On&)> Put(int32_t row, int32_t col, Variant value, const char* format = nullptr) {
        return [=](const On& grid) {
            const Obj cell(grid.get("Cells", {I4(row), I4(col)}));
            ASSERT_EQ(Obj(cell.get("Value")).put("Value", value), 0);
            if (format) ASSERT_EQ(Obj(cell.get("CellDef")).put("Format", Text(format)), 0);
        };
    }
};

TEST_F(CellText, TreeGridCellsTellTheTextTheyShow) {
    c().put("HasGrid", Variant::boolean(true));
    const Obj grid(c().get("Grid"));
    ASSERT_EQ(grid.put("Cols", I4(4)), 0);
    for (const char* item : {"first", "second", "third", "fourth", "fifth"})
        c().call("AddItem", {Text(item)});
    Check(grid, {
                    {1, 2, Put(1, 2, I4(7), "Total *Fixed* pcs"), "Total 7 pcs"},
                    {2, 2, Put(2, 2, Variant(0.25), "*Percent*"), "25%"},
                    {3, 2, Put(3, 2, Decimal(1250, 2)), "12.5"},
                    {4, 2, Put(4, 2, Decimal(125, 3), "*Percent*"), "12.5%"},
                    {5, 2, Put(5, 2, Decimal(15, 1, true)), "-1.5"},
                    {0, 2, Put(0, 2, I4(5), "No. *Fixed*"), "No. 5"},
                    {0, 3, [](const On& g) { ASSERT_EQ(g.put("AutoFillColTitles", I2(2)), 0); }, "C"},
                    {4, 0, [](const On& g) { ASSERT_EQ(g.put("AutoFillRowTitles", I2(1)), 0); }, "4"},
                });
}

TEST_F(CellText, ItemGridCellsTellTheTextTheyShow) {
    c().call("AddItem", {Text("owner")});
    for (const char* item : {"first", "second", "third"})
        c().call("AddItem", {Text(item), I4(0)});
    const Obj grid(c().get("ItemGrid", {I4(0)}));
    ASSERT_EQ(grid.put("Cols", I4(4)), 0);
    Check(grid, {
                    {1, 2, Put(1, 2, I4(7), "Total *Fixed* pcs"), "Total 7 pcs"},
                    {2, 3, Put(2, 3, Decimal(1250, 2), "*Percent*"), "1250%"},
                    {0, 3, [](const On& g) { ASSERT_EQ(g.put("AutoFillColTitles", I2(2)), 0); }, "C"},
                });
}

} // namespace
