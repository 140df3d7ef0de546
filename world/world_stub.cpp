// Placeholder until the scene lands.
#include "world/world.h"
namespace qv {
bool WorldState::Populate(const Settings&) { return true; }
void WorldState::Update(double) {}
void WorldState::Draw(double) {}
void WorldState::Release() {}
}  // namespace qv
