// The built bundle under concurrent host threads (also run under TSan): an audio thread
// processing while other threads set parameters and save and restore state, and concurrent
// first and last factory references.
#include "rawhost.h"

#include <atomic>
#include <thread>

using namespace rawhost;

namespace {

TEST(Vst3HostThreads, ProcessWhileParametersAndStateChange)
{
    ASSERT_TRUE(module().ok()) << bundlePath();
    Instance p;
    BareContext context;
    ASSERT_EQ(p.initialize(&context), kOk);
    ASSERT_EQ(p.setup(256), kOk);
    ASSERT_EQ(p.setProcessing(true), kOk);
    const std::vector<uint8_t> saved = p.state();

    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> l(256, 0.25f), r(256, -0.25f);
        float* ch[2] = {l.data(), r.data()};
        BusBuffers inBus(2, ch), outBus(2, ch);
        for (int i = 0; i < 400 || !done.load(); ++i) {
            ParamChanges changes;
            changes.add(uint32_t(i % 11), {{0, (i % 7) / 6.0}});
            if (i % 50 == 0)
                changes.add(999, {{0, 0.0}});
            DataRecord d(256, &inBus, 1, &outBus, 1, &changes);
            ASSERT_EQ(p.process(d), kOk);
            for (float& x : l)
                x = 0.25f;
            for (float& x : r)
                x = -0.25f;
        }
    });
    std::thread controller([&] {
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(p.setParam(uint32_t(i % 11), (i % 5) / 4.0), kOk);
            EXPECT_EQ(p.setParam(998, (i % 4) == 0 ? 1.0 : 0.0), kOk);
            EXPECT_EQ(p.state().size(), saved.size());
            MemoryStream s(saved);
            EXPECT_EQ(p.setState(s), kOk);
        }
        done.store(true);
    });
    controller.join();
    audio.join();
}

// Hosts may ask for the factory from several threads at once, and the last release may meet a
// new first request: every caller gets a working factory.
TEST(Vst3HostThreads, FactoryReferencesFromManyThreads)
{
    ASSERT_TRUE(module().ok()) << bundlePath();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                void* factory = module().getPluginFactory();
                ASSERT_NE(factory, nullptr);
                EXPECT_EQ(call<int32_t>(factory, slot::countClasses), 1);
                release(factory);
            }
        });
    for (auto& t : threads)
        t.join();
}

} // namespace
