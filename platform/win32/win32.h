#pragma once
// The one way into the Windows headers.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// <tlhelp32.h> needs <windows.h> first.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on
