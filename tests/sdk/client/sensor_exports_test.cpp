// The flat sensor functions are found by name in the built libKestrelClient.so.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "sdk/client/sensor_function_names.h"

namespace {

TEST(SensorExports, EveryFlatSensorFunctionResolvesByName) {
  void* library = dlopen(KESTREL_CLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : lumaro::test::kSensorFunctionNames) EXPECT_NE(dlsym(library, name), nullptr) << name;
  // A call through the resolved name: the standard CRC-32 check value.
  using Crc = unsigned (*)(const unsigned char*, int, unsigned*);
  const auto crc = reinterpret_cast<Crc>(dlsym(library, "calcCRC32"));
  ASSERT_NE(crc, nullptr);
  EXPECT_EQ(crc(reinterpret_cast<const unsigned char*>("123456789"), 9, nullptr), 0xCBF43926u);
  dlclose(library);
}

}  // namespace
