/*
 * Overwrites trailing spaces with terminators, last one first; null is ignored.
 */
#include "modules/hostprobe/Trim.h"

#include <cstring>

void trim(char* text) {
    if (text == nullptr) return;
    for (size_t length = std::strlen(text); length > 0 && text[length - 1] == ' '; --length)
        text[length - 1] = '\0';
}
