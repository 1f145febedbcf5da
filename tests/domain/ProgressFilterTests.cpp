/*
 * Checks which progress reports reach the page when they arrive faster than it needs them. Two
 * static questions classify a report by its content alone: whether it is dropped outright, and
 * whether it is rate-limited. ShouldSend combines them with the time of the last rate-limited
 * report that passed, the only state carried between calls. The fixture replaces the clock with a
 * member that the tests advance by hand, so no test sleeps and the limits can be checked to the
 * millisecond.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "launcher/domain/ProgressFilter.h"

namespace launcher::domain {
namespace {

using namespace std::chrono_literals;

class ProgressFilterTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    // The clock reads the fixture's now at each call, so adding to now moves the filter's time.
    ProgressFilter filter{[this] { return now; }};

    static UpdateProgress File(MessageType step, int64_t done, int64_t size, std::string name = "a.zst",
                               bool paused = false) {
        UpdateProgress report("", step, 1, 5);
        report.CurrentFileName = std::move(name);
        report.CurrentFileBytes = done;
        report.CurrentFileTotalBytes = size;
        report.IsPaused = paused;
        return report;
    }
    static UpdateProgress Check(int32_t current, int32_t total) {
        return UpdateProgress("", MessageType::Verification, current, total);
    }
};

TEST_F(ProgressFilterTest, Classification) {
    constexpr int64_t kBig = 100 << 20;
    struct Case {
        UpdateProgress report;
        bool dropped;
        bool limited;
    };
    // The two answers are independent: an unpack report at 0 or at its full size is dropped
    // without being rate-limited, while one byte below the small-file size gives both. Downloads
    // are limited only strictly between 0 and a positive total, so the first and last reports are
    // not held back. Checks are limited from 2 up to one below the total.
    const Case cases[] = {
        {File(MessageType::Download, 40, 100), false, true},
        {File(MessageType::Download, 40, 100, "a", true), false, false},  // paused
        {File(MessageType::Download, 0, 100), false, false},
        {File(MessageType::Download, 100, 100), false, false},
        {File(MessageType::Download, 150, 100), false, false},
        {File(MessageType::Download, 5, 0), false, false},
        {File(MessageType::Download, 5, -1), false, false},
        {File(MessageType::Download, 1, 1 << 20), false, true},  // small downloads are not dropped
        {File(MessageType::Unpack, 0, 10 << 20), true, false},
        {File(MessageType::Unpack, 10 << 20, 10 << 20), true, false},
        {File(MessageType::Unpack, 1, ProgressFilter::SmallUnpackFileBytes - 1), true, true},
        {File(MessageType::Unpack, 1, ProgressFilter::SmallUnpackFileBytes), false, true},
        {File(MessageType::Unpack, kBig / 2, kBig), false, true},
        {File(MessageType::Unpack, 1, 10 << 20, ""), false, true},  // the queue state: not dropped
        {Check(0, 100), false, false},
        {Check(1, 100), false, false},
        {Check(2, 100), false, true},
        {Check(99, 100), false, true},
        {Check(100, 100), false, false},
        {Check(120, 100), false, false},
        {UpdateProgress("Progress_LoadingPatchlist", MessageType::General, 50, 100), false, false},
    };
    // The index is printed because many cases differ only in their numbers.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ProgressFilter::IsDropped(cases[i].report), cases[i].dropped) << "case " << i;
        EXPECT_EQ(ProgressFilter::IsRateLimited(cases[i].report), cases[i].limited) << "case " << i;
    }
    UpdateProgress noName = File(MessageType::Unpack, 1, 10);
    // A missing name counts like an empty one and keeps an unpack report from being dropped.
    noName.CurrentFileName.reset();
    EXPECT_FALSE(ProgressFilter::IsDropped(noName));
}

TEST_F(ProgressFilterTest, RateLimitedReportsPassAtMostOncePer500Ms) {
    const UpdateProgress inProgress = File(MessageType::Download, 40, 100);
    EXPECT_TRUE(filter.ShouldSend(inProgress));  // the very first one passes
    now += 200ms;
    EXPECT_FALSE(filter.ShouldSend(inProgress));
    // Reports that are not limited pass at 200 ms without restarting the interval. Otherwise the
    // next limited one would have to wait until 700 ms instead of 500.
    EXPECT_TRUE(filter.ShouldSend(File(MessageType::Download, 40, 100, "a", true)));  // paused
    EXPECT_TRUE(filter.ShouldSend(File(MessageType::Download, 100, 100)));
    now += 299ms;
    // At 499 ms a verification report is still held back by the earlier download report, because
    // all steps share one stored time.
    EXPECT_FALSE(filter.ShouldSend(Check(2, 100)));
    now += 1ms;  // 500 ms after the last pass
    EXPECT_TRUE(filter.ShouldSend(Check(2, 100)));
    now += 1ms;
    // A report that is not rate-limited neither looks at nor moves the stored time.
    EXPECT_TRUE(filter.ShouldSend(UpdateProgress("Status_Checking", MessageType::General, 0, 100)));
    now += 498ms;  // 499 ms after the last rate-limited pass
    // The last limited pass was at 500 ms and the clock now stands at 999. One more millisecond
    // completes the interval.
    EXPECT_FALSE(filter.ShouldSend(inProgress));
    now += 1ms;
    EXPECT_TRUE(filter.ShouldSend(inProgress));
    // Dropped reports never pass, however long it has been.
    now += 10s;
    EXPECT_FALSE(filter.ShouldSend(File(MessageType::Unpack, 0, 10 << 20)));
}

}  // namespace
}  // namespace launcher::domain
