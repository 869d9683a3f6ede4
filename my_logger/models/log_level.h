#pragma once

#include <array>
#include <string_view>

namespace my_logger {

// Levels in filtering order.
enum class LogLevel { ALL, DEBUG, TRACE, INFO, WARNING, ERROR, SEVERE, FATAL, OFF };

// Kinds of record. The application writes DEVICE, NETWORK and ERRORS.
enum class DataLogType { DEFAULT, DEVICE, LOCATION, NOTIFICATION, NETWORK, DATABASE, ERRORS };

// Records are stored unencrypted.
enum class EncryptionType { NONE };

// Every value of an enumeration with its bare name, in declaration order.
template <typename E>
struct EnumValues;

template <>
struct EnumValues<LogLevel> {
  static constexpr std::string_view kTypeName = "LogLevel";
  static constexpr std::array<std::pair<LogLevel, std::string_view>, 9> kValues{{
      {LogLevel::ALL, "ALL"},
      {LogLevel::DEBUG, "DEBUG"},
      {LogLevel::TRACE, "TRACE"},
      {LogLevel::INFO, "INFO"},
      {LogLevel::WARNING, "WARNING"},
      {LogLevel::ERROR, "ERROR"},
      {LogLevel::SEVERE, "SEVERE"},
      {LogLevel::FATAL, "FATAL"},
      {LogLevel::OFF, "OFF"},
  }};
};

template <>
struct EnumValues<DataLogType> {
  static constexpr std::string_view kTypeName = "DataLogType";
  static constexpr std::array<std::pair<DataLogType, std::string_view>, 7> kValues{{
      {DataLogType::DEFAULT, "DEFAULT"},
      {DataLogType::DEVICE, "DEVICE"},
      {DataLogType::LOCATION, "LOCATION"},
      {DataLogType::NOTIFICATION, "NOTIFICATION"},
      {DataLogType::NETWORK, "NETWORK"},
      {DataLogType::DATABASE, "DATABASE"},
      {DataLogType::ERRORS, "ERRORS"},
  }};
};

template <>
struct EnumValues<EncryptionType> {
  static constexpr std::string_view kTypeName = "EncryptionType";
  static constexpr std::array<std::pair<EncryptionType, std::string_view>, 1> kValues{{
      {EncryptionType::NONE, "NONE"},
  }};
};

}  // namespace my_logger
