/*
 * Recorder is a UIElement that appends one string per hook it receives, prefixed with its name, to
 * a log the test owns, so a test can compare the log with the order it expects hooks to arrive in.
 * The accepts flags set what the bool-returning hooks report back, which lets a test choose which
 * element claims a click, a wheel or a key.
 */
#pragma once
// An element that logs every hook it receives, for dispatch and context tests.
#include "plugkit/gui/element.h"

#include <string>
#include <vector>

namespace plugkit::test {

using Log = std::vector<std::string>;

class Recorder : public UIElement {
public:
    // The log is held by reference, so it must outlive the element; flags go unchanged to
    // UIElement.
    Recorder(UIContext& context, const char* name, Log& log, uint32_t flags = 0)
        : UIElement(context, flags),
          name_(name),
          log_(log)
    {
    }

    bool acceptsClick = false;
    bool acceptsWheel = false;
    bool acceptsKey = false;

    bool onMouseClick(int x, int y, MouseButton, bool, MouseState) override
    {
        note("click " + std::to_string(x) + "," + std::to_string(y));
        return acceptsClick;
    }
    bool onMouseWheel(int x, int y, int, int dy, MouseState) override
    {
        note("wheel " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(dy));
        return acceptsWheel;
    }
    void onMouseMove(int x, int y, int, int, MouseState) override
    {
        note("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void onMouseDrag(int x, int y, int, int, MouseState) override
    {
        note("drag " + std::to_string(x) + "," + std::to_string(y));
    }
    void onBeginDrag() override { note("beginDrag"); }
    void onStopDrag() override { note("stopDrag"); }
    void onMouseEnter() override { note("enter"); }
    void onMouseExit() override { note("exit"); }
    void onFocusEnter() override { note("focusEnter"); }
    void onFocusExit() override { note("focusExit"); }
    bool onKeyDown(Key) override
    {
        note("keyDown");
        return acceptsKey;
    }
    void onAnimate(double, double) override { note("animate"); }

private:
    // Entries read name.hook: a Recorder named "a" clicked at 3,4 logs "a.click 3,4".
    void note(const std::string& what) { log_.push_back(name_ + "." + what); }

    std::string name_;
    Log& log_;
};

} // namespace plugkit::test
