/*
 * Stores audio edits as records of the working movie and turns a list of them into the pieces of
 * one track. The encoder and decoder must handle the fields in the same order, since the record
 * carries no names. LayOutAudio takes the edits in the order they were made, rounds their times to
 * samples and cuts away whatever a new edit covers, so the pieces stay sorted and apart after each
 * step.
 */
#include "platform/movie/AudioTimeline.h"

#include <algorithm>

#include "platform/ffmpeg/FFmpegSupport.h"
#include "platform/movie/WorkingMovieFile.h"

namespace platform {
namespace {

void writeTime(RecordWriter& w, MovieTime t) { w.i64(t.timeValue).i64(t.timeScale); }

MovieTime readTime(RecordReader& r) {
    MovieTime t;
    t.timeValue = r.i64();
    t.timeScale = long(r.i64());
    return t;
}

// Rounds to the nearest sample: 3 ticks at scale 44100 are 3.27 samples at 48000, so 3.
int64_t toSamples(int64_t value, long scale, int sampleRate) {
    return av_rescale(value, sampleRate, scale);
}

// Times read back from the working movie may lie anywhere in 64 bits; a sum
// that does not fit is no place on the track.
bool addTimes(int64_t a, int64_t b, int64_t& sum) { return !__builtin_add_overflow(a, b, &sum); }

}  // namespace

std::string EncodeAudioEdit(const AudioEdit& edit) {
    RecordWriter w;
    w.bytes(edit.path).u32(uint32_t(edit.streamIndex));
    writeTime(w, edit.source.time);
    writeTime(w, edit.source.duration);
    writeTime(w, edit.destination.time);
    writeTime(w, edit.destination.duration);
    return w.payload();
}

bool DecodeAudioEdit(const std::string& payload, AudioEdit& edit) {
    RecordReader r(payload);
    edit.path = r.bytes();
    edit.streamIndex = int(r.u32());
    edit.source.time = readTime(r);
    edit.source.duration = readTime(r);
    edit.destination.time = readTime(r);
    edit.destination.duration = readTime(r);
    // These three scales are divisors in LayOutAudio and must be positive; the source duration is
    // not used there. `edit` has been overwritten even when the result is false.
    return r.ok() && edit.source.time.timeScale > 0 && edit.destination.time.timeScale > 0 &&
           edit.destination.duration.timeScale > 0;
}

std::vector<AudioPiece> LayOutAudio(const std::vector<AudioEdit>& edits, int sampleRate) {
    std::vector<AudioPiece> pieces;
    for (const AudioEdit& edit : edits) {
        const MovieTimeRange& to = edit.destination;
        // The end is rounded on its own, so that abutting edits stay abutting.
        int64_t start = toSamples(to.time.timeValue, to.time.timeScale, sampleRate);
        int64_t end = 0;
        // With one scale the ticks are added before rounding. Time 3 and duration 3 at 44100 end
        // at 6.53, so sample 7 at 48000, where an edit starting at tick 6 also lands; rounding
        // both parts first would give 6 and leave a gap.
        if (to.time.timeScale == to.duration.timeScale) {
            int64_t endTime = 0;
            if (!addTimes(to.time.timeValue, to.duration.timeValue, endTime)) continue;
            end = toSamples(endTime, to.time.timeScale, sampleRate);
        } else if (!addTimes(start, toSamples(to.duration.timeValue, to.duration.timeScale, sampleRate), end)) {
            continue;
        }
        if (start < 0 || end <= start) continue;
        AudioPiece piece;
        piece.start = start;
        piece.length = end - start;
        piece.path = edit.path;
        piece.streamIndex = edit.streamIndex;
        piece.sourceOffset = toSamples(edit.source.time.timeValue, edit.source.time.timeScale, sampleRate);
        // The filling places each clip behind the last: nothing to cut or sort.
        if (pieces.empty() || pieces.back().start + pieces.back().length <= start) {
            pieces.push_back(piece);
            continue;
        }

        // Sorted pieces that do not overlap allow both binary searches; [first, last) are the
        // pieces the new one touches. With [0,100) and [100,200) laid out, a new [50,150) touches
        // both and leaves [0,50), [50,150) and [150,200), the last reading its clip from 50
        // samples further on.
        auto first = std::partition_point(pieces.begin(), pieces.end(),
                                          [&](const AudioPiece& p) { return p.start + p.length <= start; });
        auto last = std::partition_point(first, pieces.end(), [&](const AudioPiece& p) { return p.start < end; });
        // Pieces do not overlap: only the first can begin before this one, only the last end after it.
        std::vector<AudioPiece> replaced;
        if (first != last && first->start < start) {
            AudioPiece before = *first;
            before.length = start - first->start;
            replaced.push_back(before);
        }
        replaced.push_back(piece);
        if (first != last) {
            const AudioPiece& old = *(last - 1);
            int64_t oldEnd = old.start + old.length;
            if (oldEnd > end) {
                AudioPiece after = old;
                after.start = end;
                after.length = oldEnd - end;
                if (!addTimes(old.sourceOffset, end - old.start, after.sourceOffset)) after.sourceOffset = INT64_MAX;
                replaced.push_back(after);
            }
        }
        // Taken before the erase, which invalidates `first`.
        size_t at = size_t(first - pieces.begin());
        pieces.erase(first, last);
        pieces.insert(pieces.begin() + long(at), replaced.begin(), replaced.end());
    }
    return pieces;
}

}  // namespace platform
