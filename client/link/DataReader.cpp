/*
 * Reads a 16-bit count, sizes out to it, then fills out with that many bytes.
 */
#include "client/link/DataReader.h"

bool DataReader::read(std::string& out)
{
    uint16_t length = 0;
    if (!dataReaderReadUint16(this, &length)) {
        return false;
    }
    out.resize(length);
    return dataReaderReadData(this, out.data(), length);
}
