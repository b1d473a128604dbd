#include "platform/movie/AudioStretchPlan.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>

#include "platform/movie/AudioTrackEncoder.h"

namespace platform {

namespace {

// Frames of overlap before and after a stretch.
constexpr int64_t kLeadFrames = 2;
constexpr int64_t kTrailFrames = 2;
// The shortest stretch worth an encoder of its own, and the shortest whose
// encoding serves several stretches.
constexpr int64_t kMinimumStretchFrames = 96;
constexpr int64_t kMinimumSharedStretchFrames = 32;

struct Track {
    const std::vector<AudioPiece>& pieces;
    int64_t length;
    int64_t frame;
    int64_t delay;
};

std::vector<AudioStretch> cut(const Track& track, int64_t stretchFrames) {
    int64_t frames = (track.length + track.frame - 1) / track.frame;
    int64_t count = std::max<int64_t>(1, (frames + stretchFrames - 1) / stretchFrames);
    std::vector<AudioStretch> stretches(static_cast<size_t>(count));
    for (int64_t k = 0; k < count; ++k) {
        AudioStretch& s = stretches[size_t(k)];
        s.encodedBy = size_t(k);
        if (count == 1) break;
        int64_t from = k * stretchFrames * track.frame, to = (k + 1) * stretchFrames * track.frame;
        s.begin = std::max<int64_t>(0, from - track.delay - kLeadFrames * track.frame);
        s.end = k + 1 < count ? to + kTrailFrames * track.frame : -1;
        if (k > 0) s.keepFrom = from - track.delay;
        if (k + 1 < count) s.keepTo = to - track.delay;
    }
    return stretches;
}

void append(std::string& key, int64_t value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); }

// What a stretch's encoder reads and keeps, relative to its first sample.
std::string inputOf(const Track& track, const AudioStretch& s) {
    int64_t end = s.end < 0 ? track.length : std::min(s.end, track.length);
    std::string key;
    append(key, end - s.begin);
    append(key, s.keepFrom == INT64_MIN ? INT64_MIN : s.keepFrom - s.begin);
    append(key, s.keepTo == INT64_MAX ? INT64_MAX : s.keepTo - s.begin);
    auto piece = std::upper_bound(track.pieces.begin(), track.pieces.end(), s.begin,
                                  [](int64_t at, const AudioPiece& p) { return at < p.start + p.length; });
    for (; piece != track.pieces.end() && piece->start < end; ++piece) {
        int64_t from = std::max(piece->start, s.begin), to = std::min(piece->start + piece->length, end);
        append(key, from - s.begin);
        append(key, to - s.begin);
        append(key, piece->sourceOffset + (from - piece->start));
        append(key, piece->streamIndex);
        append(key, int64_t(piece->path.size()));
        key += piece->path;
    }
    return key;
}

// Points each stretch at the first one reading the same samples; the number of encodings.
size_t share(const Track& track, std::vector<AudioStretch>& stretches) {
    std::unordered_map<std::string, size_t> first;
    for (size_t k = 0; k < stretches.size(); ++k)
        stretches[k].encodedBy = first.emplace(inputOf(track, stretches[k]), k).first->second;
    return first.size();
}

bool sameSource(const AudioPiece& a, const AudioPiece& b) {
    return a.length == b.length && a.sourceOffset == b.sourceOffset && a.streamIndex == b.streamIndex &&
           a.path == b.path;
}

// The spacing of the longest run of pieces repeating one stretch of a clip
// at a fixed spacing (a clip filling the track); 0 when none repeats.
int64_t repeatSpacing(const std::vector<AudioPiece>& pieces) {
    int64_t best = 0, bestSpan = 0;
    size_t i = 0;
    while (i + 2 < pieces.size()) {
        int64_t spacing = pieces[i + 1].start - pieces[i].start;
        size_t j = i + 1;
        while (j < pieces.size() && sameSource(pieces[j], pieces[i]) && pieces[j].start - pieces[j - 1].start == spacing)
            ++j;
        int64_t span = pieces[j - 1].start + pieces[j - 1].length - pieces[i].start;
        if (j - i >= 3 && span > bestSpan) best = spacing, bestSpan = span;
        i = std::max(i + 1, j - 1);
    }
    return best;
}

std::vector<int64_t> divisorsOf(int64_t n) {
    std::vector<int64_t> low, high;
    for (int64_t d = 1; d * d <= n; ++d)
        if (n % d == 0) {
            low.push_back(d);
            if (d != n / d) high.push_back(n / d);
        }
    low.insert(low.end(), high.rbegin(), high.rend());
    return low;
}

}  // namespace

std::vector<AudioStretch> PlanAudioStretches(const std::vector<AudioPiece>& pieces, int64_t frameSize,
                                             int64_t delay, size_t processors) {
    Track track{pieces, AudioTrackEncoder::trackLength(pieces), frameSize, delay};
    if (frameSize <= 0 || delay != frameSize || track.length <= 0) return std::vector<AudioStretch>(1);
    processors = std::max<size_t>(1, processors);
    int64_t frames = (track.length + frameSize - 1) / frameSize;
    int64_t count = std::max<int64_t>(1, std::min<int64_t>(int64_t(processors), frames / kMinimumStretchFrames));
    int64_t stretchFrames = (frames + count - 1) / count;
    std::vector<AudioStretch> plan = cut(track, stretchFrames);
    share(track, plan);
    // A track filled by a repeating clip repeats its samples every
    // lcm(spacing, frame) samples on the frame grid: stretches dividing that
    // period meet the same samples again and again. The shortest whose
    // encodings all run at once wins.
    int64_t spacing = repeatSpacing(pieces);
    if (spacing <= 0) return plan;
    for (int64_t length : divisorsOf(spacing / std::gcd(spacing, frameSize))) {
        if (length < kMinimumSharedStretchFrames) continue;
        if (length >= stretchFrames) break;
        std::vector<AudioStretch> shared = cut(track, length);
        if (share(track, shared) <= processors) return shared;
    }
    return plan;
}

}  // namespace platform
