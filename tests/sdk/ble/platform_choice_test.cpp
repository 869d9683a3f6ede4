/*
 * Runs the radio choice over a table of configurations and bus answers, checking the radio picked,
 * whether the bus was queried, and that a reason comes with it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devices/transport/ble/platform_choice.h"

namespace {

using TsDevice::BLE::Platform::chooseRadio;
using TsDevice::BLE::Platform::Radio;

struct ChoiceCase {
  const char* configuration;  // JSON text, or "null" for none
  bool bluezOnBus;
  Radio expected;
  bool busAsked;
};

TEST(RadioChoice, SimulatedOnlyWhenConfiguredElseBluezWhenTheBusOffersIt) {
  // A number for the radio, or an array as the root, counts as no setting.
  const ChoiceCase cases[] = {
      {R"({"radio": "simulated"})", true, Radio::Simulated, false},
      {R"({"radio": "simulated"})", false, Radio::Simulated, false},
      {"null", true, Radio::Bluez, true},
      {"null", false, Radio::None, true},
      {R"({"radio": "bluez"})", true, Radio::Bluez, true},
      {R"({"radio": 1})", false, Radio::None, true},
      {R"(["simulated"])", true, Radio::Bluez, true},
  };
  for (const auto& c : cases) {
    bool asked = false;
    // The bus is passed as a callback, so `asked` shows whether the choice needed it; a simulated
    // configuration must settle without it.
    const auto choice = chooseRadio(nlohmann::json::parse(c.configuration), [&] {
      asked = true;
      return c.bluezOnBus;
    });
    EXPECT_EQ(choice.radio, c.expected) << c.configuration << " bus " << c.bluezOnBus;
    EXPECT_EQ(asked, c.busAsked) << c.configuration;
    EXPECT_FALSE(choice.reason.empty());
  }
}

}  // namespace
