#include "modules/filmwriter/AudioFillPlan.h"

#include "modules/filmwriter/MovieTicks.h"

namespace {

// One clip's turn: false when the filling stops there.
bool fillWith(size_t index, const FillClip& clip, float duration, AudioFill& fill) {
    if (!clip.opened) return false;
    // Asked after the clip is opened: a filled movie still opens its first clip.
    if (!(duration > fill.audioTime)) return false;
    float length = float(clip.duration.timeValue) / float(clip.duration.timeScale);
    if (fill.audioTime + length > duration) length = duration - fill.audioTime;
    if (!clip.hasTrack) return true;
    FillInsertion insertion;
    insertion.clip = index;
    // A time that is no tick inserts nothing, but the time still passes.
    if (TicksOf(length, insertion.lengthTicks) && TicksOf(fill.audioTime, insertion.startTicks))
        fill.insertions.push_back(insertion);
    fill.audioTime += length;
    return true;
}

}  // namespace

AudioFill PlanAudioFill(size_t clipCount, const std::function<FillClip(size_t)>& clipAt, float duration,
                        float audioTime) {
    AudioFill fill;
    fill.audioTime = audioTime;
    if (clipCount == 0) return fill;
    for (;;) {
        float before = fill.audioTime;
        for (size_t i = 0; i < clipCount; ++i)
            if (!fillWith(i, clipAt(i), duration, fill)) return fill;
        // A pass that adds no time would be followed by the same pass again.
        if (fill.audioTime == before) return fill;
    }
}
