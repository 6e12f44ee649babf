// The printer capability file "PRINTCAP": selects one printer entry (by -p or by the file's
// default entry) and loads its six control strings for underline, bold and italic.
#pragma once

#include <cstdint>

#include "formatter/input_stream.h"

namespace formatter {

struct Run;

constexpr int CONTROL_STRING_BYTES = 10;

struct ControlString {
    std::int16_t length = 0;  // 0 writes nothing
    unsigned char bytes[CONTROL_STRING_BYTES] = {};
};

struct ControlStrings {
    ControlString us, ue;  // underline start, end
    ControlString bs, be;  // bold start, end
    ControlString is, ie;  // italic start, end
};

// The file is read byte by byte; `pushed` holds one byte given back (the character that ended
// a word). Line feeds are counted where they are consumed as white space or while skipping,
// never inside strings.
struct PrintcapState {
    ControlStrings strings;
    std::int16_t line = 1;
    int pushed = -2;  // -2: nothing pushed back
    bool ended = false;
    InputStream stream;
    unsigned char buf[4096];
};

// Reads "PRINTCAP" from the current directory. Afterwards the strings are loaded, or
// options.printer_mode is MODE_OVERSTRIKE (with a notice), or the run has ended with a message.
void load_printcap(Run& r);

}  // namespace formatter
