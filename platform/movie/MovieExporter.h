// Writes the working movie out as an MPEG-4 file.
#pragma once

#include <string>
#include <vector>

#include "platform/movie/AudioTimeline.h"
#include "platform/movie/ExportProfile.h"
#include "platform/movie/VideoRuns.h"

namespace platform {

class WorkingMovieFile;

// One video track (when frames were added) and one audio track (when audio
// was inserted). The file at `path` is replaced only when the export
// succeeds; a movie whose times no track holds fails. False with the
// reason in `error`.
bool ExportMPEG4(WorkingMovieFile& file, const std::vector<VideoRun>& runs, const std::vector<FramePlace>& frames,
                 long videoTimeScale, const std::vector<AudioEdit>& edits, const ExportSettings& settings,
                 const std::string& path, std::string& error);

}  // namespace platform
