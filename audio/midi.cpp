// MIDI stream music.
#include "audio/sound.h"

void MIDI_Init() {}
void MIDI_Pause(i32) {}
void MIDI_Stop() {}
void MIDI_Shutdown() {}
void MIDI_Play(const char*) {}
