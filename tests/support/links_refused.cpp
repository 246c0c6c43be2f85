// Loaded with LD_PRELOAD, it shows a program a file system that keeps no hard links, as vfat,
// exfat and many FUSE and SMB mounts are: every link fails with EPERM, as there. With
// DV_TEST_NO_FLOCK set, the file system keeps no flock locks either (ENOLCK).
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>

extern "C" int link(const char*, const char*) {
  errno = EPERM;
  return -1;
}

extern "C" int linkat(int, const char*, int, const char*, int) {
  errno = EPERM;
  return -1;
}

extern "C" int flock(int fd, int operation) {
  if (std::getenv("DV_TEST_NO_FLOCK") != nullptr) {
    errno = ENOLCK;
    return -1;
  }
  using Flock = int (*)(int, int);
  static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  return real(fd, operation);
}
