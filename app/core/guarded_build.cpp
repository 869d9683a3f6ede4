/*
 * Runs a factory under a flag the caller keeps, so that a factory needing its own result ends in
 * an exception, not in endless recursion.
 */
#include "app/core/guarded_build.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>

std::string readableTypeName(const std::type_index& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return name;
}

std::shared_ptr<void> guardedBuild(const std::function<std::shared_ptr<void>()>& create, bool& building,
                                   const std::type_index& type) {
  if (building) throw std::logic_error("building " + readableTypeName(type) + " needs " + readableTypeName(type));
  // Set up after the check above, so a nested attempt leaves the outer build's flag alone; the
  // destructor clears it on return and on throw.
  struct Flag {
    bool& value;
    ~Flag() { value = false; }
  } flag{building};
  building = true;
  std::shared_ptr<void> made = create();
  if (!made) throw std::logic_error("the factory of " + readableTypeName(type) + " built nothing");
  return made;
}
