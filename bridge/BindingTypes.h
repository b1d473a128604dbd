// The declared types that the modules' interfaces use.
#pragma once

typedef unsigned long DWORD;
typedef unsigned char BYTE;
typedef signed char BOOL;
typedef wchar_t WCHAR;
