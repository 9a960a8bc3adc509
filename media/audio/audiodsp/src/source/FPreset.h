#pragma once
// The user preset store of the float effect blocks. No user presets exist:
// every read leaves the shared block all zeros.

extern int pdata[50];

class FPreset {
public:
    void ReadPreset(int set, int index);
};
