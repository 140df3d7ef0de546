#pragma once
// A population of rabbits of our embedded model, built the way the world's set-up builds them and set playing
// clips of the clip table at staggered times, for the benchmarks and the long-run measurements.
#include <cstdio>

#include "model/ms3d.h"
#include "model/rabbit.h"
#include "resources/resource.h"
#include "world/world.h"

namespace qv {

struct Population {
    Ms3dFile file;
    RabbitMesh mesh;
    Rabbit templ;
    Rabbit* rabbits = nullptr;  // count records
    int count = 0;

    bool Build(int n) {
        if (!file.LoadFromResource(kModelResourceId)) {
            std::fprintf(stderr, "the embedded rabbit model is missing from this build\n");
            return false;
        }
        file.Scale(100 * 0.01f * 0.25f);
        if (!file.PrepareSkeleton() || !mesh.Build(file) || !templ.BuildFromModel(&mesh, file, 0)) return false;
        file.Release();
        rabbits = new Rabbit[n];
        count = n;
        for (int i = 0; i < n; ++i) {
            if (!rabbits[i].InitFromTemplate(templ)) return false;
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
        templ.Destroy();
        mesh.Release();
        file.Release();
    }
};

}  // namespace qv
