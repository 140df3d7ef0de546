#include "settings/folder.h"

#include <climits>
#include <cstring>

#include "settings/settings.h"

namespace qv {
namespace {

// The system's search takes folder and pattern as one path of at most 259 characters.
bool SearchPathFits(const char* folder, const char* pattern) {
    return std::strlen(folder) + std::strlen(pattern) <= static_cast<size_t>(kPathCapacity - 1);
}

bool CountEntry(const char*, void* context) {
    int32_t* count = static_cast<int32_t*>(context);
    if (*count == INT32_MAX) return false;
    ++*count;
    return true;
}

struct NthEntrySearch {
    int32_t wanted = 0;     // 0-based index of the entry to take
    int32_t seen = 0;       // entries passed so far
    char* name = nullptr;   // where the found name goes (kPathCapacity bytes)
    bool found = false;     // the entry was reached and its name fitted
};

bool TakeNthEntry(const char* entryName, void* context) {
    NthEntrySearch* search = static_cast<NthEntrySearch*>(context);
    if (search->seen++ < search->wanted) return true;
    const size_t length = std::strlen(entryName);
    if (length < static_cast<size_t>(kPathCapacity)) {
        std::memcpy(search->name, entryName, length + 1);
        search->found = true;
    }
    return false;
}

}  // namespace

int32_t CountFolderMatches(const char* folder, const char* pattern) {
    if (folder == nullptr || pattern == nullptr || !SearchPathFits(folder, pattern)) return 0;
    int32_t count = 0;
    if (!VisitFolderMatches(folder, pattern, CountEntry, &count)) return 0;
    return count;
}

bool FindNthMatch(const char* folder, const char* pattern, int32_t n, char* name) {
    if (name == nullptr) return false;
    // A negative n would otherwise hand back the first entry, as the search is never stepped.
    const int32_t count = CountFolderMatches(folder, pattern);
    if (count <= 0 || n < 0 || n >= count) return false;
    NthEntrySearch search;
    search.wanted = n;
    search.name = name;
    if (!VisitFolderMatches(folder, pattern, TakeNthEntry, &search)) return false;
    return search.found;
}

}  // namespace qv
