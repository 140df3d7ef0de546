#pragma once

// The one failure report of set-up and model building: a message box without owner captioned "Error!", then a
// quit request to the host's message loop. Whatever layer fails reports through here, with a text of
// platform/messages.h.

namespace qv {

void ReportError(const char* text);

// How many failures have been reported since the module was loaded. A caller that passes up a failure from below
// reports it only when the count shows that nothing below it did: one failure, one message.
int ReportedErrorCount();

}  // namespace qv
