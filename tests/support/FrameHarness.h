// Drives an FXBase-derived effect the way a host does: GL initialisation with a stored viewport,
// then frames into a framebuffer of our own with an input texture of known content, then GL
// de-initialisation. Used by the frame-level tests of the analysis passes.
#pragma once

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/FXBase.h"
#include "tests/support/PassHarness.h"

namespace zeltest {

// An effect built from a probe fragment source, with the render scale pinned to 1 so the render
// size is exactly the host viewport.
class ProbeEffect : public FXBase {
public:
    explicit ProbeEffect(const std::string& source) { FinishEffect(source, false, 0, 0); }
    FFResult Render(FFGLProcessGL* frame) override { return FXBase::Render(frame); }
    void SetParam(const char* name, float value);

protected:
    float renderScaleFactor(int, int) override { return 1.0f; }
};

// Sets the parameter of that name through SetFloatParameter, as a host does; false when the effect
// has no such parameter or refuses the value.
bool SetParam(FXBase& fx, const char* name, float value);

class FrameHarness {
public:
    // Host framebuffer fbW x fbH (GL_RGBA32F, so signed probe values survive); input texture of
    // hwW x hwH (GL_RGBA8, as hosts send) whose used part is inW x inH.
    bool Create(const std::string& source, int fbW, int fbH, int inW, int inH, int hwW, int hwH);
    bool InitGL(int storedW, int storedH);
    FFResult Resize(int storedW, int storedH);
    void UploadInput(const std::vector<float>& hwPixels) { input_.Upload(hwPixels.data()); }
    // One host frame; the host viewport is (x, y, w, h), by default the whole framebuffer.
    FFResult Frame();
    FFResult Frame(int x, int y, int w, int h);
    std::vector<float> ReadOutput() const { return output_.Read(); }
    void Release();  // de-initialises the effect's GL and releases the harness's objects

    ProbeEffect& Effect() { return *effect_; }
    const TestTarget& Output() const { return output_; }
    int InputWidth() const { return inW_; }
    int InputHeight() const { return inH_; }

private:
    std::unique_ptr<ProbeEffect> effect_;
    TestTarget output_, input_;
    int inW_ = 0, inH_ = 0;
    bool glReady_ = false;
};

}  // namespace zeltest
