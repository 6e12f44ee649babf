// Method names; see method_names.h. The numbers are those writers record in the headers.
#include "engine/method_names.h"

namespace engine {

namespace {

struct MethodName {
    std::uint16_t method;
    const char* name;
};

constexpr MethodName kMethodNames[] = {
    {0, "Stored"},
    {1, "Shrink"},
    {2, "Reduce"},
    {3, "Reduce"},
    {4, "Reduce"},
    {5, "Reduce"},
    {6, "Implode"},
    {7, "Tokenize"},
    {8, "Deflate"},
    {9, "Deflate64"},
    {10, "DCL Implode"},
    {12, "BZip2"},
    {14, "LZMA"},
    {16, "IBM z/OS CMPSC"},
    {18, "IBM TERSE"},
    {19, "IBM LZ77"},
    {20, "Zstandard"},  // the number first given to it, still written by some tools
    {93, "Zstandard"},
    {94, "MP3"},
    {95, "XZ"},
    {96, "JPEG"},
    {97, "WavPack"},
    {98, "PPMd"},
    {kMethodAes, "AES encryption"},
};

}  // namespace

const char* method_description(std::uint16_t method) {
    for (const MethodName& m : kMethodNames)
        if (m.method == method) return m.name;
    return nullptr;
}

}  // namespace engine
