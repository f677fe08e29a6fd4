// Value labels are drawn by the editor's pool workers at the same time, each into its own
// rectangle, all with one font: the font's lock makes that safe and the result the same as
// drawing one after the other.
#include "plugkit/graphics/font.h"

#include "plugkit/core/alloc.h"
#include "test_fonts.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace plugkit;

namespace {

constexpr int kRows = 24, kRowHeight = 12;
constexpr int kWidth = 240, kHeight = kRows * kRowHeight;

struct Label {
    Box rect;
    std::string text;
};

void drawLabels(Font& font, ImageRef<RGBA> surface, const std::vector<Label>& labels)
{
    for (const Label& label : labels) {
        ImageRef<RGBA> crop = cropImageRef(surface, label.rect);
        fillText(crop, font, label.text, 12, 0.5f, RGBA{230, 230, 230, 255}, float(label.rect.width()) / 2,
            float(label.rect.height()) / 2, HorizontalAlignment::center, VerticalAlignment::center);
    }
}

} // namespace

TEST(FontThreads, DisjointCropsDrawnConcurrentlyMatchSequential)
{
    // Left and right halves, each with labels whose values change, so that both threads keep
    // adding glyphs to the shared cache while the other draws.
    std::vector<Label> left, right;
    for (int i = 0; i < kRows; ++i) {
        const int y = i * kRowHeight;
        char text[2][32];
        std::snprintf(text[0], sizeof text[0], "%d.5 ms", i * 37);
        std::snprintf(text[1], sizeof text[1], "-%d.25 dB", i * 3);
        left.push_back({Box(0, y, 120, y + kRowHeight), text[0]});
        right.push_back({Box(120, y, 240, y + kRowHeight), text[1]});
    }
    const std::span<const uint8_t> bytes = testfonts::embeddedFont();

    std::vector<RGBA> sequential(kWidth * kHeight, RGBA{10, 20, 30, 255});
    {
        Font* font = mallocNew<Font>(bytes);
        ImageRef<RGBA> view{kWidth, kHeight, kWidth * 4, sequential.data()};
        drawLabels(*font, view, left);
        drawLabels(*font, view, right);
        destroyFree(font);
    }

    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<RGBA> concurrent(kWidth * kHeight, RGBA{10, 20, 30, 255});
        Font* font = mallocNew<Font>(bytes);
        ImageRef<RGBA> view{kWidth, kHeight, kWidth * 4, concurrent.data()};
        std::thread a([&] { drawLabels(*font, view, left); });
        std::thread b([&] { drawLabels(*font, view, right); });
        a.join();
        b.join();
        destroyFree(font);
        ASSERT_EQ(concurrent, sequential) << "attempt " << attempt;
    }
}

TEST(FontThreads, DrawingHoldsTheFontLock)
{
    Font* font = mallocNew<Font>(testfonts::embeddedFont());
    std::vector<RGBA> pixels(64 * 32, RGBA{10, 20, 30, 255});
    ImageRef<RGBA> view{64, 32, 64 * 4, pixels.data()};
    auto draw = [&] {
        fillText(view, *font, "12.5 ms", 12, 0.5f, RGBA{230, 230, 230, 255}, 32, 16, HorizontalAlignment::center,
            VerticalAlignment::center);
    };
    // The lock is recursive: the thread that holds it draws; another waits until it is let go.
    font->mutex().lock();
    draw();
    std::atomic<bool> drawn{false};
    std::thread other([&] {
        draw();
        drawn = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(drawn.load());
    font->mutex().unlock();
    other.join();
    EXPECT_TRUE(drawn.load());
    destroyFree(font);
}
