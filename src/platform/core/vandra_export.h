// What the shared library exports. The library's modules build with hidden visibility, so a class or
// function belongs to the library's interface only when its declaration is marked VANDRA_EXPORT (the
// test exported_symbols checks that nothing else is exported). On Windows the same mark is dllexport
// while the library's own modules compile (VANDRA_STATIC_MODULE) and dllimport in a user's program.
#pragma once

#if defined(_WIN32)
#  if defined(VANDRA_STATIC_MODULE)
#    define VANDRA_EXPORT __declspec(dllexport)
#  else
#    define VANDRA_EXPORT __declspec(dllimport)
#  endif
#else
#  define VANDRA_EXPORT __attribute__((visibility("default")))
#endif
