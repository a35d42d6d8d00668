// The OpenGL window of a build made without OpenGL's development packages: every factory
// fails and says what to install, and the rest of the system works without pictures.
#include "host/gl/gl_window.h"

struct GLGraphicsWindow::Impl {};

namespace {
std::string Missing() {
    return std::string("this build has no OpenGL; install ") + kGLPackages + " and build again to render";
}
} // namespace

bool GLAvailable() { return false; }

GLGraphicsWindow::GLGraphicsWindow(int width, int height, std::unique_ptr<Impl> impl)
    : GraphicsWindow(width, height), impl_(std::move(impl)) {}
GLGraphicsWindow::~GLGraphicsWindow() = default;

std::unique_ptr<GLGraphicsWindow> GLGraphicsWindow::CreateOffscreen(int, int, std::string& error) {
    error = Missing();
    return nullptr;
}
std::unique_ptr<GLGraphicsWindow> GLGraphicsWindow::CreateForCurrentContext(int, int, std::string& error) {
    error = Missing();
    return nullptr;
}

// No window of this class can exist in such a build; these only complete the class.
bool GLGraphicsWindow::ReadPixels(std::vector<uint8_t>& rgb) { return rgb.clear(), false; }
void GLGraphicsWindow::SetSize(int, int) {}
void GLGraphicsWindow::Finish() {}
std::string GLGraphicsWindow::Renderer() const { return {}; }
void GLGraphicsWindow::DoClear(const Point3&) {}
void GLGraphicsWindow::DoRenderMesh(const Mesh&, const Material*, int, const IRect*) {}
void GLGraphicsWindow::DoPolyline(const Point3*, int, bool) {}
void GLGraphicsWindow::DoMarker(const Point3&, MarkerType) {}
void GLGraphicsWindow::DoEndFrame() {}
void GLGraphicsWindow::CameraChanged() {}
