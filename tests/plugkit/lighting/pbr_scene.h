#pragma once
// Synthetic editor layers for the lighting compositor's tests and benchmark: the three maps
// laid out as the editor keeps them (depth level 0 with a replicated one-pixel border and
// two trailing samples, diffuse levels premultiplied by the emissive alpha), and a
// compositor sized to them.
#include "plugkit/lighting/pbr_compositor.h"
#include "plugkit/lighting/specular_passes.h"

#include <cstdint>
#include <vector>

struct PbrScene {
    PbrScene(int width, int height) : w(width), h(height)
    {
        diffuse.size(5, w, h);
        depth.size(4, w, h);
        depth.levels[0]->size(w, h, 1, 1, 1, 2);
        material.size(0, w, h);
    }

    template <class F>
    void fillDepth(F f) // f(x, y) -> 0..65535
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                depth.levels[0]->scanlinePtr(y)[x] = plugkit::L16{uint16_t(f(x, y))};
    }
    template <class F>
    void fillDiffuse(F f) // f(x, y) -> RGBA
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                diffuse.levels[0]->scanlinePtr(y)[x] = f(x, y);
    }
    template <class F>
    void fillMaterial(F f)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                material.levels[0]->scanlinePtr(y)[x] = f(x, y);
    }

    // Regenerates what the editor derives from level 0 after drawing.
    void finish()
    {
        const plugkit::Box all(0, 0, w, h);
        depth.levels[0]->replicateBordersTouching(all);
        depth.generateMipmaps(plugkit::MipmapQuality::box);
        plugkit::Box rect = all;
        for (int level = 1; level < diffuse.numLevels(); ++level)
            rect = diffuse.generateNextLevel(
                level == 1 ? plugkit::MipmapQuality::boxAlphaCovIntoPremul : plugkit::MipmapQuality::cubic, rect,
                level);
    }

    int w, h;
    plugkit::Mipmap<plugkit::RGBA> diffuse, material;
    plugkit::Mipmap<plugkit::L16> depth;
};

// A PBRCompositor on its own pool, sized for a scene, with an output image.
struct PbrHarness {
    PbrHarness(const PbrScene& s, int32_t workers, int32_t areaMax = 128)
        : scene(s),
          pool(workers),
          context{&pool},
          compositor(&context)
    {
        compositor.resizeBuffers(s.w, s.h, areaMax, areaMax);
        output.size(s.w, s.h);
    }

    // Leaves only the listed passes (positions) active.
    void onlyPasses(std::vector<int32_t> active)
    {
        for (int32_t i = 0; i < int32_t(compositor.passes().size()); ++i) {
            bool on = false;
            for (int32_t a : active)
                on = on || a == i;
            compositor.getPass(i)->active = on;
        }
    }

    void composite(std::span<const plugkit::Box> areas)
    {
        compositor.compositeTile(plugkit::toRef(output), areas, scene.diffuse, scene.material, scene.depth);
    }
    void compositeAll()
    {
        const plugkit::Box all(0, 0, scene.w, scene.h);
        composite({&all, 1});
    }
    // The whole window cut into tiles of at most tw x th.
    void compositeTiles(int tw, int th)
    {
        std::vector<plugkit::Box> tiles;
        for (int y = 0; y < scene.h; y += th)
            for (int x = 0; x < scene.w; x += tw)
                tiles.push_back(plugkit::Box(x, y, std::min(x + tw, scene.w), std::min(y + th, scene.h)));
        composite(tiles);
    }

    plugkit::PassSkyboxReflections& skyboxPass()
    {
        return *dynamic_cast<plugkit::PassSkyboxReflections*>(compositor.getPass(plugkit::PBRCompositor::skyboxPass));
    }

    const PbrScene& scene;
    plugkit::ThreadPool pool;
    plugkit::CompositorCreationContext context;
    plugkit::PBRCompositor compositor;
    plugkit::OwnedImage<plugkit::RGBA> output;
};

// Deterministic noise for synthetic maps.
struct TestRandom {
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};
