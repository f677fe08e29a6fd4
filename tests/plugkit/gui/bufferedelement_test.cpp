// The buffered element bases: every element owns its own offscreen images, of the layers'
// pixel types, empty until the derived element sizes them and freed with the element whether
// it sized them or not (the sanitizer build's leak check sees a miss); the bases draw nothing
// of their own and size nothing when drawn.
#include "plugkit/gui/bufferedelement.h"
#include "plugkit/gui/context.h"

#include <gtest/gtest.h>

#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace plugkit {
namespace {

// Derived as a widget would be, with its images in the test's reach.
class ScratchRaw final : public UIBufferedElementRaw {
public:
    ScratchRaw(UIContext& context, uint32_t flags) : UIBufferedElementRaw(context, flags) { }
    using UIBufferedElementRaw::opacityBuffer;
    using UIBufferedElementRaw::rawBuffer;
};

class ScratchPBR final : public UIBufferedElementPBR {
public:
    ScratchPBR(UIContext& context, uint32_t flags) : UIBufferedElementPBR(context, flags) { }
    using UIBufferedElementPBR::depthBuffer;
    using UIBufferedElementPBR::depthOpacityBuffer;
    using UIBufferedElementPBR::diffuseBuffer;
    using UIBufferedElementPBR::diffuseOpacityBuffer;
    using UIBufferedElementPBR::materialBuffer;
    using UIBufferedElementPBR::materialOpacityBuffer;
};

// Only a derived element can be made.
static_assert(!std::is_constructible_v<UIBufferedElementRaw, UIContext&, uint32_t>);
static_assert(!std::is_constructible_v<UIBufferedElementPBR, UIContext&, uint32_t>);
static_assert(std::is_same_v<decltype(std::declval<ScratchRaw&>().rawBuffer()), OwnedImage<RGBA>&>);
static_assert(std::is_same_v<decltype(std::declval<ScratchRaw&>().opacityBuffer()), OwnedImage<L8>&>);
static_assert(std::is_same_v<decltype(std::declval<ScratchPBR&>().diffuseBuffer()), OwnedImage<RGBA>&>);
static_assert(std::is_same_v<decltype(std::declval<ScratchPBR&>().depthBuffer()), OwnedImage<L16>&>);
static_assert(std::is_same_v<decltype(std::declval<ScratchPBR&>().materialBuffer()), OwnedImage<RGBA>&>);
static_assert(std::is_same_v<decltype(std::declval<ScratchPBR&>().diffuseOpacityBuffer()), OwnedImage<L8>&>);
static_assert(std::is_same_v<decltype(std::declval<ScratchPBR&>().depthOpacityBuffer()), OwnedImage<L8>&>);
static_assert(std::is_same_v<decltype(std::declval<ScratchPBR&>().materialOpacityBuffer()), OwnedImage<L8>&>);

// What a test needs of one image, whatever its pixel type.
struct ImageProbe {
    const char* name;
    int* w;
    int* h;
    bool (*empty)(const void*);
    void (*sizeAndFill)(void*, int w, int h, int border, uint8_t mark);
    bool (*holds)(const void*, uint8_t mark);
    void* image;
};

template <class T>
T pixelOf(uint8_t mark)
{
    if constexpr (std::is_same_v<T, RGBA>)
        return RGBA{mark, uint8_t(mark + 1), uint8_t(mark + 2), uint8_t(mark + 3)};
    else if constexpr (std::is_same_v<T, L16>)
        return L16{uint16_t(mark * 257)};
    else
        return L8{mark};
}

template <class T>
ImageProbe probe(const char* name, OwnedImage<T>& image)
{
    return ImageProbe{
        name,
        &image.w,
        &image.h,
        [](const void* p) {
            const auto& im = *static_cast<const OwnedImage<T>*>(p);
            return im.w == 0 && im.h == 0 && im.data == nullptr && im.allocation.empty();
        },
        [](void* p, int w, int h, int border, uint8_t mark) {
            auto& im = *static_cast<OwnedImage<T>*>(p);
            im.size(w, h, border);
            // Every pixel the layout holds, border included: a block too small for it shows.
            for (int y = -border; y < h + border; ++y)
                for (int x = -border; x < w + im.borderRight; ++x)
                    im.scanlinePtr(y)[x] = pixelOf<T>(mark);
        },
        [](const void* p, uint8_t mark) {
            const auto& im = *static_cast<const OwnedImage<T>*>(p);
            for (int y = -im.border; y < im.h + im.border; ++y)
                for (int x = -im.border; x < im.w + im.borderRight; ++x)
                    if (!(im.scanlinePtr(y)[x] == pixelOf<T>(mark)))
                        return false;
            return true;
        },
        &image,
    };
}

std::vector<ImageProbe> imagesOf(ScratchRaw& e)
{
    return {probe("raw", e.rawBuffer()), probe("opacity", e.opacityBuffer())};
}

std::vector<ImageProbe> imagesOf(ScratchPBR& e)
{
    return {probe("diffuse", e.diffuseBuffer()), probe("depth", e.depthBuffer()), probe("material", e.materialBuffer()),
        probe("diffuse opacity", e.diffuseOpacityBuffer()), probe("depth opacity", e.depthOpacityBuffer()),
        probe("material opacity", e.materialOpacityBuffer())};
}

// Sizes every image of one element differently (sizingRounds >= 1 times, growing) and marks
// it with its own value, then checks that each kept its own size and pixels (no two share
// storage) and that the images of another element of the same kind, never sized, stayed empty.
template <class Element>
void expectImagesOfItsOwn(UIContext& context, int sizingRounds)
{
    Owned<Element> sized(mallocNew<Element>(context, UIElement::flagRaw | UIElement::flagPBR));
    Owned<Element> other(mallocNew<Element>(context, UIElement::flagRaw | UIElement::flagPBR));
    std::vector<ImageProbe> images = imagesOf(*sized);
    for (const ImageProbe& image : images)
        EXPECT_TRUE(image.empty(image.image)) << image.name << ": no pixels before the element sizes it";
    for (int round = 0; round < sizingRounds; ++round) // later rounds grow the images again
        for (size_t i = 0; i < images.size(); ++i) {
            const int n = int(i) + 8 * round;
            images[i].sizeAndFill(images[i].image, 3 + n, 5 + 2 * n, round % 2, uint8_t(10 * i + 1));
        }
    for (size_t i = 0; i < images.size(); ++i) {
        const int n = int(i) + 8 * (sizingRounds - 1);
        EXPECT_EQ(*images[i].w, 3 + n) << images[i].name;
        EXPECT_EQ(*images[i].h, 5 + 2 * n) << images[i].name;
        EXPECT_TRUE(images[i].holds(images[i].image, uint8_t(10 * i + 1))) << images[i].name;
    }
    for (const ImageProbe& image : imagesOf(*other))
        EXPECT_TRUE(image.empty(image.image)) << image.name << " of another element";
}

TEST(BufferedElement, EachElementOwnsItsImagesAndFreesThem)
{
    UIContext context;
    for (int rounds : {1, 3}) {
        SCOPED_TRACE(rounds);
        expectImagesOfItsOwn<ScratchRaw>(context, rounds);
        expectImagesOfItsOwn<ScratchPBR>(context, rounds);
    }
    // As children in a tree, destroyed with it through the element base.
    Owned<UIElement> root = makeOwned<UIElement>(context, 0u);
    auto* raw = root->addChild(makeOwned<ScratchRaw>(context, UIElement::flagRaw));
    auto* pbr = root->addChild(makeOwned<ScratchPBR>(context, UIElement::flagPBR));
    root->addChild(makeOwned<ScratchPBR>(context, UIElement::flagPBR)); // never sized
    raw->rawBuffer().size(40, 30);
    pbr->depthBuffer().size(40, 30, 1, 1, 1, 2);
    pbr->materialOpacityBuffer().size(7, 3);
    root.reset();
}

TEST(BufferedElement, TheBasesDrawNothingOfTheirOwnAndSizeNothing)
{
    constexpr int W = 32, H = 16;
    const RGBA sentinel{7, 8, 9, 10};
    const Box everything[] = {Box(0, 0, W, H)};
    const Box place(4, 2, 20, 12);
    UIContext context;

    std::vector<RGBA> raw(W * H, sentinel);
    ScratchRaw bufferedRaw(context, UIElement::flagRaw);
    bufferedRaw.position(place);
    bufferedRaw.renderRaw(ImageRef<RGBA>{W, H, W * 4, raw.data()}, everything);
    EXPECT_EQ(raw, std::vector<RGBA>(W * H, sentinel));
    for (const ImageProbe& image : imagesOf(bufferedRaw))
        EXPECT_TRUE(image.empty(image.image)) << image.name;

    // On the PBR layers a buffered element draws what a plain element draws.
    struct Layers {
        std::vector<RGBA> diffuse = std::vector<RGBA>(W * H, RGBA{1, 2, 3, 4});
        std::vector<L16> depth = std::vector<L16>(W * H, L16{77});
        std::vector<RGBA> material = std::vector<RGBA>(W * H, RGBA{5, 6, 7, 8});
        void draw(UIElement& e, std::span<const Box> areas)
        {
            e.renderPBR(ImageRef<RGBA>{W, H, W * 4, diffuse.data()}, ImageRef<L16>{W, H, W * 2, depth.data()},
                ImageRef<RGBA>{W, H, W * 4, material.data()}, areas);
        }
    } fromPlain, fromBuffered;
    UIElement plain(context, UIElement::flagPBR);
    ScratchPBR bufferedPBR(context, UIElement::flagPBR);
    plain.position(place);
    bufferedPBR.position(place);
    fromPlain.draw(plain, everything);
    fromBuffered.draw(bufferedPBR, everything);
    EXPECT_EQ(fromBuffered.diffuse, fromPlain.diffuse);
    EXPECT_EQ(fromBuffered.depth, fromPlain.depth);
    EXPECT_EQ(fromBuffered.material, fromPlain.material);
    for (const ImageProbe& image : imagesOf(bufferedPBR))
        EXPECT_TRUE(image.empty(image.image)) << image.name;
}

} // namespace
} // namespace plugkit
