#pragma once
// A population of rabbits of our embedded model, built the way the world's set-up builds them and set playing
// clips of the clip table at staggered times, for the benchmarks and the long-run measurements.
#include <cstdio>

#include "model/ms3d.h"
#include "model/rabbit.h"
#include "model/rabbit_model.h"
#include "resources/resource.h"
#include "world/world.h"

namespace qv {

struct Population {
    RabbitModel model;
    Rabbit* rabbits = nullptr;  // count records
    int count = 0;

    // The template the rabbits were copied from.
    const Rabbit& Template() const { return *model.templateRabbit; }

    bool Build(int n) {
        Ms3dFile file;
        const bool built = file.LoadFromResource(kModelResourceId) && BuildRabbitModel(model, file, 1.0f, 0);
        file.Release();
        if (!built) {
            std::fprintf(stderr, "the embedded rabbit model could not be built\n");
            return false;
        }
        rabbits = new Rabbit[n];
        count = n;
        for (int i = 0; i < n; ++i) {
            if (!rabbits[i].InitFromTemplate(Template())) return false;
        }
        return true;
    }

    // Rabbit i plays row i % 13 of the clip table, looping, entered with a blend and some way into the clip.
    void StartPlaying() {
        for (int i = 0; i < count; ++i) {
            const AnimationClip& clip = kClips[i % kClipCount];
            rabbits[i].StartClip(clip.startFrame, clip.endFrame, 1000.0, true, true);
            for (int k = 0; k < i % 7 + 20; ++k) Frame(rabbits[i], 1.0 / 60.0);
        }
    }

    static void Frame(Rabbit& r, double dt) {
        r.UnskinVertices();
        r.AdvanceAnimation(dt);
        r.ComputeJointMatrices();
        r.SkinVertices();
    }

    ~Population() {
        for (int i = 0; i < count; ++i) rabbits[i].Destroy();
        delete[] rabbits;
        model.Release();
    }
};

}  // namespace qv
