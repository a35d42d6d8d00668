/*
 * Draws meshes, polylines and markers with OpenGL 3.3, either into a framebuffer of its own on a
 * surfaceless EGL context or into a context the caller has made current. Each drawing fills the
 * shared vertex list in Impl, sets the depth and culling state, and lets Upload send the list
 * through one buffer and one shader program. DoClear binds the target and sets the viewport, so it
 * has to precede a frame's drawings. The context is made current only at creation, so it must
 * still be current for every later call, destruction included.
 */
#include "host/gl/gl_window.h"

#include "host/viewport/screen_hit.h"
#include "host/viewport/shading.h"

// Has to come before the GL headers, which declare functions such as glCreateShader only when it
// is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

namespace {

// The attribute locations follow the member order of Vertex, which Setup relies on. mat3 drops the
// translation, which must not move a direction, and the fragment shader restores the normal's
// length.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 nrm;
layout(location = 2) in vec3 col;
uniform mat4 modelView;
uniform mat4 projection;
out vec3 vNormal;
out vec3 vColour;
void main() {
    vNormal = mat3(modelView) * nrm;
    vColour = col;
    gl_Position = projection * modelView * vec4(pos, 1.0);
})";

// A headlight from the camera, with a little ambient so faces seen edge-on still show.
const char* kFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec3 vColour;
uniform int lit;
out vec4 colour;
void main() {
    vec3 c = vColour;
    if (lit != 0) {
        float d = abs(normalize(vNormal).z);
        c = vColour * (0.25 + 0.75 * d);
    }
    colour = vec4(c, 1.0);
})";

// Nine packed floats, 36 bytes, sent to OpenGL as they lie in memory. A change here needs the same
// change in Setup's attribute pointers and in the vertex shader.
struct Vertex {
    float p[3], n[3], c[3];
};

// Returns a shader name even when compiling fails; the failure shows only in error. Nothing clears
// error here, so it must be empty on entry.
GLuint Compile(GLenum kind, const char* src, std::string& error) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = std::string("shader: ") + log;
    }
    return s;
}

// Row-vector Matrix3 to a column-major 4x4 for column vectors: the same numbers.
void ToGL(const Matrix3& m, float out[16]) {
    // Each row of the Matrix3 becomes a column. The translation in row 3 lands in out[12] to
    // out[14], where OpenGL expects it, and the added fourth components are 0, 0, 0, 1.
    for (int r = 0; r < 4; ++r) {
        out[r * 4 + 0] = m[r].x, out[r * 4 + 1] = m[r].y, out[r * 4 + 2] = m[r].z;
        out[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

} // namespace

// Zero means that an object hasn't been made, which is how Release knows what to delete. There is
// no destructor, so whoever gives up an Impl has to call Release while the context is current.
struct GLGraphicsWindow::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    // Stays EGL_NO_CONTEXT in a window on the caller's context, so Release deletes the GL objects
    // there but leaves the context alone.
    EGLContext context = EGL_NO_CONTEXT;
    bool offscreen = false;
    GLuint fbo = 0, colourRb = 0, depthRb = 0;
    GLuint program = 0, vao = 0, vbo = 0;
    GLint uModelView = -1, uProjection = -1, uLit = -1;
    int width = 0, height = 0;
    std::vector<Vertex> verts;       // reused between drawings
    std::vector<Point3> cornerNormals;

    bool Setup(std::string& error);
    bool MakeTargets(int w, int h, std::string& error);
    void Release();
    void Upload(GLenum mode, const Matrix3& modelView, const float projection[16], bool lit);
};

bool GLGraphicsWindow::Impl::MakeTargets(int w, int h, std::string& error) {
    width = w, height = h;
    // In the caller's context there is nothing to allocate, as drawing goes to framebuffer 0; only
    // the size is kept.
    if (!offscreen) return true;
    // The names are made once. Later calls give the same renderbuffers new storage, so a resize
    // doesn't pile up objects.
    if (!fbo) glGenFramebuffers(1, &fbo), glGenRenderbuffers(1, &colourRb), glGenRenderbuffers(1, &depthRb);
    glBindRenderbuffer(GL_RENDERBUFFER, colourRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, depthRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourRb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        error = "OpenGL refused a " + std::to_string(w) + "x" + std::to_string(h) + " framebuffer";
        return false;
    }
    return true;
}

bool GLGraphicsWindow::Impl::Setup(std::string& error) {
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader, error);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
    // Tests the text rather than the shaders, so a message left over from before would count as a
    // failure. Both creation functions clear it first.
    if (!error.empty()) return false;
    program = glCreateProgram();
    glAttachShader(program, vs), glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion and go away together with the program.
    glDeleteShader(vs), glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) return error = "OpenGL could not link the display shaders", false;
    uModelView = glGetUniformLocation(program, "modelView");
    uProjection = glGetUniformLocation(program, "projection");
    uLit = glGetUniformLocation(program, "lit");
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    // The vertex array records the attribute layout and the buffer each attribute reads from, so
    // both must be bound before the loop. Upload then needs only to bind it again.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Attributes 0, 1 and 2 start at bytes 0, 12 and 24 of each 36-byte vertex.
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<const void*>(size_t(i) * 3 * sizeof(float)));
    }
    return true;
}

void GLGraphicsWindow::Impl::Release() {
    // When no context could be made there is nothing to delete, and a GL call would have no
    // context to act on. A window on the caller's context has no context of its own but does have
    // a program, so it goes on.
    if (context == EGL_NO_CONTEXT && !program) return;
    // The GL objects go first, because deleting them needs the context that is destroyed below.
    if (vbo) glDeleteBuffers(1, &vbo);
    if (vao) glDeleteVertexArrays(1, &vao);
    if (program) glDeleteProgram(program);
    if (fbo) glDeleteFramebuffers(1, &fbo), glDeleteRenderbuffers(1, &colourRb), glDeleteRenderbuffers(1, &depthRb);
    if (context != EGL_NO_CONTEXT) {
        // A context that is still current is only marked for destruction, so it is released from
        // the thread first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        // The display stays initialised for the process: it is one per process anyway, the
        // next window takes it again, and terminating it makes Mesa unload its driver, whose
        // allocations then look lost to a leak checker.
        eglReleaseThread();
    }
}

void GLGraphicsWindow::Impl::Upload(GLenum mode, const Matrix3& modelView, const float projection[16], bool lit) {
    // Callers needn't check for empty shapes: a polyline of no points or a mesh with all its faces
    // hidden ends here.
    if (verts.empty()) return;
    float mv[16];
    ToGL(modelView, mv);
    glUseProgram(program);
    glUniformMatrix4fv(uModelView, 1, GL_FALSE, mv);
    glUniformMatrix4fv(uProjection, 1, GL_FALSE, projection);
    // With lighting, a face turned straight to the camera keeps its full colour and one seen
    // edge-on keeps a quarter (0.25 + 0.75 * 0). Without it the vertex colour is used as it is.
    glUniform1i(uLit, lit ? 1 : 0);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Replaces the whole buffer at each drawing, so the old size doesn't matter and nothing of the
    // previous shape remains.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(Vertex)), verts.data(), GL_STREAM_DRAW);
    glDrawArrays(mode, 0, GLsizei(verts.size()));
}

namespace {

// EGL on Mesa's surfaceless platform: no display server, no window.
bool MakeSurfacelessContext(GLGraphicsWindow::Impl& g, std::string& error) {
    // An extension function, so it is looked up at run time and may be absent.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return error = "EGL has no platform displays", false;
    g.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (g.display == EGL_NO_DISPLAY || !eglInitialize(g.display, &major, &minor))
        return error = "EGL found no surfaceless display (Mesa's EGL driver is missing)", false;
    // EGL starts out bound to OpenGL ES; without this call the context below would not be a
    // desktop one.
    if (!eglBindAPI(EGL_OPENGL_API)) return error = "EGL has no desktop OpenGL", false;
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // With no matching config the context is tried without one. A driver that can't do that fails
    // at eglCreateContext, where the error is reported.
    if (!eglChooseConfig(g.display, configAttribs, &config, 1, &count) || count < 1) config = nullptr;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    g.context = eglCreateContext(g.display, config, EGL_NO_CONTEXT, contextAttribs);
    if (g.context == EGL_NO_CONTEXT) return error = "EGL could not make an OpenGL 3.3 core context", false;
    // Without a surface there is no default framebuffer to draw into, which is why offscreen
    // windows make their own in MakeTargets.
    if (!eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, g.context))
        return error = "EGL could not make its context current without a surface", false;
    return true;
}

std::string WithPackages(const std::string& what) {
    return what + "; install " + kGLDriverPackages + " (Mesa's software OpenGL) to render";
}

} // namespace

// Doesn't try to open a display or a context, so CreateOffscreen can still fail after a true
// answer.
bool GLAvailable() { return true; }

GLGraphicsWindow::GLGraphicsWindow(int width, int height, std::unique_ptr<Impl> impl)
    : GraphicsWindow(width, height), impl_(std::move(impl)) {}

GLGraphicsWindow::~GLGraphicsWindow() {
    if (impl_) impl_->Release();
}

std::unique_ptr<GLGraphicsWindow> GLGraphicsWindow::CreateOffscreen(int width, int height, std::string& error) {
    error.clear();
    if (width < 1 || height < 1 || width > 16384 || height > 16384) return error = "bad picture size", nullptr;
    auto impl = std::make_unique<Impl>();
    impl->offscreen = true;
    // Only these failures get the hint about packages; shader and framebuffer errors keep their
    // own text.
    if (!MakeSurfacelessContext(*impl, error)) {
        error = WithPackages(error);
        impl->Release();
        return nullptr;
    }
    // Both steps need the context made above, and on failure Release has to be called by hand.
    if (!impl->Setup(error) || !impl->MakeTargets(width, height, error)) {
        impl->Release();
        return nullptr;
    }
    return std::unique_ptr<GLGraphicsWindow>(new GLGraphicsWindow(width, height, std::move(impl)));
}

std::unique_ptr<GLGraphicsWindow> GLGraphicsWindow::CreateForCurrentContext(int width, int height, std::string& error) {
    error.clear();
    // glGetString answers null when no context is current, which makes it a cheap test before any
    // object is created.
    if (!glGetString(GL_VERSION)) return error = "no OpenGL context is current", nullptr;
    auto impl = std::make_unique<Impl>();
    if (!impl->Setup(error) || !impl->MakeTargets(width, height, error)) return nullptr;
    return std::unique_ptr<GLGraphicsWindow>(new GLGraphicsWindow(width, height, std::move(impl)));
}

std::string GLGraphicsWindow::Renderer() const {
    const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // A null answer becomes an empty string, since a std::string can't be built from a null
    // pointer.
    return r ? r : "";
}

void GLGraphicsWindow::SetSize(int width, int height) {
    std::string error;
    if (width < 1 || height < 1 || width > 16384 || height > 16384) return;
    // The base class takes the new size only once the targets have it, so projection and
    // framebuffer agree. New storage has undefined contents, so the picture must be cleared and
    // drawn again.
    if (impl_->MakeTargets(width, height, error)) resize(width, height);
}

bool GLGraphicsWindow::ReadPixels(std::vector<uint8_t>& rgb) {
    const int w = impl_->width, h = impl_->height;
    rgb.resize(size_t(w) * size_t(h) * 3);
    glFinish();
    if (impl_->offscreen) glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->fbo);
    // By default OpenGL pads each row to a multiple of 4 bytes. A picture 5 pixels wide has rows
    // of 15 bytes, which would be padded to 16 and run past the end of rgb.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    // OpenGL's rows run bottom to top; pictures run top to bottom.
    const size_t row = size_t(w) * 3;
    std::vector<uint8_t> tmp(row);
    // Swaps rows from both ends inwards. With 5 rows, 0 and 4 then 1 and 3 change places and row 2
    // stays.
    for (int y = 0; y < h / 2; ++y) {
        uint8_t* a = rgb.data() + size_t(y) * row;
        uint8_t* b = rgb.data() + size_t(h - 1 - y) * row;
        std::memcpy(tmp.data(), a, row), std::memcpy(a, b, row), std::memcpy(b, tmp.data(), row);
    }
    // OpenGL keeps an error until it is asked for, so one left by an earlier drawing also makes
    // this false.
    return glGetError() == GL_NO_ERROR;
}

void GLGraphicsWindow::Finish() { glFinish(); }

// Nothing is cached from the camera: each drawing reads it afresh.
void GLGraphicsWindow::CameraChanged() {}

void GLGraphicsWindow::DoClear(const Point3& bg) {
    glBindFramebuffer(GL_FRAMEBUFFER, impl_->offscreen ? impl_->fbo : 0);
    glViewport(0, 0, impl_->width, impl_->height);
    // glClear obeys the scissor rectangle, so one left on would limit the clearing to part of the
    // picture.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

namespace {

void ApplyLimits(DWORD limits, bool faces) {
    (limits & GW_Z_BUFFER) ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    // Less or equal, so that something drawn later at the same depth still shows over what is
    // there.
    glDepthFunc(GL_LEQUAL);
    // Faces sit a little behind their depth, so wire drawn on a surface (element boxes on
    // their elements, a mesh's edges over its faces) shows instead of fighting it.
    if (faces) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // Every branch sets or clears its state outright, so a drawing doesn't depend on what the one
    // before it left. Lines are never culled or offset.
    if (faces && (limits & GW_BACKCULL)) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

Vertex MakeVertex(const Point3& p, const Point3& n, const Point3& c) {
    return {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {c.x, c.y, c.z}};
}

} // namespace

void GLGraphicsWindow::DoRenderMesh(const Mesh& mesh, const Material* mtls, int numMtls, const IRect* damage) {
    Impl& g = *impl_;
    const bool wire = (getRndLimits() & GW_WIREFRAME) != 0;
    const size_t nv = mesh.verts.size();
    g.verts.clear();
    if (wire) {
        const Point3 c = getColor(LINE_COLOR);
        for (const Mesh::Edge& e : mesh.edges()) {
            if (!e.visible || e.v[0] >= nv || e.v[1] >= nv) continue;
            // A negative face index means no face on that side and counts as hidden. A border edge
            // is drawn while its one face shows; an edge between two faces goes only when both are
            // hidden.
            const bool hidden0 = e.f[0] < 0 || mesh.faces[size_t(e.f[0])].Hidden();
            const bool hidden1 = e.f[1] < 0 || mesh.faces[size_t(e.f[1])].Hidden();
            if (hidden0 && hidden1) continue;
            g.verts.push_back(MakeVertex(mesh.verts[e.v[0]], {}, c));
            g.verts.push_back(MakeVertex(mesh.verts[e.v[1]], {}, c));
        }
    } else {
        CornerNormals(mesh, g.cornerNormals);
        g.verts.reserve(mesh.faces.size() * 3);
        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            const Face& face = mesh.faces[f];
            if (face.Hidden() || face.v[0] >= nv || face.v[1] >= nv || face.v[2] >= nv) continue;
            // Material IDs wrap round: with 3 materials, ID 4 uses number 1. numMtls must be at
            // least 1 here, or the remainder divides by zero.
            const Point3& c = mtls[face.getMatID() % numMtls].Kd;
            // Normals are looked up by the mesh's own face number, so skipped faces don't shift
            // those of the faces after them.
            for (int k = 0; k < 3; ++k) g.verts.push_back(MakeVertex(mesh.verts[face.v[k]], g.cornerNormals[f * 3 + k], c));
        }
    }
    ApplyLimits(getRndLimits(), !wire);
    if (damage && !damage->IsEmpty()) {
        glEnable(GL_SCISSOR_TEST);
        // The rectangle includes its last row and column and counts rows from the top, while
        // OpenGL counts from the bottom. At height 100, rows 10 to 19 give y = 80 and a height of
        // 10.
        glScissor(damage->left, g.height - 1 - damage->bottom, damage->right - damage->left + 1,
                  damage->bottom - damage->top + 1);
    }
    float proj[16];
    getScreenMapping().ProjectionMatrix(proj);
    // Vectors are rows, so the object's transform stands on the left and applies first, then the
    // step from world to view.
    g.Upload(wire ? GL_LINES : GL_TRIANGLES, getTransform() * getCamera().worldToView, proj,
             !wire && (getRndLimits() & GW_ILLUM));
    // Turned off again so that the next drawing isn't cut to this rectangle.
    glDisable(GL_SCISSOR_TEST);
}

void GLGraphicsWindow::DoPolyline(const Point3* points, int count, bool closed) {
    Impl& g = *impl_;
    g.verts.clear();
    const Point3 c = getColor(LINE_COLOR);
    for (int i = 0; i < count; ++i) g.verts.push_back(MakeVertex(points[i], {}, c));
    ApplyLimits(getRndLimits(), false);
    float proj[16];
    getScreenMapping().ProjectionMatrix(proj);
    // A closed line of two points is drawn as a strip, since a loop would only go back over the
    // same segment.
    g.Upload(closed && count > 2 ? GL_LINE_LOOP : GL_LINE_STRIP, getTransform() * getCamera().worldToView, proj, false);
}

void GLGraphicsWindow::DoMarker(const Point3& point, MarkerType type) {
    Impl& g = *impl_;
    const ScreenMapping& map = getScreenMapping();
    const Point3 v = point * getTransform() * getCamera().worldToView;
    if (!map.Visible(v)) return;
    // Markers keep their size on screen: their segments are placed in normalised device
    // coordinates around the projected point, at its depth.
    float proj[16];
    map.ProjectionMatrix(proj);
    // The depth and w of the projected point, using just the z column and the constant terms of
    // the matrix. Their quotient puts the marker at the point's own depth, so nearer surfaces hide
    // it when the depth test is on.
    const float cz = proj[10] * v.z + proj[14], cw = proj[11] * v.z + proj[15];
    const Point3 s = map.ViewToScreen(v);
    const float w = float(map.Width()), h = float(map.Height()), z = cz / cw;
    // Screen y runs down and device y runs up, hence the two different forms. In a 200 by 100
    // window, the point (50, 25) becomes (-0.5, 0.5).
    auto ndc = [&](float x, float y) { return Point3{2.0f * x / w - 1.0f, 1.0f - 2.0f * y / h, z}; };
    float segs[kMaxMarkerSegments][4];
    const int n = MarkerSegments(type, kMarkerHalfSize, segs);
    const Point3 c = getColor(LINE_COLOR);
    g.verts.clear();
    for (int i = 0; i < n; ++i) {
        g.verts.push_back(MakeVertex(ndc(s.x + segs[i][0], s.y + segs[i][1]), {}, c));
        // A marker of a single segment is made one pixel longer, as a line whose two ends coincide
        // would draw nothing.
        g.verts.push_back(MakeVertex(ndc(s.x + segs[i][2] + (n == 1 ? 1.0f : 0.0f), s.y + segs[i][3]), {}, c));
    }
    ApplyLimits(getRndLimits(), false);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The vertices are already in device coordinates, so both matrices must leave them as they
    // are.
    g.Upload(GL_LINES, Matrix3(), identity, false);
}

// Sends the commands off without waiting for them; Finish and ReadPixels are the calls that wait.
void GLGraphicsWindow::DoEndFrame() { glFlush(); }
