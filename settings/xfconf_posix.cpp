// Reading xfconf's channel files: the properties of one channel, each with its full path, type and value.
#include "settings/xfconf_posix.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/bounded_file_posix.h"

namespace qv {
namespace {

constexpr size_t kMostChannelBytes = 4u << 20;  // a channel file takes kilobytes

// The value of name="..." in an XML start tag, with the five predefined entities and character references undone.
bool XmlAttribute(const std::string& tag, const char* name, std::string* value) {
    const std::string wanted = std::string(" ") + name + "=";
    size_t at = 0;
    for (;;) {
        // The leading space in the wanted text keeps name= from matching inside a longer attribute
        // such as rename=. A match with no quote right after it is passed over and the search goes
        // on from there.
        at = tag.find(wanted, at);
        if (at == std::string::npos) return false;
        at += wanted.size();
        if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) break;
    }
    const char quote = tag[at];
    // The value ends at the same kind of quote that opened it, so the other kind may stand inside.
    const size_t end = tag.find(quote, at + 1);
    if (end == std::string::npos) return false;
    value->clear();
    for (size_t i = at + 1; i < end; ++i) {
        if (tag[i] != '&') {
            value->push_back(tag[i]);
            continue;
        }
        const size_t semi = tag.find(';', i);
        // A reference has to close before the value does; a bare ampersand fails the whole
        // attribute.
        if (semi == std::string::npos || semi > end) return false;
        const std::string entity = tag.substr(i + 1, semi - i - 1);
        static const struct {
            const char* name;
            char c;
        } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool known = false;
        for (const auto& e : kEntities) {
            if (entity == e.name) {
                value->push_back(e.c);
                known = true;
            }
        }
        // Both forms end up here: #65 is read in base 10 and #x41 in base 16, and each gives 'A'.
        if (!known && entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            char* stop = nullptr;
            const unsigned long code = std::strtoul(entity.c_str() + (hex ? 2 : 1), &stop, hex ? 16 : 10);
            if (*stop != '\0' || code == 0 || code > 0x7F) return false;  // paths we use are ASCII-escaped only
            value->push_back(static_cast<char>(code));
            known = true;
        }
        if (!known) return false;
        // Resumes at the semicolon, which the loop's increment then steps over.
        i = semi;
    }
    return true;
}

}  // namespace

std::vector<XfconfProperty> XfconfProperties(const std::string& xml) {
    std::vector<XfconfProperty> found;
    std::vector<std::string> open;  // the names of the enclosing properties
    size_t at = 0;
    while ((at = xml.find('<', at)) != std::string::npos) {
        const size_t end = xml.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = xml.substr(at, end - at + 1);
        at = end + 1;
        if (tag.compare(0, 10, "</property") == 0) {
            // A stray closing tag with nothing open is ignored, as popping an empty vector is
            // undefined.
            if (!open.empty()) open.pop_back();
            continue;
        }
        if (tag.compare(0, 10, "<property ") != 0 || open.size() > 64) continue;
        std::string name;
        // An unreadable name counts as empty, dropping any half-decoded text; the element still
        // takes its place in the nesting.
        if (!XmlAttribute(tag, "name", &name)) name.clear();
        XfconfProperty property;
        for (const std::string& n : open) property.path += "/" + n;
        property.path += "/" + name;
        if (XmlAttribute(tag, "type", &property.type) && XmlAttribute(tag, "value", &property.value)) {
            found.push_back(property);
        }
        // Without a slash before the closing bracket the element stays open and its name prefixes
        // what follows: b inside a becomes /a/b. This holds for a property without a value too.
        if (tag.size() < 2 || tag[tag.size() - 2] != '/') open.push_back(name);
    }
    return found;
}

bool ReadXfconfChannel(const std::string& configFolder, const char* channel, std::string* text) {
    // With an empty folder the path would start at the file system's root.
    if (configFolder.empty()) return false;
    const std::string path = configFolder + "/xfce4/xfconf/xfce-perchannel-xml/" + channel + ".xml";
    return ReadBoundedFile(path, kMostChannelBytes, text) == FileRead::kRead;
}

}  // namespace qv
