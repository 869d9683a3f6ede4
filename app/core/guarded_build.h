#pragma once

// Shared by the provider scopes and the service container: building an object through
// its factory with the checks both need.

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>

// The demangled name of a type, for error messages.
std::string readableTypeName(const std::type_index& type);

// Runs `create` with `building` set for its duration. Throws std::logic_error when
// `building` is already set (the factory needs its own result) or when `create` yields
// nothing; an exception of `create` passes through with `building` cleared.
std::shared_ptr<void> guardedBuild(const std::function<std::shared_ptr<void>()>& create, bool& building,
                                   const std::type_index& type);
