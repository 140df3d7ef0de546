#include "model/rabbit_model.h"

#include <new>

#include "model/ms3d.h"

namespace qv {

void RabbitModel::Release() {
    if (templateRabbit) {
        templateRabbit->Destroy();
        delete templateRabbit;
        templateRabbit = nullptr;
    }
    if (skeleton) {
        skeleton->Release();
        delete skeleton;
        skeleton = nullptr;
    }
}

bool BuildRabbitModel(RabbitModel& model, Ms3dFile& file, float rabbitScale, uint32_t skinTexture) {
    file.Scale(static_cast<float>(static_cast<double>(rabbitScale) * kModelScale));
    if (!file.PrepareSkeleton()) return false;
    model.skeleton = new (std::nothrow) RabbitSkeleton();
    if (!model.skeleton || !model.skeleton->Build(file)) return false;
    model.templateRabbit = new (std::nothrow) Rabbit();
    if (!model.templateRabbit) return false;
    const bool built = model.templateRabbit->BuildFromModel(model.skeleton, file, skinTexture);
    model.templateRabbit->modelKind = 0;
    return built;
}

}  // namespace qv
