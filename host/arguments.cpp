/*
 * Turns the raw command line into UTF-8 strings and answers the host's questions about them, and
 * builds the texts it prints. GetArgumentsUtf8 comes first and passes each word through ToUtf8;
 * its result is what RequestOf, UnknownOption and VerboseConsole scan from the left, up to a "--".
 * No state is kept between calls.
 */
#include "host/arguments.h"

#include <cstdint>

namespace lumaro::host {
namespace {

// Decodes each sequence and checks the code point: 0xC3 0xA9 gives 3, then (3 << 6) | 0x29 = 0xE9,
// which is at least 0x80 and passes.
bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    std::uint32_t low = 0;  // smallest code point of this length (rejects overlong forms)
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, low = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, low = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, low = 0x10000, code = lead & 0x07;
    } else {
      // A continuation byte without a lead, or a lead of 0xF8 and above.
      return false;
    }
    // A sequence cut off by the end of the text; this keeps the reads of text[i + k] in range.
    if (text.size() - i < length) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3F);
    }
    // Refuses overlong forms (0xC0 0x80 gives 0, below 0x80), values past the last code point
    // (0xF4 0x90 0x80 0x80 gives 0x110000) and UTF-16 surrogates.
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string ToUtf8(const char* native) {
  if (native == nullptr) {
    return {};
  }
  const std::string_view text(native);
  return IsWellFormedUtf8(text) ? std::string(text) : std::string();
}

// The first match wins: "--version --help" asks for the version.
HostRequest RequestOf(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") return HostRequest::help;
    if (argument == "--version" || argument == "-v") return HostRequest::version;
  }
  return HostRequest::run;
}

// Returns the first refused option, or an empty string. It would name --help and --version too, so
// RequestOf has to be asked before it.
std::string UnknownOption(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    // An empty word and a lone "-" are not options; the size test also guards argument[0].
    if (argument.size() < 2 || argument[0] != '-') continue;
    if (argument == "--verbose") continue;
    return argument;
  }
  return {};
}

bool VerboseConsole(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument == "--verbose") return true;
  }
  return false;
}

std::string UnknownOptionText(std::string_view program, std::string_view option) {
  std::string text(program);
  text += ": unknown option ";
  text += option;
  text += "\nRun '";
  text += program;
  text += " --help' for the options it takes.\n";
  return text;
}

std::string NoDisplayText(std::string_view program) {
  std::string text(program);
  text +=
      ": there is no display to open the window on.\n"
      "The program needs a desktop session (X11 or Wayland). Start it from one, or without\n"
      "one under a virtual display: xvfb-run ";
  text += program;
  text += "\n";
  return text;
}

std::string UsageText(std::string_view program) {
  std::string text = "Usage: ";
  text += program;
  text +=
      " [options] [arguments for the application]\n"
      "Lumaro BCI: neurofeedback with an EEG headband or headphones.\n"
      "\n"
      "Options:\n"
      "  -h, --help     show this text and exit\n"
      "  -v, --version  show the version and exit\n"
      "      --verbose  show every log line on the console (by default it shows warnings,\n"
      "                 errors and what you must act on; the log files keep the rest)\n"
      "\n"
      "Other words, and everything after \"--\", go to the application unchanged; Qt's own\n"
      "options (for example -platform offscreen) are taken by Qt, and any other option is\n"
      "refused. The backend's address is the preference\n"
      "BACKEND_BASE_URL in ~/.config/Lumaro/Lumaro BCI.conf.\n";
  return text;
}

std::vector<std::string> GetArgumentsUtf8(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    // A word that is not valid UTF-8 is kept as an empty string, so the later ones keep their
    // positions.
    arguments.push_back(ToUtf8(argv[i]));
  }
  return arguments;
}

}  // namespace lumaro::host
