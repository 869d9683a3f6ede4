// The Ombrel sensor class over the real serial device on a pseudo-terminal,
// with the emulated amplifier (type 20) on the other end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/protocols/rt_exception.h"
#include "devices/sensor/ombrel_device_usb.h"
#include "sdk/serial/ombrel/ombrel_fixture.h"

namespace lumaro::test {
namespace {

using TsDevice::OpResult;
using TsDevice::Ombrel::OmbrelDeviceInfoRecord;
using TsDevice::Ombrel::OmbrelDeviceUSB;

class OmbrelDeviceUSBTest : public OmbrelTest {
 protected:
  void SetUp() override {
    // No protocol is made here, because the sensor talks to the amplifier itself and a second
    // reader on the same line would take its replies.
    start({}, false);
    // Settings the construction must replace.
    device_->setBaudRate(115200);
    device_->setParity(2);
    device_->setCharacterSize(7);
    device_->setStopBits(2);
    // Construction exchanges commands with the amplifier, and the protocol's waits run on the
    // manual clock. Called directly, with nobody moving that clock, it could wait forever.
    sensor_ = advancing([this] { return std::make_shared<OmbrelDeviceUSB>(device_); });
    // Drops the requests made by the construction, so each test sees just its own.
    emulator_->clearLog();
  }
  ~OmbrelDeviceUSBTest() override {
    // Tearing down the protocol also waits on the manual clock. It is done here, while the clock,
    // the emulator and the device of the base class still exist.
    if (sensor_) advancing([this] { sensor_.reset(); });
  }

  // Takes a plain number so that the tables can also name commands the sensor does not support.
  OpResult exec(int command) {
    return advancing([this, command] { return sensor_->execCommand(static_cast<SensorCommand>(command)); });
  }
  int ampMode() {
    // Starts at 0, a mode that none of the tests expect, so a read that writes nothing is noticed.
    std::uint8_t mode = 0;
    sensor_->readAmpMode(mode);
    return mode;
  }

  std::shared_ptr<OmbrelDeviceUSB> sensor_;
};

TEST_F(OmbrelDeviceUSBTest, ConstructionConfiguresTheLineAndDeclaresTheType) {
  // All four values differ from those written in SetUp, so each of them must have been set by the
  // construction.
  EXPECT_EQ(device_->baudRate(), 921600u);
  EXPECT_EQ(device_->parity(), 0);
  EXPECT_EQ(device_->characterSize(), 8);
  EXPECT_EQ(device_->stopBits(), 0);

  EXPECT_EQ(sensor_->deviceType(), 20);
  std::uint8_t byte = 0;
  // The version read here is the type code, 20, and not the firmware version, which the device
  // info reports as 7.
  sensor_->readVersion(byte);
  EXPECT_EQ(byte, 20);
  sensor_->readSamplingFrequency(byte);
  EXPECT_EQ(byte, 5);  // 500 Hz
  std::int32_t value = 0;
  sensor_->readParameter5(value);
  EXPECT_EQ(value, 1);
  std::string text;
  sensor_->readAddress(text);
  EXPECT_EQ(text, device_->deviceId().toString());
  // Preset to the opposite of the expected state, so the read has to write it.
  SensorState state = SensorStateNotConnected;
  sensor_->readState(state);
  EXPECT_EQ(state, SensorStateConnected);
  std::vector<TsDevice::EEGChannelInfo> channels;
  sensor_->readChannels(channels);
  EXPECT_EQ(channels.size(), 24u);

  EXPECT_EQ(sensor_->supportedFeatures(),
            (TsDevice::Sensor::FeatureSet{SensorFeatureSignal, SensorFeatureResist, SensorFeaturePhotoStimulation,
                                          SensorFeatureAcousticStimulation}));
  // Collected into a set of integers so that the order in which the commands are listed does not
  // matter.
  std::set<int> commands;
  for (const auto command : sensor_->supportedCommands()) commands.insert(command);
  EXPECT_EQ(commands, (std::set<int>{0, 1, 2, 3, 21, 27, 28, 29, 30, 34, 35}));
  const auto parameters = sensor_->supportedParameters();
  EXPECT_EQ(parameters.size(), 14u);
  EXPECT_EQ(parameters.at(static_cast<SensorParameter>(14)), SensorParameterAccessReadWrite);
  EXPECT_EQ(parameters.at(static_cast<SensorParameter>(37)), SensorParameterAccessReadWrite);
  EXPECT_EQ(parameters.at(SensorParameterState), SensorParameterAccessReadNotify);
}

TEST_F(OmbrelDeviceUSBTest, DeviceInfoOfTypeTwenty) {
  OmbrelDeviceInfoRecord record;
  // Without the clearing, the x characters after the short name would be read as part of it.
  std::memset(record.name, 'x', sizeof(record.name));
  ASSERT_TRUE(sensor_->readDeviceInfo(record).success);
  EXPECT_EQ(record.typeCode, 20);
  EXPECT_EQ(record.kind, 1);
  EXPECT_EQ(record.firmwareVersion, 7u);  // the emulator's version byte
  EXPECT_EQ(record.hardwareVersion, 5u);  // its hardware revision
  // The serial number is stored as decimal text. strnlen stops at the field's 16 bytes, so a text
  // that fills the field needs no terminator.
  EXPECT_EQ(std::string(record.serialNumber, strnlen(record.serialNumber, 16)), "10597059");  // 0x00A1B2C3
  EXPECT_EQ(std::string(record.name, strnlen(record.name, 128)), "Brisella");  // the name field is cleared first
}

TEST_F(OmbrelDeviceUSBTest, CommandsMoveTheAmplifierMode) {
  struct Case {
    int command;
    int mode;
    bool acquiring;
    bool leadOff;
  };
  // One sensor runs through all the rows, so each row starts in the mode the previous one left,
  // and their order matters. Command 0 leads to mode 3 and command 2 to mode 4 with lead-off on,
  // while 1, 3 and 21 all return to mode 2 and end both.
  const Case cases[] = {
      {0, 3, true, false}, {1, 2, false, false},  {2, 4, true, true}, {3, 2, false, false},
      {0, 3, true, false}, {21, 2, false, false}, {2, 4, true, true}, {1, 2, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_TRUE(exec(c.command).success);
    EXPECT_EQ(ampMode(), c.mode);
    EXPECT_EQ(emulator_->acquiring(), c.acquiring);
    EXPECT_EQ(emulator_->leadOff(), c.leadOff);
  }
}

TEST_F(OmbrelDeviceUSBTest, PowerDownIsRefusedWhileIdleStops) {
  // The acquisition runs first, so that a refused command which stopped it anyway would show in
  // the mode.
  ASSERT_TRUE(exec(0).success);
  emulator_->clearLog();
  // None of these is in the supported set. A refusal carries code 0 and no message, so a caller
  // has to look at success and cannot rely on the code.
  for (const int command : {22, 4, 25, 33}) {
    const auto result = exec(command);
    EXPECT_FALSE(result.success) << command;
    EXPECT_EQ(result.code, 0) << command;
    EXPECT_TRUE(result.message.empty()) << command;
  }
  // Only the running acquisition's data reads went out.
  for (const auto& request : emulator_->requests()) EXPECT_EQ(request.payload[0], 0x28);
  EXPECT_EQ(ampMode(), 3);
  EXPECT_TRUE(exec(21).success);
  EXPECT_EQ(ampMode(), 2);
  EXPECT_FALSE(emulator_->acquiring());
}

TEST_F(OmbrelDeviceUSBTest, WritingOneSwitchSendsBoth) {
  ASSERT_TRUE(advancing([this] { return sensor_->writeParameter36(1); }).success);
  ASSERT_TRUE(advancing([this] { return sensor_->writeParameter37(1); }).success);
  ASSERT_TRUE(advancing([this] { return sensor_->writeParameter36(0); }).success);
  // One request carries both switches in its last two bytes, so the sensor has to remember the one
  // that is not being written: 36 on sends 1 0, then 37 on sends 1 1, then 36 off sends 0 1.
  // Sending a default for the other would switch it off again.
  EXPECT_EQ(emulator_->payloadsOf(0x25), (std::vector<Bytes>{{0x25, 0, 1, 0}, {0x25, 0, 1, 1}, {0x25, 0, 0, 1}}));
  EXPECT_EQ(emulator_->flags(), (std::pair<std::uint8_t, std::uint8_t>{0, 1}));
  // Neither switch is ever set to 9, so the reads must overwrite it.
  std::uint8_t first = 9;
  std::uint8_t second = 9;
  sensor_->readParameter36(first);
  sensor_->readParameter37(second);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(OmbrelDeviceUSBTest, StimulationParametersReachTheNextStart) {
  TsDevice::Ombrel::OmbrelStimulationParam params;
  params.level = 50;
  params.frequency = 3.0;
  params.pulseMs = 101;
  params.repeatCount = 3;
  // Writing only stores the values. The single 0x43 request in the log comes from command 27
  // below, which sends what was stored.
  ASSERT_TRUE(sensor_->writeStimulationParam(params).success);
  TsDevice::Ombrel::OmbrelStimulationParam read;
  sensor_->readStimulationParam(read);
  EXPECT_EQ(read.repeatCount, 3);
  ASSERT_TRUE(exec(27).success);
  EXPECT_EQ(emulator_->payloadsOf(0x43), (std::vector<Bytes>{{0x43, 0, 0x01, 0x0A, 0x60, 0x00, 0x03}}));
}

TEST_F(OmbrelDeviceUSBTest, ConnectLeavesAnOpenLineAloneAndReconfiguresAReopenedOne) {
  // Serves as a marker: if connect() configured a line that is already open, the rate would go
  // back to 921600.
  device_->setBaudRate(115200);
  EXPECT_TRUE(sensor_->connect());
  EXPECT_EQ(device_->baudRate(), 115200u);

  sensor_->disconnect();
  EXPECT_FALSE(device_->isOpen());
  SensorState state = SensorStateConnected;
  sensor_->readState(state);
  EXPECT_EQ(state, SensorStateNotConnected);

  {
    // Another holder of the port: it cannot be opened.
    TsDevice::SerialPortUSB::SPDevice holder(device_->deviceId());
    // A port that cannot be opened is reported as false and not as an exception. The holder goes
    // at the end of this block, which frees the port for the next attempt.
    EXPECT_FALSE(sensor_->connect());
  }
  EXPECT_TRUE(sensor_->connect());
  EXPECT_TRUE(device_->isOpen());
  // The marker rate is gone, because opening the port again applies the sensor's own line
  // settings.
  EXPECT_EQ(device_->baudRate(), 921600u);
  EXPECT_EQ(device_->characterSize(), 8);
  sensor_->readState(state);
  EXPECT_EQ(state, SensorStateConnected);
  // The protocol talks on the reopened port.
  ASSERT_TRUE(exec(0).success);
  EXPECT_TRUE(emulator_->acquiring());
}

// ---- construction failures on a scripted device ----

// A serial device whose channel list, option setters and open are scripted.
class ScriptedDevice final : public TsDevice::SerialPortUSB::ISPDevice {
 public:
  // Empty unless a test fills it, which makes a device without any serial channel.
  std::vector<std::shared_ptr<TsDevice::SerialPortUSB::ISPChannel>> channelList;
  // The answer given by every option setter, so clearing it makes the very first setting fail.
  bool acceptOptions = true;
  bool open = true;
  std::vector<std::string> calls;

  std::vector<std::shared_ptr<TsDevice::SerialPortUSB::RawChannelInfo>> channelInfos() const override { return {}; }
  std::int32_t connectionState() const override { return open ? 0 : 1; }
  std::string name() const override { return "scripted"; }
  void connect() override { open = true; }
  void disconnect() override { open = false; }
  std::vector<std::shared_ptr<TsDevice::SerialPortUSB::ISPChannel>> channels() const override { return channelList; }
  std::weak_ptr<TsDevice::ConnectionStateBus> connectionStateBus() const override { return {}; }
  TsDevice::SerialPortUSB::DeviceId deviceId() const override { return {0x10C4, 0xEA60, "/dev/null", "1-1"}; }
  bool setBaudRate(std::uint32_t) override { return option("baud"); }
  std::uint32_t baudRate() const override { return 0; }
  bool setFlowControl(int) override { return option("flow"); }
  int flowControl() const override { return 0; }
  bool setParity(int) override { return option("parity"); }
  int parity() const override { return 0; }
  bool setStopBits(int) override { return option("stop"); }
  int stopBits() const override { return 0; }
  bool setCharacterSize(std::uint8_t) override { return option("size"); }
  std::uint8_t characterSize() const override { return 0; }
  bool isOpen() const override { return open; }

 private:
  bool option(const char* name) {
    // Recorded before the answer is given, so a refused setting shows up in the list too.
    calls.emplace_back(name);
    return acceptOptions;
  }
};

TEST(OmbrelDeviceUSBConstruction, ADeviceWithoutAChannelFailsWithTheDeviceLayersError) {
  auto device = std::make_shared<ScriptedDevice>();
  try {
    OmbrelDeviceUSB sensor(device);
    FAIL() << "constructed";
  } catch (const TsDevice::Utility::rt_exception& e) {
    EXPECT_EQ(e.code(), 0);
    EXPECT_STREQ(e.what(), "Ombrel USB Device reports no serial channel.");
  }
  // The line is configured before the channel is looked up, in this order, and flow control is not
  // touched.
  EXPECT_EQ(device->calls, (std::vector<std::string>{"baud", "parity", "size", "stop"}));
}

TEST(OmbrelDeviceUSBConstruction, RefusedLineOptionsEndTheConstruction) {
  auto device = std::make_shared<ScriptedDevice>();
  device->acceptOptions = false;
  try {
    OmbrelDeviceUSB sensor(device);
    FAIL() << "constructed";
  } catch (const TsDevice::Utility::rt_exception&) {
    // Handlers are tried in order, so an rt_exception is caught and failed here before the more
    // general handler below could accept it.
    FAIL() << "not a device layer error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot create Ombrel USB Device: Cannot set Ombrel USB Device Serial Port Options.");
  }
  // The first refusal ends the sequence: parity, size and stop bits are never tried.
  EXPECT_EQ(device->calls, (std::vector<std::string>{"baud"}));
}

TEST_F(OmbrelTest, ASilentAmplifierFailsTheConstructionWithTheProtocolsError) {
  start({}, false);
  emulator_->inject(Fault::Silence, 0, 0, 1000);
  try {
    // The constructor runs on another thread. Its exception is kept in the future and thrown again
    // by get() inside advancing, which is why it can be caught here.
    advancing([this] { return std::make_shared<OmbrelDeviceUSB>(device_); });
    FAIL() << "constructed";
  } catch (const TsDevice::Utility::rt_exception& e) {
    EXPECT_EQ(e.code(), 0x12FF);
  }
}

}  // namespace
}  // namespace lumaro::test
