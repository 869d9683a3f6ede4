# Writes the library's build time, as a UTC text, into a source of its own:
#   cmake -DOUTPUT=<file.cpp> -P LumaroBuildTime.cmake
# It runs while the library is built, and only when the library's objects changed, so
# configuring again leaves every other file (and the library) as it was.
if(NOT OUTPUT)
  message(FATAL_ERROR "LumaroBuildTime.cmake: OUTPUT is not set")
endif()
string(TIMESTAMP build_time "%Y-%m-%d %H:%M:%S UTC" UTC)
file(WRITE "${OUTPUT}.tmp"
  "// Written by cmake/LumaroBuildTime.cmake when the library is built.\n"
  "#include \"Source/Utils/build_time.h\"\n\n"
  "namespace kestrel::utils {\n\n"
  "const char* BuildTime() { return \"${build_time}\"; }\n\n"
  "}  // namespace kestrel::utils\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
