// The movie writer: frames pushed from Python and cycled audio clips go into
// a working movie, which is exported as an MPEG-4 file.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/TextConversions.h"
#include "modules/filmwriter/WritingTasks.h"

namespace platform {
class WritableMovie;
}

class CMovieMaker {
public:
    CMovieMaker();
    // Stops the writing tasks and waits for them, the interpreter lock given up meanwhile.
    ~CMovieMaker();
    CMovieMaker(const CMovieMaker&) = delete;
    CMovieMaker& operator=(const CMovieMaker&) = delete;

    void setCore(PyObject* core);
    bool initWithURL(const wchar_t* path);
    void close();
    void cleanup();
    int addVideoInput(PyObject* settings);
    int addAudioInput(PyObject* settings);
    bool appendVideoSample(int reserved, int frameWidth, int frameHeight, int bitsPerComponent, int bitsPerPixel,
                           int bytesPerRow, unsigned char* pixels, int dataSize, float seconds);
    bool setDuration(float seconds);
    bool startWriting();
    void markAsFinished();
    bool finishWriting();
    void onRequestMediaDataWhenReadyOnQueue(void* context);
    bool writeToFile();

private:
    // The object's own lock, taken with the interpreter lock given up while
    // it waits (as the registry allows): the movie and the target change
    // under it only.
    std::unique_lock<std::mutex> lockMovie();
    void closeMovie();
    // In a forked child: the movie, its file and its threads are the
    // parent's, so they are let go of unseen, as is the target. Answers the
    // working movie's path when there was a movie.
    std::string letGoAfterFork();
    // Fills the movie's audio from the clips, up to `duration`.
    void fillAudio();

    std::unique_ptr<platform::WritableMovie> movie;
    PlatformStringRef outputPath;
    PlatformStringRef profilePath;
    PyObject* core;
    uint32_t width_;
    uint32_t height_;
    WritingTasks tasks_;
    float duration;
    float audioTime;
    float fps;
    std::vector<std::wstring> audioClips;
    std::mutex movieMutex_;
    // Where this target's working movie lies (see WorkingMoviePath.h).
    std::string workingMoviePath_;
};
