/*
 * Reads the signal tests' JSON reference data and turns its [real, imaginary] pairs into complex
 * numbers.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <complex>
#include <fstream>
#include <string>
#include <vector>

#include "library_test_paths.h"

namespace kestrel::test {

// Loads a reference file written by tools/make_signal_fixtures.py (SciPy).
inline nlohmann::json LoadSignalFixture(const std::string& name) {
  std::ifstream in(std::string(LUMARO_FIXTURES_DIR) + "/signal/" + name);
  // A file that cannot be opened reads as empty input, on which parse throws.
  return nlohmann::json::parse(in);
}

inline std::vector<std::complex<double>> ComplexList(const nlohmann::json& pairs) {
  std::vector<std::complex<double>> out;
  for (const auto& p : pairs) out.emplace_back(p[0].get<double>(), p[1].get<double>());
  return out;
}

}  // namespace kestrel::test
