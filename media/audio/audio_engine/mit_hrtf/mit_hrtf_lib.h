#pragma once
// Lookup of the KEMAR head-related impulse responses: the stored position
// nearest to a direction (azimuth -180 … 180, clockwise from the front;
// elevation -44 … 94, snapped to the rows -40 … 90), its two responses at
// one of four sample rates, and the snapped direction written back. A negative azimuth gives the mirror
// image of the positive one, the ears exchanged.

// Tap count for the direction and rate; 0 when refused.
int mit_hrtf_availability(int azimuth, int elevation, unsigned int samplerate, unsigned int diffused);
// Fills left and right (tap count values each) and returns the tap count;
// 0 (nothing changed) when refused. A diffused flag of 1 picks the
// diffuse-field equalised responses, 0 the measured ones.
int mit_hrtf_get(int* azimuth, int* elevation, unsigned int samplerate, unsigned int diffused, short* left,
                 short* right);
int mit_hrtf_findAzimuthFor40Elev(int azimuth);
int mit_hrtf_findIndexFor40Elev(int azimuth);
// The row's first position and the position within the row the last
// successful lookup of this direction would use (tests).
int mit_hrtf_position(int azimuth, int elevation);
