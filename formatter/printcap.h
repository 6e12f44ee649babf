// The printer capability file "PRINTCAP": selects one printer entry (by -p or by the file's
// default entry) and loads its six control strings for underline, bold and italic.
#pragma once

#include <cstdint>

namespace formatter {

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
extern ControlStrings control_strings;

// Reads "PRINTCAP" from the current directory. Afterwards the strings are loaded, or
// options.printer_mode is MODE_OVERSTRIKE (with a notice), or the run has ended with a message.
void load_printcap();

void printcap_reset();

}  // namespace formatter
