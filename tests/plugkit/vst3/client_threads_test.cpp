// The VST3 adapter's component handler, replaced and cleared by the host's UI thread while the
// editor's thread reports a drag through it.
#include "rawhost.h"

#include <thread>

#include "plugkit/core/alloc.h"
#include "plugkit/probe_client.h"
#include "plugkit/vst3/client.h"

using namespace rawhost;

namespace {

// Every handler the host swaps in is the plug-in's alone (the host drops its own reference at
// once), so each swap frees the one before: a report that called a handler it did not hold a
// reference to would call freed memory.
TEST(Vst3HandlerThreads, HandlerSwappedWhileEditsAreReported)
{
    plugkit::Owned<probe::ProbeClient> client = plugkit::createClient<probe::ProbeClient>(1);
    probe::ProbeClient* probe = client.get();
    void* processor =
        static_cast<plugkit::vst3::IAudioProcessor*>(plugkit::mallocNew<plugkit::vst3::VST3Client>(std::move(client)));
    void* controller = query(processor, IEditController);
    ASSERT_NE(controller, nullptr);

    std::atomic<bool> done{false};
    std::thread editor([&] {
        plugkit::IHostCommand& host = *probe->hostCommand();
        while (!done) {
            host.beginParamEdit(0);
            host.paramAutomate(0, 0.25f);
            host.endParamEdit(0);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        CountedHandler* handler = i % 3 == 2 ? nullptr : new CountedHandler;
        call<int32_t>(controller, slot::setComponentHandler, static_cast<void*>(handler));
        if (handler)
            CountedHandler::release(handler);
    }
    done = true;
    editor.join();
    call<int32_t>(controller, slot::setComponentHandler, static_cast<void*>(nullptr));
    EXPECT_EQ(CountedHandler::live, 0);
    release(controller);
    EXPECT_EQ(release(processor), 0u);
}

} // namespace
