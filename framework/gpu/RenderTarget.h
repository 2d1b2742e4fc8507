// Render targets: one framebuffer object with one 2D colour texture (colour attachment 0; no depth
// or stencil unless a DepthBuffer is attached), linear filtering, clamp-to-edge. Every offscreen
// image of the framework is one.
//
// A target is a small move-only value. Create() is all-or-nothing: when any step fails (bad size,
// incomplete framebuffer) both objects are deleted and the target is left empty. Release() deletes
// and zeroes and may be called any number of times. The destructor deletes nothing: GL objects
// belong to the instance and go away in GL de-initialisation, with the instance's context current.
#pragma once

#include <GL/glew.h>

namespace framework {

struct RenderTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
    GLenum internalFormat = 0;

    RenderTarget() = default;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
    RenderTarget(RenderTarget&& other) noexcept;
    RenderTarget& operator=(RenderTarget&& other) noexcept;
    ~RenderTarget() = default;

    // (Re)creates the target; whatever it held before is released first. Accepted formats:
    // GL_R8, GL_RG8 and GL_RGBA8 (bytes; a target whose readers need one or two channels holds no
    // more, and reads back 0 for a missing green or blue and 1 for a missing alpha), GL_RGBA16F
    // and GL_RGBA32F (floats). Leaves the caller's texture and framebuffer bindings as they were.
    bool Create(int w, int h, GLenum format);
    void Release();
    bool Exists() const { return framebuffer != 0; }
};

// One framebuffer drawing into several existing targets of the same size at once (a pass with
// several outputs): the targets' textures on colour attachments 0, 1, ... in the order given, each
// attachment the draw buffer of the fragment output at its location. It borrows the textures and
// owns only its framebuffer; View() is a RenderTarget record a pass can name as its target (its
// texture is the first target's, not owned). Release it before the targets it borrows.
class MultiTarget {
public:
    static constexpr int kMaxOutputs = 8;  // the draw buffers every GL 4.1 context has

    template <typename... Targets>
    bool Create(const RenderTarget& first, const Targets&... more) {
        static_assert(sizeof...(Targets) < kMaxOutputs, "more outputs than a GL 4.1 context must have");
        const RenderTarget* targets[] = {&first, &more...};
        return Create(targets, 1 + static_cast<int>(sizeof...(Targets)));
    }
    void Release();  // safe twice; the borrowed textures stay
    bool Exists() const { return view_.framebuffer != 0; }
    int Outputs() const { return outputs_; }
    const RenderTarget& View() const { return view_; }

private:
    bool Create(const RenderTarget* const* targets, int count);

    RenderTarget view_;
    int outputs_ = 0;
};

// The two-output form the framework's stages name.
using DualTarget = MultiTarget;

// A depth texture that keeps a pass off texels whose answer is already written. A pass that knows
// its answer on some texels (zeros where its inputs are zero, say) has a cheap fill write that
// answer and the depth there, then draws itself with the depth test on: at the same depth its
// fragments fail there before its program runs. The renderer leaves those texels out on a GPU and
// on llvmpipe alike, where an `if` or a loop inside the program would not spare llvmpipe the work.
// The host hands the context over with depth test off, depth mask on and function LESS, and wants
// it back so: BeginFill clears the depth to 1 and turns the test on, EndSkip turns it off.
class DepthBuffer {
public:
    bool Create(int w, int h);  // 16-bit depth; whatever it held before is released first
    void Release();             // safe twice; after the framebuffers that hold it
    bool Exists() const { return texture_ != 0; }
    bool AttachTo(GLuint framebuffer) const;  // false: the framebuffer is then incomplete
    static void BeginFill();  // with the framebuffer bound: clear the depth to 1, depth test on
    static void EndSkip();    // depth test off again

private:
    GLuint texture_ = 0;
};

// Clears the whole target to the colour. Restores the framebuffer bindings and the clear colour.
void ClearTarget(const RenderTarget& target, float r = 0.0f, float g = 0.0f, float b = 0.0f, float a = 0.0f);

// Two targets used ping-pong: a temporal pass reads Current() and writes Other(), then Swap()
// makes the index name the newest result.
struct TargetPair {
    RenderTarget targets[2];
    int index = 0;

    RenderTarget& Current() { return targets[index]; }
    const RenderTarget& Current() const { return targets[index]; }
    RenderTarget& Other() { return targets[1 - index]; }
    const RenderTarget& Other() const { return targets[1 - index]; }
    // After a pass and its Swap(), the newest result is the current one.
    const RenderTarget& Newest() const { return targets[index]; }
    RenderTarget& operator[](int k) { return targets[k]; }
    const RenderTarget& operator[](int k) const { return targets[k]; }
    void Swap() { index = 1 - index; }
    bool BothExist() const { return targets[0].Exists() && targets[1].Exists(); }
    // Creates both (each released first); on failure both are released. The index is kept.
    bool Create(int w, int h, GLenum format);
    void Release();  // both; safe twice
};

}  // namespace framework
