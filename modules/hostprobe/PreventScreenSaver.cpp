#include "modules/hostprobe/PreventScreenSaver.h"

int PreventScreenSaver::nAlive = 0;

PreventScreenSaver::PreventScreenSaver() { ++nAlive; }
PreventScreenSaver::~PreventScreenSaver() { --nAlive; }
