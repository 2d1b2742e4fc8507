// The life every stage of the frame shares with the frame driver: GL initialisation, programs
// started in the background, their polling once per frame, and release. What a stage does in a frame
// has a signature of its own (Run, or Prepare and Run), called by name from the frame driver so that
// RenderFrame reads as the list of stages.
#pragma once

namespace framework {

class Stage {
public:
    virtual ~Stage() = default;
    // GL initialisation: compiles what every frame needs. False fails the instance's GL
    // initialisation (the frame driver releases every stage then).
    virtual bool Init() { return true; }
    // Only where the context compiles in the background: starts the programs some frames need,
    // without waiting for them.
    virtual void StartPrograms() {}
    // Every frame: concludes started programs whose link the driver has completed; never waits.
    virtual void PollPrograms() {}
    // GL de-initialisation: deletes the stage's programs and targets and clears its compile latches.
    // Safe twice. Each stage says what survives (warm-up countdowns, pair indices, clocks).
    virtual void Release() = 0;
};

}  // namespace framework
