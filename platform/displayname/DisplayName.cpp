#include "platform/displayname/DisplayName.h"

#include <gio/gio.h>

namespace platform {

std::string DisplayNameAtPath(const std::string& path) {
    // The local file system only: no daemon is started or asked.
    GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str());
    if (file == nullptr) return path;
    std::string name = path;
    GError* error = nullptr;
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                                        G_FILE_QUERY_INFO_NONE, nullptr, &error);
    if (info != nullptr) {
        if (const char* displayName = g_file_info_get_display_name(info)) name = displayName;
        g_object_unref(info);
    } else {
        g_clear_error(&error);
    }
    g_object_unref(file);
    return name;
}

}  // namespace platform
