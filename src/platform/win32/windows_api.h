// The Windows headers, included once with the project's settings.
#pragma once

// The Windows headers without the macros that would rename the program's own names: include
// this first, in place of windows.h and winsock2.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#undef SetCurrentDirectory
#undef OemToAnsi
// The registry's value types are the program's own enum (same numbers).
#undef REG_NONE
#undef REG_SZ
#undef REG_EXPAND_SZ
#undef REG_BINARY
#undef REG_DWORD
