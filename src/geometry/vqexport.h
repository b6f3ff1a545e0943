#pragma once

// Symbol visibility of the library. The shared library is built with hidden
// visibility; only what carries VQ_EXPORT is part of its binary interface.
#if defined(_WIN32)
#  if defined(VQ_BUILDING_LIBRARY)
#    define VQ_EXPORT __declspec(dllexport)
#  else
#    define VQ_EXPORT __declspec(dllimport)
#  endif
#  define VQ_NO_EXPORT
#else
#  define VQ_EXPORT __attribute__((visibility("default")))
#  define VQ_NO_EXPORT __attribute__((visibility("hidden")))
#endif
