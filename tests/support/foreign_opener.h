#pragma once

#include <sys/types.h>

#include <string>

namespace lumaro::test {

// Another program holding a terminal the way many do: a child process that
// opens `path` read-write with neither `flock`, the exclusive mode nor a lock
// file, and keeps it open until this object goes.
class ForeignOpener {
 public:
  // Returns once the child has the terminal open; throws std::system_error
  // when no child can be made or it cannot open `path`.
  explicit ForeignOpener(const std::string& path);
  ~ForeignOpener();
  ForeignOpener(const ForeignOpener&) = delete;
  ForeignOpener& operator=(const ForeignOpener&) = delete;

  pid_t pid() const { return pid_; }

 private:
  void end();

  pid_t pid_ = -1;
  int release_ = -1;  // closing it ends the child
};

}  // namespace lumaro::test
