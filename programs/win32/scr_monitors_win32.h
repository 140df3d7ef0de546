#pragma once
#include <windows.h>

#include "programs/win32/scr_args.h"

// The full-screen run on a screen of several monitors. The module keeps one scene per process, so /s starts one
// program per monitor (programs/scr_args.h gives the form), each with its own window, floor and proportions, and
// waits for them. They share one event: whichever run ends first, by input or otherwise, sets it and the others
// end on it; the /s run sets it too when any of them ends, and each ends when the /s run is gone.
//
// Order: ClaimFullScreenRun, then either ListMonitors and RunOnEveryMonitor (several monitors) or the run of the
// one window; a monitor's program calls WatchMonitorRun first and EndEveryMonitorRun when its run ends.

struct MonitorList {
    static constexpr int kMost = MAXIMUM_WAIT_OBJECTS;  // one program per monitor, each waited for at once
    int count = 0;                                      // monitors found, at most kMost
    RECT areas[kMost] = {};                             // each monitor's rectangle, screen pixels
};

// Claims the one full-screen run of this session: false when another /s run already holds it, which then starts
// nothing. The claim is the shared end event, held until the process ends.
bool ClaimFullScreenRun();

// Every monitor of the screen.
MonitorList ListMonitors();

// Starts a program per monitor and waits until every one has ended; the process's exit status. When a monitor's
// program cannot be started (after a few attempts), the failure is reported once, the programs started end, and
// *coverItself asks the caller to cover the whole screen with its own window instead.
int RunOnEveryMonitor(const MonitorList& monitors, bool* coverItself);

// For a monitor's program: the handles its command names, which end its run.
void WatchMonitorRun(const SaverCommand& command);

// The handles whose signal ends this run (none outside a monitor's program), for a wait; their number.
DWORD MonitorRunEndHandles(const HANDLE** handles);

// True once another monitor's run, or the /s run, has ended.
bool MonitorRunEnded();

// Tells every other monitor's run to end.
void EndEveryMonitorRun();
