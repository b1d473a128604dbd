// The export settings file, as any text a script's "profile" names.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/movie/ExportProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    platform::ExportSettings settings;
    std::string error;
    bool parsed = platform::ParseExportProfile(text, settings, error);
    // Every answer names encoders; a refusal says why.
    if (settings.video.encoder.empty() && !parsed) std::abort();
    if (!parsed && error.empty()) std::abort();
    if (size >= 4) {
        int quality = int(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                          uint32_t(data[3]) << 24);
        platform::VideoSettingsForQuality(quality);
    }
    return 0;
}
