#include "platform/report.h"

#include "platform/messages.h"
#include "platform/platform.h"

namespace qv {

void ReportError(const char* text) {
    ShowMessageBox(text, kErrorCaption);
    PostQuitRequest();
}

}  // namespace qv
