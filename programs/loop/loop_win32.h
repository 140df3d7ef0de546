#pragma once
#include "programs/loop/loop.h"

// What our Windows programs share around the frame loop.

// Handles the thread's waiting messages; false once a quit message has been taken (the message is used up).
bool PumpMessages();

// The frame loop's GL calls, the overlay's among them, from opengl32 (the context current on the thread).
HostGlCalls WglCalls();
