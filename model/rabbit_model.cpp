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
    if (mesh) {
        mesh->Release();
        delete mesh;
        mesh = nullptr;
    }
}

bool BuildRabbitModel(RabbitModel& model, Ms3dFile& file, float rabbitScale, uint32_t skinTexture) {
    file.Scale(static_cast<float>(static_cast<double>(rabbitScale) * kModelScale));
    if (!file.PrepareSkeleton()) return false;
    model.mesh = new (std::nothrow) RabbitMesh();
    if (!model.mesh || !model.mesh->Build(file)) return false;
    model.templateRabbit = new (std::nothrow) Rabbit();
    if (!model.templateRabbit) return false;
    const bool built = model.templateRabbit->BuildFromModel(model.mesh, file, skinTexture);
    model.templateRabbit->modelKind = 0;
    return built;
}

}  // namespace qv
