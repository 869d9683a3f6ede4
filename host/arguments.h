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

// The first option before "--" in `arguments` that the host does not know (a word that
// begins with "-", other than "-" alone), or empty. Given the arguments that remain once
// Qt has taken its own options ("-platform offscreen" and the like).
std::string UnknownOption(const std::vector<std::string>& arguments);

// Whether "--verbose" comes before "--": the console then shows every line of the logs,
// not only warnings, errors and what the user must act on.
bool VerboseConsole(const std::vector<std::string>& arguments);

// The usage text printed for --help.
std::string UsageText(std::string_view program);

// What the program says on the standard error for an unknown option.
std::string UnknownOptionText(std::string_view program, std::string_view option);

// What the program says on the standard error when it has no display to open its window on.
std::string NoDisplayText(std::string_view program);

}  // namespace lumaro::host
