// The graphics calls that plain-text pages draw with: the platform's own
// GDI32 on Windows, the stand-in of gdi/ elsewhere; both with the Windows
// names, argument lists and results.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "gdi/gdi.h"
#endif
