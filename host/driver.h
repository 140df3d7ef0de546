#pragma once

// The staged set-up and the frame driver behind SetupStuff, UpdateStuff, DrawStuff and EndStuff.

namespace qv {

bool RunSetupStage();          // one stage per call; returns g_setupFinished
void DrawFrame();              // one frame, including the screen-grab handshake
void EndRun();                 // releases what set-up made
void ApplyProjection();        // viewport and 45-degree perspective; leaves an identity modelview current
void SetupLight();
void ReportError(const char* text);  // "Error!" box, then a quit request

}  // namespace qv
