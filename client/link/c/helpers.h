#ifndef KITSH_LINK_HELPERS_H
#define KITSH_LINK_HELPERS_H

/*
 * Byte-level helpers of the device link: a bounds-checked reader (every
 * payload from the kit is decoded through it), the matching writer, the
 * CRC-16 of the framing, and small byte, integer and ring-buffer helpers.
 *
 * Every function takes a record owned by the caller, reports success through
 * its result, never allocates and never aborts. Readers and writers keep a
 * sticky error flag so a decoder can read a whole record and check once.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Byte order of a reader or writer: 1 big-endian, anything else little-endian. */
#define DATA_BIG_ENDIAN 1
#define DATA_LITTLE_ENDIAN 0

typedef struct DataReaderCtx {
    const uint8_t* data;
    size_t size;
    size_t index;
    bool error;
    int32_t endianness;
} DataReaderCtx;

typedef struct DataWriterCtx {
    uint8_t* data;
    size_t size;
    size_t index;
    bool error;
    int32_t endianness;
} DataWriterCtx;

typedef struct ByteArray {
    uint8_t* data;
    size_t capacity;
    size_t length;
    bool initialised;
} ByteArray;

typedef struct CircularBuffer {
    bool full;
    size_t capacity;
    size_t dataSize;
    size_t writeIndex;
    size_t readIndex;
    uint8_t* data;
} CircularBuffer;

extern const uint16_t crctable[256];

/* Reader */
bool dataReaderInitCtx(DataReaderCtx* ctx, const uint8_t* data, size_t size);
bool dataReaderSkip(DataReaderCtx* ctx, size_t n);
bool dataReaderReadBool(DataReaderCtx* ctx, bool* out);
bool dataReaderReadUint8(DataReaderCtx* ctx, uint8_t* out);
bool dataReaderReadUint16(DataReaderCtx* ctx, uint16_t* out);
bool dataReaderReadInt16(DataReaderCtx* ctx, int16_t* out);
bool dataReaderReadUint32(DataReaderCtx* ctx, uint32_t* out);
bool dataReaderReadInt32(DataReaderCtx* ctx, int32_t* out);
bool dataReaderReadFloat16ToMilliValue(DataReaderCtx* ctx, int32_t* out);
bool dataReaderReadString(DataReaderCtx* ctx, char* buf, size_t bufSize);
bool dataReaderReadData(DataReaderCtx* ctx, void* out, size_t n);
bool dataReaderReadArraySize(DataReaderCtx* ctx, size_t* out);
size_t dataReaderGetSizeRemaining(const DataReaderCtx* ctx);
bool dataReaderIsEmpty(const DataReaderCtx* ctx);
bool dataReaderIsSuccess(const DataReaderCtx* ctx);
bool dataReaderSetEndianness(DataReaderCtx* ctx, int32_t endianness);

/* Writer */
bool dataWriterInitCtx(DataWriterCtx* ctx, uint8_t* buffer, size_t capacity);
size_t dataWriterGetSize(const DataWriterCtx* ctx);
size_t dataWriterGetSizeRemaining(const DataWriterCtx* ctx);
bool dataWriterWriteUint8(DataWriterCtx* ctx, uint8_t value);
bool dataWriterWriteBool(DataWriterCtx* ctx, bool value);
bool dataWriterWriteUint16(DataWriterCtx* ctx, uint16_t value);
bool dataWriterWriteInt16(DataWriterCtx* ctx, int16_t value);
bool dataWriterWriteUint32(DataWriterCtx* ctx, uint32_t value);
bool dataWriterWriteInt32(DataWriterCtx* ctx, int32_t value);
bool dataWriterWriteFloat16FromMilliValue(DataWriterCtx* ctx, int32_t milli);
bool dataWriterWriteString(DataWriterCtx* ctx, const char* text);
bool dataWriterWriteInto(DataWriterCtx* ctx, const void* src, size_t n);
bool dataWriterIncreaseSizeWritten(DataWriterCtx* ctx, size_t n);
bool dataWriterWriteArraySize(DataWriterCtx* ctx, size_t count);
bool dataWriterIsSuccess(const DataWriterCtx* ctx);
uint8_t* dataWriterGetBufferAtIndex(DataWriterCtx* ctx);
bool dataWriterSetEndianness(DataWriterCtx* ctx, int32_t endianness);

/* CRC-16, generator 0x1189, MSB first, no reflection, no final XOR. */
uint16_t fastCRC16(uint16_t crc, const uint8_t* data, size_t len);

/* Byte order */
void htoBe32(uint32_t value, uint32_t* out);
void htoBe16(uint16_t value, uint16_t* out);
void htoLe32(uint32_t value, uint32_t* out);
void hToLe16(uint16_t value, uint16_t* out);
uint32_t beToH32(const uint32_t* p);
uint16_t beToH16(const uint16_t* p);
uint32_t leToH32(const uint32_t* p);
uint16_t leToH16(const uint16_t* p);
uint16_t endian_reverse16(uint16_t value);
uint32_t endian_reverse32(uint32_t value);
uint64_t endian_reverse64(uint64_t value);
void endian_reverse_array_enc(uint8_t* dst, const uint8_t* src, uint8_t n);
void endian_reverse_array(uint8_t* buf, uint8_t n);

/* Integers */
int16_t toInt16(uint16_t value, uint8_t bits);
int32_t toInt32(uint32_t value, uint8_t bits);
uint64_t isqrt(uint64_t x);
uint64_t ipow(uint64_t base, uint8_t exp);
int64_t imean(const int64_t* values, uint32_t count);
uint64_t istddev(const int64_t* values, uint32_t count);

/* Reads `count` 4-character hexadecimal words; stops at the text's end,
 * leaving the remaining words untouched. */
void hexStringToUint16Array(const char* hex, uint16_t* out, size_t count);

/* Byte array */
bool byteArrayInit(ByteArray* array, size_t capacity, uint8_t* buffer);
size_t byteArrayAppend(ByteArray* array, const void* src, size_t len);
void byteArrayClearBuffer(ByteArray* array);

/* Application modes */
bool isValidApplicationMode(int mode);
bool isApplicationModeSupported(int mode, uint16_t supportedModes);

/* Byte ring buffer placed at the front of a caller-provided region. */
CircularBuffer* CircularBufferCreate(void* memory, size_t memorySize);
void CircularBufferReset(CircularBuffer* cb);
size_t CircularBufferGetCapacity(const CircularBuffer* cb);
size_t CircularBufferGetDataSize(const CircularBuffer* cb);
size_t CircularBufferGetAvailableSpace(const CircularBuffer* cb);
size_t CircularBufferEnqueue(CircularBuffer* cb, const uint8_t* data, size_t len);
size_t CircularBufferDequeue(CircularBuffer* cb, size_t len, uint8_t* out);

#ifdef __cplusplus
}
#endif

#endif /* KITSH_LINK_HELPERS_H */
