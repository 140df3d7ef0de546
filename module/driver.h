#pragma once

// The staged set-up and the frame driver behind SetupStuff, UpdateStuff, DrawStuff and EndStuff.

namespace qv {

struct CameraRig;

bool RunSetupStage();          // one stage per call; returns g_setupFinished
void DrawFrame();              // one frame, including the screen-grab handshake
void EndRun();                 // releases what set-up made
void ApplyProjection();        // viewport and 45-degree perspective; leaves an identity modelview current
void ApplyCamera(const CameraRig& camera);  // multiplies the camera's view onto the modelview matrix
void ReadViewMatrices(float projection[16], float modelview[16]);  // the current matrices, as floats
void SetupLight();

}  // namespace qv
