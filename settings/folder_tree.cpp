#include <cstring>

#include "settings/folder.h"
#include "settings/settings.h"

namespace qv {
namespace {

// One walk over the tree below a folder: counts picture entries, and when `wanted` is set stops at that entry.
struct TreeWalk {
    char path[kPathCapacity] = {};  // the folder being looked into, ending in the separator
    size_t rootLength = 0;          // length of the folder the walk began at
    int foldersSeen = 0;            // folders looked into so far, the one it began at not included
    int64_t seen = 0;               // picture entries passed so far
    int64_t wanted = -1;            // entry to stop at, or -1 to count them all
    char* name = nullptr;           // where the stopped-at entry's relative path goes
    bool found = false;             // the wanted entry was reached and its path fitted
    bool done = false;              // found, or the folder budget is spent
};

struct FolderVisit {
    TreeWalk* walk;
    int depth;  // depth of the folders being handed in, 1 for those directly below the start
};

void WalkFolder(TreeWalk* walk, int depth);

bool TakePicture(const char* entry, void* context) {
    TreeWalk* walk = static_cast<TreeWalk*>(context);
    if (walk->seen++ < walk->wanted) return true;
    const char* relative = walk->path + walk->rootLength;
    const size_t relativeLength = std::strlen(relative);
    const size_t entryLength = std::strlen(entry);
    if (walk->rootLength + relativeLength + entryLength <= static_cast<size_t>(kPathCapacity - 1)) {
        std::memcpy(walk->name, relative, relativeLength);
        std::memcpy(walk->name + relativeLength, entry, entryLength + 1);
        walk->found = true;
    }
    walk->done = true;
    return false;
}

bool EnterSubfolder(const char* entry, void* context) {
    FolderVisit* visit = static_cast<FolderVisit*>(context);
    TreeWalk* walk = visit->walk;
    if (walk->done) return false;
    if (walk->foldersSeen >= kMaxPictureFolders) {
        walk->done = true;
        return false;
    }
    const size_t length = std::strlen(walk->path);
    const size_t entryLength = std::strlen(entry);
    // A folder whose name leaves no room for a picture's name after it holds nothing we could open.
    if (length + entryLength + 1 > static_cast<size_t>(kPathCapacity - 1)) return true;
    ++walk->foldersSeen;
    std::memcpy(walk->path + length, entry, entryLength);
    walk->path[length + entryLength] = kFolderSeparator;
    walk->path[length + entryLength + 1] = '\0';
    for (int k = 0; k < kPicturePatternCount && !walk->done; ++k) {
        const int32_t count = CountFolderMatches(walk->path, kPicturePatterns[k]);
        if (count <= 0) continue;
        if (walk->wanted >= 0 && walk->seen + count > walk->wanted) {
            VisitFolderMatches(walk->path, kPicturePatterns[k], TakePicture, walk);
            // Also when the folder changed between the count and this walk: no other entry stands in.
            walk->done = true;
        } else {
            walk->seen += count;
        }
    }
    if (!walk->done && visit->depth < kMaxPictureDepth) WalkFolder(walk, visit->depth + 1);
    walk->path[length] = '\0';
    return !walk->done;
}

void WalkFolder(TreeWalk* walk, int depth) {
    // Each level keeps its own copy of the folder it lists, as the walk's path changes below it.
    char folder[kPathCapacity];
    std::memcpy(folder, walk->path, sizeof(folder));
    FolderVisit visit{walk, depth};
    VisitSubfolders(folder, EnterSubfolder, &visit);
}

bool BeginWalk(const char* folder, TreeWalk* walk) {
    if (folder == nullptr) return false;
    const size_t length = std::strlen(folder);
    if (length > static_cast<size_t>(kPathCapacity - 1)) return false;
    std::memcpy(walk->path, folder, length + 1);
    walk->rootLength = length;
    return true;
}

}  // namespace

int64_t CountPicturesBelow(const char* folder) {
    TreeWalk walk;
    if (!BeginWalk(folder, &walk)) return 0;
    WalkFolder(&walk, 1);
    return walk.seen;
}

bool FindNthPictureBelow(const char* folder, int64_t n, char* name) {
    if (name == nullptr || n < 0) return false;
    TreeWalk walk;
    if (!BeginWalk(folder, &walk)) return false;
    walk.wanted = n;
    walk.name = name;
    WalkFolder(&walk, 1);
    return walk.found;
}

}  // namespace qv
