// The leak checker's list of libraries to pass over, for every program of
// the sanitizer build (each links this file through ov_platform).
//
// Mesa 22.3's OSMesa keeps a few allocations of every context and
// framebuffer past OSMesaDestroyContext (a bare create and destroy shows
// it); its DRI driver (swrast_dri.so under llvmpipe, or the card's), which
// libGL opens for a window's context, keeps a few small records of every
// display connection; libX11, xcb, SDL and the D-Bus library SDL opens keep
// caches past SDL_Quit in the same way. They are not ours.
// GCC says __SANITIZE_ADDRESS__; clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define OV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(OV_ADDRESS_SANITIZER)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libOSMesa.so\nleak:_dri.so\nleak:libLLVM\nleak:libX11.so\nleak:libxcb\nleak:libSDL2\nleak:libdbus-1\n";
}

// The checker runs as the program ends, after libGL has closed the DRI
// driver: an unloaded library's leaks come without its name, and no entry
// above can match them. In this build a closed library stays mapped.
// (platform/system/CMakeLists.txt exports this from every program, so the
// libraries that libGL opens reach it too.)
extern "C" int dlclose(void*) { return 0; }
#endif
