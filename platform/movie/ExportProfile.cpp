/*
 * Turns profile text into the encoder names and options for an export's video and audio. The
 * parser starts from the defaults, gathers the text's keys in a separate set, and merges the two
 * per stream only after every line has passed. Option names and values stay unchecked strings
 * here; they are tested when an encoder is opened with them.
 */
#include "platform/movie/ExportProfile.h"

#include <cmath>
#include <sstream>

#include "platform/movie/MovieAttributes.h"

namespace platform {
namespace {

// FFmpeg's lambda per quantiser step (FF_QP2LAMBDA).
constexpr int kLambdaPerQuantiser = 118;

// Strips carriage returns too, so text with CRLF line ends parses the same; all-blank text gives
// an empty string.
std::string trim(const std::string& text) {
    const char* space = " \t\r\n";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

}  // namespace

EncoderSettings VideoSettingsForQuality(int codecQuality) {
    // Quantiser 2 at high quality, doubling for every quarter of the scale below it.
    double quantiser = std::pow(2.0, (double(codecHighQuality) - codecQuality) / 256.0 + 1.0);
    // Rounded and held to 1 to 31: codecHighQuality gives 2, 128 below it gives 2.83, so 3, and
    // 1024 below gives 32, held to 31.
    int q = int(std::lround(std::fmin(31.0, std::fmax(1.0, quantiser))));
    EncoderSettings settings;
    settings.encoder = "mpeg4";
    // The qscale flag makes the encoder work at the constant quality in global_quality, which is
    // in lambda units: quantiser 2 becomes 236.
    settings.options["flags"] = "+qscale";
    settings.options["global_quality"] = std::to_string(q * kLambdaPerQuantiser);
    return settings;
}

ExportSettings DefaultExportSettings() {
    ExportSettings settings;
    settings.video = VideoSettingsForQuality(codecHighQuality);
    settings.audio.encoder = "aac";
    settings.audio.options["b"] = "192k";
    return settings;
}

bool ParseExportProfile(const std::string& text, ExportSettings& settings, std::string& error) {
    // On failure the caller is left with these defaults, since nothing parsed is merged before the
    // end.
    settings = DefaultExportSettings();
    // A stream whose encoder the profile names gets the profile's options
    // alone; the other keeps the default's encoder and options beneath them.
    ExportSettings parsed;
    bool videoNamed = false, audioNamed = false;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // A '#' cuts the line wherever it stands, so a value cannot contain one.
        size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        line = trim(line);
        if (line.empty()) continue;
        // Only the first '=' splits, so a value may hold more of them: `a:v=b=1` gives option `a`
        // the value `b=1`.
        size_t equals = line.find('=');
        std::string key = equals == std::string::npos ? std::string() : trim(line.substr(0, equals));
        // Catches both a line without '=' and one with nothing before it.
        if (key.empty()) {
            error = "line " + std::to_string(number) + " is not key=value: " + line;
            return false;
        }
        std::string value = trim(line.substr(equals + 1));
        if (key == "video_encoder") {
            parsed.video.encoder = value;
            videoNamed = true;
        } else if (key == "audio_encoder") {
            parsed.audio.encoder = value;
            audioNamed = true;
        } else if (key.size() > 2 && key.compare(key.size() - 2, 2, ":v") == 0) {
            parsed.video.options[key.substr(0, key.size() - 2)] = value;
        } else if (key.size() > 2 && key.compare(key.size() - 2, 2, ":a") == 0) {
            parsed.audio.options[key.substr(0, key.size() - 2)] = value;
        } else {
            error = "line " + std::to_string(number) + ": option '" + key +
                    "' names no stream (write " + key + ":v or " + key + ":a)";
            return false;
        }
    }
    auto merge = [](EncoderSettings& into, EncoderSettings& from, bool named) {
        if (named) {
            into = std::move(from);
            return;
        }
        // The profile's value replaces a default of the same name; `b:a=128k` alone keeps aac and
        // changes only its bitrate.
        for (auto& option : from.options) into.options[option.first] = option.second;
    };
    merge(settings.video, parsed.video, videoNamed);
    merge(settings.audio, parsed.audio, audioNamed);
    return true;
}

}  // namespace platform
