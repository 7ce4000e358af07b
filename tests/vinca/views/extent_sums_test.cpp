// The running sums of item extents against a plain list of extents, through
// the changes a list goes through: items inserted, removed and changed
// between questions, each question answered as a walk from the first item
// would answer it, and measuring only what changed.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "vinca/views/extent_sums.h"

namespace vinca {
namespace {

struct Plain {
    std::vector<int32_t> extents;
    int measured{0};
    CExtentSums::Measure Measure() {
        return [this](int32_t i) {
            ++measured;
            return extents[size_t(i)];
        };
    }
    int64_t Start(int32_t index) const {
        return std::accumulate(extents.begin(), extents.begin() + index, int64_t(0));
    }
};

TEST(ExtentSums, AnswersAsAWalkThroughChangesAndMeasuresOnlyWhatChanged) {
    std::mt19937 random(7);
    Plain plain;
    for (int i = 0; i < 1000; ++i)
        plain.extents.push_back(int32_t(random() % 40));
    CExtentSums sums;
    const int32_t n = int32_t(plain.extents.size());
    EXPECT_EQ(sums.Start(n, n, plain.Measure()), plain.Start(n));
    EXPECT_EQ(plain.measured, n) << "the first question measures every item once";

    for (int round = 0; round < 300; ++round) {
        const int32_t count = int32_t(plain.extents.size());
        const int32_t at = int32_t(random() % uint32_t(count + 1));
        int changed = 0;
        switch (random() % 3) {
        case 0: { // items come
            const int32_t k = 1 + int32_t(random() % 70);
            plain.extents.insert(plain.extents.begin() + at, size_t(k), 0);
            for (int32_t i = at; i < at + k; ++i)
                plain.extents[size_t(i)] = int32_t(random() % 40);
            sums.Insert(at, k);
            changed = k;
            break;
        }
        case 1: { // items go
            if (at >= count) continue;
            const int32_t last = std::min(count - 1, at + int32_t(random() % 70));
            plain.extents.erase(plain.extents.begin() + at, plain.extents.begin() + last + 1);
            sums.Remove(at, last);
            break;
        }
        default: { // items change
            if (at >= count) continue;
            const int32_t last = std::min(count - 1, at + int32_t(random() % 5));
            for (int32_t i = at; i <= last; ++i)
                plain.extents[size_t(i)] = int32_t(random() % 40);
            sums.Forget(at, last);
            changed = last - at + 1;
        }
        }
        const int32_t now = int32_t(plain.extents.size());
        plain.measured = 0;
        for (int32_t index : {0, now / 3, now - 1, now, int32_t(random() % uint32_t(now + 1))}) {
            ASSERT_EQ(sums.Start(index, now, plain.Measure()), plain.Start(index)) << "round " << round;
            if (index < now) {
                ASSERT_EQ(sums.Extent(index, now, plain.Measure()), plain.extents[size_t(index)]);
            }
        }
        ASSERT_EQ(plain.measured, changed) << "round " << round;
    }
}

TEST(ExtentSums, AListThatChangedUnseenIsMeasuredAgainAndADropForgetsAll) {
    Plain plain{{10, 20, 30}};
    CExtentSums sums;
    EXPECT_EQ(sums.Start(2, 3, plain.Measure()), 30);
    // Items the sums were not told of: the count tells, and all is measured.
    plain.extents.push_back(5);
    plain.measured = 0;
    EXPECT_EQ(sums.Start(4, 4, plain.Measure()), 65);
    EXPECT_EQ(plain.measured, 4);
    sums.Drop();
    EXPECT_FALSE(sums.Kept());
    plain.extents[0] = 1;
    EXPECT_EQ(sums.Start(1, 4, plain.Measure()), 1);
    EXPECT_EQ(sums.Extent(9, 4, plain.Measure()), 0) << "no such item";
}

} // namespace
} // namespace vinca
