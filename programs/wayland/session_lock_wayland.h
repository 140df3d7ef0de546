#pragma once
#include <wayland-client.h>

#include "programs/wayland/shells_wayland.h"

// The session lock (ext-session-lock-v1) as the compositor answers it. Once `locked`, the compositor shows only
// our lock surfaces and keeps the session locked, whatever happens to this process, until we unlock it; `finished`
// means it will not lock for us (another locker holds the session) or has ended the lock itself.

struct SessionLock {
    ext_session_lock_v1* lock = nullptr;
    bool locked = false;     // the compositor confirmed the lock
    bool finished = false;   // the compositor refused or ended it
};

// Asks the compositor to lock the session.
void StartSessionLock(SessionLock& s, ext_session_lock_manager_v1* manager);

// Unlocks a session we locked; only after PAM said yes. The caller makes a round trip afterwards, so that the
// compositor has it before the process ends.
void UnlockSession(SessionLock& s);

// Lets go of the lock object without unlocking: a locked session stays locked (what the protocol promises for a
// locker that ends without unlocking).
void AbandonSessionLock(SessionLock& s);
