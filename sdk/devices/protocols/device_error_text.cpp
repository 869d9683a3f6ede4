/*
 * Turns a numeric error code into a fixed text. One constant table holds the code and text pairs;
 * the lookup walks it from the front and copies the first match into a new string. Nothing here
 * changes after the program is built, so calls from several threads need no lock.
 */
#include "devices/protocols/device_error_text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace TsDevice::Pelmora {
namespace {

// The size is written out and must follow the list: a 39th entry without a new size does not
// compile, while too large a size fills the tail with pairs of code 0 and a null text. The codes
// form three runs, 0, 129 to 151 and 513 to 526. The search does not need them sorted, but of two
// entries with the same code only the first would be found.
constexpr std::array<std::pair<std::uint16_t, const char*>, 38> kTexts = {{
    {0, "DSS_ERROR_NOERROR"},
    {129, "DSS_ERROR_LEN"},
    {130, "DSS_ERROR_NOCOMMAND"},
    {131, "DSS_ERROR_FORMAT"},
    {132, "DSS_ERROR_DENIED"},
    {133, "[FR_DISK_ERR][A hard error occurred in the low level disk I/O layer]"},
    {134, "[FR_INT_ERR][Assertion failed]"},
    {135, "[FR_NOT_READY][The physical drive cannot work]"},
    {136, "[FR_NO_FILE][Could not find the file]"},
    {137, "[FR_NO_PATH][Could not find the path]"},
    {138, "[FR_INVALID_NAME][The path name format is invalid]"},
    {139, "[FR_DENIED][Access denied due to prohibited access or directory full]"},
    {140, "[FR_EXIST][Access denied due to prohibited access]"},
    {141, "[FR_INVALID_OBJECT][The file/directory object is invalid]"},
    {142, "[FR_WRITE_PROTECTED][The physical drive is write protected]"},
    {143, "[FR_INVALID_DRIVE][The logical drive number is invalid]"},
    {144, "[FR_NOT_ENABLED][The volume has no work area]"},
    {145, "[FR_NO_FILESYSTEM][There is no valid FAT volume]"},
    {146, "[FR_MKFS_ABORTED][The f_mkfs() aborted due to any problem]"},
    {147, "[FR_TIMEOUT][Could not get a grant to access the volume within defined period]"},
    {148, "[FR_LOCKED][The operation is rejected according to the file sharing policy]"},
    {149, "[FR_NOT_ENOUGH_CORE][LFN working buffer could not be allocated]"},
    {150, "[FR_TOO_MANY_OPEN_FILES][Number of open files > _FS_LOCK]"},
    {151, "[FR_INVALID_PARAMETER][Given parameter is invalid]"},
    {513, "ERR_DATA_SEND"},
    {514, "ERR_UNSUPPORTED_COMMAND"},
    {515, "ERR_UNSUPPORTED_PARAM"},
    {516, "ERR_UNSUPPORTED_PARAM_ACCESS"},
    {517, "ERR_WRONG_PARAM_VALUE"},
    {518, "ERR_FILE_NAME_WRONG"},
    {519, "ERR_DISK_TROUBLE"},
    {520, "ERR_RX_DATA_WRONG"},
    {521, "ERR_DATA_EMPTY"},
    {522, "ERR_DATA_OVERFLOW"},
    {523, "ERR_DISK_PROTECTED"},
    {524, "ERR_FILE_EXT_WRONG"},
    {525, "ERR_FILE_CRC32_WRONG"},
    {526, "ERR_TIMEOUT"},
}};

}  // namespace

std::string deviceErrorText(std::uint16_t code) {
  // A code between the runs, such as 152 or 512, passes every entry and leaves the iterator at the
  // end.
  const auto found =
      std::find_if(kTexts.begin(), kTexts.end(), [code](const auto& entry) { return entry.first == code; });
  return found != kTexts.end() ? found->second : "UNKNOWN";
}

}  // namespace TsDevice::Pelmora
