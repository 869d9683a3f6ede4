/*
 * Decides where the library's files live, keeps folders and files private to the user, and
 * converts text between UTF-16 and UTF-8. A folder stored by StoreLibraryDataDirectory wins over
 * the one worked out from the environment, and one mutex guards that stored value. The conversions
 * are strict: malformed input throws, so no partial or patched text reaches the caller.
 */
#include "Source/Utils/environment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "Include/Utils/time.h"

namespace kestrel::utils {
namespace {

constexpr const char* kDataFolderName = "Kestrel Data";

std::optional<std::filesystem::path> UserDataFolder() {
  // The leading '/' test turns away an empty or relative value, which would otherwise make the
  // data folder depend on the current directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share";
  }
  // Without HOME (a service, a bare environment) the user's home is still known.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with found still null means the user has no entry, so both are tested. pw_dir
  // points into buffer; the path built from it is a copy that outlives this call.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir) / ".local" / "share";
  }
  return std::nullopt;
}

std::mutex& LibraryFolderMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a reference to the shared value, so callers hold LibraryFolderMutex() for as long as
// they use it.
std::optional<std::filesystem::path>& LibraryFolder() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

[[noreturn]] void ThrowRange(const char* what) { throw std::range_error(what); }

}  // namespace

std::filesystem::path GetApplicationDataDirectory() {
  if (auto folder = UserDataFolder()) {
    return *folder / kDataFolderName;
  }
  return std::filesystem::current_path() / kDataFolderName;
}

std::filesystem::path GetLibraryDataDirectory() {
  {
    std::lock_guard lock(LibraryFolderMutex());
    if (LibraryFolder()) {
      // Copied while the lock is held, so a later store cannot change the path the caller got.
      return *LibraryFolder();
    }
  }
  return GetApplicationDataDirectory();
}

void StoreLibraryDataDirectory(const std::filesystem::path& folder) {
  std::lock_guard lock(LibraryFolderMutex());
  LibraryFolder() = folder;
}

// Walks up from the folder collecting what is missing, then creates it from the outermost inwards.
// With only /a present, /a/b/c collects c, then b, and the reverse loop makes b before c.
void CreatePrivateDirectories(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (auto at = folder; !at.empty() && !std::filesystem::exists(std::filesystem::symlink_status(at, error));
       at = at.parent_path()) {
    missing.push_back(at);
    // The parent of "/" is "/" itself, so without this stop the walk would not end there. A
    // relative path ends at the empty path instead.
    if (at == at.parent_path()) {
      break;
    }
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another thread or process may have made the folder since the
    // walk; the check below still rejects a non-directory.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::filesystem::filesystem_error("create_directories", *it,
                                              std::error_code(errno, std::generic_category()));
    }
  }
  if (!std::filesystem::is_directory(folder, error)) {
    throw std::filesystem::filesystem_error("create_directories", folder,
                                            error ? error : std::make_error_code(std::errc::not_a_directory));
  }
}

void RestrictToUser(const std::filesystem::path& path) {
  struct stat status {};
  // lstat describes a link itself, which matches neither branch below. Entries of another owner
  // keep their modes, and a failed lstat simply returns.
  if (::lstat(path.c_str(), &status) != 0 || status.st_uid != ::geteuid()) {
    return;
  }
  if (S_ISDIR(status.st_mode)) {
    ::chmod(path.c_str(), 0700);
  } else if (S_ISREG(status.st_mode)) {
    ::chmod(path.c_str(), 0600);
  }
}

std::string GetSessionsFolderName() { return "Sessions"; }

std::int64_t GetTimeMilliseconds() { return ToTicks(Now()) / 10'000; }

std::uint32_t GetProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::string GetOSName() { return "Linux"; }

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        ThrowRange("WideToUtf8: unpaired high surrogate");
      }
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
      // increment then steps over the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      ThrowRange("WideToUtf8: unpaired low surrogate");
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // U+20AC becomes E2 82 AC: the top four bits, then two groups of six.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // Where char is signed, bytes from 0x80 up would be negative and pass the ASCII test below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = byte(i);
    char32_t cp = 0;
    std::size_t length = 0;
    if (lead < 0x80) {
      cp = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F;
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07;
      length = 4;
    } else {
      ThrowRange("Utf8ToWide: invalid lead byte");
    }
    // Checked before the continuation bytes are read, so the loop below stays inside text.
    if (i + length > text.size()) {
      ThrowRange("Utf8ToWide: truncated sequence");
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) {
        ThrowRange("Utf8ToWide: invalid continuation byte");
      }
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values past Unicode's end and encoded surrogates. C0 80 decodes to
    // 0, below the two-byte minimum of 0x80.
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      ThrowRange("Utf8ToWide: invalid code point");
    }
    if (cp >= 0x10000) {
      // Leaves 20 bits to split: U+1F600 becomes 0xF600, giving D83D and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

}  // namespace kestrel::utils
