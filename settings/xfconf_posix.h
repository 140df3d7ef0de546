#pragma once
#include <string>
#include <vector>

// Xfce keeps its programs' settings in xfconf, whose daemon writes each channel to an XML file,
// $XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/CHANNEL.xml (~/.config when the variable is unset): nested
// <property name="..." type="..." value="..."/> elements, a property's path being its ancestors' names and its
// own ("/backdrop/screen0/monitor0/workspace0/last-image"). Xfce's wallpaper and xfce4-screensaver's settings
// dialog are read from there.

namespace qv {

struct XfconfProperty {
    std::string path;   // "/screensavers/quorvain/rabbits"
    std::string type;   // as the file says it: "string", "int", "uint", "double", "bool", "empty", "array", ...
    std::string value;  // the value attribute with XML's character references undone; empty when there is none
};

// Every property of a channel file that has a value attribute, in file order. Text that is not such a file gives
// what properties it holds, or none; a property nested deeper than 64 is left out.
std::vector<XfconfProperty> XfconfProperties(const std::string& channelXml);

// The channel file of `channel` under the config folder ("" when there is no config folder); read with a bound,
// as a settings file is: false when it cannot be read.
bool ReadXfconfChannel(const std::string& configFolder, const char* channel, std::string* text);

}  // namespace qv
