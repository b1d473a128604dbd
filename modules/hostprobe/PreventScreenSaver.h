// A guard that only counts how many of its kind are alive.
#pragma once

class __attribute__((visibility("default"))) PreventScreenSaver {
public:
    PreventScreenSaver();
    ~PreventScreenSaver();
    PreventScreenSaver(const PreventScreenSaver&) = delete;
    PreventScreenSaver& operator=(const PreventScreenSaver&) = delete;

    // Exported from the module; changed only under the interpreter lock.
    static int nAlive;
};
