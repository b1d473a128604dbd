#include "platform/displayname/DisplayName.h"

#include <gio/gio.h>

namespace platform {

namespace {

// The file's own name as text, when its bytes are valid in the file name
// encoding; empty otherwise.
std::string faithfulName(GFile* file) {
    std::string name;
    char* base = g_file_get_basename(file);
    if (base == nullptr) return name;
    if (char* text = g_filename_to_utf8(base, -1, nullptr, nullptr, nullptr)) {
        name = text;
        g_free(text);
    }
    g_free(base);
    return name;
}

}  // namespace

std::string DisplayNameAtPath(const std::string& path) {
    // The local file system only: no daemon is started or asked.
    GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str());
    if (file == nullptr) return path;
    std::string name = path;
    GError* error = nullptr;
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                                        G_FILE_QUERY_INFO_NONE, nullptr, &error);
    if (info != nullptr) {
        // GIO marks any name holding U+FFFD as badly encoded, a name that is
        // valid text included; only a name that does not convert is one.
        std::string faithful = faithfulName(file);
        if (!faithful.empty()) name = faithful;
        else if (const char* displayName = g_file_info_get_display_name(info)) name = displayName;
        g_object_unref(info);
    } else {
        g_clear_error(&error);
    }
    g_object_unref(file);
    return name;
}

}  // namespace platform
