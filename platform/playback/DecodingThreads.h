// Decoding for every player of the process, on a few threads shared by all
// of them. A player's decoder is one job: its steps run on whichever of the
// threads is free whenever its bell rings, one thread at a time. The
// threads are few and their number fixed here, so the heaps they allocate
// from stay few however many players come and go, and a host's own threads
// find the allocator as they would without a player.
#pragma once

#include <functional>
#include <memory>

#include "platform/playback/PlaybackHandover.h"

namespace platform {

class DecodingThreads {
public:
    class Job;

    // Runs `step` (one piece of work; false when there is none) whenever
    // `bell` rings, until the job is dropped. The bell rings for it from then
    // on. A forked child runs none of its parent's jobs; its own run as usual.
    static std::unique_ptr<Job> Start(std::function<bool()> step, DecoderBell& bell);
    // Runs `run` on one of the threads and waits for it: what a decoder
    // allocates as it opens and frees as it closes belongs with the heaps
    // of the threads that decode, not with the caller's. With no job left,
    // the threads have ended, and given back what they kept, once this returns.
    static void Run(const std::function<void()>& run);
};

class DecodingThreads::Job {
public:
    // Once this returns no step of the job runs, nor ever will.
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    struct Record;  // what the threads know of the job

private:
    friend class DecodingThreads;
    explicit Job(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    std::shared_ptr<Record> record_;
};

}  // namespace platform
