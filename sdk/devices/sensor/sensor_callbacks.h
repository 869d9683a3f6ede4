/* Records and callbacks through which the flat sensor functions deliver data. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Include/Core/export.h"
#include "devices/sensor/sensor_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Natural alignment throughout. Arrays handed to a callback (and the value arrays
   inside their records) live only until the callback returns. Samples in volts,
   resistances in ohms (+infinity when out of limits). */

typedef struct _HeadbandSignalData {
  uint32_t PackNum;
  /* One byte at offset 4; natural alignment leaves bytes 5 to 7 unused, so Value1 starts at 8 and
     four doubles end at 8 + 4 * 8 = 40. */
  uint8_t Marker;
  double Value1; /* O1 */
  double Value2; /* O2 */
  double Value3; /* T3 */
  double Value4; /* T4 */
} _HeadbandSignalData;

/* Has no Marker, yet is also 40 bytes: the doubles start at 8, so bytes 4 to 7 are padding. */
typedef struct _HeadbandResistData {
  uint32_t PackNum;
  double Value1;
  double Value2;
  double Value3;
  double Value4;
} _HeadbandResistData;

/* Same layout as the Headband signal record but a distinct type, so a C++ compiler rejects a
   callback written for one where the other is expected. */
typedef struct _Headphones2SignalData {
  uint32_t PackNum;
  uint8_t Marker;
  double Value1;
  double Value2;
  double Value3;
  double Value4;
} _Headphones2SignalData;

typedef struct _Headphones2ResistData {
  uint32_t PackNum;
  double Value1;
  double Value2;
  double Value3;
  double Value4;
} _Headphones2ResistData;

/* Seven values instead of four: 8 + 7 * 8 = 64 bytes, with Value7 at 8 + 6 * 8 = 56. */
typedef struct _HeadphonesSignalData {
  uint32_t PackNum;
  uint8_t Marker;
  double Value1;
  double Value2;
  double Value3;
  double Value4;
  double Value5;
  double Value6;
  double Value7;
} _HeadphonesSignalData;

typedef struct _HeadphonesResistData {
  uint32_t PackNum;
  double Value1;
  double Value2;
  double Value3;
  double Value4;
  double Value5;
  double Value6;
  double Value7;
} _HeadphonesResistData;

typedef struct _FPGData {
  uint32_t PackNum;
  double Value1;
  double Value2;
} _FPGData;

/* Three doubles without padding, 24 bytes, which sets the offsets in _MEMSData: Accelerometer at
   8, Gyroscope at 8 + 24 = 32, end at 56. */
typedef struct _MEMSPoint {
  double X;
  double Y;
  double Z;
} _MEMSPoint;

typedef struct _MEMSData {
  uint32_t PackNum;
  _MEMSPoint Accelerometer; /* g */
  _MEMSPoint Gyroscope;     /* degrees per second */
} _MEMSData;

/* The array has 24 places whatever the device carries, so an electrode keeps its index: code 1 is
   at Electrodes[0], code 24 at Electrodes[23]. Code that averages must skip the infinite entries,
   since a single one makes the sum infinite. */
typedef struct _BrisellaSignalData {
  uint32_t PackNum;
  uint8_t Marker;
  double Electrodes[24]; /* by electrode code - 1; +infinity where the device has none */
} _BrisellaSignalData;

/* Carries no PackNum, so a reading cannot be matched to a signal packet by number. The array
   therefore starts at 0 and the size is 24 * 8 = 192, not 200. */
typedef struct _BrisellaResistData {
  double Electrodes[24];
} _BrisellaResistData;

/* The samples lie outside the record, so copying the struct copies just the pointer; a callback
   that keeps the data must copy the array before it returns. The asserted offsets need 8-byte
   pointers: with 4-byte ones Samples would fall at 12 instead of 16 and the C++ build would stop. */
typedef struct _SignalChannelsData {
  uint32_t PackNum;
  uint8_t Marker;
  uint32_t SzSamples;
  double* Samples;
} _SignalChannelsData;

/* The references are plain fields, the other values an outside array. Three doubles from 8 end at
   32, SzValues fills 32 to 35, and four bytes of padding bring the pointer to 40. */
typedef struct _ResistChannelsData {
  uint32_t PackNum;
  double Ref1;
  double Ref2;
  double Ref3;
  uint32_t SzValues;
  double* Values;
} _ResistChannelsData;

/* Three 32-bit fields end at 12, and alignment moves the pointer to 16. A receiver that assembles
   a file must copy the SzData bytes before it returns. */
typedef struct _SensorFileData {
  uint32_t Tag;
  uint32_t Offset;
  uint32_t SzData;
  uint8_t* Data;
} _SensorFileData;

/* The last void* of each callback type takes the `user` pointer given to the add function. The
   mode arrives as a plain value, so no lent memory is involved. */
typedef void (*AmpModeCallback)(_Sensor*, SensorAmpMode, void*);
typedef void (*BatteryCallback)(_Sensor*, int32_t, void*);
typedef void (*ConnectionStateCallback)(_Sensor*, SensorState, void*);
typedef void (*FPGDataCallback)(_Sensor*, _FPGData*, int32_t, void*);
typedef void (*MEMSDataCallback)(_Sensor*, _MEMSData*, int32_t, void*);
typedef void (*HeadbandSignalDataCallback)(_Sensor*, _HeadbandSignalData*, int32_t, void*);
/* Unlike the other data callbacks this one takes its record by value and has no count: one reading
   per call, and the receiver owns the copy. */
typedef void (*HeadbandResistCallback)(_Sensor*, _HeadbandResistData, void*);
typedef void (*Headphones2SignalDataCallback)(_Sensor*, _Headphones2SignalData*, int32_t, void*);
typedef void (*Headphones2ResistCallback)(_Sensor*, _Headphones2ResistData*, int32_t, void*);
typedef void (*HeadphonesSignalDataCallback)(_Sensor*, _HeadphonesSignalData*, int32_t, void*);
typedef void (*HeadphonesResistCallback)(_Sensor*, _HeadphonesResistData*, int32_t, void*);
typedef void (*BrisellaSignalDataCallback)(_Sensor*, _BrisellaSignalData*, int32_t, void*);
typedef void (*BrisellaResistCallback)(_Sensor*, _BrisellaResistData*, int32_t, void*);
typedef void (*PelmoraSignalCallback)(_Sensor*, _SignalChannelsData*, int32_t, void*);
typedef void (*PelmoraResistCallback)(_Sensor*, _ResistChannelsData*, int32_t, void*);
/* Two arrays, each followed by its own count; index each by its own, as nothing here promises
   equal lengths. */
typedef void (*PelmoraSignalResistCallback)(_Sensor*, _SignalChannelsData*, int32_t, _ResistChannelsData*, int32_t,
                                            void*);
typedef void (*PelmoraSignalRawCallback)(_Sensor*, uint8_t*, int32_t, void*);
typedef void (*PelmoraFileStreamCallback)(_Sensor*, _SensorFileData*, int32_t, void*);

/* Every add function: callbacks run on the thread that publishes the data; the
   handle is written on success and stays valid until its remove function (also
   after freeSensor). A null sensor or handle place gives 123; a family without
   the stream 124 "Failed add callback the sensor". */
KESTREL_EXPORT uint8_t addAmpModeCallback(_Sensor*, AmpModeCallback, void** handle, void* user, _OpStatus*);
KESTREL_EXPORT uint8_t addBatteryCallback(_Sensor*, BatteryCallback, void** handle, void* user, _OpStatus*);
KESTREL_EXPORT uint8_t addConnectionStateCallback(_Sensor*, ConnectionStateCallback, void** handle, void* user,
                                                  _OpStatus*);
KESTREL_EXPORT uint8_t addFPGDataCallback(_Sensor*, FPGDataCallback, void** handle, void* user, _OpStatus*);
KESTREL_EXPORT uint8_t addMEMSDataCallback(_Sensor*, MEMSDataCallback, void** handle, void* user, _OpStatus*);
KESTREL_EXPORT uint8_t addSignalDataCallbackHeadband(_Sensor*, HeadbandSignalDataCallback, void** handle, void* user,
                                                     _OpStatus*);
KESTREL_EXPORT uint8_t addResistCallbackHeadband(_Sensor*, HeadbandResistCallback, void** handle, void* user,
                                                 _OpStatus*);
KESTREL_EXPORT uint8_t addSignalDataCallbackHeadphones2(_Sensor*, Headphones2SignalDataCallback, void** handle,
                                                        void* user, _OpStatus*);
KESTREL_EXPORT uint8_t addResistCallbackHeadphones2(_Sensor*, Headphones2ResistCallback, void** handle, void* user,
                                                    _OpStatus*);
KESTREL_EXPORT uint8_t addSignalDataCallbackHeadphones(_Sensor*, HeadphonesSignalDataCallback, void** handle,
                                                       void* user, _OpStatus*);
KESTREL_EXPORT uint8_t addResistCallbackHeadphones(_Sensor*, HeadphonesResistCallback, void** handle, void* user,
                                                   _OpStatus*);
KESTREL_EXPORT uint8_t addSignalDataCallbackBrisella(_Sensor*, BrisellaSignalDataCallback, void** handle, void* user,
                                                     _OpStatus*);
KESTREL_EXPORT uint8_t addResistCallbackBrisella(_Sensor*, BrisellaResistCallback, void** handle, void* user,
                                                 _OpStatus*);
KESTREL_EXPORT uint8_t addSignalCallbackPelmora(_Sensor*, PelmoraSignalCallback, void** handle, void* user, _OpStatus*);
KESTREL_EXPORT uint8_t addResistCallbackPelmora(_Sensor*, PelmoraResistCallback, void** handle, void* user, _OpStatus*);
KESTREL_EXPORT uint8_t addSignalResistCallbackPelmora(_Sensor*, PelmoraSignalResistCallback, void** handle, void* user,
                                                      _OpStatus*);
KESTREL_EXPORT uint8_t addSignalRawCallbackPelmora(_Sensor*, PelmoraSignalRawCallback, void** handle, void* user,
                                                   _OpStatus*);
KESTREL_EXPORT uint8_t addFileStreamReadCallbackPelmora(_Sensor*, PelmoraFileStreamCallback, void** handle, void* user,
                                                        _OpStatus*);

/* Null does nothing; a delivery in progress finishes first on its own thread. */
KESTREL_EXPORT void removeAmpModeCallback(void* handle);
/* Handles are plain void pointers, so the compiler cannot tell one stream's handle from another's:
   pass each to the remove function that pairs with its add function. The caller's variable still
   holds the old pointer afterwards. */
KESTREL_EXPORT void removeBatteryCallback(void* handle);
KESTREL_EXPORT void removeConnectionStateCallback(void* handle);
KESTREL_EXPORT void removeFPGDataCallback(void* handle);
KESTREL_EXPORT void removeMEMSDataCallback(void* handle);
KESTREL_EXPORT void removeSignalDataCallbackHeadband(void* handle);
KESTREL_EXPORT void removeResistCallbackHeadband(void* handle);
KESTREL_EXPORT void removeSignalDataCallbackHeadphones2(void* handle);
KESTREL_EXPORT void removeResistCallbackHeadphones2(void* handle);
KESTREL_EXPORT void removeSignalDataCallbackHeadphones(void* handle);
KESTREL_EXPORT void removeResistCallbackHeadphones(void* handle);
KESTREL_EXPORT void removeSignalDataCallbackBrisella(void* handle);
KESTREL_EXPORT void removeResistCallbackBrisella(void* handle);
KESTREL_EXPORT void removeSignalCallbackPelmora(void* handle);
KESTREL_EXPORT void removeResistCallbackPelmora(void* handle);
KESTREL_EXPORT void removeSignalResistCallbackPelmora(void* handle);
KESTREL_EXPORT void removeSignalRawCallbackPelmora(void* handle);
KESTREL_EXPORT void removeFileStreamReadCallbackPelmora(void* handle);

#ifdef __cplusplus
}

/* Stops the C++ build when a record's size changes, with a message such as "_FPGData size". C
   sources skip these checks, so they run just where a C++ source includes the header. */
#define KESTREL_RECORD_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type " size")
/* Catches what a size check misses, such as two doubles changing places, for the fields listed
   below. */
#define KESTREL_FIELD_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)
KESTREL_RECORD_LAYOUT(_HeadbandSignalData, 40);
KESTREL_FIELD_AT(_HeadbandSignalData, Marker, 4);
KESTREL_FIELD_AT(_HeadbandSignalData, Value1, 8);
KESTREL_FIELD_AT(_HeadbandSignalData, Value4, 32);
KESTREL_RECORD_LAYOUT(_HeadbandResistData, 40);
KESTREL_FIELD_AT(_HeadbandResistData, Value1, 8);
KESTREL_RECORD_LAYOUT(_Headphones2SignalData, 40);
KESTREL_FIELD_AT(_Headphones2SignalData, Value1, 8);
KESTREL_RECORD_LAYOUT(_Headphones2ResistData, 40);
KESTREL_RECORD_LAYOUT(_HeadphonesSignalData, 64);
KESTREL_FIELD_AT(_HeadphonesSignalData, Value7, 56);
KESTREL_RECORD_LAYOUT(_HeadphonesResistData, 64);
KESTREL_FIELD_AT(_HeadphonesResistData, Value7, 56);
KESTREL_RECORD_LAYOUT(_FPGData, 24);
KESTREL_FIELD_AT(_FPGData, Value1, 8);
KESTREL_FIELD_AT(_FPGData, Value2, 16);
KESTREL_RECORD_LAYOUT(_MEMSData, 56);
KESTREL_FIELD_AT(_MEMSData, Accelerometer, 8);
KESTREL_FIELD_AT(_MEMSData, Gyroscope, 32);
KESTREL_RECORD_LAYOUT(_BrisellaSignalData, 200);
KESTREL_FIELD_AT(_BrisellaSignalData, Electrodes, 8);
KESTREL_RECORD_LAYOUT(_BrisellaResistData, 192);
KESTREL_RECORD_LAYOUT(_SignalChannelsData, 24);
KESTREL_FIELD_AT(_SignalChannelsData, SzSamples, 8);
KESTREL_FIELD_AT(_SignalChannelsData, Samples, 16);
KESTREL_RECORD_LAYOUT(_ResistChannelsData, 48);
KESTREL_FIELD_AT(_ResistChannelsData, Ref1, 8);
KESTREL_FIELD_AT(_ResistChannelsData, SzValues, 32);
KESTREL_FIELD_AT(_ResistChannelsData, Values, 40);
KESTREL_RECORD_LAYOUT(_SensorFileData, 24);
KESTREL_FIELD_AT(_SensorFileData, SzData, 8);
KESTREL_FIELD_AT(_SensorFileData, Data, 16);
/* An odd size means the struct has an alignment of 1, so elements of an array follow each other
   every 515 bytes. The offsets leave 258 - 2 = 256 bytes for name, 386 - 258 = 128 for address and
   514 - 386 = 128 for serialNumber. */
KESTREL_RECORD_LAYOUT(_SensorInfo, 515);
KESTREL_FIELD_AT(_SensorInfo, name, 2);
KESTREL_FIELD_AT(_SensorInfo, address, 258);
KESTREL_FIELD_AT(_SensorInfo, serialNumber, 386);
KESTREL_FIELD_AT(_SensorInfo, needsPairing, 514);
/* Pins the size alone: reordering fields inside the 520 bytes would pass this check and still
   break callers built against the old order. */
KESTREL_RECORD_LAYOUT(_OpStatus, 520);
#undef KESTREL_RECORD_LAYOUT
#undef KESTREL_FIELD_AT
#endif
