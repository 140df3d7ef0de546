#pragma once
// programs/loop/: the frame loop every host program drives the module with (this file), its chores, the options
// every host takes and the functions a Linux host lends the module. The hosts stand beside it, one folder a display
// system (programs/x11/, programs/wayland/, programs/win32/), with what the Linux ones share in programs/linux/.
#include <string>
#include <vector>

#include "platform/gl.h"
#include "programs/loop/fps_overlay.h"
#include "programs/loop/frame_times.h"
#include "contract/module_api.h"

// The one loop that drives the module through a run, the same in every host program: the contract's order of
// calls (contract/export_list.h), the clock of the frames, their pacing and the GL state the module expects of its
// host, and the chores every host would otherwise repeat: writing frames as pictures, the frame-rate overlay, a
// default pacing. A host brings what is its own - the window and its context, its events, presenting a frame,
// deciding to stop - as the function pointers of a ModuleRun, and asks for the chores in its FrameChores.

// The GL calls the loop makes on the host's current context, through the host's own binding (a library loaded at
// run time on Linux, opengl32 on Windows).
struct HostGlCalls {
    void(APIENTRY* ColorMaterial)(GLenum face, GLenum mode) = nullptr;
    void(APIENTRY* Enable)(GLenum capability) = nullptr;
    void(APIENTRY* Viewport)(GLint x, GLint y, GLsizei width, GLsizei height) = nullptr;
    void(APIENTRY* ClearColor)(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) = nullptr;
    void(APIENTRY* Clear)(GLbitfield mask) = nullptr;
    // Reading a frame back, when frames are written.
    void(APIENTRY* ReadPixels)(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                               GLvoid* pixels) = nullptr;
    void(APIENTRY* PixelStorei)(GLenum name, GLint value) = nullptr;
    // Optional: names the back buffer as the one read, where the context would not read it by default.
    void(APIENTRY* ReadBuffer)(GLenum mode) = nullptr;
    // What the frame-rate overlay draws with, when it is on.
    OverlayGlCalls overlay;
};

// The frame period of a run on a screen unless the user chooses another: 50 frames a second, a screensaver
// hack's usual delay.
constexpr long kDefaultFramePeriodMicroseconds = 20000;

// What the loop does for a host besides driving the module, when the host asks.
struct FrameChores {
    std::string outDir;       // write frames here as frameNNNNN.png (empty: none); PrepareOutFolder makes it
                              // absolute, against the folder the run started in
    long every = 1;           // every K-th frame, the first included
    bool fpsOverlay = false;  // draw the frame rate and the drawing load over each frame (written frames too)
    const char* program = "quorvain";  // names the program in what the chores say

    // Kept by the loop.
    FpsOverlay fps;
    std::vector<unsigned char> pixels;  // the frame read back
    long written = 0;                   // frames written
    long unwritten = 0;                 // frames that were to be written and could not be (the first is said)
};

// A frame whose real time is longer than this (a stopped process, a sleeping machine) advances the scene by this
// much only, so that the rabbits do not leap.
constexpr double kLongestFrameSeconds = 0.25;

struct ModuleRun {
    // What the module is told about its drawing surface (SetEngineInfo).
    const ModuleApi* api = nullptr;  // the module's exports
    void* instance = nullptr;        // the module instance handed to SetEngineInfo
    void* window = nullptr;          // the host window handed to SetEngineInfo (null offscreen)
    int width = 0;                   // drawing size, pixels; follows the surface when keepRunning changes it
    int height = 0;
    HostGlCalls gl;

    // How the frames go.
    long frames = -1;         // frames to draw; < 0 until the host stops the run
    double fixedStep = 0.0;   // > 0: every frame advances this many seconds; 0: the real time, at most
                              // kLongestFrameSeconds
    double period = 0.0;      // > 0: frames start this many seconds apart (waitUntil between them); 0: at once

    // The host's side. Every function gets `host` first; only keepRunning and present are required.
    void* host = nullptr;
    // Handles the host's waiting events before each set-up call and each frame; false when the run is to end. A
    // resized surface writes its new size to *width and *height, and the module is told.
    bool (*keepRunning)(void* host, int* width, int* height) = nullptr;
    void (*setupAnswered)(void* host, int call, bool done) = nullptr;    // after each SetupStuff
    void (*beforeUpdate)(void* host, long frame) = nullptr;             // the frame cleared, before UpdateStuff
    void (*afterDraw)(void* host, long frame, int width, int height) = nullptr;  // before present
    void (*present)(void* host) = nullptr;                              // shows the frame (a buffer swap)
    void (*frameTimed)(void* host, double start, double busy) = nullptr;  // a frame's start and its drawing time
    // Waits until `deadline` (seconds on Now()'s clock), handling events meanwhile; may come back early when the
    // run is to end. Without it the loop sleeps until then (SleepUntil).
    void (*waitUntil)(void* host, double deadline) = nullptr;

    // The chores the host asks for.
    FrameChores chores;

    // Kept by the loop.
    bool setupCalled = false;  // SetupStuff has been called: EndStuff is owed
    int setupCalls = 0;        // SetupStuff calls so far
    bool setupDone = false;    // SetupStuff answered true: frames follow
    bool over = false;         // the run has ended (the host stopped it, or its frames are drawn)
    bool ended = false;        // EndStuff has been called
    long framesDrawn = 0;
    double setupStart = 0.0;    // when the first SetupStuff came, seconds on Now()'s clock
    double setupSeconds = 0.0;  // from the first SetupStuff to the end of set-up
    double previousStart = 0.0; // when the last frame started
    double nextFrameAt = 0.0;   // when the next frame is due, with a period (seconds on Now()'s clock)
    FrameTimes frameTimes;      // the drawing time of every frame, present included
};

// Runs the module from SetEngineInfo to EndStuff: the whole run, however it ends. It is BeginModule, StepModule
// until it answers false with waitUntil (or SleepUntil) nextFrameAt between frames, then EndModule.
void RunModule(ModuleRun& run);

// The same run a step at a time, for a host that drives several runs from one thread (one a monitor) and waits
// for all of them at once. BeginModule tells the module its surface; each StepModule makes one SetupStuff call
// or, once set-up is done, draws and presents one frame (keepRunning first, as RunModule does), and answers false
// once the run is over. Between frames a host with a period waits until nextFrameAt. EndModule ends it. Every
// call comes with the run's context current.
void BeginModule(ModuleRun& run);
bool StepModule(ModuleRun& run);

// Calls EndStuff unless it is not owed or was called already. The loop calls it on its way out; a host whose
// context goes away earlier (a preview window destroyed with its parent) calls it while the context is current.
void EndModule(ModuleRun& run);

// The pacing a host gets unless it keeps its own. A run someone watches advances by the real time, one frame
// every `period` seconds; one drawn offscreen, which nobody watches, advances 1/frameRate seconds a frame and goes
// as fast as it can, unless the user chose a period for it too (`periodChosen`).
void PaceByDefault(ModuleRun& run, bool watched, double frameRate, double period, bool periodChosen);

// Makes the folder frames are to be written to (its parents too, where the platform can) and names it
// absolutely in *folder: false after saying why on standard error, `program` first.
bool PrepareOutFolder(std::string* folder, const char* program);

// After a run that wrote frames: how many went where, and how many could not be written, on standard output.
void PrintFramesWritten(const FrameChores& chores);

// What separates a folder from a file name in a path on this platform.
extern const char kFolderSeparator;

// Sleeps until `deadline`, seconds on Now()'s clock: the wait of a host that has no events to handle meanwhile.
void SleepUntil(double deadline);

// The run's timing line on standard output: frames drawn, the set-up time, the mean and 99th-percentile frame
// times, and whether the module asked to quit.
void PrintFrameTimeLine(const char* program, const ModuleRun& run, bool moduleQuit);

// Seconds on a monotonic clock with an arbitrary origin.
double Now();

// The module beside this program, or where an installation keeps it.
std::string DefaultModulePath();

// Loads the module at `path` and fills `api` from its exports: its handle, or null after saying why on standard
// error. `program` names the caller in what ResolveModule says. The handle goes back through CloseModule.
void* OpenModule(const std::string& path, const char* program, ModuleApi& api);
void CloseModule(void* module);
