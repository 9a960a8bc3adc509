#pragma once

#include "media/engine/engine/ILiveEngineAudioFilePlayer.h"

// A file player over a new player of the audio engine. Kept apart from the
// player's own header, whose effect records clash with the audio engine's.
ILiveEngineAudioFilePlayer* makeLiveEngineAudioFilePlayer(void* context,
                                                          ILiveEngineAudioFilePlayer::StateCallback state,
                                                          ILiveEngineAudioFilePlayer::VolumeCallback volume);
