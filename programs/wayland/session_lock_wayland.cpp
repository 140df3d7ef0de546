#include "programs/wayland/session_lock_wayland.h"

namespace {

void Locked(void* data, ext_session_lock_v1*) { static_cast<SessionLock*>(data)->locked = true; }
void Finished(void* data, ext_session_lock_v1*) { static_cast<SessionLock*>(data)->finished = true; }
const ext_session_lock_v1_listener kLockListener = {Locked, Finished};

}  // namespace

void StartSessionLock(SessionLock& s, ext_session_lock_manager_v1* manager) {
    s.lock = ext_session_lock_manager_v1_lock(manager);
    ext_session_lock_v1_add_listener(s.lock, &kLockListener, &s);
}

void UnlockSession(SessionLock& s) {
    if (s.lock && s.locked && !s.finished) {
        ext_session_lock_v1_unlock_and_destroy(s.lock);
        s = SessionLock{};
    }
}

void AbandonSessionLock(SessionLock& s) {
    // Destroying a lock the compositor confirmed is a protocol error that kills the connection, and the session
    // stays locked; a refused one is simply let go. Either way nothing unlocks.
    if (s.lock && (s.finished || !s.locked)) ext_session_lock_v1_destroy(s.lock);
    s = SessionLock{};
}
