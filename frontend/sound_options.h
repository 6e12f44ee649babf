// Sound: the beep or wave file played during or after an operation, the probe for wave
// output, the "Sound Options" dialog (template "SOUND") and the wave-file browser.
//
// Wave output comes from winmm.dll, loaded at run time the first time a sound feature needs
// it (never linked), so the program also runs where the multimedia library is missing.
#pragma once

#include <windows.h>

namespace frontend {

// Start-up: reads "SoundOption" and "SoundName" (UTF-8) into sound_option and sound_file. A stored
// "PlayDuring" or "PlayAfter" reads as no sound (101) when there is no wave output.
void read_sound_settings();

// True when wave output can be used: winmm.dll loads, has at least one wave output device and
// exports its play function. Probed once per run; later calls return the first answer.
bool wave_output_available();

// Command 118: sets help_context to 154 and runs the modal dialog owned by `main_window`.
void sound_options_command(HWND main_window);

// The dialog procedure of "SOUND".
INT_PTR CALLBACK SOUNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Called just before each member is decoded: with "Play sound during", starts sound_file
// without waiting and without cutting off a sound still playing.
void play_during_sound();

// Called once at the end of every operation on the selection and every comment display:
// the beep, or sound_file (the platform's default sound when the file cannot be played).
void play_after_sound();

// The wave-file browser. `name` (kArchivePathSize bytes) is emptied and receives the chosen
// file in UTF-8. Returns 1 when a file was chosen and exists, else 0.
int choose_sound_file(HWND owner, char* name);

// ---- Test seam ---------------------------------------------------------------------------
// Stands in for winmm.dll: while set, the probe uses these two functions instead of loading
// the library (so a test can see every call and its flags). Call before the first probe;
// set_sound_library_for_test(nullptr, nullptr) restores the real library and forgets the
// probe's answer.
using WaveOutGetNumDevsFn = UINT(WINAPI*)();
using SndPlaySoundFn = BOOL(WINAPI*)(LPCSTR name, UINT flags);  // the name in UTF-8
void set_sound_library_for_test(WaveOutGetNumDevsFn get_num_devs, SndPlaySoundFn play);

// How often the probe has loaded winmm.dll in this run (0 or 1).
int sound_library_load_count();

// Stands in for MessageBeep in the beep afterward (nullptr: the real one).
using MessageBeepFn = BOOL(WINAPI*)(UINT type);
void set_beep_for_test(MessageBeepFn beep);

}  // namespace frontend
