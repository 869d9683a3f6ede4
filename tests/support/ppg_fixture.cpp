/*
 * Reads a recorded test signal and its expected results from a JSON file once, and hands every
 * caller the same constant object.
 */
#include "support/ppg_fixture.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "library_test_paths.h"

namespace lumaro::test {

// Multiplied and divided in double and narrowed at the end; the code 8388607 gives 0.4.
float PPGFixture::Value(std::int32_t code) { return static_cast<float>(code * 0.4 / 8'388'607.0); }

std::vector<float> PPGFixture::Values() const {
  std::vector<float> values;
  values.reserve(codes.size());
  for (const auto code : codes) {
    values.push_back(Value(code));
  }
  return values;
}

const PPGFixture& LoadPPGFixture() {
  // Built on the first call. A missing key or a wrong type throws out of that call, and the next
  // call then tries again.
  static const PPGFixture fixture = [] {
    PPGFixture f;
    std::ifstream in(std::string(LUMARO_FIXTURES_DIR) + "/cardio/ppg.json");
    if (!in) {
      ADD_FAILURE() << "cannot open the PPG fixture";
      return f;
    }
    const auto json = nlohmann::json::parse(in);
    f.fs = json.at("fs").get<int>();
    f.codes = json.at("codes").get<std::vector<std::int32_t>>();
    f.filtered = json.at("filtered").get<std::vector<double>>();
    f.beats = json.at("beats").get<std::vector<double>>();
    f.missedBeat = json.at("missedBeat").get<double>();
    f.flat = {json.at("flat").at(0).get<double>(), json.at("flat").at(1).get<double>()};
    f.heartRate = json.at("heartRate").get<double>();
    return f;
  }();
  return fixture;
}

}  // namespace lumaro::test
