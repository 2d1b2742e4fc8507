// The debris system: 96 pieces torn off the effect's own picture, simulated and drawn on the GPU.
//
// FXBase owns one DebrisSystem and calls it at two points of a frame. Before the main pass,
// Prepare() makes sure the programs (with the drawing program of the material's shape model), the
// capture target (from the shared pool, at the render size) and the eleven small targets exist;
// when it answers true the main pass draws into the capture instead of the host's framebuffer.
// After the main pass, Run() advances the pieces and draws the final frame into the host's
// framebuffer at the host viewport:
//
//   simulation      (96x1; reads the current state, writes the other member of S0..S3 at once)
//   atlas           (cuts the picture of every piece born this frame into its 32x32 tile)
//   flip            (the state and atlas just written become current)
//   binning         (per screen tile of the host viewport, the pieces that can touch it)
//   plain           (blocks of tiles without a piece list: capture, clamped -> host framebuffer)
//   drawing         (blocks with a list: capture + each tile's live pieces, shaped and lit)
//
// Piece state is one texel per piece in four RGBA32F textures (pos/vel; life, gravity, angle,
// spin; size, seed, spawned, life factor; depth, depth velocity, tilt, tilt speed), each a
// ping-pong pair on one shared index; the four textures of one side are the four outputs of one
// framebuffer (stateOut_). The 384x256 atlas pair (12 x 8 tiles) runs on the same index. The bin
// target (kBinCols x kBinRows, RGBA32F) holds one texel per screen tile; tiles are kMinTile pixels
// square, larger when the viewport would need more tiles than that. Nothing is read back to the
// CPU.
//
// Resources are created by the first frame that needs them. A failed compile is latched until
// Release(), so a broken driver costs one attempt, not one per frame. Release() (GL
// de-initialisation) deletes programs and targets; the index, the debris clock and the frame
// counter survive it, and the next active frame starts again from cleared state (all pieces dead).
#pragma once

#include <GL/glew.h>

#include "ffgl/FFGLExtensions.h"
#include "framework/debris/Materials.h"
#include "framework/gpu/FrameGL.h"
#include "framework/gpu/RenderTarget.h"
#include "framework/gpu/SharedTargetPool.h"
#include "framework/math/FrameMath.h"

namespace debris {

constexpr int kPieces = 96;
constexpr int kAtlasWidth = 384, kAtlasHeight = 256;
constexpr int kBinCols = 128, kBinRows = 128, kMinTile = 16;
constexpr int kTileGroup = 4;  // tiles per side of a block the binned drawing draws (as in glsl::TileVS())

// The program texts; tests substitute broken ones to exercise the compile latch.
struct DebrisProgramTexts {
    const char* vertex;
    const char* simulation;
    const char* atlas;
    const char* drawing;
    const char* binning;
    const char* tileVertex;  // vertex stage of the binned drawing and the plain pass
    const char* plain;       // blocks of tiles no piece reaches (binned drawing)
    static DebrisProgramTexts Product();
};

// Everything a debris frame reads from the frame driver.
struct DebrisFrame {
    GLuint maskField = 0;     // the frame's mask field (newest)
    GLuint physField = 0;     // the frame's physics field (newest)
    GLuint motionField = 0;   // the frame's motion field; 0 when the effect has no motion group
    float dt = 1.0f / 60.0f;  // the frame interval
    float material = 1.0f;    // "Material" option value
    int autoMaterial = 0;     // the effect's preset for "Auto"
    DebrisParams params;
    GLint hostViewport[4] = {0, 0, 0, 0};  // where the drawing pass writes (host framebuffer bound)
};

class DebrisSystem {
public:
    DebrisSystem() : texts_(DebrisProgramTexts::Product()) {}
    explicit DebrisSystem(const DebrisProgramTexts& texts) : texts_(texts) {}
    // The texts the next compile uses (programs compiled already stay until Release()).
    void SetProgramTexts(const DebrisProgramTexts& texts) { texts_ = texts; }

    // Programs (the drawing program for `shape`, the shape model of the material this frame
    // draws), the capture target of width x height in `capture`, and the state and atlas
    // targets. False: debris does not run this frame (the main pass renders as without it).
    bool Prepare(int width, int height, framework::SharedTargetSlot& capture, Shape shape);

    // The debris frame; `capture` holds this frame's effect output (the main pass drew into the
    // target Prepare acquired). Draws into the framebuffer bound now, at frame.hostViewport, and
    // leaves viewport, bindings and program as it found them. Only after a successful Prepare().
    void Run(const DebrisFrame& frame, GLuint capture, framework::FrameGL& gl);

    // Starts every program the system can need (each shape model's drawing program too) without
    // waiting for them: for a context with background compilation, at GL initialisation. Frames
    // then settle them as they need them, and wait only for one the driver has not finished.
    void StartPrograms();
    // Concludes, without waiting, every started program whose link the driver has completed.
    void PollPrograms();

    // Side of a screen tile in pixels for a host viewport of width x height.
    static int TileSize(int width, int height);

    // Programs, the eleven targets and the simulation's two framebuffers; clears the compile latch
    // and the prepared size. The capture slot belongs to the caller.
    void Release();

    // Inspection for tests and diagnostics.
    const framework::RenderTarget& CurrentState(int stage) const { return state_[stage][index_]; }
    const framework::RenderTarget& CurrentAtlas() const { return atlas_[index_]; }
    int Index() const { return index_; }
    float Clock() const { return ptime_; }
    int FrameCount() const { return frameCount_; }
    float LastSeed() const { return lastSeed_; }
    int LastMaterial() const { return lastMaterial_; }
    framework::Size PreparedSize() const { return prepared_; }
    bool CompileFailed() const { return compileFailed_; }
    // The programs the next frame needs for the last prepared shape.
    bool ProgramsReady() const {
        return sim_.IsReady() && atlasProgram_.IsReady() && DrawingProgram(preparedShape_).IsReady() &&
               bin_.IsReady() && plain_.IsReady();
    }
    // How many drawing programs (one per shape model, compiled on first need and kept until
    // Release()) are compiled now.
    int DrawingProgramsCompiled() const;
    bool TargetsExist() const;

    // seed of debris frame n: (n mod 9973) x 0.61803 + 1.
    static float SeedForFrame(int n);

private:
    bool CompilePrograms(Shape shape);
    void ReleasePrograms();
    static int DrawingSlot(Shape shape);  // the shape's number, clamped to the list
    const ffglex::FFGLShader& DrawingProgram(Shape shape) const { return draw_[DrawingSlot(shape)]; }
    // Compiles the drawing program for `shape` if it is not ready; false when that fails.
    bool EnsureDrawingProgram(Shape shape);
    bool CreateTargets();
    void ReleaseTargets();

    DebrisProgramTexts texts_;
    ffglex::FFGLShader sim_, atlasProgram_, bin_, plain_;
    ffglex::FFGLShader draw_[kShapeCount];
    Shape preparedShape_ = Shape::Fragment;
    bool compileFailed_ = false;
    framework::RenderTarget state_[4][2];
    framework::MultiTarget stateOut_[2];  // state_[0..3][k] as the four outputs of one framebuffer
    framework::RenderTarget atlas_[2];
    framework::RenderTarget bins_;
    int index_ = 0;
    framework::Size prepared_;
    float ptime_ = 0.0f;
    int frameCount_ = 0;
    float lastSeed_ = 0.0f;
    int lastMaterial_ = -1;
};

}  // namespace debris
