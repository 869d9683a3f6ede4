// The command-line arguments that the application module receives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumaro::host {

// Strict UTF-8 check of one argument as the system passed it: a text that is
// not well-formed UTF-8 (stray or missing continuation bytes, overlong forms,
// surrogates, values above U+10FFFF) gives an empty text; null gives an empty text.
std::string ToUtf8(const char* native);

// The arguments after the program name, each through ToUtf8, in order.
std::vector<std::string> GetArgumentsUtf8(int argc, const char* const* argv);

// What the command line asks of the host before any window: "--help" / "-h" and
// "--version" / "-v" are answered on the standard output and the program ends; every
// other argument goes to the application. An argument after "--" is the application's.
enum class HostRequest { run, help, version };
HostRequest RequestOf(const std::vector<std::string>& arguments);

// The usage text printed for --help.
std::string UsageText(std::string_view program);

}  // namespace lumaro::host
