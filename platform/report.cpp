#include "platform/report.h"

#include "platform/platform.h"

namespace qv {

void ReportError(const char* text) {
    ShowMessageBox(text, "Error!");
    PostQuitRequest();
}

}  // namespace qv
