/*
 * Gives tests temporary folders and environment variables that are undone by destructors, and
 * redirects the process's data folder into such a folder.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lumaro::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumaro-test-XXXXXX").string();
  // Replaces the X characters in place, so it needs a writable string; path_ is set only after
  // success.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void IsolateDataFolder() {
  // Static, so the folder lasts until the process exits and a second call uses the same one.
  static TempDir root;
  const auto data = root.path() / "data";
  std::filesystem::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // The device layer runs on the simulated radio unless a test installs another platform.
  const auto configs = data / "Kestrel Data" / "Configs";
  std::filesystem::create_directories(configs);
  std::ofstream(configs / "bluetooth.json") << R"({"radio": "simulated"})" << '\n';
  std::filesystem::current_path(root.path());
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    // Copied before the variable is changed, since the change may invalidate the pointer. The flag
    // tells a variable that was set but empty from one that was not set.
    previous_ = old;
    hadPrevious_ = true;
  }
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (hadPrevious_) {
    ::setenv(name_.c_str(), previous_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace lumaro::test
