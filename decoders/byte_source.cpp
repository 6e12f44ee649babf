// The byte source's run buffer and the memory source; see decoders.h.
#include <cstring>

#include "decoders/decoders.h"

namespace decoders {

bool ByteSource::refill() {
    pos_ = 0;
    end_ = fetch(buffer_, kRunSize);
    return end_ != 0;
}

std::size_t ByteSource::read(std::uint8_t* dest, std::size_t n) {
    std::size_t got = end_ - pos_;
    if (got > n) got = n;
    std::memcpy(dest, buffer_ + pos_, got);
    pos_ += got;
    // Large requests go straight to the owner, without a stop in the run buffer.
    while (got < n) {
        const std::size_t more = fetch(dest + got, n - got);
        if (more == 0) break;
        got += more;
    }
    return got;
}

std::size_t MemorySource::fetch(std::uint8_t* dest, std::size_t n) {
    if (n > left_) n = left_;
    if (n != 0) std::memcpy(dest, next_, n);
    next_ += n;
    left_ -= n;
    return n;
}

}  // namespace decoders
