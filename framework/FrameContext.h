// What the stages of one frame share. The frame driver fills the first part from the host's frame
// record, the viewport and the parameters; each stage then adds what it produced for the stages after
// it (the working input, the fields, the main pass's destination). A stage reads other stages' work
// only from here, never from the stages themselves.
#pragma once

#include <GL/glew.h>

#include "framework/Params.h"
#include "framework/gpu/FrameGL.h"
#include "framework/gpu/RenderTarget.h"
#include "framework/math/FrameMath.h"

namespace framework {

// Where the main pass draws: nowhere yet, the debris capture target, the shared scale target, or the
// host's framebuffer.
enum class Destination { None, DebrisCapture, ScaleTarget, Host };

struct FrameContext {
    // --- From the host (the frame driver) ---
    FrameGL* gl = nullptr;     // every pass binds and draws through it
    GLuint centred = 0;        // CentredSampler of the instance; 0: the texture's own filtering
    FrameParams params;        // this frame's parameter values
    float maskMode = 0.0f;     // "Mask_Source", or 2 (everything is the person) under "Scope" "Full Frame"
    GLuint hostInput = 0;
    Size hardware;             // the input texture's allocated size
    float maxU = 0.0f, maxV = 0.0f;
    Size field;
    float texelX = 0.0f, texelY = 0.0f;  // one field texel in uv
    GLint hostVp[4] = {0, 0, 0, 0};
    float scale = 1.0f;  // render scale of the main pass
    Size render;         // host viewport x scale
    bool prePass = false;  // the output is big enough for the inertia low-pass at field size
    float dtPrev = 0.0f;   // last frame's interval: the passes before the physics use it
    float hostTime = 0.0f;
    float beatClock = 0.0f;

    // --- Added by the stages, in frame order ---
    GLuint workingInput = 0;  // the host's input, or the stabilised input once it exists
    bool stabilised = false;
    GLuint revealField = 0;   // the newest reveal history; 0 while reveal never ran
    bool revealPass = false;  // the reveal history was updated this frame
    GLuint maskField = 0;
    GLuint motionField = 0;   // 0 without the motion group
    GLuint physField = 0;
    float dt = 0.0f;              // this frame's interval
    GLuint inertiaField = 0;      // the inertia low-pass; 0 when the main pass takes its own taps
    const RenderTarget* mainTarget = nullptr;  // null: the host's framebuffer
    Destination destination = Destination::None;
    int mainProgramWanted = -1;  // the effect program build this frame's parameters select
    int mainProgramUsed = -1;    // the build that drew (differs only after a failed compile)
};

}  // namespace framework
