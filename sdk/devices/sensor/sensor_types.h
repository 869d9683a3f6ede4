/* Records, handles and numbers of the flat sensor functions (C linkage). */
#ifndef KESTREL_DEVICES_SENSOR_TYPES_H
#define KESTREL_DEVICES_SENSOR_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status of a flat sensor function, owned and passed in by the caller. */
typedef struct _OpStatus {
  uint8_t success;    /* 1 succeeded, 0 failed */
  uint32_t errorCode; /* 0 on success */
  char message[512];  /* NUL-terminated; empty on success, else at most 511 characters */
} _OpStatus;

/* Opaque handles: made by createScanner / createSensor, freed by freeScanner / freeSensor. */
typedef struct _SensorScanner _SensorScanner;
typedef struct _Sensor _Sensor;

#pragma pack(push, 1)
/* One scan result; the fields follow one another with no gaps. */
typedef struct _SensorInfo {
  uint8_t family; /* SensorFamily; 0 is never reported */
  uint8_t model;
  char name[256];         /* NUL-terminated, at most 255 characters */
  char address[128];      /* Bluetooth address text or serial device identifier text */
  char serialNumber[128]; /* empty when unknown */
  uint8_t needsPairing;   /* 1 when the device has to be paired before it is opened */
} _SensorInfo;
#pragma pack(pop)

/* One entry of a sensor's parameter list. */
typedef struct _SensorParameterInfo {
  int8_t parameter; /* SensorParameter */
  int8_t access;    /* SensorParameterAccess */
} _SensorParameterInfo;

/* Family byte (unsigned at the flat interface). */
typedef enum _SensorFamily {
  SensorFamilyUnknown = 0,
  SensorFamilyHeadphones = 5,
  SensorFamilyHeadphones2 = 6,
  SensorFamilyMarkerC = 7,
  SensorFamilyMarkerD = 8,
  SensorFamilyMarkerE = 9,
  SensorFamilyMarkerH = 10,
  SensorFamilyHeadband = 11,
  SensorFamilyMarkerQ = 12,
  SensorFamilyOmbrel = 13,
  SensorFamilyPelmora = 14
} SensorFamily;

/* Command number (signed byte at the flat interface; 6 to 20 are not assigned). */
typedef enum _SensorCommand {
  SensorCommandStartSignal = 0,
  SensorCommandStopSignal = 1,
  SensorCommandStartResist = 2,
  SensorCommandStopResist = 3,
  SensorCommandStartMEMS = 4,
  SensorCommandStopMEMS = 5,
  SensorCommandIdle = 21,
  SensorCommandPowerDown = 22,
  SensorCommandStartFPG = 23,
  SensorCommandStopFPG = 24,
  SensorCommandStartSignalAndResist = 25,
  SensorCommandStopSignalAndResist = 26,
  SensorCommandStartPhotoStimulation = 27,
  SensorCommandStopPhotoStimulation = 28,
  SensorCommandStartAcousticStimulation = 29,
  SensorCommandStopAcousticStimulation = 30,
  SensorCommandStartFileStream = 31,
  SensorCommandStopFileStream = 32,
  SensorCommandPelmoraAuxCommand = 33,
  SensorCommandStartCalibrateSignal = 34,
  SensorCommandStopCalibrateSignal = 35
} SensorCommand;

/* Feature number (signed byte at the flat interface); 9 is declared by the Pelmora family alone. */
typedef enum _SensorFeature {
  SensorFeatureSignal = 0,
  SensorFeatureMEMS = 1,
  SensorFeatureResist = 4,
  SensorFeatureFPG = 5,
  SensorFeaturePhotoStimulation = 7,
  SensorFeatureAcousticStimulation = 8
} SensorFeature;

/* Parameter number (signed byte at the flat interface); 14, 31 and 33 to 37 are
   declared by the Ombrel and Pelmora families. */
typedef enum _SensorParameter {
  SensorParameterName = 0,
  SensorParameterState = 1,
  SensorParameterAddress = 2,
  SensorParameterSerialNumber = 3,
  SensorParameterParameter5 = 5,
  SensorParameterSamplingFrequency = 6,
  SensorParameterGain = 7,
  SensorParameterParameter8 = 8,
  SensorParameterAccelerometerSensitivity = 11,
  SensorParameterGyroscopeSensitivity = 12,
  SensorParameterDeviceInformation = 16,
  SensorParameterBatteryPower = 20,
  SensorParameterAmpMode = 21,
  SensorParameterVersion = 22,
  SensorParameterIrAmplitude = 23,
  SensorParameterRedAmplitude = 24,
  SensorParameterSamplingFrequencyResist = 27,
  SensorParameterSamplingFrequencyMEMS = 28,
  SensorParameterSamplingFrequencyFPG = 29,
  SensorParameterAmplifierSettings = 30
} SensorParameter;

/* How a parameter may be used. */
typedef enum _SensorParameterAccess {
  SensorParameterAccessRead = 0,
  SensorParameterAccessReadWrite = 1,
  SensorParameterAccessReadNotify = 2 /* read, and reported through a callback */
} SensorParameterAccess;

/* Connection state of a sensor (one byte at the flat interface). */
typedef enum _SensorState { SensorStateConnected = 0, SensorStateNotConnected = 1 } SensorState;

/* Amplifier mode (one byte at the flat interface; other values pass unchanged). */
typedef enum _SensorAmpMode {
  SensorAmpModeInvalid = 0,
  SensorAmpModePowerDown = 1,
  SensorAmpModeIdle = 2,
  SensorAmpModeSignal = 3,
  SensorAmpModeResist = 4,
  SensorAmpModeSignalResist = 5
} SensorAmpMode;

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_DEVICES_SENSOR_TYPES_H */
