#pragma once
#include <cstdint>
#include <string>

// The options both hosts take. Each host keeps its own beside these and reads the command line with
// ParseCommandLine, which hands it every argument that is not a common option.
struct RunOptions {
    std::string modulePath;  // empty: quorvain.glim beside this program
    int width = 1024;        // drawing size, pixels
    int height = 768;        // drawing size, pixels
    double fps = 0.0;        // > 0: every frame advances 1/fps seconds; 0: frames advance by the real time
    long frames = -1;        // stop after this many frames; -1 runs until asked to stop
    std::string outDir;      // write PNG frames here
    long every = 1;          // write every K-th frame
    bool haveSeed = false;   // a seed was given
    uint32_t seed = 0;       // what the module's clock reads when it seeds its random generator
    bool config = false;     // open the settings dialog instead of running
};

// The most frames --frames takes: over two days at 50 frames a second, with room for the timing record.
constexpr long kMaxFrames = 10000000;

// The command line as main got it, and the program name that starts every message about it.
struct CommandLine {
    int argc;             // argument count, the program's own path included
    char** argv;          // the arguments
    const char* program;  // "quorvain", "quorvain_host"
};

// What a reader of options made of one argument.
enum class OptionResult {
    kTaken,     // an option it knows, read with its value
    kHelp,      // --help or -h: the host prints its help and ends with status 0
    kBad,       // an option it knows with a missing or unusable value: the host ends with status 2
    kNotMine,   // not one it knows: the host's own, or unknown
};

// Says on standard error that the option is not one this program knows.
void ReportUnknownOption(const CommandLine& line, const char* option);

// Reads the argument at argv[i] if it is a common option, stepping i past the value it takes.
OptionResult ParseRunOption(const CommandLine& line, int& i, RunOptions& o);

// Reads the whole command line: the common options into `run`, every other argument through `own(i)` with i at it,
// which reads it (stepping i past its value) and answers kTaken, kBad or kNotMine. 0: all was read; 1: --help or -h
// came and `printHelp` showed the help; 2: a bad value, or an unknown option (named on standard error).
template <typename Own>
int ParseCommandLine(const CommandLine& line, RunOptions& run, void (*printHelp)(), Own own) {
    for (int i = 1; i < line.argc; ++i) {
        OptionResult result = ParseRunOption(line, i, run);
        if (result == OptionResult::kNotMine) result = own(i);
        switch (result) {
            case OptionResult::kTaken:
                break;
            case OptionResult::kHelp:
                printHelp();
                return 1;
            case OptionResult::kBad:
                return 2;
            case OptionResult::kNotMine:
                ReportUnknownOption(line, line.argv[i]);
                return 2;
        }
    }
    return 0;
}

// The value that follows the option at argv[i], stepping i onto it; null, after saying so on standard error, when
// the command line ends first.
const char* OptionValue(const CommandLine& line, int& i, const char* name);

// "WxH" with both sides from 1 to 16384 pixels.
bool ParseSize(const char* text, int& w, int& h);

// The --help lines of the common options, worded the same in both hosts.
extern const char kModuleOptionHelp[];  // --module
extern const char kRunOptionHelp[];     // --frames, --out, --every, --seed
extern const char kConfigOptionHelp[];  // --config
extern const char kHelpOptionHelp[];    // --help
