// Fuzz target: one whole Telvax run on a random document. The first byte picks options, the
// bytes up to the first NUL are the document (standard input), the bytes after it the PRINTCAP
// file. Output and messages are thrown away; a step limit ends documents that would run for
// hours (a thousand blank pages of a thousand lines). Each run keeps its macros in its own
// unnamed temporary file, so runs leave nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formatter/driver.h"

namespace {

struct Input {
    const std::uint8_t* document;
    std::size_t document_size;
    const std::uint8_t* printcap;  // null: no PRINTCAP file
    std::size_t printcap_size;
};

void discard(void*, const char*, std::size_t) {}
int any_key(void*) { return 'x'; }

bool open_input(void* context, const char* name, const unsigned char** data, std::size_t* size) {
    const Input& in = *static_cast<const Input*>(context);
    if (!name) {
        *data = in.document;
        *size = in.document_size;
        return true;
    }
    if (std::strcmp(name, "PRINTCAP") == 0 && in.printcap) {
        *data = in.printcap;
        *size = in.printcap_size;
        return true;
    }
    return false;  // nx and the like: a file that cannot be read
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    ++data;
    --size;
    Input in{data, size, nullptr, 0};
    if (const void* nul = std::memchr(data, 0, size)) {
        std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data);
        in.document_size = at;
        in.printcap = data + at + 1;
        in.printcap_size = size - at - 1;
    }
    std::vector<const char*> argv{"telvax"};
    if (choice & 1) argv.push_back("-t");
    if (choice & 2) argv.push_back("-d");
    if (choice & 4) argv.push_back("-h");
    if (choice & 8) argv.push_back("-s");
    if (choice & 16) argv.push_back("+2");
    if (choice & 32) argv.push_back("-3");
    if (choice & 64) argv.push_back("-plp");
    formatter::RunHooks hooks;
    hooks.context = &in;
    hooks.write_out = discard;
    hooks.write_err = discard;
    hooks.open_input = open_input;
    hooks.read_key = any_key;
    // TELVAX_FUZZ_STEPS=0 lifts the limit, to see which inputs really run long.
    static const std::uint64_t limit = [] {
        const char* text = std::getenv("TELVAX_FUZZ_STEPS");
        return text ? std::strtoull(text, nullptr, 10) : 2000000ull;
    }();
    hooks.step_limit = limit;
    formatter::run(static_cast<int>(argv.size()), argv.data(), &hooks);
    return 0;
}
