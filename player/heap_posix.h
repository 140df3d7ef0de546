#pragma once
#include <malloc.h>

// Mesa's software renderer allocates and frees several megabytes of working memory for every frame it draws. By
// default the C library hands the top of the heap back to the system whenever that much lies free, so each frame
// faults the same pages in again, and on a virtual machine a page fault is dear: at the largest settings that cost
// more than the rest of the frame together. A host that draws frame after frame keeps the memory instead: it is
// freed, not handed back, and the next frame reuses it. Call once, before the first frame.
inline void KeepHeapBetweenFrames() {
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);  // hand back only what lies free beyond 128 MiB
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);          // and grow the heap in steps of 16 MiB
}
