#pragma once
#include <cstdint>
#include <string>

#include "programs/lock/secret_posix.h"

// Checking the password with PAM, without ever blocking the drawing. AuthStart forks a helper process at the very
// start of the lock program, before any thread, OpenGL context or display connection exists. The helper never
// sees a password: for each attempt it forks a worker that reads the password straight from the lock process,
// asks PAM under our own service ("quorvain", /etc/pam.d/quorvain), answers, wipes and exits, so PAM's own copies
// of the password die with it. A worker that outlasts `attemptSeconds` (a PAM module that hangs) is killed with
// every process under it and the attempt is a no; the next attempt gets a fresh worker. PAM alone decides, and
// waits itself where its modules ask for a delay after a failure.
//
// The answer is yes only when PAM said PAM_SUCCESS. Everything else is no and the session stays locked: a wrong
// password, a worker that died or hung, a helper that died, a broken socket, an answer that is not exactly the
// one expected, no answer in time.
//
// Order of calls: AuthStart first thing in main; then, as the user submits, AuthSubmit, and AuthPoll whenever
// `socket` is readable (or on every frame) until the answer is not kPending; AuthStop at the end.

struct AuthConfig {
    const char* service = "quorvain";   // the PAM service name
    const char* configFolder = nullptr;  // where PAM reads the service's file; null: the system's (/etc/pam.d).
                                         // Only tests set it, to run the real PAM path on files of their own
    double attemptSeconds = 60.0;  // the longest a worker may take over one attempt, seconds: long enough for
                                   // PAM's failure delay and a network directory that answers slowly, short
                                   // enough that a hung module costs one attempt, not the session
};

// How long the lock process waits beyond `attemptSeconds` before it takes the helper itself for broken.
constexpr double kAuthHelperGraceSeconds = 10.0;

enum class AuthAnswer {
    kIdle,     // no attempt is out
    kPending,  // the attempt is being checked
    kYes,      // PAM said yes: unlock
    kNo,       // no: the session stays locked; the next attempt may be made
    kBroken,   // no, and the helper is gone: no attempt can be made any more (the session stays locked)
};

struct AuthHelper {
    int socket = -1;          // our end of the socket pair with the helper; -1 when there is no helper
    int pid = -1;             // the helper process; -1 when there is none
    uint32_t sequence = 0;    // the number of the last attempt sent
    bool waiting = false;     // an attempt is out
    double sentAt = 0.0;      // when it was sent, seconds on the caller's clock
    double patience = 0.0;    // seconds to wait for an answer before the helper counts as broken
};

// Forks the helper. False, saying why on standard error, when the program runs set-user-ID or set-group-ID (it must
// run as its user alone) or when the socket pair or the process cannot be made.
bool AuthStart(AuthHelper& helper, const AuthConfig& config);

// Sends the secret's text as one attempt, then clears the secret whatever happened. False when no attempt can be
// made: one is already out, or the helper is gone (then the session stays locked).
bool AuthSubmit(AuthHelper& helper, Secret& secret, double now);

// Reads the helper's answer without waiting. After kBroken every later call answers kBroken.
AuthAnswer AuthPoll(AuthHelper& helper, double now);

// Ends the helper (and a worker still checking, with whatever a PAM module started) and closes the socket: the
// helper ends them itself when the socket closes, and is killed if it has not within two seconds. Safe to call
// more than once.
void AuthStop(AuthHelper& helper);

// The real user of this process (getuid, never the environment): the login name, and the name to show, which is
// the full name of the account's GECOS field when it has one and the login otherwise. False when the account
// cannot be found.
bool RealUser(std::string* login, std::string* shownName);
