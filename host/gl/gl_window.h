#pragma once
// The OpenGL graphics window (OpenGL 3.3 core). Two ways to get one:
//   - offscreen: it makes its own context on EGL's surfaceless platform and draws into a
//     framebuffer object of the given size, so no display server is needed; ReadPixels takes
//     the picture back;
//   - on a context that is already current (a studio window's, from GLFW): it draws into
//     that context's default framebuffer.
// The library may be built without OpenGL (its development packages missing); then
// GLAvailable is false and both factories fail with a message that says what to install.
// No GL type appears here, so code that includes this header needs no GL headers.

#include "host/graphics_window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GLGraphicsWindow : public GraphicsWindow {
public:
    ~GLGraphicsWindow() override;

    // Null with error set when OpenGL is missing or refuses (error names what to install).
    static std::unique_ptr<GLGraphicsWindow> CreateOffscreen(int width, int height, std::string& error);
    static std::unique_ptr<GLGraphicsWindow> CreateForCurrentContext(int width, int height, std::string& error);

    // The picture drawn so far, rows top to bottom, 3 bytes (RGB) a pixel.
    bool ReadPixels(std::vector<uint8_t>& rgb);
    // Waits until everything drawn so far is done (to time the drawing itself).
    void Finish();
    // A windowed one follows its window's framebuffer size.
    void SetSize(int width, int height);
    // The renderer's name as the driver gives it ("llvmpipe ..." on Mesa's software renderer).
    std::string Renderer() const;

    struct Impl;

protected:
    void DoClear(const Point3& background) override;
    void DoRenderMesh(const Mesh& mesh, const Material* mtls, int numMtls, const IRect* damage) override;
    void DoPolyline(const Point3* points, int count, bool closed) override;
    void DoMarker(const Point3& point, MarkerType type) override;
    void DoEndFrame() override;
    void CameraChanged() override;

private:
    GLGraphicsWindow(int width, int height, std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether this build has the OpenGL window at all.
bool GLAvailable();
// What to install to build it, for messages.
inline constexpr const char* kGLPackages = "libegl-dev libopengl-dev libgl-dev libgl1-mesa-dri";
// What a built one needs at run time: the EGL loader, Mesa's EGL driver and its renderers.
inline constexpr const char* kGLDriverPackages = "libegl1 libegl-mesa0 libgl1-mesa-dri";
