// Symbol visibility of the shared library. Everything public is exported by default on ELF; the macro
// marks the public API so that a Windows build (dllexport) needs no source change.
#pragma once

#if defined(_WIN32) && !defined(VANDRA_STATIC_MODULE)
#  define VANDRA_EXPORT __declspec(dllimport)
#else
#  define VANDRA_EXPORT __attribute__((visibility("default")))
#endif
