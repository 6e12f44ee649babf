// Telvax's entry: one whole run of the formatter on a command line, and what a run talks to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formatter {

// What a run talks to. Every member may be left null: the real standard streams, file system
// and console are used then. Tests and the fuzz target supply their own.
struct RunHooks {
    void* context = nullptr;
    void (*write_out)(void* context, const char* data, std::size_t size) = nullptr;
    void (*write_err)(void* context, const char* data, std::size_t size) = nullptr;
    // Supplies the content of a file (name null: standard input) instead of the file system.
    // Returns false when it cannot be read. The data must stay valid for the run.
    bool (*open_input)(void* context, const char* name, const unsigned char** data,
                       std::size_t* size) = nullptr;
    int (*read_key)(void* context) = nullptr;
    // Nonzero: the run ends with a message after this many characters read and written
    // together (keeps random documents from running for hours under a fuzzer).
    std::uint64_t step_limit = 0;
};

// One whole run of Telvax on a command line (argv[0] is the program name). Returns the exit
// status: 0 after a normal run, 1 when a message ended it. Each call is a run of its own with
// its own state: runs may follow each other or run at once on several threads.
int run(int argc, const char* const* argv, const RunHooks* hooks = nullptr);

}  // namespace formatter
