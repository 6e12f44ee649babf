// The bit writer of the test encoders: bits least significant first, as the decoders' bit
// reservoirs take them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace test_bits {

class BitWriter {
public:
    void put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            pending_ |= ((value >> i) & 1u) << pending_bits_;
            if (++pending_bits_ == 8) {
                bytes_.push_back(std::uint8_t(pending_));
                pending_ = 0;
                pending_bits_ = 0;
            }
        }
    }
    // Pads the last byte with zero bits and returns the bytes.
    std::vector<std::uint8_t> finish() {
        if (pending_bits_ > 0) bytes_.push_back(std::uint8_t(pending_));
        pending_ = 0;
        pending_bits_ = 0;
        return std::move(bytes_);
    }
    std::size_t bit_count() const { return bytes_.size() * 8 + pending_bits_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t pending_ = 0;
    int pending_bits_ = 0;
};

}  // namespace test_bits
