// The integer and text types of the host query interface.
#pragma once

typedef unsigned char BYTE;   // a drive number
typedef signed char BOOL;
typedef unsigned long DWORD;  // 64 bits here
typedef wchar_t WCHAR;        // UTF-32 code unit
