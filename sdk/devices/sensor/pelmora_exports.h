#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Include/Core/export.h"
#include "devices/sensor/sensor_callbacks.h"
#include "devices/sensor/sensor_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One file on a Pelmora amplifier (76 bytes, no gaps). */
typedef struct _SensorFileInfo {
  char Name[64]; /* cut to 63 characters, zero-terminated */
  uint32_t Size; /* bytes */
  uint16_t Year;
  uint8_t Month;
  uint8_t Day;
  uint8_t Hour;
  uint8_t Minute;
  uint8_t Second; /* even: the device counts two-second units */
  uint8_t Attribute;
} SensorFileInfo;

/* Files on a Pelmora amplifier (family 14). Names are zero-terminated texts of
   1 to 12 characters. Each call blocks for its exchanges with the amplifier and
   writes outputs only on success. Another family gives 118 "Failed to execute
   the sensor command" (delete, delete-all, autosave), 119 "Failed read the
   sensor parameter" (reads, stream read) or 120 "Failed write the sensor
   parameter" (write). A null sensor, name or output pointer gives the
   function's default code with "Required parameters must be specified". */
KESTREL_EXPORT uint8_t deleteFilePelmora(_Sensor* sensor, const char* name, _OpStatus* status);
/* `name` is a pattern ('*', '?'). */
KESTREL_EXPORT uint8_t deleteAllFilesPelmora(_Sensor* sensor, const char* name, _OpStatus* status);
KESTREL_EXPORT uint8_t fileStreamAutosavePelmora(_Sensor* sensor, const char* name, _OpStatus* status);
/* Only starts the stream; the bytes arrive through addFileStreamReadCallbackPelmora. */
KESTREL_EXPORT uint8_t fileStreamReadPelmora(_Sensor* sensor, const char* name, uint32_t size, uint32_t offset,
                                             _OpStatus* status);
KESTREL_EXPORT uint8_t readFileCRC32Pelmora(_Sensor* sensor, const char* name, uint32_t size, uint32_t offset,
                                            uint32_t* crc, _OpStatus* status);
KESTREL_EXPORT uint8_t readFileInfoPelmora(_Sensor* sensor, const char* name, _SensorFileInfo* info, _OpStatus* status);
/* Fills at most *count entries in list order and sets *count to their number. */
KESTREL_EXPORT uint8_t readFileInfoAllPelmora(_Sensor* sensor, _SensorFileInfo* files, uint32_t* count,
                                              _OpStatus* status);
/* Reads from `offset` up to *size (0: the file's end) into `buffer`, which must
   hold that many bytes; *size becomes the number delivered. */
KESTREL_EXPORT uint8_t readFilePelmora(_Sensor* sensor, const char* name, uint8_t* buffer, uint32_t* size,
                                       uint32_t offset, _OpStatus* status);
KESTREL_EXPORT uint8_t writeFilePelmora(_Sensor* sensor, const char* name, const uint8_t* data, uint32_t length,
                                        uint32_t offset, _OpStatus* status);

/* Offline decoding of recorded raw packets; no sensor is needed. `param` points
   to the 51-byte amplifier record (referent flag, frequency code, referent mode,
   24 channel modes, 24 gain codes). The handle belongs to the caller until
   removeSignalProcessParamPelmora; calls with one handle share its filters.
   Default code 116; a null pointer gives "Required parameters must be specified". */
KESTREL_EXPORT uint8_t createSignalProcessParamPelmora(const uint8_t* param, void** handle, _OpStatus* status);
/* Decodes the whole packets at the front of `data`; *length becomes the bytes
   they took (pass the rest again with the next data). Each count gives the
   array's capacity on entry and the records written on return; each record's
   SzSamples/SzValues the capacity of its array (a null array counts as none).
   A null array or count skips that kind. */
KESTREL_EXPORT uint8_t parseRawSignalPelmora(const uint8_t* data, uint32_t* length, void* handle,
                                             _SignalChannelsData* signals, uint32_t* signalCount,
                                             _ResistChannelsData* resists, uint32_t* resistCount, _OpStatus* status);
/* A null handle does nothing. */
KESTREL_EXPORT void removeSignalProcessParamPelmora(void* handle);

#ifdef __cplusplus
}
#endif
