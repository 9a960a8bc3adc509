#pragma once

// What the core asks of the platform processing module when the devices
// change under it.
class PreProcessingControl {
public:
    virtual ~PreProcessingControl() = default;
    virtual bool ResetPreProc(unsigned hangover) = 0;
    virtual bool NotifySpeekerRouting() = 0;
};
