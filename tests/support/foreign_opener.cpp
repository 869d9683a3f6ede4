/*
 * Forks a child that opens a path and holds it until told to end. One pipe brings its one-byte
 * result to the waiting constructor; closing the other pipe's write end releases it.
 */
#include "support/foreign_opener.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lumaro::test {

ForeignOpener::ForeignOpener(const std::string& path) {
  int ready[2];
  int release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category(), "pipe2");
  if (::pipe2(release, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(ready[0]);
    ::close(ready[1]);
    throw std::system_error(error, std::system_category(), "pipe2");
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child calls only what is safe after a fork of a threaded process,
    // and keeps none of the parent's descriptors (ports and their locks among them).
    for (int fd = 3; fd < 4096; ++fd) {
      // The child's copy of release[1] must go too, or its read below would never reach end of
      // file.
      if (fd != ready[1] && fd != release[0]) ::close(fd);
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char status = fd >= 0 ? 1 : 0;
    (void)::write(ready[1], &status, 1);
    char byte;
    // Nothing is written to this pipe; the read returns 0 once the parent closes its end.
    while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  // Saved before the closes, which may change errno.
  const int forkError = errno;
  ::close(ready[1]);
  ::close(release[0]);
  if (pid_ < 0) {
    ::close(ready[0]);
    ::close(release[1]);
    throw std::system_error(forkError, std::system_category(), "fork");
  }
  release_ = release[1];
  char status = 0;
  ssize_t got;
  while ((got = ::read(ready[0], &status, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  // A child that dies before reporting gives end of file, so got is 0.
  if (got != 1 || status != 1) {
    // The destructor does not run when the constructor throws.
    end();
    throw std::system_error(ENOENT, std::system_category(), "the child could not open " + path);
  }
}

ForeignOpener::~ForeignOpener() { end(); }

void ForeignOpener::end() {
  // Must precede waitpid, since the child exits only after this close.
  if (release_ >= 0) ::close(release_);
  release_ = -1;
  if (pid_ > 0) {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

}  // namespace lumaro::test
