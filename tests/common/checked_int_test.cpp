// Checked integers and bounded arrays: results outside the width fail with 6, rounding is half to
// even, an index outside the bounds fails with 9.
#include <gtest/gtest.h>

#include "support/failures.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "common/bounded_array.h"
#include "common/checked_int.h"

namespace tavoline {
namespace {

using test::failureOf;

struct ArithmeticCase {
    const char* what;
    std::function<long long()> compute;
    std::optional<long long> expected;  // nullopt: fails with 6
};

TEST(CheckedInt, ArithmeticStaysInItsWidthOrFails) {
    const std::vector<ArithmeticCase> cases = {
        {"Integer max - 0", [] { return (Integer(32767) + 0).value(); }, 32767},
        {"Integer max + 1", [] { return (Integer(32767) + 1).value(); }, std::nullopt},
        {"Integer min - 1", [] { return (Integer(-32768) - Integer(1)).value(); }, std::nullopt},
        {"Integer 181 * 181", [] { return (Integer(181) * Integer(181)).value(); }, 32761},
        {"Integer 182 * 182", [] { return (Integer(182) * Integer(182)).value(); }, std::nullopt},
        {"Integer -min", [] { return (-Integer(-32768)).value(); }, std::nullopt},
        {"Integer += overflow", [] { Integer a(32000); a += Integer(800); return a.value(); }, std::nullopt},
        {"Integer -= overflow", [] { Integer a(-32000); a -= Integer(800); return a.value(); }, std::nullopt},
        {"int - Integer", [] { return (0 - Integer(-32768)).value(); }, std::nullopt},
        {"Long max + 1", [] { return (Long(2147483647) + 1).value(); }, std::nullopt},
        {"Long min - 1", [] { return (Long(std::numeric_limits<std::int32_t>::min()) - 1).value(); }, std::nullopt},
        {"Long 46341 * 46341", [] { return (Long(46341) * Long(46341)).value(); }, std::nullopt},
        {"Long 46340 * 46340", [] { return (Long(46340) * Long(46340)).value(); }, 2147395600},
        {"Long + Integer widens", [] { return (Long(40000) + Integer(32767)).value(); }, 72767},
        {"Integer + Long widens", [] { return (Integer(32767) + Long(1)).value(); }, 32768},
        {"Long + Integer overflow", [] { return (Long(2147483000) + Integer(1000)).value(); }, std::nullopt},
        {"Long * Integer", [] { return (Long(100000) * Integer(-3)).value(); }, -300000},
        {"Integer::from too wide", [] { return Integer::from(40000).value(); }, std::nullopt},
        {"Long::from fits", [] { return Long::from(-2147483648LL).value(); }, -2147483648LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        long long got = 0;
        const auto failure = failureOf([&] { got = c.compute(); });
        if (c.expected) {
            EXPECT_FALSE(failure.has_value());
            EXPECT_EQ(got, *c.expected);
        } else {
            EXPECT_EQ(failure, 6);
        }
    }
}

struct RoundingCase {
    double in;
    std::optional<long long> integer;  // CInt; nullopt: fails with 6
    std::optional<long long> lng;      // CLng
};

TEST(CheckedInt, ConversionsRoundHalfToEven) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<RoundingCase> cases = {
        {2.5, 2, 2},
        {3.5, 4, 4},
        {0.5, 0, 0},
        {1.5, 2, 2},
        {-2.5, -2, -2},
        {-3.5, -4, -4},
        {2.4999, 2, 2},
        {2.5001, 3, 3},
        {32767.4, 32767, 32767},
        {32767.5, std::nullopt, 32768},
        {-32768.5, -32768, -32768},
        {-32769, std::nullopt, -32769},
        {2147483647.4, std::nullopt, 2147483647},
        {2147483647.5, std::nullopt, std::nullopt},
        {-2147483648.5, std::nullopt, -2147483648LL},
        {1e300, std::nullopt, std::nullopt},
        {nan, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        long long gotI = 0, gotL = 0;
        const auto fi = failureOf([&] { gotI = CInt(c.in).value(); });
        const auto fl = failureOf([&] { gotL = CLng(c.in).value(); });
        if (c.integer) {
            EXPECT_FALSE(fi.has_value());
            EXPECT_EQ(gotI, *c.integer);
        } else {
            EXPECT_EQ(fi, 6);
        }
        if (c.lng) {
            EXPECT_FALSE(fl.has_value());
            EXPECT_EQ(gotL, *c.lng);
        } else {
            EXPECT_EQ(fl, 6);
        }
    }
}

TEST(CheckedInt, TextIsDecimalWithoutSpaces) {
    EXPECT_EQ(text(Integer(-12)), "-12");
    EXPECT_EQ(text(Long(1024)), "1024");
}

TEST(BoundedArray, IndexOutsideItsOwnBoundsFailsWith9) {
    Array<int, 1, 30> eins;
    Array<int, 0, 3> null;
    struct Case {
        std::function<void()> access;
        bool ok;
    };
    const std::vector<Case> cases = {
        {[&] { eins(1) = 1; }, true},   {[&] { eins(30) = 1; }, true}, {[&] { eins(0) = 1; }, false},
        {[&] { eins(31) = 1; }, false}, {[&] { (void)eins[-1]; }, false}, {[&] { null(0) = 1; }, true},
        {[&] { null(3) = 1; }, true},   {[&] { null(4) = 1; }, false}, {[&] { null(-1) = 1; }, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto f = failureOf(cases[i].access);
        if (cases[i].ok)
            EXPECT_FALSE(f.has_value());
        else
            EXPECT_EQ(f, 9);
    }
    EXPECT_EQ(eins.size(), 30u);
    eins(30) = 7;
    EXPECT_EQ(eins[30], 7);
}

}  // namespace
}  // namespace tavoline
