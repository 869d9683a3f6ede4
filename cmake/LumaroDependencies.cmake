# Every dependency comes from Debian packages (tools/install-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
# Bluetooth LE on Linux: BlueZ over the system bus.
find_package(sdbus-c++ REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(cppzmq REQUIRED)
find_package(FlatBuffers REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(HDF5 REQUIRED COMPONENTS C CXX)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3 fftw3f)
pkg_check_modules(MUPARSER REQUIRED IMPORTED_TARGET muparser)

find_program(FLATC_EXECUTABLE flatc REQUIRED)

if(LUMARO_BUILD_APP)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg Multimedia Network Sql DBus Test)
  find_package(Qt6Keychain REQUIRED)
endif()
if(LUMARO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(LUMARO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Generates C++ headers from FlatBuffers schemas at build time.
#   lumaro_flatbuffers(TARGET <target> SCHEMAS <files...> OUTPUT_DIR <dir>)
function(lumaro_flatbuffers)
  cmake_parse_arguments(ARG "" "TARGET;OUTPUT_DIR" "SCHEMAS" ${ARGN})
  set(generated)
  foreach(schema IN LISTS ARG_SCHEMAS)
    get_filename_component(stem "${schema}" NAME_WE)
    set(out "${ARG_OUTPUT_DIR}/${stem}_generated.h")
    add_custom_command(
      OUTPUT "${out}"
      # The wire field names are camelCase, so flatc's naming warnings are off;
      # --gen-compare gives the object API types operator== (used by tests).
      COMMAND "${FLATC_EXECUTABLE}" --cpp --scoped-enums --gen-object-api
              --gen-compare --no-warnings
              -o "${ARG_OUTPUT_DIR}" -I "${CMAKE_SOURCE_DIR}/sdk/schemas" "${schema}"
      DEPENDS "${schema}" ${ARG_SCHEMAS}
      COMMENT "flatc ${stem}.fbs"
      VERBATIM)
    list(APPEND generated "${out}")
  endforeach()
  target_sources(${ARG_TARGET} PRIVATE ${generated})
  target_include_directories(${ARG_TARGET} PUBLIC "${ARG_OUTPUT_DIR}")
endfunction()
