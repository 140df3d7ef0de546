#pragma once
#include <cstdint>

#include "model/rabbit.h"

// What a rabbit does in the world: where it appears, which clip it plays, how it turns, how it keeps its
// distance and breeds, and one frame of all of it. The clips and paw joints it works from are in clips.h.

namespace qv {

struct WorldState;

// Puts fur skin skinIndex of skinTextures (kSkinCount entries) on the rabbit.
void WearSkin(Rabbit& rabbit, const uint32_t* skinTextures);
// Places the rabbit just outside one edge of the ground, ready to come in (four random draws).
void Appear(Rabbit& rabbit, WorldState& world);
// Starts a row of the clip table from the rabbit's body point.
void PlayClip(Rabbit& rabbit, int32_t clip, bool blend);
// Moving picks a hop (one draw), idle picks an idle clip (one draw).
void EnterState(Rabbit& rabbit, int32_t newState);
// Turns the heading towards headingTarget by rate per second.
void Turn(Rabbit& rabbit, float rate, double dt);
// Pushes away from close neighbours, steers round nearer ones and breeds when two grown rabbits meet.
void MeetNeighbours(Rabbit& rabbit, WorldState& world, double dt);
// One frame of a rabbit in play: its state, its pose, and prints where its paws touch the ground.
void UpdateRabbit(Rabbit& rabbit, double dt, WorldState& world);

}  // namespace qv
