/*
 * Raises a process-wide count, then shows the message and requests the quit, so callers can
 * compare counts around a call.
 */
#include "platform/report.h"

#include "platform/messages.h"
#include "platform/platform.h"

namespace qv {
namespace {

int g_reportedErrors = 0;

}  // namespace

void ReportError(const char* text) {
    ++g_reportedErrors;
    ShowMessageBox(text, kErrorCaption);
    PostQuitRequest();
}

int ReportedErrorCount() { return g_reportedErrors; }

}  // namespace qv
