// Console services of Telvax: the pause key, the date, and terminal attributes.
#pragma once

namespace platform {

// Waits for one key on the controlling terminal, in raw mode (no Enter needed, no echo), and
// returns its byte value. Returns -1 at once when there is no terminal to read from.
int read_console_key();

struct ConsoleDate {
    int year;   // e.g. 2024
    int month;  // 1-12
    int day;    // 1-31
};
// Today's date from the system clock (local time), or the UTC date of the time in
// SOURCE_DATE_EPOCH when that variable holds a number of seconds, for reproducible output.
ConsoleDate console_date();

// Makes the terminal on standard output understand SGR attribute sequences (on a Windows
// console: virtual-terminal processing). Returns true when standard output is a terminal.
bool enable_terminal_attributes();

}  // namespace platform
