/*
 * Turns a screensaver's argument string into a mode and an optional window number.
 * ParseSaverCommand walks the text once: a slash or dash, one letter in either case, an optional
 * colon, then an optional decimal number, so "/p:1234" and "-P 1234" mean the same. Text after the
 * letter that is not a number makes the whole command unknown, whatever the letter.
 */
#include "player/scr_args.h"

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
        // Checked before multiplying, so value cannot wrap: after 1844674407370955161 a final 5
        // still fits, giving UINT64_MAX, but a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    while (IsSpace(*text)) ++text;
    *number = value;
    // Only spaces may follow the digits, so "12 34" is refused.
    return *text == '\0';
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
    // A lone "/" leaves at on the terminator instead of stepping past it, and the switch then
    // answers kUnknown.
    if (letter != '\0') ++at;
    // The letter stands alone: "/screen" is not "/s".
    if (*at != '\0' && *at != ':' && !IsSpace(*at)) {
        command.mode = SaverMode::kUnknown;
        return command;
    }
    if (*at == ':') ++at;
    while (IsSpace(*at)) ++at;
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
            // A preview needs a window to draw in, so "/p" and "/p 0" are both unknown.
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
