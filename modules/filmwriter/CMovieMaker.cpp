#include "modules/filmwriter/CMovieMaker.h"

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <system_error>

#include "bridge/PyCallback.h"
#include "modules/filmwriter/AudioFillPlan.h"
#include "modules/filmwriter/MovieTicks.h"
#include "modules/filmwriter/NSImageFromRaw.h"
#include "modules/filmwriter/WideStringHelpers.h"
#include "modules/filmwriter/WorkingMoviePath.h"
#include "modules/filmwriter/WriterRegistry.h"
#include "platform/mediafile/MediaFile.h"
#include "platform/movie/ExportSettingsFile.h"
#include "platform/movie/WritableMovie.h"

namespace {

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
      width_(0),
      height_(0),
      duration(0),
      audioTime(0),
      fps(0) {
    WriterRegistry::shared().enroll(this, tasks_, [this] { close(); }, [this] { return letGoAfterFork(); });
}

CMovieMaker::~CMovieMaker() {
    tasks_.stop();
    {
        // A task inside a request may be waiting for the lock this thread holds.
        WriterRegistry::LockRelease release;
        tasks_.waitUntilEnded();
        close();
    }
    Py_CLEAR(core);
    WriterRegistry::shared().withdraw(this);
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
    std::unique_lock<std::mutex> lock(movieMutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        WriterRegistry::LockRelease release;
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
    workingMoviePath_ = ChooseWorkingMoviePath(outputPath->utf8(), [](const std::string& path) {
        return WriterRegistry::shared().isParentsWorkingMovie(path);
    });
    cleanup();
    // Once the interpreter exits nothing would ever delete a new working movie.
    bool make = !workingMoviePath_.empty() && !WriterRegistry::shared().exiting();
    movie = make ? platform::WritableMovie::initToWritableFile(workingMoviePath_) : nullptr;
    return true;
}

void CMovieMaker::cleanup() {
    if (!outputPath || workingMoviePath_.empty()) return;
    std::error_code error;
    auto status = std::filesystem::status(workingMoviePath_, error);
    // Only a working movie of ours is deleted; a user's file of that name stays.
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status) &&
        platform::WritableMovie::isWorkingMovieFile(workingMoviePath_))
        std::filesystem::remove(workingMoviePath_, error);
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
        workingMoviePath_.clear();
    }
}

std::string CMovieMaker::letGoAfterFork() {
    // A thread of the parent's may have held the lock, or been changing what
    // it guards, at the fork: nothing of it is destroyed, all is made anew.
    new (&movieMutex_) std::mutex();
    std::string parents = movie ? workingMoviePath_ : std::string();
    (void)movie.release();
    new (&outputPath) PlatformStringRef();
    new (&workingMoviePath_) std::string();
    return parents;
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
    width_ = newWidth;
    height_ = newHeight;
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
    // The task refers to the object by a plain pointer: the destructor waits for it.
    WriterRegistry::shared().startTask(tasks_, [this] { onRequestMediaDataWhenReadyOnQueue(nullptr); });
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
    tasks_.stop();
    return true;
}

bool CMovieMaker::appendVideoSample(int, int frameWidth, int frameHeight, int bitsPerComponent, int bitsPerPixel,
                                    int bytesPerRow, unsigned char* pixels, int dataSize, float seconds) {
    PyAutoUnlock unlock;
    std::unique_lock<std::mutex> lock = lockMovie();
    // A frame rate that gives no frame period, or a time that is no tick, adds nothing.
    double period = double(kTimeScale) / double(fps);
    int64_t frameTicks = 0, tick = 0;
    if (!(fps > 0) || !(period >= 1.0) || !(period < kTickLimit) || !TicksOf(seconds, tick)) return false;
    frameTicks = int64_t(period);
    // Widened with their sign, as the image call takes them.
    auto widen = [](int v) { return static_cast<unsigned long>(static_cast<long>(v)); };
    std::unique_ptr<platform::Image> image =
        NSImageFromRaw(widen(frameWidth), widen(frameHeight), widen(bitsPerComponent), widen(bitsPerPixel),
                       widen(bytesPerRow), pixels, widen(dataSize), width_, height_);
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
    tasks_.markFinished();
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
        platform::MovieTime start = platform::MakeTime(insertion.startTicks, kTimeScale);
        movie->insertSegmentOfTrack(opened.at(audioClips[insertion.clip])->tracks()[0],
                                    platform::MakeTimeRange(platform::ZeroTime, length),
                                    platform::MakeTimeRange(start, length));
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
