/*
 * Bounded serialisation and small utilities over memory the caller owns. Reader and writer
 * contexts keep a cursor that only moves forward within size, a byte order that starts big-endian,
 * and a sticky error flag for the caller to check once after a run of calls. The file also holds a
 * table-driven CRC-16, byte-order conversions, integer helpers (sign extension, square root, mean,
 * deviation), a fixed-capacity byte array and a ring buffer whose header lives in its own storage.
 */
#include "client/link/c/helpers.h"

#include <stdlib.h>
#include <string.h>

/* Entry i: i in the upper byte shifted through eight rounds of the generator 0x1189. */
const uint16_t crctable[256] = {
    0x0000, 0x1189, 0x2312, 0x329B, 0x4624, 0x57AD, 0x6536, 0x74BF,
    0x8C48, 0x9DC1, 0xAF5A, 0xBED3, 0xCA6C, 0xDBE5, 0xE97E, 0xF8F7,
    0x0919, 0x1890, 0x2A0B, 0x3B82, 0x4F3D, 0x5EB4, 0x6C2F, 0x7DA6,
    0x8551, 0x94D8, 0xA643, 0xB7CA, 0xC375, 0xD2FC, 0xE067, 0xF1EE,
    0x1232, 0x03BB, 0x3120, 0x20A9, 0x5416, 0x459F, 0x7704, 0x668D,
    0x9E7A, 0x8FF3, 0xBD68, 0xACE1, 0xD85E, 0xC9D7, 0xFB4C, 0xEAC5,
    0x1B2B, 0x0AA2, 0x3839, 0x29B0, 0x5D0F, 0x4C86, 0x7E1D, 0x6F94,
    0x9763, 0x86EA, 0xB471, 0xA5F8, 0xD147, 0xC0CE, 0xF255, 0xE3DC,
    0x2464, 0x35ED, 0x0776, 0x16FF, 0x6240, 0x73C9, 0x4152, 0x50DB,
    0xA82C, 0xB9A5, 0x8B3E, 0x9AB7, 0xEE08, 0xFF81, 0xCD1A, 0xDC93,
    0x2D7D, 0x3CF4, 0x0E6F, 0x1FE6, 0x6B59, 0x7AD0, 0x484B, 0x59C2,
    0xA135, 0xB0BC, 0x8227, 0x93AE, 0xE711, 0xF698, 0xC403, 0xD58A,
    0x3656, 0x27DF, 0x1544, 0x04CD, 0x7072, 0x61FB, 0x5360, 0x42E9,
    0xBA1E, 0xAB97, 0x990C, 0x8885, 0xFC3A, 0xEDB3, 0xDF28, 0xCEA1,
    0x3F4F, 0x2EC6, 0x1C5D, 0x0DD4, 0x796B, 0x68E2, 0x5A79, 0x4BF0,
    0xB307, 0xA28E, 0x9015, 0x819C, 0xF523, 0xE4AA, 0xD631, 0xC7B8,
    0x48C8, 0x5941, 0x6BDA, 0x7A53, 0x0EEC, 0x1F65, 0x2DFE, 0x3C77,
    0xC480, 0xD509, 0xE792, 0xF61B, 0x82A4, 0x932D, 0xA1B6, 0xB03F,
    0x41D1, 0x5058, 0x62C3, 0x734A, 0x07F5, 0x167C, 0x24E7, 0x356E,
    0xCD99, 0xDC10, 0xEE8B, 0xFF02, 0x8BBD, 0x9A34, 0xA8AF, 0xB926,
    0x5AFA, 0x4B73, 0x79E8, 0x6861, 0x1CDE, 0x0D57, 0x3FCC, 0x2E45,
    0xD6B2, 0xC73B, 0xF5A0, 0xE429, 0x9096, 0x811F, 0xB384, 0xA20D,
    0x53E3, 0x426A, 0x70F1, 0x6178, 0x15C7, 0x044E, 0x36D5, 0x275C,
    0xDFAB, 0xCE22, 0xFCB9, 0xED30, 0x998F, 0x8806, 0xBA9D, 0xAB14,
    0x6CAC, 0x7D25, 0x4FBE, 0x5E37, 0x2A88, 0x3B01, 0x099A, 0x1813,
    0xE0E4, 0xF16D, 0xC3F6, 0xD27F, 0xA6C0, 0xB749, 0x85D2, 0x945B,
    0x65B5, 0x743C, 0x46A7, 0x572E, 0x2391, 0x3218, 0x0083, 0x110A,
    0xE9FD, 0xF874, 0xCAEF, 0xDB66, 0xAFD9, 0xBE50, 0x8CCB, 0x9D42,
    0x7E9E, 0x6F17, 0x5D8C, 0x4C05, 0x38BA, 0x2933, 0x1BA8, 0x0A21,
    0xF2D6, 0xE35F, 0xD1C4, 0xC04D, 0xB4F2, 0xA57B, 0x97E0, 0x8669,
    0x7787, 0x660E, 0x5495, 0x451C, 0x31A3, 0x202A, 0x12B1, 0x0338,
    0xFBCF, 0xEA46, 0xD8DD, 0xC954, 0xBDEB, 0xAC62, 0x9EF9, 0x8F70,};

/* ---------------------------------------------------------------- byte order of values */

static void storeBytes(uint64_t value, uint8_t* out, size_t width, bool bigEndian)
{
    for (size_t i = 0; i < width; ++i) {
        /* Walks from the most significant byte down: for 0x1234 at width 2, 0x12 lands in out[0]
           when big-endian and in out[1] otherwise. */
        uint8_t byte = (uint8_t)(value >> (8 * (width - 1 - i)));
        out[bigEndian ? i : width - 1 - i] = byte;
    }
}

static uint64_t loadBytes(const uint8_t* in, size_t width, bool bigEndian)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        /* Mirrors storeBytes by shifting in one byte per step: bytes {0x12, 0x34} load as 0x1234
           big-endian and 0x3412 little-endian. */
        v = (v << 8) | in[bigEndian ? i : width - 1 - i];
    }
    return v;
}

/* ---------------------------------------------------------------- reader */

/* Reads `width` bytes (1..8) as an unsigned value in the context's byte order. */
static bool readerTake(DataReaderCtx* ctx, size_t width, uint64_t* value)
{
    if (ctx == NULL) {
        return false;
    }
    /* A NULL context fails without any flag to set; every other failure raises the sticky error.
       Comparing against size - index cannot overflow, because each advance is checked, so index
       never passes size. */
    if (value == NULL || width > ctx->size - ctx->index) {
        ctx->error = true;
        return false;
    }
    *value = loadBytes(ctx->data + ctx->index, width, ctx->endianness == DATA_BIG_ENDIAN);
    ctx->index += width;
    return true;
}

bool dataReaderInitCtx(DataReaderCtx* ctx, const uint8_t* data, size_t size)
{
    /* Empty input may have NULL data. */
    if (ctx == NULL || (data == NULL && size > 0)) {
        return false;
    }
    ctx->data = data;
    ctx->size = size;
    ctx->index = 0;
    ctx->error = false;
    ctx->endianness = DATA_BIG_ENDIAN;
    return true;
}

bool dataReaderSkip(DataReaderCtx* ctx, size_t n)
{
    if (ctx == NULL) {
        return false;
    }
    if (n > ctx->size - ctx->index) {
        ctx->error = true;
        return false;
    }
    ctx->index += n;
    return true;
}

bool dataReaderReadBool(DataReaderCtx* ctx, bool* out)
{
    uint64_t v = 0;
    /* A NULL out is passed on as a NULL value, so it sets the error flag and consumes nothing. */
    if (!readerTake(ctx, 1, out != NULL ? &v : NULL)) {
        return false;
    }
    *out = v != 0;
    return true;
}

bool dataReaderReadUint8(DataReaderCtx* ctx, uint8_t* out)
{
    uint64_t v = 0;
    if (!readerTake(ctx, 1, out != NULL ? &v : NULL)) {
        return false;
    }
    *out = (uint8_t)v;
    return true;
}

bool dataReaderReadUint16(DataReaderCtx* ctx, uint16_t* out)
{
    uint64_t v = 0;
    if (!readerTake(ctx, 2, out != NULL ? &v : NULL)) {
        return false;
    }
    *out = (uint16_t)v;
    return true;
}

bool dataReaderReadInt16(DataReaderCtx* ctx, int16_t* out)
{
    uint64_t v = 0;
    if (!readerTake(ctx, 2, out != NULL ? &v : NULL)) {
        return false;
    }
    *out = (int16_t)(uint16_t)v;
    return true;
}

bool dataReaderReadUint32(DataReaderCtx* ctx, uint32_t* out)
{
    uint64_t v = 0;
    if (!readerTake(ctx, 4, out != NULL ? &v : NULL)) {
        return false;
    }
    *out = (uint32_t)v;
    return true;
}

bool dataReaderReadInt32(DataReaderCtx* ctx, int32_t* out)
{
    uint64_t v = 0;
    if (!readerTake(ctx, 4, out != NULL ? &v : NULL)) {
        return false;
    }
    *out = (int32_t)(uint32_t)v;
    return true;
}

bool dataReaderReadFloat16ToMilliValue(DataReaderCtx* ctx, int32_t* out)
{
    uint64_t v = 0;
    if (!readerTake(ctx, 2, out != NULL ? &v : NULL)) {
        return false;
    }
    *out = (int32_t)(int16_t)(uint16_t)v * 10;
    return true;
}

bool dataReaderReadString(DataReaderCtx* ctx, char* buf, size_t bufSize)
{
    uint16_t length = 0;
    /* The wire form is a two-byte length followed by that many bytes, with no terminator. */
    if (!dataReaderReadUint16(ctx, &length)) {
        return false;
    }
    /* On this refusal the two length bytes stay consumed and the error flag stays clear, so the
       caller cannot tell it apart from other failures by dataReaderIsSuccess. */
    if (length >= bufSize) {
        /* No room for the text and its terminator: the caller's buffer is too small. */
        return false;
    }
    if (!dataReaderReadData(ctx, buf, length)) {
        return false;
    }
    buf[length] = '\0';
    return true;
}

bool dataReaderReadData(DataReaderCtx* ctx, void* out, size_t n)
{
    if (ctx == NULL) {
        return false;
    }
    if (out == NULL || n > ctx->size - ctx->index) {
        ctx->error = true;
        return false;
    }
    /* Zero-length reads succeed and move nothing. */
    if (n > 0) {
        memcpy(out, ctx->data + ctx->index, n);
    }
    ctx->index += n;
    return true;
}

bool dataReaderReadArraySize(DataReaderCtx* ctx, size_t* out)
{
    uint64_t v = 0;
    /* An array count is a two-byte unsigned value, so it is at most 65535. */
    if (!readerTake(ctx, 2, out != NULL ? &v : NULL)) {
        return false;
    }
    *out = (size_t)v;
    return true;
}

size_t dataReaderGetSizeRemaining(const DataReaderCtx* ctx)
{
    return ctx == NULL ? 0 : ctx->size - ctx->index;
}

bool dataReaderIsEmpty(const DataReaderCtx* ctx)
{
    return ctx == NULL || ctx->index == ctx->size;
}

bool dataReaderIsSuccess(const DataReaderCtx* ctx)
{
    return ctx != NULL && !ctx->error;
}

bool dataReaderSetEndianness(DataReaderCtx* ctx, int32_t endianness)
{
    if (ctx == NULL) {
        return false;
    }
    /* Any value other than DATA_BIG_ENDIAN makes later reads little-endian, because readerTake
       compares only for equality. */
    ctx->endianness = endianness;
    return true;
}

/* ---------------------------------------------------------------- writer */

/* Stores the low `width` bytes of `value` in the context's byte order. */
static bool writerPut(DataWriterCtx* ctx, size_t width, uint64_t value)
{
    if (ctx == NULL) {
        return false;
    }
    /* Same bounds rule as readerTake: a failed write changes no byte and leaves the cursor in
       place. */
    if (width > ctx->size - ctx->index) {
        ctx->error = true;
        return false;
    }
    storeBytes(value, ctx->data + ctx->index, width, ctx->endianness == DATA_BIG_ENDIAN);
    ctx->index += width;
    return true;
}

bool dataWriterInitCtx(DataWriterCtx* ctx, uint8_t* buffer, size_t capacity)
{
    /* Capacity may be zero, but the buffer pointer must still be given. */
    if (ctx == NULL || buffer == NULL) {
        return false;
    }
    ctx->data = buffer;
    ctx->size = capacity;
    ctx->index = 0;
    ctx->error = false;
    ctx->endianness = DATA_BIG_ENDIAN;
    return true;
}

size_t dataWriterGetSize(const DataWriterCtx* ctx)
{
    return ctx == NULL ? 0 : ctx->index;
}

size_t dataWriterGetSizeRemaining(const DataWriterCtx* ctx)
{
    return ctx == NULL ? 0 : ctx->size - ctx->index;
}

bool dataWriterWriteUint8(DataWriterCtx* ctx, uint8_t value)
{
    return writerPut(ctx, 1, value);
}

bool dataWriterWriteBool(DataWriterCtx* ctx, bool value)
{
    return writerPut(ctx, 1, value ? 1u : 0u);
}

bool dataWriterWriteUint16(DataWriterCtx* ctx, uint16_t value)
{
    return writerPut(ctx, 2, value);
}

bool dataWriterWriteInt16(DataWriterCtx* ctx, int16_t value)
{
    return writerPut(ctx, 2, (uint16_t)value);
}

bool dataWriterWriteUint32(DataWriterCtx* ctx, uint32_t value)
{
    return writerPut(ctx, 4, value);
}

bool dataWriterWriteInt32(DataWriterCtx* ctx, int32_t value)
{
    return writerPut(ctx, 4, (uint32_t)value);
}

bool dataWriterWriteFloat16FromMilliValue(DataWriterCtx* ctx, int32_t milli)
{
    /* Hundredths travel on the wire; only the low 16 bits of the quotient are kept. */
    return writerPut(ctx, 2, (uint16_t)(milli / 10));
}

bool dataWriterWriteString(DataWriterCtx* ctx, const char* text)
{
    if (ctx == NULL || text == NULL) {
        return false;
    }
    size_t length = strlen(text);
    /* Longer text cannot fit the two-byte length prefix and is flagged as an error. */
    if (length > 0xFFFF) {
        ctx->error = true;
        return false;
    }
    /* Lack of room returns false before anything is written and leaves the error flag clear, so no
       prefix is ever written without its text. */
    if (ctx->size - ctx->index < 2 + length) {
        return false;
    }
    return writerPut(ctx, 2, length) && dataWriterWriteInto(ctx, text, length);
}

bool dataWriterWriteInto(DataWriterCtx* ctx, const void* src, size_t n)
{
    if (ctx == NULL) {
        return false;
    }
    if (src == NULL || n > ctx->size - ctx->index) {
        ctx->error = true;
        return false;
    }
    if (n > 0) {
        memcpy(ctx->data + ctx->index, src, n);
    }
    ctx->index += n;
    return true;
}

bool dataWriterIncreaseSizeWritten(DataWriterCtx* ctx, size_t n)
{
    /* Advances over bytes the caller wrote straight through dataWriterGetBufferAtIndex; an overrun
       fails without setting the error flag. */
    if (ctx == NULL || n > ctx->size - ctx->index) {
        return false;
    }
    ctx->index += n;
    return true;
}

bool dataWriterWriteArraySize(DataWriterCtx* ctx, size_t count)
{
    if (ctx == NULL) {
        return false;
    }
    if (count > 0xFFFF) {
        ctx->error = true;
        return false;
    }
    return writerPut(ctx, 2, count);
}

bool dataWriterIsSuccess(const DataWriterCtx* ctx)
{
    return ctx != NULL && !ctx->error;
}

uint8_t* dataWriterGetBufferAtIndex(DataWriterCtx* ctx)
{
    /* Pointer to the next unwritten byte, for callers that fill the buffer directly and then call
       dataWriterIncreaseSizeWritten. */
    return ctx == NULL ? NULL : ctx->data + ctx->index;
}

bool dataWriterSetEndianness(DataWriterCtx* ctx, int32_t endianness)
{
    if (ctx == NULL) {
        return false;
    }
    ctx->endianness = endianness;
    return true;
}

/* ---------------------------------------------------------------- CRC */

uint16_t fastCRC16(uint16_t crc, const uint8_t* data, size_t len)
{
    /* A NULL buffer leaves the running value unchanged. Passing a previous result back as crc
       continues the checksum over data split across several calls. */
    if (data == NULL) {
        return crc;
    }
    for (size_t i = 0; i < len; ++i) {
        /* Most-significant-bit-first table step: the incoming byte is mixed with the high byte of
           the running value to pick a table entry, which is folded into the shifted low byte. */
        crc = (uint16_t)((crc << 8) ^ crctable[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

/* ---------------------------------------------------------------- byte order */

void htoBe32(uint32_t value, uint32_t* out) { storeBytes(value, (uint8_t*)out, 4, true); }
/* These write the value's bytes into the target in the named order, whatever the host's own order
   is. */
void htoBe16(uint16_t value, uint16_t* out) { storeBytes(value, (uint8_t*)out, 2, true); }
void htoLe32(uint32_t value, uint32_t* out) { storeBytes(value, (uint8_t*)out, 4, false); }
void hToLe16(uint16_t value, uint16_t* out) { storeBytes(value, (uint8_t*)out, 2, false); }
/* These read back bytes laid out in the named order and give the host value. */
uint32_t beToH32(const uint32_t* p) { return (uint32_t)loadBytes((const uint8_t*)p, 4, true); }
uint16_t beToH16(const uint16_t* p) { return (uint16_t)loadBytes((const uint8_t*)p, 2, true); }
uint32_t leToH32(const uint32_t* p) { return (uint32_t)loadBytes((const uint8_t*)p, 4, false); }
uint16_t leToH16(const uint16_t* p) { return (uint16_t)loadBytes((const uint8_t*)p, 2, false); }

uint16_t endian_reverse16(uint16_t value)
{
    return (uint16_t)((value >> 8) | (value << 8));
}

uint32_t endian_reverse32(uint32_t value)
{
    /* Byte-swaps each half and exchanges the halves: 0x11223344 becomes 0x44332211. */
    return ((uint32_t)endian_reverse16((uint16_t)value) << 16) | endian_reverse16((uint16_t)(value >> 16));
}

uint64_t endian_reverse64(uint64_t value)
{
    return ((uint64_t)endian_reverse32((uint32_t)value) << 32) | endian_reverse32((uint32_t)(value >> 32));
}

void endian_reverse_array_enc(uint8_t* dst, const uint8_t* src, uint8_t n)
{
    /* Copies src reversed into dst; the two must not overlap, or bytes read later would already be
       overwritten. */
    if (dst == NULL || src == NULL) {
        return;
    }
    for (uint8_t i = 0; i < n; ++i) {
        dst[i] = src[n - 1 - i];
    }
}

void endian_reverse_array(uint8_t* buf, uint8_t n)
{
    /* Reverses in place by swapping from both ends; with fewer than two bytes there is nothing to
       do, and this also keeps n - 1 from wrapping. */
    if (buf == NULL || n < 2) {
        return;
    }
    for (uint8_t i = 0, j = (uint8_t)(n - 1); i < j; ++i, --j) {
        uint8_t t = buf[i];
        buf[i] = buf[j];
        buf[j] = t;
    }
}

/* ---------------------------------------------------------------- integers */

int16_t toInt16(uint16_t value, uint8_t bits)
{
    if (bits >= 16) {
        return (int16_t)value;
    }
    /* Sign-extends a field `bits` wide. half is its largest positive value; anything above it gets
       the upper bits set. With 12 bits, 0xFFF is above 2047 and becomes -1, while 0x7FF stays
       2047. */
    int32_t half = (int32_t)(((1u << bits) - 1u) >> 1);
    if ((int16_t)value > half) {
        return (int16_t)(value | (uint16_t)~((1u << bits) - 1u));
    }
    return (int16_t)value;
}

int32_t toInt32(uint32_t value, uint8_t bits)
{
    if (bits >= 32) {
        return (int32_t)value;
    }
    /* Works in 64 bits so that shifting 1 by up to 31 cannot overflow. */
    int64_t half = (int64_t)((((uint64_t)1 << bits) - 1u) >> 1);
    if ((int32_t)value > half) {
        return (int32_t)(value | (uint32_t)~((((uint64_t)1) << bits) - 1u));
    }
    return (int32_t)value;
}

uint64_t isqrt(uint64_t x)
{
    if (x < 2) {
        return x;
    }
    uint64_t lo = 1;
    uint64_t hi = x;
    uint64_t result = 1;
    while (lo <= hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        /* Binary search for the largest mid with mid * mid <= x. Testing x / mid < mid avoids
           overflowing the square. For x = 10 the search ends with result 3. */
        if (x / mid < mid) {
            hi = mid - 1;
        } else {
            result = mid;
            lo = mid + 1;
        }
    }
    return result;
}

uint64_t ipow(uint64_t base, uint8_t exp)
{
    /* Plain repeated multiplication, so an exponent of zero gives 1 even for base 0. */
    uint64_t result = 1;
    for (uint8_t i = 0; i < exp; ++i) {
        result *= base;
    }
    return result;
}

int64_t imean(const int64_t* values, uint32_t count)
{
    if (values == NULL || count == 0) {
        return 0;
    }
    /* Unsigned arithmetic wraps like the two's-complement sum it stands for. */
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum += (uint64_t)values[i];
    }
    /* Division truncates toward zero: {1, 2} gives 1 and {-1, -2} gives -1. */
    return (int64_t)sum / (int64_t)count;
}

uint64_t istddev(const int64_t* values, uint32_t count)
{
    if (values == NULL || count == 0) {
        return 0;
    }
    int64_t mean = imean(values, count);
    uint64_t squares = 0;
    for (uint32_t i = 0; i < count; ++i) {
        /* The square of a wrapped unsigned difference has the same low 64 bits as the signed
           square. For {2,4,4,4,5,5,7,9} the mean is 5, the squares sum to 32, 32 / 8 is 4, and the
           result is 2. */
        uint64_t diff = (uint64_t)values[i] - (uint64_t)mean;
        squares += diff * diff;
    }
    return isqrt(squares / count);
}

void hexStringToUint16Array(const char* hex, uint16_t* out, size_t count)
{
    if (hex == NULL || out == NULL) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        /* Each word takes four characters. A shorter final group is still parsed and ends the
           loop. "12AB3" with count 3 gives 0x12AB and 0x0003 and leaves out[2] untouched. */
        const char* group = hex + 4 * i;
        char word[5] = {0};
        size_t taken = 0;
        while (taken < 4 && group[taken] != '\0') {
            word[taken] = group[taken];
            ++taken;
        }
        if (taken == 0) {
            return;
        }
        out[i] = (uint16_t)strtoul(word, NULL, 16);
        if (taken < 4) {
            return;
        }
    }
}

/* ---------------------------------------------------------------- byte array */

bool byteArrayInit(ByteArray* array, size_t capacity, uint8_t* buffer)
{
    /* An array already marked initialised is refused, so a new ByteArray must start with that flag
       false. The buffer is zeroed before use. */
    if (array == NULL || array->initialised || (buffer == NULL && capacity > 0)) {
        return false;
    }
    if (capacity > 0) {
        memset(buffer, 0, capacity);
    }
    array->data = buffer;
    array->capacity = capacity;
    array->length = 0;
    array->initialised = true;
    return true;
}

size_t byteArrayAppend(ByteArray* array, const void* src, size_t len)
{
    if (array == NULL || !array->initialised || src == NULL) {
        return 0;
    }
    size_t room = array->capacity - array->length;
    /* Copies only what fits and returns that count: with capacity 8 and length 6, appending 5
       bytes stores 2. */
    size_t n = len < room ? len : room;
    if (n > 0) {
        memcpy(array->data + array->length, src, n);
    }
    array->length += n;
    return n;
}

void byteArrayClearBuffer(ByteArray* array)
{
    if (array != NULL) {
        /* Only the length resets; the bytes and the initialised mark stay. */
        array->length = 0;
    }
}

/* ---------------------------------------------------------------- application modes */

bool isValidApplicationMode(int mode)
{
    unsigned int bits = (unsigned int)mode;
    /* A valid mode has exactly one bit set: 4 passes, while 6 and 0 fail. */
    return bits != 0 && (bits & (bits - 1)) == 0;
}

bool isApplicationModeSupported(int mode, uint16_t supportedModes)
{
    /* The mode's single bit must also appear in the supported mask. */
    return isValidApplicationMode(mode) && ((unsigned int)mode & supportedModes) != 0;
}

/* ---------------------------------------------------------------- ring buffer */

CircularBuffer* CircularBufferCreate(void* memory, size_t memorySize)
{
    /* The header sits at the start of the caller's memory and the rest holds the data. The memory
       must be larger than the header, leaving at least one byte of capacity, and aligned for
       CircularBuffer. */
    if (memory == NULL || memorySize <= sizeof(CircularBuffer)) {
        return NULL;
    }
    CircularBuffer* cb = (CircularBuffer*)memory;
    cb->capacity = memorySize - sizeof(CircularBuffer);
    cb->data = (uint8_t*)memory + sizeof(CircularBuffer);
    CircularBufferReset(cb);
    return cb;
}

void CircularBufferReset(CircularBuffer* cb)
{
    if (cb == NULL) {
        return;
    }
    cb->full = false;
    cb->dataSize = 0;
    cb->writeIndex = 0;
    cb->readIndex = 0;
}

size_t CircularBufferGetCapacity(const CircularBuffer* cb)
{
    return cb == NULL ? 0 : cb->capacity;
}

size_t CircularBufferGetDataSize(const CircularBuffer* cb)
{
    return cb == NULL ? 0 : cb->dataSize;
}

size_t CircularBufferGetAvailableSpace(const CircularBuffer* cb)
{
    /* A full buffer reports no space; otherwise the space is capacity minus stored bytes. */
    if (cb == NULL || cb->full) {
        return 0;
    }
    return cb->capacity - cb->dataSize;
}

size_t CircularBufferEnqueue(CircularBuffer* cb, const uint8_t* data, size_t len)
{
    if (cb == NULL || data == NULL || len == 0) {
        return 0;
    }
    size_t space = CircularBufferGetAvailableSpace(cb);
    /* Input beyond the free space is dropped, and the return value tells how much was stored. */
    size_t n = len < space ? len : space;
    /* A write that ended exactly at the end of storage leaves writeIndex equal to capacity, which
       is read here as position 0. */
    size_t start = cb->writeIndex == cb->capacity ? 0 : cb->writeIndex;
    size_t first = cb->capacity - start;
    if (first > n) {
        first = n;
    }
    memcpy(cb->data + start, data, first);
    memcpy(cb->data, data + first, n - first);
    /* With capacity 8, writeIndex 6 and 5 bytes, the first copy fills [6..7], the wrapped copy
       fills [0..2], and writeIndex becomes 3; without a wrap it becomes start + first, which may
       equal capacity. */
    cb->writeIndex = (n - first > 0) ? n - first : start + first;
    /* The stored count is kept, not derived from the indices: equal indices
     * mean both "empty" and "full". */
    cb->dataSize += n;
    cb->full = cb->dataSize == cb->capacity;
    return n;
}

size_t CircularBufferDequeue(CircularBuffer* cb, size_t len, uint8_t* out)
{
    if (cb == NULL || out == NULL || len == 0 || cb->dataSize == 0) {
        return 0;
    }
    /* Mirrors the enqueue: at most the stored count is read, splitting the copy at the end of
       storage the same way. */
    size_t n = len < cb->dataSize ? len : cb->dataSize;
    size_t start = cb->readIndex == cb->capacity ? 0 : cb->readIndex;
    size_t first = cb->capacity - start;
    if (first > n) {
        first = n;
    }
    memcpy(out, cb->data + start, first);
    memcpy(out + first, cb->data, n - first);
    cb->readIndex = (n - first > 0) ? n - first : start + first;
    cb->dataSize -= n;
    /* Any removal frees space, so the buffer is no longer full. */
    cb->full = false;
    return n;
}
