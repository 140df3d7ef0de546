#pragma once
#include <cstdint>

// The thirteen functions the screensaver host calls, all cdecl with C linkage. A boolean result is one byte.

extern "C" {
void SetEngineInfo(char unused1, int32_t unused2, int32_t unused3, int32_t viewportWidth, int32_t viewportHeight,
                   void* moduleInstance, uint32_t hostFlags, void* hostWindow, int32_t unused9);
void SetModuleFont(const uint32_t* fontTable);
bool SetupStuff();
bool UpdateStuff(double seconds);
void DrawStuff();
void EndStuff();
bool HandleInteractiveStuff();
int32_t DisplayDialog(void* parentWindow, void* instance, uint32_t flags);
uint32_t GetModuleName(char* buffer);
double GetModuleVersion();
int32_t GetModuleType();
int32_t GetModuleFlags();
uint32_t GetRegistryPath(char* buffer);
}
