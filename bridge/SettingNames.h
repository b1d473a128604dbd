// Names of the environment settings. File-static: every module has its own copy.
#pragma once

static const char* const LUMA_KEYPATH = "QVX";
static const char* const DBG_DUMPMSG = "DumpMsg";
static const char* const COLOR_DEPTH_KEY = "Use16bitsColorDepth";
