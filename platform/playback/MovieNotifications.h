// The names of the notifications a playback movie's engine posts (object:
// the movie).
#pragma once

namespace platform {

extern const char* const QTMovieDidEndNotification;
extern const char* const QTMovieRateDidChangeNotification;

}  // namespace platform
