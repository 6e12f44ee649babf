// Sound options (first cut: the probe, dialog and players follow).
#include "frontend/sound_options.h"

namespace frontend {

void read_sound_settings() {}
bool wave_output_available() { return false; }
void sound_options_command(HWND) {}
INT_PTR CALLBACK SOUNDPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void play_during_sound() {}
void play_after_sound() {}
int choose_sound_file(HWND, char* name) {
    if (name) name[0] = '\0';
    return 0;
}
void set_sound_library_for_test(WaveOutGetNumDevsFn, SndPlaySoundFn) {}
int sound_library_load_count() { return 0; }

}  // namespace frontend
