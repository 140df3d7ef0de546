// Placeholder until the dialog lands.
#include "settings/dialog.h"
namespace qv {
void RunSettingsDialog(void*, void*) {}
}  // namespace qv
