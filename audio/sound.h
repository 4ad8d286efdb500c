// Sound effects, DirectSound-style samples, MIDI music and CD audio.
#pragma once
#include "core/types.h"

void SND_Init();
void SND_PostInit();
void SND_Update();
void SND_Shutdown();
void SND_PauseAll(i32 resume);
void SND_StopAll();
void SND_ResetUpdateTimer();

void DS_Init();
void DS_Shutdown();

void MIDI_Init();
void MIDI_Pause(i32 pause);
void MIDI_Stop();
void MIDI_Shutdown();
void MIDI_Play(const char* song);

void CD_Init();
void CD_Update();
void CD_Pause(i32 pause);
void CD_Stop();
void CD_Shutdown();
void CD_Play(i32 track);
