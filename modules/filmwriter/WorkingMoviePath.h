// Where a target's working movie lies.
#pragma once

#include <string>

// The path without the extension of its last component, trailing slashes
// removed first: /x/y/clip.mp4 gives /x/y/clip.
std::string stringByDeletingPathExtension(const std::string& path);

// The target without its extension, unless that is the target itself or
// holds something that is not a working movie of ours; then the first free
// (or ours) of <base>.working, <base>.working-2, ... Empty when none is.
std::string ChooseWorkingMoviePath(const std::string& target);
