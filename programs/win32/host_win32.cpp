// Our Windows host for trying the module out: a window with a WGL OpenGL context, the module loaded with
// LoadLibraryA and its thirteen exports found by name, and a run driven through them the way the screensaver host
// does, with a real message loop that a posted quit ends (programs/window_host_win32.h). The tests' host, which
// reports what the module answers, is built from the same run in tests/wine.

#include <cstdio>

#include "programs/loop/options.h"
#include "programs/win32/window_host_win32.h"

namespace {

const char kProgram[] = "quorvain_host";

void PrintHelp() {
    std::printf(
        "Usage: quorvain_host [options]\n"
        "Runs the Quorvain Screensaver module in a window.\n\n"
        "%s"
        "  --size WxH        window size in pixels (default 1024x768)\n"
        "  --frame-rate N    every frame advances 1/N seconds (default: the real time between frames)\n"
        "%s%s%s\n"
        "Esc or closing the window ends a run. The exit status is 3 when the module asked to end it.\n",
        kModuleOptionHelp, kRunOptionHelp, kConfigOptionHelp, kHelpOptionHelp);
}

}  // namespace

int main(int argc, char** argv) {
    WindowHost host;
    host.program = kProgram;
    const int parsed = ParseCommandLine(CommandLine{argc, argv, kProgram}, host.run, PrintHelp,
                                        [](int&) { return OptionResult::kNotMine; });
    if (parsed != 0) return parsed == 1 ? 0 : 2;
    return RunWindowHost(host);
}
