// The times of the frames sent to an encoder, by the index it numbers them
// with; its packets' indices become times again, decoding times before the
// first frame or after the last included.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

class FrameTimes {
public:
    // Returns the index of the frame added.
    int64_t add(int64_t tick, int64_t duration, int64_t order = 0) {
        ticks_.push_back(tick);
        durations_.push_back(duration);
        orders_.push_back(order);
        return int64_t(ticks_.size()) - 1;
    }
    void clear() {
        ticks_.clear();
        durations_.clear();
        orders_.clear();
        earlier_.clear();
    }
    // The times of the frames just before the first one added, oldest first,
    // when another encoder compressed them: decoding times ahead of the first
    // frame are theirs, so that they go on rising from that encoder's.
    void follow(std::vector<int64_t> earlier) { earlier_ = std::move(earlier); }
    bool empty() const { return ticks_.empty(); }
    int64_t size() const { return int64_t(ticks_.size()); }
    bool holds(int64_t index) const { return index >= 0 && index < size(); }
    int64_t lastTick() const { return ticks_.back(); }
    // Where the last frame ends. Not empty.
    int64_t end() const {
        assert(!empty());
        return ticks_.back() + durations_.back();
    }
    int64_t tick(int64_t index) const { return ticks_[size_t(index)]; }
    int64_t duration(int64_t index) const { return durations_[size_t(index)]; }
    // What the caller numbered the frame with.
    int64_t order(int64_t index) const { return orders_[size_t(index)]; }

    // The time of any index (reordering encoders give decoding times ahead of
    // the first frame): before it, the earlier frames' times; beyond what is
    // known, a frame period on from the nearest frame. Not empty.
    int64_t tickOf(int64_t index) const {
        assert(!empty());
        if (holds(index)) return tick(index);
        if (index >= 0) return ticks_.back() + (index - size() + 1) * durations_.back();
        int64_t back = -index, known = int64_t(earlier_.size());
        if (back <= known) return earlier_[size_t(known - back)];
        return (known > 0 ? earlier_.front() : ticks_.front()) - (back - known) * durations_.front();
    }

private:
    std::vector<int64_t> ticks_, durations_, orders_;
    std::vector<int64_t> earlier_;
};

}  // namespace platform
