#pragma once
#include <cstdint>

// Wildcard folder search, and folders as the process could enter them, as the system's file search sees them
// (case-insensitive, files and folders alike).

namespace qv {

extern const char kFolderSeparator;  // '\\' on Windows, '/' elsewhere

// The picture kinds a picture folder is searched for, in the order they are counted and drawn from: the kinds the
// platform's decoders read, so each platform's folder file names them ("*.jpg", "*.gif", "*.bmp", then on Windows,
// whose image codecs read PNG, "*.png", and on Linux "*.jpeg", "*.png" and "*.webp"). The first three come first
// everywhere, so a folder of only those draws as it always has.
constexpr int kMaxPicturePatterns = 6;
extern const int kPicturePatternCount;  // at most kMaxPicturePatterns
extern const char* const kPicturePatterns[kMaxPicturePatterns];

// Number of entries a wildcard search of folder + pattern enumerates; 0 when it finds nothing, fails, or the
// joined path would not fit in 259 characters. folder ends in kFolderSeparator (an empty folder is the current
// one); pattern may hold the wildcards '*' and '?'.
int32_t CountFolderMatches(const char* folder, const char* pattern);

// Name (without folder) of entry n (0-based, in search order) matching pattern; false if there is none,
// n included when it is negative or not below the count.
bool FindNthMatch(const char* folder, const char* pattern, int32_t n, char* name /* 260 bytes */);

// Whether path names a folder the process could make its current one: it is there, is a folder, and may be
// entered. Nothing is changed; the process keeps its current folder.
bool CanEnterFolder(const char* path);
// The current folder without a trailing separator (a root keeps the one it is named with); false if it does
// not fit in 260 bytes.
bool GetCurrentFolder(char* buffer /* 260 bytes */);

// The search both of the above share, one per platform. Hands the name (without folder, terminated) of every
// entry that the system's wildcard search of folder + pattern returns to visit, in the search's own order, until
// visit answers false or the search ends; the same unchanged folder is enumerated in the same order every time.
// Answers false when the search could not start (no such folder, or it cannot be read). The caller has checked
// that folder + pattern fits in 259 characters.
using FolderMatchVisitor = bool (*)(const char* name, void* context);
bool VisitFolderMatches(const char* folder, const char* pattern, FolderMatchVisitor visit, void* context);

// The pictures below a folder, for a folder that holds none of its own: wallpaper folders often keep theirs one
// or two levels down (one folder per theme or per picture). The walk goes at most kMaxPictureDepth folders deep
// and looks into at most kMaxPictureFolders folders, in the same order every time while the tree is unchanged.
// It enters only real folders, never a link to one, so it neither loops nor leaves the folder it was given.
constexpr int kMaxPictureDepth = 3;
constexpr int kMaxPictureFolders = 256;

// Number of picture entries (kPicturePatterns, each counted as CountFolderMatches counts it) in the folders
// below folder; folder's own entries are not counted. 0 when there are none or folder cannot be read.
int64_t CountPicturesBelow(const char* folder);
// Path, relative to folder and with kFolderSeparator between its parts, of picture entry n (0-based, in the order
// CountPicturesBelow counts them); false when there is none or the path would not fit in 259 characters.
bool FindNthPictureBelow(const char* folder, int64_t n, char* name /* 260 bytes */);

// Hands the name of every real folder (not a link to one, not "." or "..") directly inside folder to visit, in
// the system's own order, until visit answers false; false when folder cannot be read. One per platform.
bool VisitSubfolders(const char* folder, FolderMatchVisitor visit, void* context);

}  // namespace qv
