#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Growable byte buffer in which every outgoing message is built: request
// payloads, the application message header and the data-link frame. Values
// go at the end or the front, in the byte order chosen at construction.
class DataBuffer {
public:
    enum ByteOrder : int { MSB_FIRST = 0, LSB_FIRST = 1 };
    enum Position : int { FRONT = 0, BACK = 1 };

    // A value that writes its own wire form.
    class Encodable {
    public:
        virtual ~Encodable() = default;
        virtual void encode(DataBuffer& buffer) const = 0;
    };

    explicit DataBuffer(ByteOrder order = MSB_FIRST);
    // Works on `bytes`, which the caller owns and which keeps the result.
    DataBuffer(std::vector<uint8_t>& bytes, ByteOrder order = MSB_FIRST);
    // Owns a vector filled from hexadecimal text, two characters per byte.
    DataBuffer(const std::string& hex, ByteOrder order);

    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    std::vector<uint8_t>& getBuffer();
    const std::vector<uint8_t>& getBuffer() const;

    void add(uint8_t value, Position pos = BACK);
    void add(int8_t value, Position pos = BACK);
    void add(bool value, Position pos = BACK);
    void add(uint16_t value, Position pos = BACK);
    void add(int16_t value, Position pos = BACK);
    void add(uint32_t value, Position pos = BACK);
    void add(int32_t value, Position pos = BACK);
    void add(uint64_t value, Position pos = BACK);
    void add(int64_t value, Position pos = BACK);
    // Signed 16-bit hundredths; throws std::invalid_argument outside the range.
    void add(float value, Position pos = BACK);
    // 16-bit length then the bytes; std::length_error beyond 65535 bytes.
    void add(const char* text, Position pos = BACK);
    void add(const std::string& text, Position pos = BACK);
    void add(const uint8_t* data, size_t len, Position pos = BACK);
    void add(void* data, size_t len, Position pos = BACK);
    void add(const Encodable& value, Position pos = BACK);
    // With `withSize`, a 16-bit byte count first; std::length_error beyond 65535 bytes.
    void add(const DataBuffer& other, bool withSize, Position pos = BACK);

private:
    void addInteger(uint64_t value, size_t width, Position pos);
    void insert(const uint8_t* data, size_t len, Position pos);
    void addCounted(const uint8_t* data, size_t len, Position pos);

    std::unique_ptr<std::vector<uint8_t>> owned_;
    std::vector<uint8_t>* bytes_;
    ByteOrder order_;
};
