#pragma once
// The product editor as a host reaches it, headless: a client with a host command that records
// every edit, its editor made through getGUISize, and frames drawn by calling the window
// listener's operations the way the window's threads do.
#include "plugkit/client/client.h"
#include "plugkit/graphics/embedded_image.h"
#include "quenlith/gui.h"
#include "quenlith/quenlith_client.h"
#include "quenlith/resources.h"

#include <mutex>
#include <string>
#include <vector>

namespace quenlith::test {

struct HostEvent {
    enum Kind { begin, automate, end } kind;
    int index;
    float value; // automate only
};

class RecordingHost final : public plugkit::IHostCommand {
public:
    void beginParamEdit(int index) override { add({HostEvent::begin, index, 0}); }
    void paramAutomate(int index, float value) override { add({HostEvent::automate, index, value}); }
    void endParamEdit(int index) override { add({HostEvent::end, index, 0}); }
    bool requestResize(int, int) override { return false; }
    plugkit::DAW getDAW() override { return plugkit::DAW::unknown; }

    std::vector<HostEvent> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(events_);
    }
    // "b" begin, "a" automate, "e" end, one letter per event, for order checks.
    static std::string kinds(const std::vector<HostEvent>& events)
    {
        std::string s;
        for (const HostEvent& e : events)
            s += e.kind == HostEvent::begin ? 'b' : e.kind == HostEvent::automate ? 'a' : 'e';
        return s;
    }

private:
    void add(HostEvent e)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
    }
    std::mutex mutex_;
    std::vector<HostEvent> events_;
};

// The editor a client made for itself (borrowed the way the audio side does, and given back).
inline QuenlithGUI* editorOf(plugkit::Client& client)
{
    plugkit::IGraphics* graphics = client.graphicsAcquire();
    if (graphics)
        client.graphicsRelease();
    return dynamic_cast<QuenlithGUI*>(graphics);
}

// What the window does when it opens at the editor's size, then at each timer tick and expose.
inline plugkit::ImageRef<plugkit::RGBA> openHeadless(QuenlithGUI& editor)
{
    editor.windowListener().onResized(EditorLayout::kWidth, EditorLayout::kHeight);
    return editor.renderedView();
}

inline void drawFrame(QuenlithGUI& editor)
{
    editor.windowListener().recomputeDirtyAreas();
    editor.windowListener().onDraw(plugkit::WindowPixelFormat::RGBA8);
}

} // namespace quenlith::test
