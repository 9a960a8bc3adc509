#pragma once
// The engine object of the audio tools: made on the live-broadcast profile
// and enabled, and released again.

class IAudioEngine;

namespace audiotools {
// A new engine object on the live-broadcast profile, enabled; null when none.
IAudioEngine* OpenToolEngine();
// Disables and destroys it; the pointer becomes null.
void CloseToolEngine(IAudioEngine*& engine);
void SetToolEngineLoudspeaker(IAudioEngine* engine, bool on);
void SetToolEnginePlayback(IAudioEngine* engine, bool on);
}  // namespace audiotools
