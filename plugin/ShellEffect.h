// A deliberately small effect that stands in for the product effect while the shell is built and
// tested on its own: it draws the input tinted towards one of three colours. It exercises every
// host call end to end (parameters of both kinds, program build, per-frame uniforms, the input
// texture and its used rectangle) and is not the Zel Ryndel effect.
#pragma once

#include "ffgl/FFGLQuickStart.h"

class ShellEffect : public ffglqs::Effect {
public:
    ShellEffect();
    FFResult Render(FFGLProcessGL* frame) override;
};
