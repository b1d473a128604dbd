// Cuts trailing blanks (spaces only) from a narrow text in place.
#pragma once

void trim(char* text);
