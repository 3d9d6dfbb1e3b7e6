#pragma once

#include <string>

#include "client/link/c/helpers.h"

// The reader every response decoder and notification parser receives: the
// C reader context plus the one C++ convenience, a counted text into a string.
// Pass it to the dataReader* functions as the context.
struct DataReader : DataReaderCtx {
    DataReader() : DataReaderCtx{} {}
    DataReader(const uint8_t* data, size_t size) : DataReaderCtx{} { dataReaderInitCtx(this, data, size); }

    // A 16-bit length followed by that many bytes, no terminator.
    bool read(std::string& out);
};
