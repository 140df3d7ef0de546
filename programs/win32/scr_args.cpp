#include "programs/win32/scr_args.h"

#include <cctype>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A decimal window number at text, after any spaces; false when there is none or it does not fit.
bool ReadWindowNumber(const char* text, uint64_t* number) {
    while (IsSpace(*text)) ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    uint64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        const uint64_t digit = static_cast<uint64_t>(*text - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    while (IsSpace(*text)) ++text;
    *number = value;
    return *text == '\0';
}

// A decimal number at *text, after any spaces, with a sign when allowed; false when there is none, it does not fit,
// or it is not followed by a space or the end.
bool ReadNumber(const char** text, bool signedAllowed, int64_t low, uint64_t high, int64_t* signedValue,
                uint64_t* value) {
    const char* at = *text;
    while (IsSpace(*at)) ++at;
    const bool negative = signedAllowed && *at == '-';
    if (negative) ++at;
    if (!std::isdigit(static_cast<unsigned char>(*at))) return false;
    uint64_t magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*at)); ++at) {
        const uint64_t digit = static_cast<uint64_t>(*at - '0');
        if (magnitude > (high - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    if (*at != '\0' && !IsSpace(*at)) return false;
    if (negative && magnitude > static_cast<uint64_t>(-low)) return false;
    *text = at;
    if (signedValue) *signedValue = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value) *value = magnitude;
    return true;
}

// "LEFT TOP WIDTH HEIGHT EVENT PROCESS" and nothing more: one monitor's run (see scr_args.h).
bool ReadMonitorRun(const char* text, SaverCommand* command) {
    constexpr int64_t kCoordinateLimit = 1 << 24;  // far beyond any screen; keeps right and bottom within int32
    int64_t place[4] = {};
    for (int i = 0; i < 4; ++i) {
        const bool size = i >= 2;
        if (!ReadNumber(&text, !size, -kCoordinateLimit, kCoordinateLimit, &place[i], nullptr)) return false;
        if (size && place[i] == 0) return false;
    }
    uint64_t handles[2] = {};
    for (uint64_t& handle : handles) {
        if (!ReadNumber(&text, false, 0, UINT64_MAX, nullptr, &handle) || handle == 0) return false;
    }
    while (IsSpace(*text)) ++text;
    if (*text != '\0') return false;
    command->oneMonitor = true;
    command->left = static_cast<int32_t>(place[0]);
    command->top = static_cast<int32_t>(place[1]);
    command->width = static_cast<int32_t>(place[2]);
    command->height = static_cast<int32_t>(place[3]);
    command->endEvent = handles[0];
    command->coordinator = handles[1];
    return true;
}

}  // namespace

SaverCommand ParseSaverCommand(const char* arguments) {
    SaverCommand command;
    const char* at = arguments ? arguments : "";
    while (IsSpace(*at)) ++at;
    if (*at == '\0') return command;  // no argument: the settings
    if (*at != '/' && *at != '-') {
        command.mode = SaverMode::kUnknown;
        return command;
    }
    ++at;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(*at)));
    if (letter != '\0') ++at;
    // The letter stands alone: "/screen" is not "/s".
    if (*at != '\0' && *at != ':' && !IsSpace(*at)) {
        command.mode = SaverMode::kUnknown;
        return command;
    }
    if (*at == ':') ++at;
    while (IsSpace(*at)) ++at;
    if (letter == 's' && *at != '\0' && ReadMonitorRun(at, &command)) {
        command.mode = SaverMode::kFullScreen;
        return command;
    }
    if (*at != '\0') {
        command.haveWindow = ReadWindowNumber(at, &command.window);
        if (!command.haveWindow) {
            command.mode = SaverMode::kUnknown;
            return command;
        }
    }
    switch (letter) {
        case 's':
            command.mode = SaverMode::kFullScreen;
            break;
        case 'p':
            command.mode = command.haveWindow && command.window != 0 ? SaverMode::kPreview : SaverMode::kUnknown;
            break;
        case 'c':
            command.mode = SaverMode::kSettings;
            break;
        case 'a':
            command.mode = SaverMode::kPassword;
            break;
        default:
            command.mode = SaverMode::kUnknown;
            break;
    }
    return command;
}
