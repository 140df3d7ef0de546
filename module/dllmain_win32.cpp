#include <windows.h>

// The module keeps nothing from the loader: its instance handle comes from SetEngineInfo.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
