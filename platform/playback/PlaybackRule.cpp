#include "platform/playback/PlaybackRule.h"

#include <cassert>

namespace platform {

void PlaybackRule::rateTo(float rate, Effects* effects) {
    assert(effects->rateChanges < int(sizeof effects->rates / sizeof effects->rates[0]));
    rate_ = rate;
    effects->rates[effects->rateChanges++] = rate;
}

void PlaybackRule::settleDeferredStop(Effects* effects) {
    if (!stopDeferred_) return;
    stopDeferred_ = false;
    effects->pauseOutput = true;
}

PlaybackRule::Effects PlaybackRule::seekTo(int64_t frame) {
    Effects effects;
    ++serial_;
    target_ = frame;
    atEnd_ = false;
    effects.seek = true;
    return effects;
}

PlaybackRule::Effects PlaybackRule::play(bool byHandler) {
    Effects effects;
    if (byHandler) {
        restarted_ = true;
    } else {
        quiet_ = false;
    }
    if (rate_ != 0.0f) return effects;
    rateTo(1.0f, &effects);
    if (stopDeferred_) {
        // A wrap's restart: the movie has gone on playing from the wrap.
        stopDeferred_ = rewindSkipped_ = false;
        return effects;
    }
    if (!atEnd_) {
        effects.resumeOutput = true;
        return effects;
    }
    // Nothing is left to play: the movie ends again at once.
    rateTo(0.0f, &effects);
    const bool restartOfNothing = byHandler && handled_.kind == EndNote::End && handled_.empty;
    if (!quiet_ && !restartOfNothing) {
        effects.end = true;
        effects.endNote = EndNote{EndNote::End, serial_, true};
    }
    return effects;
}

PlaybackRule::Effects PlaybackRule::stop(bool byHandler) {
    Effects effects;
    if (rate_ == 0.0f) return effects;
    rateTo(0.0f, &effects);
    if (byHandler && handled_.kind == EndNote::Wrap) {
        stopDeferred_ = true;  // in case the handler plays again
    } else {
        effects.pauseOutput = true;
    }
    return effects;
}

PlaybackRule::Effects PlaybackRule::seek(int64_t frame, bool byHandler) {
    if (byHandler) {
        restarted_ = true;
        // Wrapped since the latest seek, so the movie plays from 0 already.
        if (handled_.kind == EndNote::Wrap && frame == 0 && handled_.serial == serial_) {
            rewindSkipped_ = true;
            return Effects();
        }
    } else {
        quiet_ = false;
    }
    // Any other seek comes after the stop that a wrap's handler made.
    Effects effects = seekTo(frame);
    settleDeferredStop(&effects);
    rewindSkipped_ = false;
    return effects;
}

PlaybackRule::Effects PlaybackRule::reached(const EndNote& end) {
    Effects effects;
    if (end.kind == EndNote::End) {
        if (end.serial != serial_) return effects;  // sought away since
        atEnd_ = true;
        if (rate_ != 0.0f) {
            rateTo(0.0f, &effects);
            effects.pauseOutput = true;
        }
        const bool silent = quiet_ && end.empty;
        if (!end.empty) quiet_ = false;
        if (silent) return effects;
    }
    effects.end = true;
    effects.endNote = end;
    return effects;
}

void PlaybackRule::beginHandling(const EndNote& end) {
    handling_ = true;
    handled_ = end;
    stopDeferred_ = rewindSkipped_ = restarted_ = false;
}

PlaybackRule::Effects PlaybackRule::endHandling() {
    Effects effects;
    if (stopDeferred_) {
        // Stopped and not played again: it rests where the handler left it.
        const bool rewind = rewindSkipped_;
        if (rewind) effects = seekTo(0);
        settleDeferredStop(&effects);
    }
    rewindSkipped_ = false;
    if (handled_.kind == EndNote::End && handled_.empty && restarted_) quiet_ = true;
    handling_ = false;
    handled_ = EndNote();
    return effects;
}

}  // namespace platform
