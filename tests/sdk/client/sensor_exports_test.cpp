// The flat sensor functions are found by name in the built libKestrelClient.so.
#include <dlfcn.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The names under the export list's sensor heading.
std::vector<std::string> SensorFunctionNames() {
  std::ifstream in(KESTREL_C_EXPORTS);
  std::vector<std::string> names;
  bool inSensors = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('#')) {
      inSensors = line.find("Sensor functions") != std::string::npos;
    } else if (inSensors && !line.empty()) {
      names.push_back(line);
    }
  }
  return names;
}

TEST(SensorExports, EveryFlatSensorFunctionResolvesByName) {
  const auto names = SensorFunctionNames();
  ASSERT_GT(names.size(), 20U) << "no sensor section in " << KESTREL_C_EXPORTS;
  void* library = dlopen(KESTREL_CLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const auto& name : names) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  // A call through the resolved name: the standard CRC-32 check value.
  using Crc = unsigned (*)(const unsigned char*, int, unsigned*);
  const auto crc = reinterpret_cast<Crc>(dlsym(library, "calcCRC32"));
  ASSERT_NE(crc, nullptr);
  EXPECT_EQ(crc(reinterpret_cast<const unsigned char*>("123456789"), 9, nullptr), 0xCBF43926u);
  dlclose(library);
}

}  // namespace
