/*
 * Checks how outcomes of sensor calls become the flat status record: plain codes and texts,
 * OpResult values and exceptions each pass through their own function, and runSensorCall wraps a
 * whole call body so that an exception ends as a status and a failure value. The tests also fix
 * the byte layout of the records, the cutting of texts to their buffers and the two tables of
 * error texts. Most status checks start from a record filled with junk, so a field that a function
 * forgets to write shows up.
 */
#include "devices/sensor/op_status.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

#include "devices/protocols/device_error_text.h"
#include "devices/protocols/rt_exception.h"
#include "devices/sensor/sensor_types.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace sensor_status_test {
namespace {

using namespace TsDevice;

// The flat records keep the layouts that callers in other languages rely on.
static_assert(sizeof(_OpStatus) == 520);
// The success byte is followed by three bytes of padding, since the code sits at offset 4. The
// message then has the remaining 520 - 8 = 512 bytes.
static_assert(offsetof(_OpStatus, success) == 0);
static_assert(offsetof(_OpStatus, errorCode) == 4);
static_assert(offsetof(_OpStatus, message) == 8);
// This record has no padding: the name takes 256 bytes from offset 2, the address 128 from 258,
// the serial number 128 from 386, and the last byte is needsPairing. A field with a stricter
// alignment would shift these offsets.
static_assert(sizeof(_SensorInfo) == 515);
static_assert(offsetof(_SensorInfo, family) == 0);
static_assert(offsetof(_SensorInfo, model) == 1);
static_assert(offsetof(_SensorInfo, name) == 2);
static_assert(offsetof(_SensorInfo, address) == 258);
static_assert(offsetof(_SensorInfo, serialNumber) == 386);
static_assert(offsetof(_SensorInfo, needsPairing) == 514);
static_assert(sizeof(_SensorInfo[2]) == 1030, "arrays are contiguous");
static_assert(sizeof(_SensorParameterInfo) == 2);
// The numbers of the two enumerations must agree wherever a mode is carried over by its value.
static_assert(static_cast<int>(SensorAmpModePowerDown) == static_cast<int>(DevAmpStatus::PowerDown));
static_assert(static_cast<int>(SensorAmpModeIdle) == 2 && static_cast<int>(DevAmpStatus::Idle) == 2);

// The fill leaves the message without a terminator, so a text check passes only if the function
// under test wrote one.
_OpStatus Dirty() {
  _OpStatus status;
  std::memset(&status, 'x', sizeof status);
  return status;
}

TEST(SensorStatus, WritesAndCutsTheMessage) {
  _OpStatus status = Dirty();
  const std::string longText(600, 'a');
  EXPECT_EQ(setOpStatus(longText.c_str(), 118, &status, 0), 0);
  // Of the 600 characters 511 are kept, because the last of the 512 bytes is the terminator.
  EXPECT_EQ(std::strlen(status.message), 511u);
  EXPECT_EQ(status.errorCode, 118u);
  EXPECT_EQ(status.success, 0);

  EXPECT_EQ(setOpStatusOk(&status), 1);
  EXPECT_EQ(status.success, 1);
  EXPECT_EQ(status.errorCode, 0u);
  EXPECT_STREQ(status.message, "");

  // A null text counts as an empty one; the code and the success byte are still taken from the
  // arguments.
  EXPECT_EQ(setOpStatus(nullptr, 5, &status, 0), 0);
  EXPECT_STREQ(status.message, "");
}

TEST(SensorStatus, NullStatusStillReturnsTheSuccessByte) {
  // The return value is the success byte passed in, here 1, even though there is no record to
  // write it to.
  EXPECT_EQ(setOpStatus("text", 1, nullptr, 1), 1);
  EXPECT_EQ(setOpStatusOk(nullptr), 1);
  const OpResult failed{false, 3, "no"};
  EXPECT_EQ(setOpStatusFromResult(&failed, nullptr), 0);
  EXPECT_EQ(setOpStatusFromException(std::make_exception_ptr(std::runtime_error("e")), nullptr, 110), 0);
}

TEST(SensorStatus, ResultsBecomeStatuses) {
  struct Case {
    OpResult result;
    // The default replaces a code of zero on a failed result only. The success row stays at 0 in
    // spite of 118, and the 513 of the ping row is kept.
    std::uint32_t defaultCode;
    std::uint8_t success;
    std::uint32_t code;
    const char* message;
  };
  const Case cases[] = {
      {{true, 0, ""}, 118, 1, 0, ""},
      {{false, 0, ""}, 118, 0, 118, ""},  // an unhandled command
      {{false, 513, "Failed send ping."}, 118, 0, 513, "Failed send ping."},
      {{false, 0, "Failed set Idle mode"}, 118, 0, 118, "Failed set Idle mode"},
  };
  for (const Case& c : cases) {
    _OpStatus status = Dirty();
    EXPECT_EQ(setOpStatusFromResult(&c.result, &status, c.defaultCode), c.success);
    EXPECT_EQ(status.success, c.success);
    EXPECT_EQ(status.errorCode, c.code);
    EXPECT_STREQ(status.message, c.message);
  }
  _OpStatus status = Dirty();
  const OpResult unhandled{false, 0, ""};
  setOpStatusFromResult(&unhandled, &status);
  EXPECT_EQ(status.errorCode, 0u) << "without a default the code is copied";
  // A null result counts as a failure.
  EXPECT_EQ(setOpStatusFromResult(nullptr, &status), 0);
}

TEST(SensorStatus, ExceptionsBecomeStatuses) {
  struct Case {
    std::exception_ptr error;
    std::uint32_t defaultCode;
    // Decides whether the code carried by the exception wins over the default: with 513 and a
    // default of 118, true gives 513 and false gives 118. An exception without a code takes the
    // default in either case, and one that is no std::exception, such as the thrown 42, gets the
    // fixed text.
    bool honourDeviceCode;
    std::uint32_t code;
    const char* message;
  };
  const Case cases[] = {
      {std::make_exception_ptr(Utility::rt_exception("no device")), 104, true, 104, "no device"},
      {std::make_exception_ptr(Utility::rt_exception("refused", 120)), 104, true, 120, "refused"},
      {std::make_exception_ptr(Utility::rt_exception("busy", 513)), 118, true, 513, "busy"},
      {std::make_exception_ptr(Utility::rt_exception("busy", 513)), 118, false, 118, "busy"},
      {std::make_exception_ptr(std::invalid_argument("bad text")), 110, true, 110, "bad text"},
      {std::make_exception_ptr(42), 118, true, 118, "Failed to execute the sensor command"},
  };
  for (const Case& c : cases) {
    _OpStatus status = Dirty();
    EXPECT_EQ(setOpStatusFromException(c.error, &status, c.defaultCode, c.honourDeviceCode), 0);
    EXPECT_EQ(status.success, 0);
    EXPECT_EQ(status.errorCode, c.code);
    EXPECT_STREQ(status.message, c.message);
  }
}

TEST(SensorStatus, CallFrameReturnsTheBodysResultOrTheFailureValue) {
  _OpStatus status = Dirty();
  // On success the body writes the status itself and the frame just hands its value back. The
  // third argument is what a throwing body returns instead.
  EXPECT_EQ(runSensorCall(&status, 110, std::uint8_t{0}, [&] { return setOpStatusOk(&status); }), 1);
  EXPECT_EQ(status.success, 1);
  int handle = 7;
  // The typed null pointer gives the frame the same result type as the body, which a bare nullptr
  // would not.
  EXPECT_EQ(runSensorCall(&status, 107, static_cast<int*>(nullptr),
                          []() -> int* { throw Utility::rt_exception("Can not read Serial number"); }),
            nullptr);
  EXPECT_EQ(status.errorCode, 107u);
  EXPECT_STREQ(status.message, "Can not read Serial number");
  EXPECT_EQ(runSensorCall(&status, 107, static_cast<int*>(nullptr), [&] { return &handle; }), &handle);
}

TEST(SensorStatus, CopyTextCutsAndTerminates) {
  char buffer[4];
  std::memset(buffer, 'x', sizeof buffer);
  // Four bytes hold three characters and the terminator, so "abcdef" becomes "abc".
  copyText("abcdef", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abc");
  copyText(nullptr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  std::memset(buffer, 'x', sizeof buffer);
  // A size of zero leaves no room even for a terminator, so the buffer must stay untouched.
  copyText("abc", buffer, 0);
  EXPECT_EQ(buffer[0], 'x');
  copyText("abc", nullptr, 4);
}

TEST(SensorStatus, ErrorTableTexts) {
  EXPECT_STREQ(sensorErrorText(100), "Invalid scan parameters are specified");
  EXPECT_STREQ(sensorErrorText(108), "Sensor not founded");
  EXPECT_STREQ(sensorErrorText(121), "Failed add callback the sensor");
  // The codes 99 and 122 lie just outside the known texts and give an empty string, not a null
  // pointer.
  EXPECT_STREQ(sensorErrorText(99), "");
  EXPECT_STREQ(sensorErrorText(122), "");
}

TEST(AmplifierErrorText, KnownAndUnknownCodes) {
  struct Case {
    // The unknown codes sit right beside known ones, such as 128 before 129, 152 after 151 and 527
    // after 526, so a range that is off by one is caught.
    std::uint16_t code;
    const char* text;
  };
  const Case cases[] = {
      {0, "DSS_ERROR_NOERROR"},
      {129, "DSS_ERROR_LEN"},
      {133, "[FR_DISK_ERR][A hard error occurred in the low level disk I/O layer]"},
      {151, "[FR_INVALID_PARAMETER][Given parameter is invalid]"},
      {513, "ERR_DATA_SEND"},
      {526, "ERR_TIMEOUT"},
      {128, "UNKNOWN"},
      {152, "UNKNOWN"},
      {512, "UNKNOWN"},
      {527, "UNKNOWN"},
  };
  for (const Case& c : cases) EXPECT_EQ(Pelmora::deviceErrorText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace sensor_status_test
