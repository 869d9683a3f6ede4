/*
 * Lists C function names as string literals, to be matched with or looked up in the built library
 * by name. It declares no prototypes, so neither the compiler nor the linker notices a misspelt or
 * outdated entry; such an entry shows only when the name is used at run time. The add and remove
 * callback names come in pairs, so a new callback needs both.
 */
#pragma once

// The flat sensor functions the library shows to other programs.
namespace lumaro::test {

// Being inline, the array is one object however many sources include the header. Its length comes
// from the initialisers, so callers should take it from the array itself.
inline constexpr const char* kSensorFunctionNames[] = {
    "createScanner", "freeScanner", "startScanner", "stopScanner", "sensorsScanner", "addSensorsCallbackScanner",
      "removeSensorsCallbackScanner", "createSensor", "freeSensor", "connectSensor", "disconnectSensor",
      "getFamilySensor", "execCommandSensor", "getChannelsCountSensor", "getCommandsCountSensor",
      "getFeaturesCountSensor", "getParametersCountSensor", "getCommandsSensor", "getFeaturesSensor",
      "getParametersSensor", "isSupportedCommandSensor", "isSupportedFeatureSensor", "isSupportedParameterSensor",
      "pingTindra", "calcCRC32", "addAmpModeCallback", "addBatteryCallback", "addConnectionStateCallback",
      "addFPGDataCallback", "addMEMSDataCallback", "addSignalDataCallbackHeadband", "addResistCallbackHeadband",
      "addSignalDataCallbackHeadphones2", "addResistCallbackHeadphones2", "addSignalDataCallbackHeadphones",
      "addResistCallbackHeadphones", "addSignalDataCallbackBrisella", "addResistCallbackBrisella",
      "addSignalCallbackPelmora", "addResistCallbackPelmora", "addSignalResistCallbackPelmora",
      "addSignalRawCallbackPelmora", "addFileStreamReadCallbackPelmora", "removeAmpModeCallback",
      "removeBatteryCallback", "removeConnectionStateCallback", "removeFPGDataCallback", "removeMEMSDataCallback",
      "removeSignalDataCallbackHeadband", "removeResistCallbackHeadband", "removeSignalDataCallbackHeadphones2",
      "removeResistCallbackHeadphones2", "removeSignalDataCallbackHeadphones", "removeResistCallbackHeadphones",
      "removeSignalDataCallbackBrisella", "removeResistCallbackBrisella", "removeSignalCallbackPelmora",
      "removeResistCallbackPelmora", "removeSignalResistCallbackPelmora", "removeSignalRawCallbackPelmora",
      "removeFileStreamReadCallbackPelmora"};

}  // namespace lumaro::test
