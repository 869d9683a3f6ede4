// What the built libKestrelClient.so shows to applications, read from its
// dynamic symbol table, and that it stays loaded once a program has opened it.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devices/sensor/sensor_types.h"
#include "devices/transport/sim/headset_emulator.h"
#include "devices/transport/sim/sim_radio.h"
#include "library_test_paths.h"
#include "support/fake_bluez.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kLibrary = KESTREL_CLIENT_LIBRARY;

struct DynamicSymbol {
  std::string name;       // demangled
  unsigned char binding;  // STB_*
};

template <typename T>
T At(const std::vector<char>& image, std::size_t offset) {
  T value{};
  if (offset + sizeof(T) > image.size()) {
    throw std::runtime_error("ELF image is truncated");
  }
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

// The symbols the library defines in its dynamic symbol table (what dlsym and
// the dynamic linker can see), as `nm -D --defined-only` lists them.
std::vector<DynamicSymbol> DefinedDynamicSymbols(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<char> image(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(image.data(), static_cast<std::streamsize>(image.size()));
  const auto header = At<Elf64_Ehdr>(image, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("not a 64-bit ELF file");
  }
  std::vector<DynamicSymbol> symbols;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const auto section = At<Elf64_Shdr>(image, header.e_shoff + i * header.e_shentsize);
    if (section.sh_type != SHT_DYNSYM) {
      continue;
    }
    const auto names = At<Elf64_Shdr>(image, header.e_shoff + section.sh_link * header.e_shentsize);
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
      const auto symbol = At<Elf64_Sym>(image, section.sh_offset + at);
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= names.sh_size) {
        continue;
      }
      symbols.push_back({Demangle(image.data() + names.sh_offset + symbol.st_name),
                         static_cast<unsigned char>(ELF64_ST_BIND(symbol.st_info))});
    }
  }
  return symbols;
}

// The C names the library is expected to export, from the list kept beside its sources;
// with a heading, only the names under the heading that contains it.
std::set<std::string> ExpectedCNames(std::string_view heading = {}) {
  std::ifstream in(KESTREL_C_EXPORTS);
  std::set<std::string> names;
  bool underHeading = heading.empty();
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('#')) {
      underHeading = heading.empty() || line.find(heading) != std::string::npos;
    } else if (underHeading && !line.empty()) {
      names.insert(line);
    }
  }
  return names;
}

// The C++ part of the interface: the exported client classes with their type
// information and virtual tables, and the three helpers of the flat interface.
bool IsClientClassOrFlatHelper(std::string_view name) {
  for (std::string_view prefix :
       {"kestrel::client::", "typeinfo for kestrel::client::", "typeinfo name for kestrel::client::",
        "vtable for kestrel::client::", "CStr_To_kvCString(", "kestrel::device::DeviceInfo::GetDescription["}) {
    if (name.starts_with(prefix)) {
      return true;
    }
  }
  return name.starts_with("kestrel::Delegate<") && name.find(">::noop(") != std::string_view::npos;
}

bool IsCName(std::string_view name) { return name.find_first_of(":( <") == std::string_view::npos; }

TEST(LibraryExportsTest, OnlyTheClientInterfaceIsExported) {
  const auto symbols = DefinedDynamicSymbols(kLibrary);
  const auto expected = ExpectedCNames();
  ASSERT_GT(expected.size(), 100U) << "export list not read: " << KESTREL_C_EXPORTS;
  std::set<std::string> cNames;
  std::vector<std::string> names;
  for (const auto& symbol : symbols) {
    if (IsCName(symbol.name) && !symbol.name.starts_with("_Z")) {
      cNames.insert(symbol.name);
    } else {
      EXPECT_TRUE(IsClientClassOrFlatHelper(symbol.name)) << "unexpected export: " << symbol.name;
    }
    EXPECT_NE(symbol.binding, STB_GNU_UNIQUE) << "unique symbol: " << symbol.name;
    names.push_back(symbol.name);
  }
  EXPECT_EQ(cNames, expected) << "the C names differ from " << KESTREL_C_EXPORTS;
  EXPECT_THAT(names, testing::Contains("kestrel::client::Client::GetVersionString[abi:cxx11]()"));
  EXPECT_THAT(names, testing::Contains(testing::StartsWith("CStr_To_kvCString(")));
  EXPECT_THAT(names, testing::Contains("kestrel::device::DeviceInfo::GetDescription[abi:cxx11]() const"));
  EXPECT_THAT(names, testing::Contains(testing::HasSubstr(">::noop(")));
}

// The header declares exactly the flat functions of the list.
TEST(LibraryExportsTest, TheCHeaderDeclaresTheListedFlatFunctions) {
  std::ifstream in(KESTREL_C_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  std::set<std::string> declared;
  const std::regex declaration(R"(KVC_API[^;]*?\b(kvC\w+)\()");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it) {
    declared.insert((*it)[1].str());
  }
  std::set<std::string> flat;
  for (const auto& name : ExpectedCNames()) {
    if (name.starts_with("kvC")) {
      flat.insert(name);
    }
  }
  EXPECT_EQ(declared, flat);
}

// The flat sensor functions are found by name in the built library.
TEST(LibraryExportsTest, EveryFlatSensorFunctionResolvesByName) {
  const auto names = ExpectedCNames("Sensor functions");
  ASSERT_GT(names.size(), 20U) << "no sensor section in " << KESTREL_C_EXPORTS;
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const auto& name : names) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  // A call through the resolved name: the standard CRC-32 check value.
  using Crc = unsigned (*)(const unsigned char*, int, unsigned*);
  const auto crc = reinterpret_cast<Crc>(dlsym(library, "calcCRC32"));
  ASSERT_NE(crc, nullptr);
  EXPECT_EQ(crc(reinterpret_cast<const unsigned char*>("123456789"), 9, nullptr), 0xCBF43926u);
  dlclose(library);
}

// Closing the library leaves it in place: its Bluetooth LE back end and device
// workers may still run (a BlueZ scan leaves the platform's threads on the bus),
// so unmapping it would crash them at their next event.
TEST(LibraryExportsDeathTest, ClosingTheLibraryDuringABluezScanKeepsItLoaded) {
  EXPECT_EXIT(
      {
        lumaro::test::TempDir data;
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        TsDevice::BLE::Sim::SimRadio radio;
        lumaro::test::PrivateBus bus;
        std::optional<lumaro::test::FakeBluez> bluez;
        bluez.emplace(bus, radio);
        TsDevice::BLE::Sim::HeadsetEmulator headband(radio, TsDevice::BLE::Sim::HeadsetConfig{});
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);

        void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) std::_Exit(2);
        using Create = void* (*)(const std::uint8_t*, std::int32_t, _OpStatus*);
        using Start = std::uint8_t (*)(void*, _OpStatus*, std::int32_t);
        const auto create = reinterpret_cast<Create>(dlsym(library, "createScanner"));
        const auto start = reinterpret_cast<Start>(dlsym(library, "startScanner"));
        if (create == nullptr || start == nullptr) std::_Exit(3);
        const std::uint8_t headbandFamily = 11;
        _OpStatus status{};
        void* scanner = create(&headbandFamily, 1, &status);
        if (scanner == nullptr || start(scanner, &status, 0) != 1) std::_Exit(4);
        for (int i = 0; i < 2000 && !bluez->discovering(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!bluez->discovering()) std::_Exit(5);
        if (dlclose(library) != 0) std::_Exit(6);
        void* again = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
        if (again == nullptr) std::_Exit(7);  // unmapped under its running threads
        dlclose(again);

        // The headband is heard: BlueZ signals a new device to the back end.
        headband.advertise();
        radio.settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The bus daemon holds this process's error output open: it ends first.
        bluez.reset();
        bus.stop();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
