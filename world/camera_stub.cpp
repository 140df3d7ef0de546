// Placeholder until the camera director lands.
#include "world/world.h"
namespace qv {
void CameraRig::Update(WorldState&, double) {}
}  // namespace qv
