#pragma once

// The modal settings dialog.

namespace qv {

// Runs the dialog modally; returns when it closes. instance is the handle whose resources hold the template.
void RunSettingsDialog(void* parentWindow, void* instance);

}  // namespace qv
