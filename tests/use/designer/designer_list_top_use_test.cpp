// The designer's action list scrolled down by the vendor keeps its place
// while the designer changes it with drawing switched off: a drop made by a
// real mouse drag, a change of the list's view style and a refresh of its
// file information, on a real X display, the list read back through its
// members and from the screen.
#include <QApplication>

#include "real_list_rig.h"
#include "support/gui/x_input.h"

namespace x = kltest::x;
using kldtest::ActionListUi;
using plat::Variant;
namespace dispid = vinca::dispid;

namespace {

constexpr int32_t kGroups = 10, kActionsPerGroup = 6;

class ListTopInUse : public ActionListUi {
  protected:
    void SetUp() override {
        if (!x::available()) GTEST_SKIP() << "no X server with XTest";
        ActionListUi::SetUp();
        ASSERT_TRUE(x::activate(main.form().window()));
    }

    // Groups "G0".. of execute actions "g0a0".., read in as a document is.
    void ManyGroups() {
        d->Actions.clear();
        for (int32_t g = 0; g < kGroups; ++g) {
            kld::ActionRecord group = kld::ZeroedRecord();
            group.ActionType = kld::action::ExecuteFile;
            group.IsGroup = true;
            group.SourceFolder = dir.str() + "/G" + std::to_string(g);
            d->Actions.push_back(group);
            for (int32_t a = 0; a < kActionsPerGroup; ++a) {
                kld::ActionRecord action = group;
                action.IsGroup = false;
                action.SourcePath = "g" + std::to_string(g) + "a" + std::to_string(a);
                d->Actions.push_back(action);
            }
        }
        d->ActionCount = static_cast<int16_t>(d->Actions.size());
        plat::dispatch_call(list.get(), dispid::kClear);
        display->FillOperationsTree(*d);
        ASSERT_EQ(d->Operations().ListCount(), kGroups * (kActionsPerGroup + 1));
    }
    int32_t TopIndex() {
        Variant v;
        EXPECT_EQ(plat::dispatch_get(list.get(), dispid::kTopIndex, v), plat::S_OK);
        return v.to_i4();
    }
    // The band of the view's top row as the X screen shows it.
    QImage TopRowOnScreen() {
        x::settle(50);
        QWidget* view = View();
        const QImage shot = x::grab(view).convertToFormat(QImage::Format_RGB32);
        const int32_t top = TopIndex();
        int y = 1;
        for (; y < view->height(); ++y) {
            const Variant args[] = {Variant(int16_t(view->width() / 3)), Variant(int16_t(y)),
                                    Variant(int16_t(1))};
            Variant item;
            plat::dispatch_call(list.get(), dispid::kGetItemByXY, args, &item);
            if (item.to_i4() != top) break;
        }
        return shot.copy(0, 0, view->width() / 2, y);
    }
    // Two actions of one group on the page, two rows apart, below the top.
    std::pair<int32_t, int32_t> ActionsOnThePage() {
        kld::IActionTree& t = d->Operations();
        for (int32_t p = TopIndex() + 1; p < TopIndex() + 10; ++p)
            if (t.Shift(p).value == 1 && t.Shift(p + 1).value == 1 && t.Shift(p + 2).value == 1)
                return {p, p + 2};
        ADD_FAILURE() << "no two actions of a group on the page";
        return {-1, -1};
    }
};

// The vendor scrolls with the wheel, drags an action two rows down, shows
// the list as grids and back, and refreshes a group's file information:
// each time the same item stays at the top and its row looks as it did.
TEST_F(ListTopInUse, TheListKeepsItsTopRowAcrossADropAViewStyleChangeAndARefresh) {
    ManyGroups();
    QWidget* view = View();
    x::wheel(view, {view->width() / 3, view->height() / 2}, -5);
    x::settle();
    const int32_t top = TopIndex();
    ASSERT_GT(top, 5) << "the wheel scrolled the list";
    const int32_t topRecord = Record(top).IsGroup ? -1 : d->Operations().ItemLngValue(top).value;
    const QImage topRow = TopRowOnScreen();

    const auto [from, to] = ActionsOnThePage();
    const std::string moved = Record(from).SourcePath;
    x::drag(view, TextPoint(from), TextPoint(to));
    x::settle();
    ASSERT_EQ(Record(to).SourcePath, moved) << "the drop moved the action";
    EXPECT_EQ(TopIndex(), top) << "after the drop";
    EXPECT_EQ(TopRowOnScreen(), topRow) << "after the drop";

    for (int16_t style : {1, 0}) {
        SCOPED_TRACE(style == 1 ? "grids shown" : "grids hidden again");
        main.MenuItem("mnuViewActionListStyle", style).Click(style);
        x::settle();
        EXPECT_EQ(TopIndex(), top);
        if (topRecord >= 0) {
            EXPECT_EQ(d->Operations().ItemLngValue(TopIndex()).value, topRecord);
        }
    }
    EXPECT_EQ(TopRowOnScreen(), topRow) << "after the view style went back";

    // The files of a group on the page appear: its file information is
    // read again from the toolbar and its rows are drawn anew.
    int32_t group = top + 1;
    while (d->Operations().Shift(group).value != 0)
        ++group;
    const std::filesystem::path folder = Record(group).SourceFolder;
    std::filesystem::create_directories(folder);
    for (int32_t a = 1; a <= kActionsPerGroup; ++a)
        std::ofstream(folder / Record(group + a).SourcePath) << "data";
    x::click(view, TextPoint(group));
    x::settle();
    ASSERT_EQ(d->Operations().ListIndex(), group);
    prompt.expect(kltest::ExpectedPrompt{.kind = kltest::PromptKind::Message,
                                         .match = "Information about 6 files has been refreshed."});
    x::click(main.Live("cmdUpdateOperInfo").button(), {8, 8});
    x::settle(100);
    EXPECT_EQ(prompt.pending(), 0u) << "the refresh said what it did";
    EXPECT_EQ(Record(group + 1).FileSize, 4);
    EXPECT_EQ(TopIndex(), top) << "after the refresh";
    EXPECT_EQ(TopRowOnScreen(), topRow) << "after the refresh";
}

} // namespace
