/*
 * Adapts the host's C calls to the module's internals, mostly by storing arguments in shared
 * globals or forwarding to the frame driver. SetupStuff is called repeatedly, one stage at a time,
 * until it returns true. UpdateStuff only records the frame time, so drawing a frame is left to
 * DrawStuff.
 */
#include "module/exports.h"

#include <cmath>
#include <cstring>

#include "module/driver.h"
#include "module/module_state.h"
#include "resources/resource.h"
#include "settings/dialog.h"
#include "settings/settings.h"

namespace {
const char kModuleName[] = "Quorvain Screensaver";
}

extern "C" {

void SetEngineInfo(char, int32_t, int32_t, int32_t viewportWidth, int32_t viewportHeight, void* moduleInstance,
                   uint32_t hostFlags, void* hostWindow, int32_t) {
    qv::g_engineInfo.viewportWidth = viewportWidth;
    qv::g_engineInfo.viewportHeight = viewportHeight;
    qv::g_engineInfo.moduleInstance = moduleInstance;
    qv::SetResourceModule(moduleInstance);
    qv::g_engineInfo.hostFlags = hostFlags;
    qv::g_engineInfo.hostWindow = hostWindow;
}

void SetModuleFont(const uint32_t* fontTable) {
    // A null table leaves the earlier contents in place; otherwise the source must hold all 96
    // entries.
    if (fontTable) std::memcpy(qv::g_fontTable, fontTable, sizeof qv::g_fontTable);
}

bool SetupStuff() { return qv::RunSetupStage(); }

bool UpdateStuff(double seconds) {
    // A clock that stepped backwards or a broken timer must not reach the scene: one bad frame time would turn
    // every rabbit, print and sparkle into NaN for the rest of the run.
    qv::g_frameTime = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    return true;
}

void DrawStuff() { qv::DrawFrame(); }

void EndStuff() { qv::EndRun(); }

bool HandleInteractiveStuff() { return false; }

int32_t DisplayDialog(void* parentWindow, void* instance, uint32_t flags) {
    // Only the flags are stored here; the instance goes straight to the dialog, leaving
    // moduleInstance unchanged.
    qv::g_engineInfo.hostFlags = flags;
    qv::RunSettingsDialog(parentWindow, instance);
    return 1;
}

uint32_t GetModuleName(char* buffer) {
    std::memcpy(buffer, kModuleName, sizeof kModuleName);
    // The size counts the terminating zero: 20 characters give 21, which the caller's buffer must
    // hold.
    return sizeof kModuleName;
}

double GetModuleVersion() { return 1.0; }

int32_t GetModuleType() { return 0; }

int32_t GetModuleFlags() { return 1; }

uint32_t GetRegistryPath(char* buffer) {
    const uint32_t size = static_cast<uint32_t>(std::strlen(qv::kRegistryName) + 1);
    std::memcpy(buffer, qv::kRegistryName, size);
    return size;
}

}  // extern "C"
