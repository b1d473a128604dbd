// Where a target's working movie lies.
#pragma once

#include <functional>
#include <string>

// The path without the extension of its last component, trailing slashes
// removed first: /x/y/clip.mp4 gives /x/y/clip.
std::string stringByDeletingPathExtension(const std::string& path);

// The target without its extension, unless that is the target itself or
// holds something that is not a working movie of ours left behind; then the
// first free (or left behind) of <base>.working, <base>.working-2, ... Empty
// when none is. A working movie is left behind unless `inUse` says otherwise.
std::string ChooseWorkingMoviePath(const std::string& target,
                                   const std::function<bool(const std::string&)>& inUse = nullptr);
