// The editor's dirty lists under concurrent use, as in a running plug-in: parameter listeners
// mark areas on the host's threads while the window's timer thread pulls them and its event
// thread draws, reading the parameters; and a close on the host's thread while the event
// thread holds a drag.
#include "plugkit/client/params.h"
#include "plugkit/flatwidgets/filmstripknob.h"
#include "plugkit/gui/guigraphics.h"

#include "gui_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace plugkit {
namespace {

constexpr int kSize = 96;

void cover(std::vector<uint8_t>& grid, Box b)
{
    for (int y = b.min.y; y < b.max.y; ++y)
        for (int x = b.min.x; x < b.max.x; ++x)
            grid[size_t(y * kSize + x)] = 1;
}

// Four threads mark raw areas while the timer thread recomputes and draws: every area added
// is redrawn, and nothing else.
TEST(GUIThreads, TheUnionPulledIsTheUnionAdded)
{
    Owned<test::TestEditor> editor = createGUI<test::TestEditor>(kSize, kSize);
    IWindowListener& listener = editor->windowListener();
    listener.onResized(kSize, kSize);
    listener.recomputeDirtyAreas(); // the whole window, once
    listener.onDraw(WindowPixelFormat::BGRA8);

    std::vector<uint8_t> added[4];
    std::atomic<int> running{4};
    std::vector<std::thread> markers;
    for (int t = 0; t < 4; ++t)
        markers.emplace_back([&, t] {
            added[t].assign(kSize * kSize, 0);
            std::mt19937 rng(uint32_t(100 + t));
            for (int i = 0; i < 3000; ++i) {
                const int x = int(rng() % kSize), y = int(rng() % kSize);
                const Box b(x, y, x + 1 + int(rng() % 3), y + 1 + int(rng() % 3));
                const Box inside = b.intersection(Box(0, 0, kSize, kSize));
                if (i % 7 == 0)
                    continue; // leave gaps: the union must not fill the window
                editor->setDirty(b, UILayer::rawOnly);
                cover(added[t], inside);
            }
            --running;
        });

    std::vector<uint8_t> drawn(kSize * kSize, 0);
    auto tick = [&] {
        listener.recomputeDirtyAreas();
        for (const Box& b : editor->rectsToDisplay())
            cover(drawn, b);
        listener.onDraw(WindowPixelFormat::BGRA8);
    };
    while (running.load() > 0)
        tick();
    for (std::thread& m : markers)
        m.join();
    tick(); // what arrived after the last pull

    std::vector<uint8_t> expected(kSize * kSize, 0);
    for (const auto& a : added)
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] |= a[i];
    EXPECT_EQ(drawn, expected);
}

// Widgets mark themselves dirty from inside the parameter's notification (the parameter stays
// locked meanwhile) and read the parameter when they draw. The drawing side holds the window's
// lock while it reads; the notifying side holds the parameter's lock while it marks; the timer
// holds the window's lock while it pulls. The dirty lists take nothing else, so the order is
// acyclic: no deadlock, and TSan's lock-order checker stays silent.
class ValueBar final : public UIElement, public IParameterListener {
public:
    ValueBar(UIContext& context, FloatParameter& parameter) : UIElement(context, flagRaw), parameter_(parameter)
    {
        parameter_.addListener(this);
    }
    ~ValueBar() override { parameter_.removeListener(this); }
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override
    {
        const uint8_t level = uint8_t(parameter_.value() * 255.0);
        for (const Box& r : dirtyRects)
            for (int y = r.min.y; y < r.max.y; ++y)
                for (int x = r.min.x; x < r.max.x; ++x)
                    rawMap.scanlinePtr(y)[x] = RGBA{level, level, level, 255};
    }
    void onParameterChanged(Parameter*) override { setDirtyWhole(); }
    void onBeginParameterEdit(Parameter*) override { }
    void onEndParameterEdit(Parameter*) override { }

private:
    FloatParameter& parameter_;
};

TEST(GUIThreads, NotifyingParametersAndDrawingDoNotDeadlock)
{
    LinearFloatParameter first(0, "A", "", 0.0f, 1.0f, 0.5f), second(1, "B", "", 0.0f, 1.0f, 0.5f);
    Owned<test::TestEditor> editor = createGUI<test::TestEditor>(kSize, kSize);
    for (int i = 0; i < 8; ++i) {
        ValueBar* bar = editor->addChild(makeOwned<ValueBar>(editor->uiContext(), i % 2 ? first : second));
        bar->position(Box::rectangle(i * 12, 0, 10, kSize));
    }
    IWindowListener& listener = editor->windowListener();
    std::mutex windowLock; // the window's editor and dirty-area locks, as one
    {
        std::lock_guard<std::mutex> hold(windowLock);
        listener.onResized(kSize, kSize);
    }
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i)
            first.setFromHost((i % 10) / 10.0);
    });
    std::thread automation([&] {
        for (int i = 0; !stop.load(); ++i)
            second.setFromHost((i % 7) / 7.0);
    });
    std::thread timer([&] {
        while (!stop.load()) {
            std::lock_guard<std::mutex> hold(windowLock);
            listener.recomputeDirtyAreas();
            (void)listener.getDirtyRectangle();
        }
    });
    for (int frame = 0; frame < 300; ++frame) {
        std::lock_guard<std::mutex> hold(windowLock);
        listener.onDraw(WindowPixelFormat::BGRA8);
    }
    stop = true;
    host.join();
    automation.join();
    timer.join();
}

// A parameter listener marks its element while the event thread lays the tree out again: the
// mark sees either position, never a torn one.
TEST(GUIThreads, MarkingWhileTheTreeIsLaidOut)
{
    UIContext context;
    UIElement element(context, UIElement::flagRaw);
    const Box places[] = {Box(0, 0, 10, 10), Box(50, 60, 70, 80)};
    element.position(places[0]);
    std::atomic<bool> stop{false};
    std::thread listener([&] {
        Vec<Box> pulled;
        while (!stop.load()) {
            element.setDirtyWhole();
            context.dirtyListRaw.pullAllRectangles(pulled);
            for (const Box& b : pulled.slice())
                ASSERT_TRUE(b == places[0] || b == places[1]);
            pulled.clearContents();
        }
    });
    for (int i = 0; i < 20000; ++i)
        element.reflow(places[i % 2]);
    stop = true;
    listener.join();
}

// What a parameter's listeners hear, with the thread each call came from.
class ThreadedEditLog final : public IParameterListener {
public:
    struct Event {
        char kind; // 'b' begin, 'c' change, 'e' end
        std::thread::id thread;
    };
    explicit ThreadedEditLog(Parameter& p) : param_(p) { param_.addListener(this); }
    ~ThreadedEditLog() { param_.removeListener(this); }
    void onParameterChanged(Parameter*) override { note('c'); }
    void onBeginParameterEdit(Parameter*) override { note('b'); }
    void onEndParameterEdit(Parameter*) override { note('e'); }
    std::vector<Event> take()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_;
    }

private:
    void note(char kind)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.push_back({kind, std::this_thread::get_id()});
    }
    Parameter& param_;
    std::mutex mutex_;
    std::vector<Event> events_;
};

// The window's event thread holds a knob's drag (pressed, moving, never released) when the
// host's thread closes the editor: the edit ends once, in the close, after every change.
TEST(GUIThreads, ClosingEndsTheDragTheWindowThreadHolds)
{
    LinearFloatParameter parameter(0, "Level", "", 0.0f, 1.0f, 0.5f);
    OwnedImage<RGBA> strip(32, 32 * 8);
    for (int y = 0; y < strip.h; ++y)
        for (int x = 0; x < strip.w; ++x)
            strip.scanlinePtr(y)[x] = RGBA{uint8_t(y), 0, 0, 255};
    for (int round = 0; round < 10; ++round) {
        Owned<test::TestEditor> editor = createGUI<test::TestEditor>(kSize, kSize);
        UIFilmstripKnob* knob =
            editor->addChild(makeOwned<UIFilmstripKnob>(editor->uiContext(), parameter, strip, 8, 0.25f));
        knob->position(Box::rectangle(20, 20, 32, 32));
        ThreadedEditLog log(parameter);
        test::FakeWindowLog::threaded = true;
        test::FakeWindowLog::holdsDrag = true;
        test::FakeWindowLog::dragX = 36;
        test::FakeWindowLog::dragY = 36;
        editor->openUI(nullptr, nullptr, DAW{}, GraphicsBackend::automatic);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log.take().size() < 3 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        editor->closeUI();
        test::FakeWindowLog::threaded = false;
        test::FakeWindowLog::holdsDrag = false;

        const std::vector<ThreadedEditLog::Event> events = log.take();
        ASSERT_GE(events.size(), 3u) << "the window's thread began no drag";
        std::string kinds;
        for (const ThreadedEditLog::Event& e : events)
            kinds += e.kind;
        EXPECT_EQ(kinds.front(), 'b') << kinds;
        EXPECT_EQ(kinds.find('e'), kinds.size() - 1) << kinds;
        EXPECT_EQ(events.back().thread, std::this_thread::get_id());
        EXPECT_FALSE(knob->isDragged());
        editor.reset();
        EXPECT_EQ(log.take().size(), events.size()) << "destroying the closed editor ended another edit";
    }
}

} // namespace
} // namespace plugkit
