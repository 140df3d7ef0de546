// The Windows screensaver program, quorvain.scr, started the way Windows starts it and watched from outside: its
// windows, what they draw on the screen, how input and the end of a parent window end it, its settings dialog.
//
//   quorvain_scr_wintests SCR   one line per case, then 'N passed, N failed'

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "resources/dialog_ids.h"
#include "tests/wine/check.h"

namespace {

const char kSaverClass[] = "QuorvainScreensaver";
const char kSettingsKey[] = "Software\\Plinthwork\\Quorvain";
const char kDialogCaption[] = "Dastrel Settings";

std::string g_scr;  // the program under test
// How many times longer than usual a wait for something to happen may last before it counts as a failure: under an
// emulator each program starts and draws slower (QUORVAIN_WINE_PATIENCE, a whole number, default 1). Only limits
// grow; a pause that lets the program under test go on for a while (Pump) lasts what it says.
DWORD g_patience = 1;

DWORD Patient(DWORD ms) { return ms * g_patience; }

// ---- the program under test ----------------------------------------------------------------------------------

// Waits for the process to end, handling this thread's messages meanwhile: the saver's windows may be owned by or
// children of ours, and closing them sends our windows messages that must be answered. True when it ended.
bool WaitForEnd(HANDLE process, DWORD ms) {
    const DWORD end = GetTickCount() + Patient(ms);
    for (;;) {
        const int32_t left = static_cast<int32_t>(end - GetTickCount());
        const DWORD wait = MsgWaitForMultipleObjects(1, &process, FALSE, left > 0 ? static_cast<DWORD>(left) : 0,
                                                     QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) return true;
        if (wait != WAIT_OBJECT_0 + 1) return false;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

struct Saver {
    PROCESS_INFORMATION process{};
    bool started = false;

    bool Running(DWORD waitMs = 0) const { return started && !WaitForEnd(process.hProcess, waitMs); }
    // The exit status once it has ended within the time given; -1 while it still runs.
    long ExitCodeWithin(DWORD waitMs) const {
        if (!started || !WaitForEnd(process.hProcess, waitMs)) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        return static_cast<long>(code);
    }
    void Stop() {
        if (!started) return;
        if (Running()) TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        started = false;
    }
};

// With `errors`, an inheritable handle, the program's standard error goes there.
Saver Start(const std::string& arguments, HANDLE errors = nullptr) {
    Saver saver;
    std::string line = "\"" + g_scr + "\"" + (arguments.empty() ? "" : " " + arguments);
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (errors) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = errors;
    }
    saver.started = CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, errors ? TRUE : FALSE, 0, nullptr,
                                   nullptr, &startup, &saver.process) != FALSE;
    QV_CHECK_MSG(saver.started, "cannot start %s (error %lu)", line.c_str(), GetLastError());
    return saver;
}

// Handles this thread's messages for a while, so that our own windows stay responsive.
void Pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        const DWORD now = GetTickCount();
        if (static_cast<int32_t>(end - now) <= 0) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
    }
}

// Waits (handling messages) until the condition holds; false after the time is up.
template <typename Condition>
bool WaitFor(DWORD ms, Condition condition) {
    const DWORD end = GetTickCount() + Patient(ms);
    while (!condition()) {
        if (static_cast<int32_t>(end - GetTickCount()) <= 0) return false;
        Pump(50);
    }
    return true;
}

// ---- our windows and the screen -------------------------------------------------------------------------------

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        // Four coloured quadrants, so that a picture of the screen can be told apart from anything else.
        const COLORREF colours[4] = {RGB(220, 40, 40), RGB(40, 200, 60), RGB(40, 60, 220), RGB(240, 240, 240)};
        for (int q = 0; q < 4; ++q) {
            RECT r = client;
            if (q % 2 == 0) r.right = client.right / 2; else r.left = client.right / 2;
            if (q < 2) r.bottom = client.bottom / 2; else r.top = client.bottom / 2;
            HBRUSH brush = CreateSolidBrush(colours[q]);
            FillRect(dc, &r, brush);
            DeleteObject(brush);
        }
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow(DWORD style, int x, int y, int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = PlainWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.lpszClassName = "QuorvainScrTests";
        registered = RegisterClassA(&windowClass) != 0;
    }
    HWND window = CreateWindowExA(0, "QuorvainScrTests", "scr tests", style | WS_VISIBLE, x, y, width, height, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    UpdateWindow(window);
    Pump(200);
    return window;
}

// The screen's pixels in a rectangle, read the way any program reads them (R, G, B per pixel, rows from the top).
struct ScreenShot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
    void Rgb(int x, int y, int* r, int* g, int* b) const {
        const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
        *r = p[2];
        *g = p[1];
        *b = p[0];
    }
};

ScreenShot Shoot(const RECT& area) {
    ScreenShot shot;
    shot.width = area.right - area.left;
    shot.height = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = -shot.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, shot.width, shot.height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    shot.bgra.assign(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + static_cast<size_t>(shot.width) * shot.height * 4);
    SelectObject(memory, previous);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return shot;
}

RECT VirtualScreen() {
    RECT r;
    r.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    r.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    r.right = r.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    r.bottom = r.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return r;
}

RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void DeleteSettings() { RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey); }

bool SettingsKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void SendKey(WORD key) {
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = key;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// The saver's window shows and is the foreground window: input from now on reaches it. It is found before that,
// as soon as it is made, and on a slow machine it shows only once its OpenGL context is ready, seconds later.
bool TakesInput(HWND window) { return IsWindowVisible(window) && GetForegroundWindow() == window; }

void MovePointerBy(int dx, int dy) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof(INPUT));
}

// ---- cases -----------------------------------------------------------------------------------------------------

// The saver's full-screen run: a topmost borderless window over the whole virtual screen without a cursor, which
// photographs the desktop (a pattern of ours here) and shows it as the floor; a jitter of the mouse leaves it
// running, a key ends it.
void FullScreenShowsTheDesktopAndEndsOnAKey() {
    DeleteSettings();  // the defaults: the floor is a grab of the screen
    const RECT screen = VirtualScreen();
    HWND desktop = MakeWindow(WS_POPUP, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top);
    SetCursorPos((screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2);
    Pump(300);

    Saver saver = Start("/s");
    HWND window = nullptr;
    QV_CHECK_MSG(WaitFor(60000, [&] { return (window = FindWindowA(kSaverClass, nullptr)) != nullptr; }),
                 "no saver window appeared");
    if (window) {
        const LONG style = GetWindowLongA(window, GWL_STYLE);
        const LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
        QV_CHECK_MSG((style & WS_POPUP) && !(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER)), "style %08lx", style);
        QV_CHECK_MSG(exStyle & WS_EX_TOPMOST, "not topmost (extended style %08lx)", exStyle);
        QV_CHECK_MSG(GetClassLongPtrA(window, GCLP_HCURSOR) == 0, "the window's class has a cursor");
        // Set-up moves the window off the screen for the grab; it comes back to where it was once it draws.
        const bool back = WaitFor(60000, [&] { return SameRect(WindowRect(window), screen) && IsWindowVisible(window); });
        const RECT r = WindowRect(window);
        QV_CHECK_MSG(back, "the window is at %ld,%ld-%ld,%ld, not over the virtual screen %ld,%ld-%ld,%ld", r.left,
                     r.top, r.right, r.bottom, screen.left, screen.top, screen.right, screen.bottom);
        // The floor shows the desktop as it looked: each quadrant of the pattern mostly in its own colour (rabbits
        // may stand on some of it). The window stays a while first, so what is looked at is a drawn frame and not
        // the desktop left where the window was not painted yet; a slow machine may take longer to draw.
        Pump(2000);
        const int want[4][3] = {{220, 40, 40}, {40, 200, 60}, {40, 60, 220}, {240, 240, 240}};
        int matches[4] = {};
        int samples = 0;
        const auto floorShowsTheDesktop = [&] {
            const ScreenShot shot = Shoot(screen);
            bool all = true;
            for (int q = 0; q < 4; ++q) {
                matches[q] = 0;
                samples = 0;
                for (int sy = 1; sy < 8; ++sy) {
                    for (int sx = 1; sx < 8; ++sx) {
                        const int x = (q % 2) * shot.width / 2 + sx * shot.width / 16;
                        const int y = (q / 2) * shot.height / 2 + sy * shot.height / 16;
                        int red, green, blue;
                        shot.Rgb(x, y, &red, &green, &blue);
                        ++samples;
                        if (std::abs(red - want[q][0]) < 40 && std::abs(green - want[q][1]) < 40 &&
                            std::abs(blue - want[q][2]) < 40) {
                            ++matches[q];
                        }
                    }
                }
                all = all && matches[q] * 2 > samples;
            }
            return all;
        };
        WaitFor(30000, floorShowsTheDesktop);
        for (int q = 0; q < 4; ++q) {
            QV_CHECK_MSG(matches[q] * 2 > samples, "quadrant %d of the floor: %d of %d samples show the desktop", q,
                         matches[q], samples);
        }
        MovePointerBy(2, 2);
        Pump(200);
        MovePointerBy(-2, -1);
        QV_CHECK_MSG(saver.Running(1500), "a 2-pixel jitter of the mouse ended the saver");
        SendKey(VK_SPACE);
        const long code = saver.ExitCodeWithin(15000);
        QV_CHECK_MSG(code == 0, "after a key press: %s %ld", code < 0 ? "still running" : "ended with status", code);
    }
    saver.Stop();
    DestroyWindow(desktop);
    Pump(200);
}

// A move of the mouse beyond a few pixels ends a full-screen run too.
void FullScreenEndsOnAMouseMove() {
    DeleteSettings();
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    const DWORD noPicture = 3;  // no floor picture: no grab, nothing moves away
    RegSetValueExA(key, "BGType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&noPicture), sizeof noPicture);
    RegCloseKey(key);
    Saver saver = Start("-S");
    HWND window = nullptr;
    QV_CHECK(WaitFor(60000, [&] { return (window = FindWindowA(kSaverClass, nullptr)) != nullptr; }));
    QV_CHECK_MSG(window && WaitFor(60000, [&] { return TakesInput(window); }),
                 "the saver's window never came to the front");
    Pump(1000);
    QV_CHECK(saver.Running());
    MovePointerBy(40, 30);
    const long code = saver.ExitCodeWithin(15000);
    QV_CHECK_MSG(code == 0, "after a move of 40 pixels: %s %ld", code < 0 ? "still running" : "ended with status", code);
    saver.Stop();
    DeleteSettings();
}

// At 125 % and 150 % scaling the full-screen window still covers every pixel of the screen: the program declares
// itself aware of each monitor's DPI, so the system neither shrinks its window nor stretches a smaller picture.
void FullScreenCoversTheScreenAtEveryScaling() {
    HKEY desktop = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                    &desktop, nullptr);
    for (const DWORD dpi : {DWORD(120), DWORD(144)}) {
        DeleteSettings();
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        const DWORD noPicture = 3;
        RegSetValueExA(key, "BGType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&noPicture), sizeof noPicture);
        RegCloseKey(key);
        RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
        Saver saver = Start("/s");
        HWND window = nullptr;
        QV_CHECK_MSG(WaitFor(60000, [&] { return (window = FindWindowA(kSaverClass, nullptr)) != nullptr; }),
                     "%lu dpi: no saver window", dpi);
        if (window) {
            QV_CHECK_MSG(WaitFor(60000, [&] { return TakesInput(window); }), "%lu dpi: the saver's window never came to "
                         "the front", dpi);
            Pump(500);
            RECT client{};
            GetClientRect(window, &client);
            const RECT screen = VirtualScreen();
            QV_CHECK_MSG(SameRect(WindowRect(window), screen) && client.right == screen.right - screen.left &&
                             client.bottom == screen.bottom - screen.top,
                         "%lu dpi: the window is %ldx%ld, the screen %ldx%ld", dpi, client.right, client.bottom,
                         screen.right - screen.left, screen.bottom - screen.top);
        }
        SendKey(VK_ESCAPE);
        QV_CHECK_MSG(saver.ExitCodeWithin(15000) == 0, "%lu dpi: the saver did not end on a key", dpi);
        saver.Stop();
    }
    RegDeleteValueA(desktop, "LogPixels");
    RegCloseKey(desktop);
    DeleteSettings();
}

// The preview: a child covering the parent's client area, drawing into it; input does not end it, the parent's end
// does.
void PreviewDrawsIntoItsParentAndEndsWithIt() {
    DeleteSettings();
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW, 100, 80, 260, 200);
    RECT client{};
    GetClientRect(parent, &client);
    char arguments[64];
    std::snprintf(arguments, sizeof arguments, "/p %llu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(parent)));
    Saver saver = Start(arguments);
    HWND child = nullptr;
    QV_CHECK_MSG(WaitFor(60000, [&] { return (child = FindWindowExA(parent, nullptr, kSaverClass, nullptr)) != nullptr; }),
                 "no preview window inside the parent");
    if (child) {
        QV_CHECK_MSG(GetWindowLongA(child, GWL_STYLE) & WS_CHILD, "the preview is not a child window");
        // With the default floor, a grab of the screen, set-up moves the preview out of the way inside its parent
        // and the module's third DrawStuff brings it back: seeing both shows the scene being set up and drawn in
        // it. (Whether its pixels reach the screen cannot be checked here: wine does not show OpenGL drawn into a
        // child window of another process.)
        RECT inParent{};
        auto place = [&] {
            inParent = WindowRect(child);
            MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&inParent), 2);
        };
        const bool away = WaitFor(30000, [&] {
            place();
            return inParent.left == client.right && inParent.top == client.bottom;
        });
        QV_CHECK_MSG(away, "the preview never moved out of the way for the grab (at %ld,%ld)", inParent.left,
                     inParent.top);
        const bool placed = WaitFor(30000, [&] {
            place();
            return SameRect(inParent, client);
        });
        QV_CHECK_MSG(placed, "the preview covers %ld,%ld-%ld,%ld of a client area of %ldx%ld", inParent.left,
                     inParent.top, inParent.right, inParent.bottom, client.right, client.bottom);
        Pump(1000);
        PostMessageA(child, WM_KEYDOWN, VK_SPACE, 0);
        PostMessageA(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        PostMessageA(child, WM_MOUSEMOVE, 0, MAKELPARAM(100, 90));
        QV_CHECK_MSG(saver.Running(1500), "input ended the preview");
    }
    DestroyWindow(parent);
    const long code = saver.ExitCodeWithin(20000);
    QV_CHECK_MSG(code == 0, "after its parent went: %s %ld", code < 0 ? "still running" : "ended with status", code);
    saver.Stop();
}

// ---- several monitors ------------------------------------------------------------------------------------------

// Named callbacks: a lambda converts only to a pointer of the default calling convention, which is not the system's
// on i686.
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM context) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(monitor, &info)) reinterpret_cast<std::vector<RECT>*>(context)->push_back(info.rcMonitor);
    return TRUE;
}

std::vector<RECT> Monitors() {
    std::vector<RECT> monitors;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

bool IsMainMonitor(const RECT& monitor) {
    const POINT origin{0, 0};
    return PtInRect(&monitor, origin) != FALSE;
}

BOOL CALLBACK AddSaverWindow(HWND window, LPARAM context) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, kSaverClass) == 0) reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
}

std::vector<HWND> SaverWindows() {
    std::vector<HWND> windows;
    EnumWindows(AddSaverWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// A desktop whose monitors differ everywhere: the main monitor shows four quadrants, any other six bands of other
// colours, so that a floor showing the wrong monitor's desktop, or one desktop stretched over both, cannot pass.
LRESULT CALLBACK MonitorsDesktopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcA(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    for (const RECT& monitor : Monitors()) {
        RECT m = monitor;
        OffsetRect(&m, -origin.x, -origin.y);
        const int w = m.right - m.left;
        const int h = m.bottom - m.top;
        const bool onMain = IsMainMonitor(monitor);
        const COLORREF quadrants[4] = {RGB(220, 40, 40), RGB(40, 200, 60), RGB(40, 60, 220), RGB(240, 240, 240)};
        const COLORREF bands[6] = {RGB(250, 220, 30), RGB(20, 20, 20), RGB(40, 220, 220),
                                   RGB(200, 40, 200), RGB(250, 140, 20), RGB(120, 120, 120)};
        for (int part = 0; part < (onMain ? 4 : 6); ++part) {
            RECT r = m;
            if (onMain) {
                if (part % 2 == 0) r.right = m.left + w / 2; else r.left = m.left + w / 2;
                if (part < 2) r.bottom = m.top + h / 2; else r.top = m.top + h / 2;
            } else {
                r.top = m.top + part * h / 6;
                r.bottom = m.top + (part + 1) * h / 6;
            }
            HBRUSH brush = CreateSolidBrush(onMain ? quadrants[part] : bands[part]);
            FillRect(dc, &r, brush);
            DeleteObject(brush);
        }
    }
    EndPaint(window, &paint);
    return 0;
}

HWND MakeMonitorsDesktop(const RECT& screen) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = MonitorsDesktopProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.lpszClassName = "QuorvainScrMonitorsDesktop";
        registered = RegisterClassA(&windowClass) != 0;
    }
    HWND window = CreateWindowExA(0, "QuorvainScrMonitorsDesktop", "desktop", WS_POPUP | WS_VISIBLE, screen.left,
                                  screen.top, screen.right - screen.left, screen.bottom - screen.top, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    UpdateWindow(window);
    Pump(300);
    return window;
}

// Peak signal-to-noise ratio of two pictures of one size over their colour channels, in dB.
double Psnr(const ScreenShot& a, const ScreenShot& b) {
    double sum = 0.0;
    const size_t n = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(a.bgra[i * 4 + c]) - static_cast<double>(b.bgra[i * 4 + c]);
            sum += d * d;
        }
    }
    const double mse = sum / (static_cast<double>(n) * 3.0);
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Where QUORVAIN_SCR_SHOTS names a folder, the pictures of a case go there as BMP files for a person to look at.
void KeepShot(const ScreenShot& shot, const char* name) {
    char folder[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("QUORVAIN_SCR_SHOTS", folder, sizeof folder)) return;
    const std::string path = std::string(folder) + "\\" + name + ".bmp";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = shot.width;
    info.biHeight = -shot.height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    const DWORD pixels = static_cast<DWORD>(shot.bgra.size());
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + pixels;
    std::fwrite(&header, sizeof header, 1, file);
    std::fwrite(&info, sizeof info, 1, file);
    std::fwrite(shot.bgra.data(), 1, pixels, file);
    std::fclose(file);
}

// Two saver windows, one over each monitor, back in place after the grab.
bool EachMonitorHasItsWindow(const std::vector<RECT>& monitors) {
    const std::vector<HWND> windows = SaverWindows();
    if (windows.size() != monitors.size()) return false;
    for (const RECT& monitor : monitors) {
        bool covered = false;
        for (HWND window : windows) covered = covered || (SameRect(WindowRect(window), monitor) && IsWindowVisible(window));
        if (!covered) return false;
    }
    return true;
}

HWND SaverWindowOn(const RECT& monitor) {
    for (HWND window : SaverWindows()) {
        if (SameRect(WindowRect(window), monitor)) return window;
    }
    return nullptr;
}

// The layout, for the messages: "right of the main monitor" or "left of the main monitor".
const char* Layout() { return VirtualScreen().left < 0 ? "left of the main monitor" : "right of the main monitor"; }

// /s on two monitors: a topmost window on each, each showing its own monitor's desktop as its floor; a second /s
// starts nothing; a key ends both: pressed on the main monitor's window when the other monitor is right of it,
// given to the other monitor's window when it is left of it.
void TwoMonitorsEachShowTheirOwnDesktop() {
    const std::vector<RECT> monitors = Monitors();
    QV_CHECK_MSG(monitors.size() == 2, "%d monitors; the case needs two", static_cast<int>(monitors.size()));
    if (monitors.size() != 2) return;
    DeleteSettings();
    const RECT screen = VirtualScreen();
    HWND desktop = MakeMonitorsDesktop(screen);
    std::vector<ScreenShot> before;
    for (const RECT& monitor : monitors) before.push_back(Shoot(monitor));
    const RECT& mainMonitor = IsMainMonitor(monitors[0]) ? monitors[0] : monitors[1];
    const RECT& otherMonitor = IsMainMonitor(monitors[0]) ? monitors[1] : monitors[0];
    SetCursorPos((mainMonitor.left + mainMonitor.right) / 2, (mainMonitor.top + mainMonitor.bottom) / 2);
    Pump(300);

    Saver saver = Start("/s");
    if (!saver.started) {
        DestroyWindow(desktop);
        return;
    }
    // Each window leaves its monitor for the grab (for a second or more) and comes back to it once it draws.
    std::vector<HWND> movedAway;
    const bool away = WaitFor(60000, [&] {
        for (HWND window : SaverWindows()) {
            bool onAMonitor = false;
            for (const RECT& monitor : monitors) onAMonitor = onAMonitor || SameRect(WindowRect(window), monitor);
            if (!onAMonitor && std::find(movedAway.begin(), movedAway.end(), window) == movedAway.end()) {
                movedAway.push_back(window);
            }
        }
        return movedAway.size() == monitors.size();
    });
    QV_CHECK_MSG(away, "other monitor %s: %d saver windows moved away for the grab", Layout(),
                 static_cast<int>(movedAway.size()));
    const bool placed = away && WaitFor(60000, [&] { return EachMonitorHasItsWindow(monitors); });
    QV_CHECK_MSG(placed, "other monitor %s: %d saver windows, not one over each monitor", Layout(),
                 static_cast<int>(SaverWindows().size()));
    if (placed) {
        for (HWND window : SaverWindows()) {
            QV_CHECK_MSG(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, "a saver window is not topmost");
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            QV_CHECK_MSG(process != saver.process.dwProcessId, "the /s program drew a monitor itself");
        }
        QV_CHECK_MSG(GetWindowThreadProcessId(SaverWindowOn(mainMonitor), nullptr) !=
                         GetWindowThreadProcessId(SaverWindowOn(otherMonitor), nullptr),
                     "both monitors' windows belong to one thread");
        // A window is back on its monitor once it draws; its frames reach the screen a little later, on a busy
        // machine much later: each monitor is looked at until it shows a drawn floor, for as long as that may take.
        // A drawn floor shows its desktop, lit and with rabbits on it, never the desktop to the pixel, which is what
        // a window that has not drawn yet lets through.
        const auto drawnFloor = [](double psnr) { return psnr > 18.0 && psnr < 60.0; };
        std::vector<ScreenShot> shots(monitors.size());
        Pump(2000);
        WaitFor(30000, [&] {
            bool all = true;
            for (size_t i = 0; i < monitors.size(); ++i) {
                shots[i] = Shoot(monitors[i]);
                all = all && drawnFloor(Psnr(shots[i], before[i]));
            }
            return all;
        });
        for (size_t i = 0; i < monitors.size(); ++i) {
            const ScreenShot& shot = shots[i];
            const double own = Psnr(shot, before[i]);
            const double wrong = Psnr(shot, before[1 - i]);
            std::printf("  other monitor %s: monitor at %ld,%ld: %.1f dB against its own desktop, %.1f dB against "
                        "the other's\n", Layout(), monitors[i].left, monitors[i].top, own, wrong);
            QV_CHECK_MSG(drawnFloor(own), "monitor at %ld,%ld: %.1f dB against its desktop, not a floor drawn from it",
                         monitors[i].left, monitors[i].top, own);
            char name[64];
            std::snprintf(name, sizeof name, "%s-%s-floor", screen.left < 0 ? "left" : "right",
                          IsMainMonitor(monitors[i]) ? "main" : "other");
            KeepShot(shot, name);
            std::snprintf(name, sizeof name, "%s-%s-desktop", screen.left < 0 ? "left" : "right",
                          IsMainMonitor(monitors[i]) ? "main" : "other");
            KeepShot(before[i], name);
        }

        Saver second = Start("/s");
        const long secondCode = second.ExitCodeWithin(30000);
        QV_CHECK_MSG(secondCode == 0, "a second /s: %s %ld", secondCode < 0 ? "still running" : "status", secondCode);
        second.Stop();
        QV_CHECK_MSG(EachMonitorHasItsWindow(monitors) && saver.Running(),
                     "a second /s changed the run: %d saver windows", static_cast<int>(SaverWindows().size()));

        const DWORD pressed = GetTickCount();
        if (screen.left < 0) {
            PostMessageA(SaverWindowOn(otherMonitor), WM_KEYDOWN, VK_SPACE, 0);
        } else {
            SendKey(VK_SPACE);
        }
        const bool hidden = WaitFor(15000, [] {
            for (HWND window : SaverWindows()) {
                if (IsWindowVisible(window)) return false;
            }
            return true;
        });
        const DWORD hiddenAfter = GetTickCount() - pressed;
        const bool gone = WaitFor(15000, [] { return SaverWindows().empty(); });
        std::printf("  other monitor %s: every saver window hidden %lu ms after the key, gone after %lu ms\n",
                    Layout(), hiddenAfter, GetTickCount() - pressed);
        QV_CHECK_MSG(hidden, "after a key some saver window still shows");
        QV_CHECK_MSG(gone, "after a key on the %s monitor's window %d saver windows remain",
                     screen.left < 0 ? "other" : "main", static_cast<int>(SaverWindows().size()));
    }
    const long code = saver.ExitCodeWithin(15000);
    QV_CHECK_MSG(code == 0, "the /s run: %s %ld", code < 0 ? "still running" : "ended with status", code);
    saver.Stop();
    DestroyWindow(desktop);
    Pump(200);
}

// One monitor's program ending any other way (here: killed) ends the other monitor's run and the /s run.
void TwoMonitorsEndTogether() {
    const std::vector<RECT> monitors = Monitors();
    QV_CHECK_MSG(monitors.size() == 2, "%d monitors; the case needs two", static_cast<int>(monitors.size()));
    if (monitors.size() != 2) return;
    DeleteSettings();
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    const DWORD noPicture = 3;
    RegSetValueExA(key, "BGType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&noPicture), sizeof noPicture);
    RegCloseKey(key);
    Saver saver = Start("/s");
    if (!saver.started) return;
    QV_CHECK_MSG(WaitFor(60000, [&] { return EachMonitorHasItsWindow(monitors); }), "not one window per monitor");
    const RECT& otherMonitor = IsMainMonitor(monitors[0]) ? monitors[1] : monitors[0];
    DWORD victim = 0;
    if (HWND window = SaverWindowOn(otherMonitor)) GetWindowThreadProcessId(window, &victim);
    HANDLE process = victim ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, victim) : nullptr;
    QV_CHECK_MSG(process != nullptr, "cannot reach the other monitor's program");
    if (process) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
        QV_CHECK_MSG(WaitFor(15000, [] { return SaverWindows().empty(); }),
                     "the main monitor's window stayed after the other monitor's program ended");
        QV_CHECK_MSG(saver.ExitCodeWithin(15000) >= 0, "the /s run did not end");
    }
    saver.Stop();
    DeleteSettings();
}

// The standard error of a program started with it: a file the program inherits, read back as text.
struct ErrorFile {
    std::string path;
    HANDLE handle = INVALID_HANDLE_VALUE;

    bool Open() {
        char folder[MAX_PATH] = {};
        char name[MAX_PATH] = {};
        if (!GetTempPathA(sizeof folder, folder) || !GetTempFileNameA(folder, "qvs", 0, name)) return false;
        path = name;
        SECURITY_ATTRIBUTES inherit{};
        inherit.nLength = sizeof inherit;
        inherit.bInheritHandle = TRUE;
        handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    }
    std::string Text() const {
        std::string text;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            char buffer[512];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
            std::fclose(file);
        }
        return text;
    }
    ~ErrorFile() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        if (!path.empty()) DeleteFileA(path.c_str());
    }
};

// How long after the first process the second (its id) was created; -1 when that cannot be told.
long MillisecondsBetweenStarts(HANDLE first, DWORD second) {
    HANDLE other = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, second);
    FILETIME created[2] = {}, unused[3];
    const bool known = other && GetProcessTimes(first, &created[0], &unused[0], &unused[1], &unused[2]) &&
                       GetProcessTimes(other, &created[1], &unused[0], &unused[1], &unused[2]);
    if (other) CloseHandle(other);
    if (!known) return -1;
    ULARGE_INTEGER at[2];
    for (int i = 0; i < 2; ++i) {
        at[i].LowPart = created[i].dwLowDateTime;
        at[i].HighPart = created[i].dwHighDateTime;
    }
    return static_cast<long>((static_cast<int64_t>(at[1].QuadPart) - static_cast<int64_t>(at[0].QuadPart)) / 10000);
}

int CountOf(const std::string& text, const char* what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// A monitor's program that the system will not start (as wine under load refused one with error 1359): a failure
// or two is tried again, and each monitor gets its program all the same; one that never starts leaves the /s
// program covering the whole screen with its own window. No monitor stays uncovered, the failure is said once,
// the run still ends on a key, and its status tells that the monitors did not get their programs.
void TwoMonitorsCoveredWhenAProgramCannotStart() {
    const std::vector<RECT> monitors = Monitors();
    QV_CHECK_MSG(monitors.size() == 2, "%d monitors; the case needs two", static_cast<int>(monitors.size()));
    if (monitors.size() != 2) return;
    const struct {
        const char* failedStarts;
        bool ownPrograms;  // every monitor still gets its own program
        long status;
    } cases[] = {{"2", true, 0}, {"1000000", false, 1}};
    for (const auto& c : cases) {
        DeleteSettings();
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        const DWORD noPicture = 3;
        RegSetValueExA(key, "BGType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&noPicture), sizeof noPicture);
        RegCloseKey(key);
        ErrorFile errors;
        QV_CHECK_MSG(errors.Open(), "no file for the program's standard error");
        SetEnvironmentVariableA("QUORVAIN_SCR_FAILED_STARTS", c.failedStarts);
        Saver saver = Start("/s", errors.handle);
        SetEnvironmentVariableA("QUORVAIN_SCR_FAILED_STARTS", nullptr);
        if (!saver.started) continue;
        const RECT screen = VirtualScreen();
        HWND cover = nullptr;
        const bool covered = WaitFor(60000, [&] {
            if (c.ownPrograms) return EachMonitorHasItsWindow(monitors);
            const std::vector<HWND> windows = SaverWindows();
            cover = windows.size() == 1 && SameRect(WindowRect(windows[0]), screen) && IsWindowVisible(windows[0])
                        ? windows[0]
                        : nullptr;
            return cover != nullptr;
        });
        QV_CHECK_MSG(covered, "%s failed starts: %d saver windows, and not %s", c.failedStarts,
                     static_cast<int>(SaverWindows().size()),
                     c.ownPrograms ? "one over each monitor" : "one over the whole screen");
        // A start that failed is tried again a little later, not at once, so that what refused it (the system
        // short of something for a moment) may have passed: two failures wait a quarter and then half a second.
        long latestStartMs = -1;
        for (HWND window : SaverWindows()) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            QV_CHECK_MSG((process == saver.process.dwProcessId) == !c.ownPrograms,
                         "%s failed starts: a window %s the /s program's own", c.failedStarts,
                         c.ownPrograms ? "is" : "is not");
            if (c.ownPrograms) {
                latestStartMs = std::max(latestStartMs, MillisecondsBetweenStarts(saver.process.hProcess, process));
            }
        }
        if (c.ownPrograms) {
            std::printf("  %s failed starts: the last monitor's program started %ld ms after the /s program\n",
                        c.failedStarts, latestStartMs);
            QV_CHECK_MSG(latestStartMs >= 700, "%s failed starts: the last monitor's program started %ld ms after the "
                         "/s program, too soon for two waits of 250 and 500 ms", c.failedStarts, latestStartMs);
        }
        if (HWND window = c.ownPrograms ? SaverWindowOn(monitors[0]) : cover) {
            PostMessageA(window, WM_KEYDOWN, VK_SPACE, 0);
        }
        QV_CHECK_MSG(WaitFor(15000, [] { return SaverWindows().empty(); }), "%s failed starts: after a key %d saver "
                     "windows remain", c.failedStarts, static_cast<int>(SaverWindows().size()));
        const long code = saver.ExitCodeWithin(15000);
        QV_CHECK_MSG(code == c.status, "%s failed starts: the /s run %s %ld, not %ld", c.failedStarts,
                     code < 0 ? "still running" : "ended with status", code, c.status);
        saver.Stop();
        const std::string said = errors.Text();
        const int reports = CountOf(said, "could not be started");
        QV_CHECK_MSG(reports == (c.ownPrograms ? 0 : 1), "%s failed starts: the failure said %d times: %s",
                     c.failedStarts, reports, said.c_str());
        if (reports == 1) std::printf("  %s failed starts: %s", c.failedStarts, said.c_str());
    }
    DeleteSettings();
}

struct DialogSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindSettingsDialog(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<DialogSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char caption[64] = {};
    GetWindowTextA(window, caption, sizeof caption);
    if (process == search->process && std::strcmp(caption, kDialogCaption) == 0 && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// /c:HWND, /c and no argument open the settings dialog (template 2003) owned by that window or by the foreground
// window; Cancel writes nothing.
void SettingsDialogIsOwnedAndCancelWritesNothing() {
    const struct {
        const char* arguments;  // %llu stands for the owner
    } cases[] = {{"/c:%llu"}, {"-C %llu"}, {"/c"}, {""}};
    for (const auto& c : cases) {
        DeleteSettings();
        HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW, 40, 40, 300, 200);
        SetForegroundWindow(owner);
        Pump(300);
        char arguments[64];
        std::snprintf(arguments, sizeof arguments, c.arguments,
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(owner)));
        Saver saver = Start(arguments);
        DialogSearch search{saver.process.dwProcessId, nullptr};
        QV_CHECK_MSG(WaitFor(60000, [&] {
                         EnumWindows(FindSettingsDialog, reinterpret_cast<LPARAM>(&search));
                         return search.found != nullptr;
                     }),
                     "\"%s\": no settings dialog", arguments);
        if (search.found) {
            QV_CHECK_MSG(GetWindow(search.found, GW_OWNER) == owner, "\"%s\": the dialog's owner is %p, not %p",
                         arguments, static_cast<void*>(GetWindow(search.found, GW_OWNER)), static_cast<void*>(owner));
            QV_CHECK_MSG(GetDlgItem(search.found, QV_IDC_BACKGROUND_LIST) && GetDlgItem(search.found, QV_IDC_HELP),
                         "\"%s\": not the settings dialog's controls", arguments);
            // What a click on a scroll bar arrow does, then Cancel.
            SendMessageA(search.found, WM_HSCROLL, SB_LINERIGHT,
                         reinterpret_cast<LPARAM>(GetDlgItem(search.found, QV_IDC_RABBITS_BAR)));
            PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDCANCEL)));
        }
        const long code = saver.ExitCodeWithin(15000);
        QV_CHECK_MSG(code == 0, "\"%s\": after Cancel %s %ld", arguments, code < 0 ? "still running" : "status", code);
        QV_CHECK_MSG(!SettingsKeyExists(), "\"%s\": Cancel wrote settings", arguments);
        saver.Stop();
        DestroyWindow(owner);
        Pump(100);
    }
}

// /a and switches it does not know do nothing: no window, an immediate end.
void OtherSwitchesDoNothing() {
    const struct {
        const char* arguments;
        long status;
    } cases[] = {{"/a 1234", 0}, {"/x", 2}, {"/p", 2}, {"/p 0", 2}};
    for (const auto& c : cases) {
        Saver saver = Start(c.arguments);
        const long code = saver.ExitCodeWithin(30000);
        QV_CHECK_MSG(code == c.status, "\"%s\": status %ld, expected %ld", c.arguments, code, c.status);
        QV_CHECK_MSG(FindWindowA(kSaverClass, nullptr) == nullptr, "\"%s\" left a window", c.arguments);
        saver.Stop();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: quorvain_scr_wintests SCR [PART OF A CASE NAME]\n");
        return 2;
    }
    g_scr = argv[1];
    if (const char* patience = std::getenv("QUORVAIN_WINE_PATIENCE")) {
        const long factor = std::strtol(patience, nullptr, 10);
        if (factor >= 1 && factor <= 100) g_patience = static_cast<DWORD>(factor);
    }
    // Sizes are compared in the screen's own pixels, whatever the scaling.
    SetProcessDPIAware();
    const std::string only = argc == 3 ? argv[2] : "";
    // The cases of several monitors run only when asked for by name, on a display that has them; the others assume
    // one monitor.
    auto RunCase = [&only](const char* name, qv::check::CaseFn fn) {
        const bool severalMonitors = std::strstr(name, "two monitors") != nullptr;
        if (only.empty() ? !severalMonitors : std::strstr(name, only.c_str()) != nullptr) qv::check::RunCase(name, fn);
    };
    RunCase("scr: /s covers the virtual screen, shows the desktop as its floor, a jitter leaves it, a key ends it",
            FullScreenShowsTheDesktopAndEndsOnAKey);
    RunCase("scr: /s ends on a mouse move beyond a few pixels", FullScreenEndsOnAMouseMove);
    RunCase("scr: /s covers every pixel of the screen at 125 % and 150 % scaling", FullScreenCoversTheScreenAtEveryScaling);
    RunCase("scr: /p sets up and draws in a child covering its parent, input leaves it running, the parent's end ends it",
            PreviewDrawsIntoItsParentAndEndsWithIt);
    RunCase("scr: /c:HWND, /c and no argument open dialog 2003 owned by the window; Cancel writes nothing",
            SettingsDialogIsOwnedAndCancelWritesNothing);
    RunCase("scr: /a and unknown switches do nothing", OtherSwitchesDoNothing);
    const std::string layout = std::string(" (the other monitor ") + Layout() + ")";
    const std::string ownDesktop =
        "scr: two monitors: /s puts a window on each, each floor its own monitor's desktop; a second /s starts "
        "nothing; a key ends both" + layout;
    RunCase(ownDesktop.c_str(), TwoMonitorsEachShowTheirOwnDesktop);
    const std::string together = "scr: two monitors: one monitor's program ending ends the other's" + layout;
    RunCase(together.c_str(), TwoMonitorsEndTogether);
    const std::string cannotStart = "scr: two monitors: a monitor's program that cannot be started is tried again, "
                                    "else the /s program covers the screen; said once" + layout;
    RunCase(cannotStart.c_str(), TwoMonitorsCoveredWhenAProgramCannotStart);
    DeleteSettings();
    const qv::check::Run& run = qv::check::State();
    std::printf("scr wintests: %d passed, %d failed\n", run.passed, run.failed);
    return run.failed == 0 ? 0 : 1;
}
