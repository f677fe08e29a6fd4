// The value label: its text for values, units and decimal settings (in the "C" locale whatever
// the process locale), its digit limits, and drawing that is the same whether the whole label
// or part of it is redrawn.
#include "quenlith/paramlabel.h"

#include "quenlith/resources.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using plugkit::Box;
using plugkit::RGBA;
using quenlith::UIParamLabel;

class LabelTest : public ::testing::Test {
protected:
    // The text for value v of a parameter over [minimum, maximum] with unit `unit`.
    std::string text(float minimum, float maximum, const char* unit, double v, bool decimals)
    {
        plugkit::LinearFloatParameter param(0, "P", unit, minimum, maximum, minimum);
        param.setFromGUI(v);
        UIParamLabel label(context, param, *font, RGBA{226, 226, 226, 255}, 12, decimals);
        return std::string(label.paramString());
    }

    plugkit::UIContext context;
    plugkit::Owned<plugkit::Font> font = plugkit::makeOwned<plugkit::Font>(quenlith::resources::font());
};

TEST_F(LabelTest, FormatsValueAndUnit)
{
    struct Case {
        float minimum, maximum;
        const char* unit;
        double value;
        bool decimals;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {0, 20, "ms", 12.5, true, "12.50 ms"},
        {0, 20, "ms", 12.5, false, "12 ms"}, // the exact half rounds to even
        {0, 20, "ms", 13.5, false, "14 ms"},
        {0, 20, "ms", 12.49, false, "12 ms"},
        {0, 20, "ms", 12.996, true, "13.00 ms"},
        {-100, 100, "%", 0, true, "0.00 %"},
        {-100, 100, "%", -0.004, true, "-0.00 %"}, // the sign of a value rounded to zero stays
        {-100, 100, "%", -0.4, false, "-0 %"},
        {-12, 12, "dB", -12, true, "-12.00 dB"},
        {0.02f, 5, "Hz", 0.18f, true, "0.18 Hz"}, // the product's single-precision default
        {0, 100, "", 50, false, "50 "}, // no unit: the separator stays
        {0, 1e9f, "x", 9999999, true, "9999999.00 x"}, // 7 digits + 2 < 10
        {0, 1e9f, "x", 100000000, true, "100000000.0 x"}, // 9 digits: one decimal
        {0, 2e9f, "x", 1000000000, true, "1000000000 x"}, // 10 digits: none
        {-1e9f, 0, "x", -10000000, true, "-10000000.0 x"}, // 8 digits and the sign
        // Beyond the 32-bit range the digit count is that of the range's ends: no decimals.
        {0, 1e10f, "x", 3e9, true, "3000000000 x"},
        {-1e10f, 0, "x", -3e9, true, "-3000000000 x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.minimum, c.maximum, c.unit, c.value, c.decimals), c.expected) << c.value;
}

TEST_F(LabelTest, NumbersAreWrittenTheSameInAnyLocale)
{
    const std::string before = setlocale(LC_ALL, nullptr);
    if (!setlocale(LC_ALL, "de_DE.UTF-8") && !setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    EXPECT_EQ(text(0, 20, "ms", 12.5, true), "12.50 ms");
    setlocale(LC_ALL, before.c_str());
}

TEST(LabelDigits, CountsTheIntegerPartWithItsSign)
{
    struct Case {
        int32_t v;
        int digits;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0}, {7, 1}, {10, 2}, {-3, 2}, {123, 3}, {-99, 3}, {2147483647, 10}, {-2147483647 - 1, 11}})
        EXPECT_EQ(UIParamLabel::numDigits(c.v), c.digits) << c.v;
}

TEST_F(LabelTest, RedrawingPartOfTheLabelDrawsThatPartOfTheWholeText)
{
    plugkit::LinearFloatParameter param(0, "P", "ms", 0, 20, 0);
    param.setFromGUI(12.34);
    UIParamLabel label(context, param, *font, RGBA{226, 226, 226, 255}, 12, true);
    label.position(Box(0, 0, 77, 20));
    auto draw = [&](Box dirty) {
        std::vector<RGBA> pixels(77 * 20, RGBA{10, 20, 30, 255});
        const plugkit::ImageRef<RGBA> view{77, 20, 77 * 4, pixels.data()};
        label.renderRaw(view, std::span<const Box>(&dirty, 1));
        return pixels;
    };
    const std::vector<RGBA> whole = draw(Box(0, 0, 77, 20));
    const std::vector<RGBA> right = draw(Box(38, 0, 77, 20));
    int inked = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 77; ++x) {
            const RGBA w = whole[size_t(y * 77 + x)], r = right[size_t(y * 77 + x)];
            if (x >= 38)
                ASSERT_EQ(r, w) << x << ", " << y;
            else
                ASSERT_EQ(r, (RGBA{10, 20, 30, 255})) << x << ", " << y;
            inked += w.r > 100;
        }
    EXPECT_GT(inked, 40) << "the text is drawn";
    // Centred: the ink's horizontal extent is balanced within a pixel or two.
    int left = 77, rightmost = -1;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 77; ++x)
            if (whole[size_t(y * 77 + x)].r > 100) {
                left = std::min(left, x);
                rightmost = std::max(rightmost, x);
            }
    EXPECT_NEAR(left, 76 - rightmost, 2);
}

} // namespace
