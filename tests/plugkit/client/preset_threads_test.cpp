// Preset changes arrive from the audio thread (a host's program change inside a block) and from
// host threads (program callbacks, state) at the same time; preset names are read and changed
// by host threads at the same time. Neither may corrupt a preset or read freed memory.
#include "plugkit/client/client.h"
#include "plugkit/stub_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace plugkit;

namespace {

constexpr int kNumParams = 8;
constexpr int kNumPresets = 4;

// Preset i holds (i + 1) / 8 in every value: exact in binary and through the linear parameters.
float presetValue(int index)
{
    return static_cast<float>(index + 1) / 8.0f;
}

class BankClient final : public probe::StubClient {
protected:
    OwnedList<Parameter> buildParameters() override
    {
        OwnedList<Parameter> params;
        for (int i = 0; i < kNumParams; ++i)
            params.pushBack(makeOwned<LinearFloatParameter>(i, "Value", "", 0.0f, 1.0f, 0.5f));
        return params;
    }
    OwnedList<Preset> buildPresets() override
    {
        OwnedList<Preset> presets;
        for (int i = 0; i < kNumPresets; ++i) {
            float values[kNumParams];
            for (float& value : values)
                value = presetValue(i);
            const char name[2] = {'P', static_cast<char>('0' + i)};
            presets.pushBack(makeOwned<Preset>(std::string_view(name, 2), values));
        }
        return presets;
    }
};

} // namespace

// Two threads switch presets against each other. Each load stores the present values into the
// preset being left, so an interleaved load would write a half-applied mix of two presets into
// one of them. Afterwards every preset must still hold its own values and the parameters those
// of the current preset.
TEST(PresetBankThreads, ConcurrentPresetLoadsNeverMixPresets)
{
    Owned<Client> client = createClient<BankClient>();
    PresetBank& bank = *client->presetBank();
    for (int i = 0; i < kNumParams; ++i)
        client->setParameterFromHost(i, presetValue(0)); // the values of the current preset 0

    constexpr int kLoads = 4000;
    std::thread audio([&] {
        for (int k = 0; k < kLoads; ++k)
            bank.loadPresetFromHost(k % kNumPresets);
    });
    std::thread host([&] {
        for (int k = 0; k < kLoads; ++k)
            bank.loadPresetFromHost(kNumPresets - 1 - k % kNumPresets);
    });
    audio.join();
    host.join();

    for (int p = 0; p < kNumPresets; ++p)
        for (int i = 0; i < kNumParams; ++i)
            ASSERT_EQ(bank.preset(p)->value(i), presetValue(p)) << "preset " << p << " value " << i;
    const float current = presetValue(bank.currentPresetIndex());
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(client->param(i)->getNormalized(), static_cast<double>(current)) << i;
}

// One host thread renames the current preset while another reads names and a third switches
// presets: every name read is whole, one that some preset had.
TEST(PresetBankThreads, NamesReadWhileAnotherThreadRenames)
{
    Owned<Client> client = createClient<BankClient>();
    PresetBank& bank = *client->presetBank();
    const std::string shortName = "S";
    const std::string longName(200, 'L'); // longer than any buffer a small-string copy would reuse

    std::atomic<bool> stop{false};
    std::thread renamer([&] {
        for (int k = 0; !stop.load(); ++k)
            bank.renameCurrentPreset(k % 2 ? shortName : longName);
    });
    std::thread switcher([&] {
        for (int k = 0; !stop.load(); ++k)
            bank.loadPresetFromHost(k % kNumPresets);
    });
    int unexpected = 0;
    for (int k = 0; k < 20000; ++k) {
        bank.withPresetName(k % kNumPresets, [&](std::string_view name) {
            const bool known = name == shortName || name == longName ||
                (name.size() == 2 && name[0] == 'P' && name[1] >= '0' && name[1] < '0' + kNumPresets);
            unexpected += known ? 0 : 1;
        });
    }
    stop = true;
    renamer.join();
    switcher.join();
    EXPECT_EQ(unexpected, 0);

    // An invalid index reads nothing.
    bool called = false;
    bank.withPresetName(kNumPresets, [&](std::string_view) { called = true; });
    bank.withPresetName(-1, [&](std::string_view) { called = true; });
    EXPECT_FALSE(called);
}
