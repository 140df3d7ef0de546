#pragma once

// Every text the module shows, in one table: the failure reports of set-up and model building (ReportError, in a
// box captioned kErrorCaption) and the bitmap texture loader's own box.

namespace qv {

inline constexpr char kErrorCaption[] = "Error!";
inline constexpr char kNoMemoryMessage[] = "Unable to allocate memory!";
inline constexpr char kLoadFailedMessage[] = "Failed to load resource!";
inline constexpr char kNotMs3dMessage[] = "Not a valid MS3D file!";
inline constexpr char kWrongVersionMessage[] = "Wrong Version!";
// Ours: a file that ends early, promises more records than it holds, names records it lacks, or holds numbers no
// model can be played from.
inline constexpr char kDamagedMs3dMessage[] = "Damaged MS3D file!";
// Ours: groups that list more corners than 16-bit vertex indices can weld and address.
inline constexpr char kModelTooLargeMessage[] = "Model too large!";

inline constexpr char kTextureErrorCaption[] = "Error";
inline constexpr char kTextureMemoryMessage[] = "Error allocating texture memory!!";

}  // namespace qv
