#include "modules/filmwriter/CMovieMaker.h"

#include <cxxabi.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "bridge/PyCallback.h"
#include "modules/filmwriter/AudioFillPlan.h"
#include "modules/filmwriter/MovieTicks.h"
#include "modules/filmwriter/NSImageFromRaw.h"
#include "modules/filmwriter/WideStringHelpers.h"
#include "modules/filmwriter/WorkingMoviePath.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/mediafile/MediaFile.h"
#include "platform/movie/ExportSettingsFile.h"
#include "platform/movie/WritableMovie.h"

namespace {

// The writing task running on this thread, if any.
thread_local const void* currentWritingState = nullptr;

// Every object alive, for the stop at interpreter exit. Whoever holds the
// mutex never waits for the interpreter lock.
std::mutex& liveMakersMutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

std::set<CMovieMaker*>& liveMakers() {
    static std::set<CMovieMaker*>* makers = new std::set<CMovieMaker*>();
    return *makers;
}

// A Python int in the 64-bit range, cut to 32 bits; anything else counts as missing.
uint32_t unsigned32Entry(PyObject* dictionary, const char* key) {
    PyObject* value = dictionary ? PyDict_GetItemString(dictionary, key) : nullptr;
    if (value == nullptr || !PyLong_Check(value)) return 0;
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow != 0 || (number == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return 0;
    }
    return uint32_t(uint64_t(number));
}

float floatEntry(PyObject* dictionary, const char* key) {
    PyObject* value = dictionary ? PyDict_GetItemString(dictionary, key) : nullptr;
    if (value == nullptr) return 0.0f;
    // A __float__ of the scripts' may change the dictionary meanwhile.
    Py_INCREF(value);
    double number = PyFloat_AsDouble(value);
    Py_DECREF(value);
    if (number == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return 0.0f;
    }
    if (number > FLT_MAX) return INFINITY;
    if (number < -FLT_MAX) return -INFINITY;
    return float(number);
}

}  // namespace

CMovieMaker::CMovieMaker()
    : outputPath(platform::PlatformString()),
      profilePath(platform::PlatformString()),
      core(nullptr),
      width(0),
      height(0),
      writing(std::make_shared<WritingState>()),
      duration(0),
      audioTime(0),
      fps(0) {
    std::lock_guard<std::mutex> lock(liveMakersMutex());
    liveMakers().insert(this);
}

CMovieMaker::~CMovieMaker() {
    {
        std::lock_guard<std::mutex> lock(liveMakersMutex());
        liveMakers().erase(this);
    }
    writing->stopped = true;
    {
        // A task inside a request may be waiting for the lock this thread holds.
        PyAutoUnlock unlock;
        std::unique_lock<std::mutex> lock(writing->mutex);
        // A task whose own request destroys the object ends once it returns.
        int own = currentWritingState == writing.get() ? 1 : 0;
        writing->taskEnded.wait(lock, [&] { return writing->runningTasks <= own; });
    }
    close();
    Py_CLEAR(core);
}

void CMovieMaker::setCore(PyObject* object) {
    Py_CLEAR(core);
    core = object;
    Py_XINCREF(core);
}

bool CMovieMaker::setDuration(float seconds) {
    std::unique_lock<std::mutex> lock = lockMovie();
    duration = seconds;
    return true;
}

std::unique_lock<std::mutex> CMovieMaker::lockMovie() {
    std::unique_lock<std::mutex> lock(movieMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        PyAutoUnlock unlock;
        lock.lock();
    }
    return lock;
}

bool CMovieMaker::initWithURL(const wchar_t* path) {
    PyAutoUnlock unlock;
    // Neither no path nor the empty one names a movie.
    if (path == nullptr || *path == L'\0') return false;
    PlatformStringRef target = _NSSTR(path);
    // Text that is no platform string names no file.
    if (!target) return false;
    std::unique_lock<std::mutex> lock = lockMovie();
    closeMovie();
    outputPath = target;
    workingMoviePath = chooseWorkingMoviePath(outputPath->utf8());
    cleanup();
    movie = workingMoviePath.empty() ? nullptr : platform::WritableMovie::initToWritableFile(workingMoviePath);
    return true;
}

void CMovieMaker::cleanup() {
    if (!outputPath || workingMoviePath.empty()) return;
    std::error_code error;
    auto status = std::filesystem::status(workingMoviePath, error);
    // Only a working movie of ours is deleted; a user's file of that name stays.
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status) &&
        platform::WritableMovie::isWorkingMovieFile(workingMoviePath))
        std::filesystem::remove(workingMoviePath, error);
}

void CMovieMaker::close() {
    std::unique_lock<std::mutex> lock = lockMovie();
    closeMovie();
}

void CMovieMaker::closeMovie() {
    movie.reset();
    if (outputPath) {
        cleanup();
        outputPath.reset();
        workingMoviePath.clear();
    }
}

int CMovieMaker::addVideoInput(PyObject* settings) {
    // Read first: reading may run the scripts' code, which may call this object.
    PyObject* dictionary = PyDict_Check(settings) ? settings : nullptr;
    uint32_t newWidth = unsigned32Entry(dictionary, "width");
    uint32_t newHeight = unsigned32Entry(dictionary, "height");
    float newFps = floatEntry(dictionary, "fps");
    PyObject* profile = dictionary ? PyDict_GetItemString(dictionary, "profile") : nullptr;
    PlatformStringRef newProfile = profile != nullptr ? _NSSTR(U2W(profile).c_str()) : PlatformStringRef();
    std::unique_lock<std::mutex> lock = lockMovie();
    width = newWidth;
    height = newHeight;
    fps = newFps;
    if (profile != nullptr) profilePath = newProfile;
    return 0;
}

int CMovieMaker::addAudioInput(PyObject* settings) {
    PyObject* clips = PyDict_Check(settings) ? PyDict_GetItemString(settings, "clips") : nullptr;
    if (clips == nullptr || !PyList_Check(clips)) return 0;
    std::vector<std::wstring> added;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(clips); ++i) added.push_back(U2W(PyList_GET_ITEM(clips, i)));
    std::unique_lock<std::mutex> lock = lockMovie();
    audioClips.insert(audioClips.end(), added.begin(), added.end());
    return 0;
}

bool CMovieMaker::startWriting() {
    std::shared_ptr<WritingState> state = writing;
    state->finished = false;
    state->stopped = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->runningTasks;
    }
    CMovieMaker* self = this;
    platform::dispatch_async(
        platform::dispatch_get_global_queue(platform::DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [state, self] {
            // Counted out however the task ends, a thread ended under it included.
            struct Ending {
                const std::shared_ptr<WritingState>& state;
                const void* outer = currentWritingState;
                ~Ending() {
                    currentWritingState = outer;
                    std::lock_guard<std::mutex> lock(state->mutex);
                    --state->runningTasks;
                    state->taskEnded.notify_all();
                }
            } ending{state};
            currentWritingState = state.get();
            // Once a flag is set the object may be gone: it is not touched again.
            try {
                while (!state->finished && !state->stopped) self->onRequestMediaDataWhenReadyOnQueue(nullptr);
            } catch (abi::__forced_unwind&) {
                throw;
            } catch (...) {
                // Nothing a request does may end the process; the task ends instead.
            }
        });
    return true;
}

void CMovieMaker::onRequestMediaDataWhenReadyOnQueue(void*) {
    PyAutoLock lock;
    PyObject* result =
        core ? PyObject_CallMethod(core, "onRequestMediaDataWhenReadyOnQueue", "i", 0) : nullptr;
    if (result != nullptr)
        Py_DECREF(result);
    else
        PyErr_Clear();
}

bool CMovieMaker::finishWriting() {
    PyAutoUnlock unlock;
    writing->stopped = true;
    return true;
}

bool CMovieMaker::appendVideoSample(int, int frameWidth, int frameHeight, int bitsPerComponent, int bitsPerPixel,
                                    int bytesPerRow, unsigned char* pixels, int dataSize, float seconds) {
    PyAutoUnlock unlock;
    std::unique_lock<std::mutex> lock = lockMovie();
    // A frame rate that gives no frame period, or a time that is no tick, adds nothing.
    double period = double(kTimeScale) / double(fps);
    int64_t frameTicks = 0, tick = 0;
    if (!(fps > 0) || !(period >= 1.0) || !(period < kTickLimit) || !ticksOf(seconds, tick)) return false;
    frameTicks = int64_t(period);
    // Widened with their sign, as the image call takes them.
    auto widen = [](int v) { return static_cast<unsigned long>(static_cast<long>(v)); };
    std::unique_ptr<platform::Image> image =
        NSImageFromRaw(widen(frameWidth), widen(frameHeight), widen(bitsPerComponent), widen(bitsPerPixel),
                       widen(bytesPerRow), pixels, widen(dataSize), width, height);
    if (!image) return false;
    if (movie) {
        platform::ImageAttributes attributes;
        attributes.codecType = "mp4v";
        attributes.codecQuality = platform::codecHighQuality;
        attributes.trackTimeScale = kTimeScale;
        movie->setCurrentTime(platform::MakeTime(tick, kTimeScale));
        movie->addImage(*image, platform::MakeTime(frameTicks, kTimeScale), attributes);
    }
    return true;
}

void CMovieMaker::markAsFinished() {
    PyAutoUnlock unlock;
    writing->finished = true;
    std::unique_lock<std::mutex> lock = lockMovie();
    writeToFile();
}

void CMovieMaker::fillAudio() {
    // A clip cycled through is read once per filling, not once per use.
    std::map<std::wstring, std::unique_ptr<platform::MediaFile>> opened;
    auto clipAt = [&](size_t index) {
        auto found = opened.find(audioClips[index]);
        if (found == opened.end()) {
            PlatformStringRef path = _NSSTR(audioClips[index].c_str());
            found = opened.emplace(audioClips[index], path ? platform::MediaFile::open(path->utf8()) : nullptr).first;
        }
        FillClip clip;
        if (const platform::MediaFile* file = found->second.get()) {
            clip.opened = true;
            clip.duration = file->duration();
            clip.hasTrack = !file->tracks().empty();
        }
        return clip;
    };
    AudioFill fill = PlanAudioFill(audioClips.size(), clipAt, duration, audioTime);
    audioTime = fill.audioTime;
    if (!movie) return;
    for (const FillInsertion& insertion : fill.insertions) {
        platform::MovieTime length = platform::MakeTime(insertion.lengthTicks, kTimeScale);
        movie->insertSegmentOfTrack(opened[audioClips[insertion.clip]]->tracks()[0],
                                    platform::MakeTimeRange(platform::ZeroTime, length),
                                    platform::MakeTimeRange(platform::MakeTime(insertion.startTicks, kTimeScale), length));
    }
}

bool CMovieMaker::writeToFile() {
    fillAudio();
    platform::ExportAttributes attributes;
    attributes.movieExport = true;
    attributes.exportType = platform::kQTFileTypeMP4;
    attributes.exportSettings =
        profilePath ? platform::ReadExportSettingsFile(profilePath->utf8()) : std::optional<std::string>();
    if (!movie || !outputPath) return false;
    return movie->writeToFile(outputPath->utf8(), attributes);
}

void CMovieMaker::stopAllForExit() {
    PyAutoUnlock unlock;
    std::vector<std::shared_ptr<WritingState>> states;
    {
        std::lock_guard<std::mutex> lock(liveMakersMutex());
        for (CMovieMaker* maker : liveMakers()) {
            maker->writing->stopped = true;
            states.push_back(maker->writing);
        }
    }
    // Each task ends after its request, which may need the interpreter lock.
    for (const std::shared_ptr<WritingState>& state : states) {
        std::unique_lock<std::mutex> lock(state->mutex);
        int own = currentWritingState == state.get() ? 1 : 0;
        state->taskEnded.wait(lock, [&] { return state->runningTasks <= own; });
    }
    // An export under way ends first; then the working movies go.
    std::lock_guard<std::mutex> lock(liveMakersMutex());
    for (CMovieMaker* maker : liveMakers()) maker->close();
}
