/*
 * Tests how an SPDevice opens, configures, closes and reopens its port. The fixture's device_
 * holds the port from construction, so tests that need it closed, or free for another opener, call
 * disconnect first. Failures surface in different ways: opening a held port throws rt_exception
 * with an errno code, a character size out of range throws std::out_of_range, and a setter on a
 * closed port returns false and logs. Tests that check logging install the capture before the
 * calls they observe.
 */
#include "devices/transport/serial/sp_device.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "devices/protocols/rt_exception.h"
#include "sdk/serial/serial_fixture.h"
#include "sdk/session/log_capture.h"
#include "support/foreign_opener.h"

namespace {

using TsDevice::SerialPortUSB::SPDevice;
using TsDevice::Utility::rt_exception;

class SPDeviceTest : public lumaro::test::SerialDeviceTest {};

TEST_F(SPDeviceTest, OpensWithTheLineDefaultsAndOneChannel) {
  // No setter has run yet, so these are the values right after opening. Character size is a plain
  // bit count, while parity, stop bits and flow control are codes: stop bits 0 means one stop bit.
  EXPECT_EQ(device_->baudRate(), 9600u);
  EXPECT_EQ(device_->characterSize(), 8);
  EXPECT_EQ(device_->parity(), 0);
  EXPECT_EQ(device_->stopBits(), 0);
  EXPECT_EQ(device_->flowControl(), 0);
  EXPECT_EQ(device_->name(), peer_.slavePath());
  EXPECT_EQ(device_->connectionState(), 0);
  ASSERT_EQ(device_->channelInfos().size(), 1u);
  EXPECT_EQ(device_->channelInfos().front()->id(), id().toString());
  EXPECT_EQ(device_->channelInfos().front()->modes(), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(device_->channels().size(), 1u);
}

// Sets go through the numbering 0/1/2; other values mean 0. A pseudo-terminal
// keeps 8 data bits and no parity whatever is set, so parity and character
// size are only set here, not read back.
TEST_F(SPDeviceTest, SettingsFollowTheNumbering) {
  struct Case {
    const char* name;
    bool (SPDevice::*set)(int);
    int (SPDevice::*get)() const;
    int value;
    int readBack;
  };
  // The rows share one device, so their order matters. Stop bits 7 comes right after 2: reading
  // back 0 shows that the unknown value really set one stop bit, where an ignored call would have
  // left 2.
  const Case cases[] = {
      {"flow software", &SPDevice::setFlowControl, &SPDevice::flowControl, 1, 1},
      {"flow hardware", &SPDevice::setFlowControl, &SPDevice::flowControl, 2, 2},
      {"flow none", &SPDevice::setFlowControl, &SPDevice::flowControl, 0, 0},
      {"two stop bits", &SPDevice::setStopBits, &SPDevice::stopBits, 2, 2},
      {"stop bits 7 is one", &SPDevice::setStopBits, &SPDevice::stopBits, 7, 0},
  };
  for (const auto& c : cases) {
    // std::unique_ptr has no ->* operator, so the member pointers are applied to the raw pointer.
    EXPECT_TRUE((device_.get()->*c.set)(c.value)) << c.name;
    EXPECT_EQ((device_.get()->*c.get)(), c.readBack) << c.name;
  }
  EXPECT_TRUE(device_->setParity(1));
  EXPECT_TRUE(device_->setParity(0));
  EXPECT_EQ(device_->parity(), 0);
  EXPECT_TRUE(device_->setBaudRate(921600));
  EXPECT_EQ(device_->baudRate(), 921600u);
}

TEST_F(SPDeviceTest, CharacterSizeOutsideFiveToEightIsRefusedBeforeThePort) {
  EXPECT_TRUE(device_->setCharacterSize(8));
  EXPECT_EQ(device_->characterSize(), 8);
  device_->disconnect();  // a touched port would answer false instead of throwing
  // 4 and 9 lie directly beside the accepted range, so a bound that is off by one shows up.
  for (const std::uint8_t bits : {0, 4, 9}) {
    try {
      device_->setCharacterSize(bits);
      // Without the cast a std::uint8_t would be printed as a character, not as a number.
      FAIL() << "accepted " << int(bits);
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "invalid character_size value");
    }
  }
}

TEST_F(SPDeviceTest, SettingsOnAClosedPortFailWithADebugLine) {
  lumaro::test::ScopedDefaultLogCapture log;
  device_->disconnect();
  EXPECT_FALSE(device_->setBaudRate(9600));
  EXPECT_FALSE(device_->setParity(1));
  EXPECT_EQ(device_->baudRate(), 0u);
  EXPECT_EQ(device_->parity(), 0);
  // Two setters and two getters each log one line. For parity the line is what tells failure from
  // a real answer, because 0 also means no parity.
  EXPECT_EQ(log.Count("debug Error USB Serial Port param IO: [9]["), 4u);
}

TEST_F(SPDeviceTest, ASecondHolderOfThePortFailsBusy) {
  lumaro::test::ScopedDefaultLogCapture log;
  try {
    SPDevice second(id());
    FAIL() << "the port was opened twice";
  } catch (const rt_exception& e) {
    EXPECT_EQ(e.code(), EBUSY);
    EXPECT_EQ(std::string(e.what()), "Device connection failed: [16] - Device or resource busy");
  }
  EXPECT_TRUE(log.Contains("warning Device connection failed: [16] - "));
  // Our own reopen is not locked out by the port's exclusive mode.
  device_->disconnect();
  // device_ still exists here and is only disconnected, so disconnecting alone must release the
  // port.
  SPDevice again(id());
  EXPECT_TRUE(again.isOpen());
}

TEST_F(SPDeviceTest, APortAnotherProgramHoldsWithoutALockIsBusy) {
  // Without this, EBUSY could come from device_'s own hold and would prove nothing about the other
  // opener.
  device_->disconnect();
  {
    // Lives until the end of this block; the connect after the block expects the port to be free
    // again.
    lumaro::test::ForeignOpener other(peer_.slavePath());
    try {
      SPDevice second(id());
      FAIL() << "opened a port another program holds";
    } catch (const rt_exception& e) {
      EXPECT_EQ(e.code(), EBUSY);
      EXPECT_EQ(std::string(e.what()), "Device connection failed: [16] - Device or resource busy");
    }
    // Reconnecting an existing device must meet the same refusal as constructing one, and must
    // leave it closed so that a later connect can try again.
    EXPECT_THROW(device_->connect(), rt_exception);
    EXPECT_FALSE(device_->isOpen());
  }
  device_->connect();
  EXPECT_TRUE(device_->isOpen());
}

TEST_F(SPDeviceTest, ConnectAndDisconnectAreIdempotentAndQuiet) {
  lumaro::test::ScopedDefaultLogCapture log;
  lumaro::test::WaitCounter events;
  const auto onChange = std::make_shared<std::function<void()>>([&] { events.add(); });
  device_->connectionStateBus().lock()->subscribe(onChange);
  // The port is already open, so this call and the second disconnect below are the repeats that
  // must neither throw nor log.
  device_->connect();
  EXPECT_TRUE(device_->isOpen());
  device_->disconnect();
  device_->disconnect();
  EXPECT_EQ(device_->connectionState(), 1);
  device_->connect();
  EXPECT_EQ(device_->connectionState(), 0);
  EXPECT_EQ(log.text(), "");
  // The port also really closed and reopened in between, so zero covers true state changes as well
  // as the repeated calls.
  EXPECT_EQ(events.value(), 0) << "with streaming off nothing is announced";
}

}  // namespace
