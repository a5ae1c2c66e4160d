// OpenGL ES 3.0 backend on a headless EGL context (Mesa's surfaceless platform: no window
// system, no X server). Every GPU object keeps the device alive and makes its context current
// before it is deleted, so several Engines with their own contexts coexist in one process.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>
#include <unordered_map>

#include "platform/render/backend.hpp"

namespace render {

namespace {

// eglGetError reports the last EGL call on this thread and resets the code, so call this straight
// after the step that failed. EGL_BAD_ALLOC, for example, shows as 0x3003.
std::string EglError(const char* step) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", step, static_cast<unsigned>(eglGetError()));
  return buf;
}

// Owns one EGL context. The backend and each GPU handle share it, so the context goes only when
// the last of them does.
struct GlDevice {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  void MakeCurrent() const {
    // GL calls act on the context that is current on the calling thread, and another Engine may
    // have switched it. The comparison avoids a needless switch.
    if (eglGetCurrentContext() != context) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
  }
  ~GlDevice() {
    if (context != EGL_NO_CONTEXT) {
      // A context that is still current is only marked by eglDestroyContext and lives on until
      // released, so it is released first.
      if (eglGetCurrentContext() == context)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
    }
    // The display is shared by every context of the process; Mesa reference-counts nothing
    // here, so it stays initialised.
  }
};

// GPU side of a Texture. fbo and depth stay 0 unless it is a RenderTexture, and depth also stays 0
// until a depth buffer is asked for.
struct GlTexture final : GpuHandle {
  std::shared_ptr<GlDevice> device;
  GLuint texture = 0, fbo = 0, depth = 0;
  // The Texture::Version() last uploaded. It starts at 0, so a texture's version must differ from
  // 0 for its first upload to happen.
  std::uint64_t version = 0;
  // True when the storage really is half float, not merely requested so; ReadPixels chooses its
  // read format by it.
  bool hdr = false;
  ~GlTexture() override {
    // Object names mean something only in their own context. The device member is released after
    // this body has run, so the context still exists even if this handle holds the last reference.
    device->MakeCurrent();
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (depth) glDeleteRenderbuffers(1, &depth);
    if (texture) glDeleteTextures(1, &texture);
  }
};

// GPU side of a Mesh: one interleaved vertex buffer, one buffer of 32-bit indices and the vertex
// array that ties them together. The version works as in GlTexture.
struct GlMesh final : GpuHandle {
  std::shared_ptr<GlDevice> device;
  GLuint vao = 0, vbo = 0, ibo = 0;
  std::uint64_t version = 0;
  ~GlMesh() override {
    device->MakeCurrent();
    if (vao) glDeleteVertexArrays(1, &vao);
    if (vbo) glDeleteBuffers(1, &vbo);
    if (ibo) glDeleteBuffers(1, &ibo);
  }
};

struct GlUniform {
  GLint location;
  // The type declared in the shader, by which SetValue picks the glUniform call.
  GLenum type;
};

struct GlProgram {
  GLuint program = 0;
  // Filled once after linking, with active uniforms only. One that the GLSL compiler dropped is
  // absent, Find returns null for it and the callers skip it.
  std::unordered_map<std::string, GlUniform> uniforms;
  const GlUniform* Find(const std::string& name) const {
    auto it = uniforms.find(name);
    return it == uniforms.end() ? nullptr : &it->second;
  }
};

struct GlShader final : GpuHandle {
  std::shared_ptr<GlDevice> device;
  // One program per pass, at the same index as in Shader::passes.
  std::vector<GlProgram> passes;
  ~GlShader() override {
    device->MakeCurrent();
    for (auto& p : passes)
      if (p.program) glDeleteProgram(p.program);
  }
};

GLenum Factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstColor: return GL_DST_COLOR;
  }
  return GL_ONE;
}

// Returns 0 on failure and puts the driver's log into error, prefixed with the stage, as in
// "vertex stage: ...". A log longer than the buffer is cut off.
GLuint Compile(GLenum stage, const std::string& source, std::string* error) {
  GLuint s = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    if (error) *error = std::string(stage == GL_VERTEX_SHADER ? "vertex" : "fragment") + " stage: " + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

class GlBackend final : public Backend {
 public:
  explicit GlBackend(std::shared_ptr<GlDevice> device) : device_(std::move(device)) {
    device_->MakeCurrent();
    caps_.deviceName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const int version = epoxy_gl_version();
    // epoxy_gl_version gives ten times the major version plus the minor one, so ES 3.1 arrives as
    // 31 and yields 45.
    caps_.graphicsShaderLevel = version >= 32 ? 50 : version >= 31 ? 45 : 35;
    caps_.supportsHDRTextures = epoxy_has_gl_extension("GL_EXT_color_buffer_float") ||
                                epoxy_has_gl_extension("GL_EXT_color_buffer_half_float");
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    caps_.maxTextureSize = maxSize;
    glGenVertexArrays(1, &quadVao_);
    glGenBuffers(1, &quadVbo_);
    glBindVertexArray(quadVao_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
    // Room for six vertices of four floats (x, y, u, v); DrawQuad fills it on each call. The
    // attribute numbers match those BuildShader binds.
    glBufferData(GL_ARRAY_BUFFER, sizeof(float) * 4 * 6, nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(float) * 4, nullptr);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(float) * 4,
                          reinterpret_cast<void*>(sizeof(float) * 2));
    // The quad carries no normals. Attribute 1 stays disabled in its vertex array, so a shader
    // that reads a_normal gets this constant for each vertex.
    glVertexAttrib3f(1, 0.0f, 0.0f, -1.0f);
    glBindVertexArray(0);
    // Stands in wherever a sampler has no texture: multiplying by white leaves the material's
    // colour unchanged.
    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // GL's default minification filter expects mipmaps; without them the texture would be
    // incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  ~GlBackend() override {
    device_->MakeCurrent();
    glDeleteVertexArrays(1, &quadVao_);
    glDeleteBuffers(1, &quadVbo_);
    glDeleteTextures(1, &white_);
  }

  const char* Name() const override { return "gles3"; }
  const DeviceCaps& Caps() const override { return caps_; }
  void BeginFrame() override { device_->MakeCurrent(); }
  void Finish() override {
    device_->MakeCurrent();
    glFinish();
  }

  // The new handle replaces shader.gpu only after each pass has compiled and linked. On failure
  // shader.gpu stays as it was, and the handle's destructor deletes the programs finished so far.
  bool BuildShader(Shader& shader, std::string* error) override {
    device_->MakeCurrent();
    auto handle = std::make_unique<GlShader>();
    handle->device = device_;
    for (int p = 0; p < shader.PassCount(); ++p) {
      std::string why;
      GLuint vs = Compile(GL_VERTEX_SHADER, shader.StageSource(p, false), &why);
      // Skipped when the vertex stage failed, so `why` keeps that stage's message.
      GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, shader.StageSource(p, true), &why) : 0;
      if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (error) *error = "pass " + std::to_string(p) + " " + why;
        return false;
      }
      GlProgram program;
      program.program = glCreateProgram();
      glAttachShader(program.program, vs);
      glAttachShader(program.program, fs);
      // Locations take effect at link time, so they are bound before glLinkProgram. Fixing them
      // lets one vertex array serve all programs.
      glBindAttribLocation(program.program, 0, "a_position");
      glBindAttribLocation(program.program, 1, "a_normal");
      glBindAttribLocation(program.program, 2, "a_uv");
      glLinkProgram(program.program);
      // The linked program no longer needs the shader objects; GL frees them once they are also
      // detached, which happens when the program is deleted.
      glDeleteShader(vs);
      glDeleteShader(fs);
      GLint ok = 0;
      glGetProgramiv(program.program, GL_LINK_STATUS, &ok);
      if (!ok) {
        char log[2048] = {0};
        glGetProgramInfoLog(program.program, sizeof log, nullptr, log);
        if (error) *error = "pass " + std::to_string(p) + " link: " + log;
        glDeleteProgram(program.program);
        return false;
      }
      GLint count = 0;
      glGetProgramiv(program.program, GL_ACTIVE_UNIFORMS, &count);
      for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program.program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        // GL lists an array uniform with [0] after its name, and that is the key it is found under
        // here.
        program.uniforms[name] = {glGetUniformLocation(program.program, name), type};
      }
      handle->passes.push_back(std::move(program));
    }
    shader.gpu = std::move(handle);
    return true;
  }

  void SetRenderTarget(RenderTexture& target) override {
    device_->MakeCurrent();
    GlTexture& t = Upload(target);
    // Bound after Upload, because an upload can leave the previous target's framebuffer bound.
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, target.Width(), target.Height());
    // Kept without ownership and read by later draws, uploads and ReadPixels, so the texture must
    // outlive its time as target.
    target_ = &target;
  }

  void Clear(bool color, bool depth, const core::Color& background) override {
    GLbitfield mask = 0;
    if (color) {
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(background.r, background.g, background.b, background.a);
      mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
      // glClear obeys the write masks. After a pass with zWrite off, the depth clear would do
      // nothing without this line.
      glDepthMask(GL_TRUE);
      glClearDepthf(1.0f);
      mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (mask) glClear(mask);
  }

  void DrawMesh(const Mesh& mesh, int subMesh, const Matrix4& objectToWorld, const Material& material,
                const Shader& shader, int pass, const DrawContext& context) override {
    const SubMesh range = mesh.GetSubMesh(subMesh);
    if (range.indexCount == 0) return;
    const GlProgram* program = Use(shader, pass);
    if (!program) return;
    GlMesh& m = Upload(mesh);
    glBindVertexArray(m.vao);
    // Texture units are handed out afresh for each draw, starting at 0.
    units_ = 0;
    SetBuiltins(*program, objectToWorld, context, material, nullptr);
    // The last argument is a byte offset into the index buffer: with 4-byte indices, firstIndex 36
    // becomes 144.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(range.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<std::uintptr_t>(range.firstIndex) * 4));
  }

  // rect holds two opposite corners, (x, y) and (z, w), not a size. A non-null source takes the
  // place of _MainTex from both the material and the globals.
  void DrawQuad(const core::Vector4& rect, const Texture* source, const Material& material,
                const Shader& shader, int pass, const DrawContext& context) override {
    const GlProgram* program = Use(shader, pass);
    if (!program) return;
    // Two triangles share the diagonal from (x, y) to (z, w). For rect (-1, -1, 1, 1), the corner
    // (-1, -1) gets uv (0, 0) and (1, 1) gets uv (1, 1).
    const float v[6][4] = {{rect.x, rect.y, 0, 0}, {rect.z, rect.y, 1, 0}, {rect.z, rect.w, 1, 1},
                           {rect.x, rect.y, 0, 0}, {rect.z, rect.w, 1, 1}, {rect.x, rect.w, 0, 1}};
    glBindVertexArray(quadVao_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof v, v);
    units_ = 0;
    SetBuiltins(*program, Matrix4(1.0f), context, material, source);
    glDrawArrays(GL_TRIANGLES, 0, 6);
  }

  bool ReadPixels(RenderTexture& source, Image& out) override {
    device_->MakeCurrent();
    GlTexture& t = Upload(source);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    const int w = source.Width(), h = source.Height();
    out = Image(w, h);
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 4);
    // A float framebuffer is read as floats and converted here: values are clamped to 0..1 and
    // rounded, so 0.5 gives 128 and 1.7 gives 255.
    if (t.hdr) {
      std::vector<float> f(static_cast<std::size_t>(w) * h * 4);
      glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, f.data());
      for (std::size_t i = 0; i < f.size(); ++i)
        rows[i] = static_cast<std::uint8_t>(core::math::Clamp01(f[i]) * 255.0f + 0.5f);
    } else {
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    }
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    // GL returns the bottom row first while the image starts at the top. With h = 3, image row 0
    // comes from GL row 2.
    for (int y = 0; y < h; ++y)
      std::memcpy(out.At(0, y), &rows[static_cast<std::size_t>(h - 1 - y) * row], row);
    // Reading bound the source's framebuffer, so the target of the draws in progress is bound
    // again, viewport included.
    if (target_) SetRenderTarget(*target_);
    return glGetError() == GL_NO_ERROR;
  }

 private:
  // Selects the pass's program and sets its blend, depth and cull state in full, so nothing
  // carries over from the draw before. Null means the shader has not been built by this backend or
  // has no such pass, and the caller then draws nothing.
  const GlProgram* Use(const Shader& shader, int pass) {
    device_->MakeCurrent();
    auto* handle = dynamic_cast<GlShader*>(shader.gpu.get());
    if (!handle || pass < 0 || pass >= static_cast<int>(handle->passes.size())) return nullptr;
    const GlProgram& program = handle->passes[static_cast<std::size_t>(pass)];
    const ShaderPass& state = shader.passes[static_cast<std::size_t>(pass)];
    glUseProgram(program.program);
    if (state.blend) {
      glEnable(GL_BLEND);
      glBlendFunc(Factor(state.srcBlend), Factor(state.dstBlend));
    } else {
      glDisable(GL_BLEND);
    }
    // Without a depth buffer there is nothing to test against. Disabling the test also stops depth
    // writes, whatever zWrite says.
    if (state.zTest && target_ && target_->DepthBits() > 0) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    // Equal depth passes, so a further pass over the same geometry can draw on top of the first.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(state.zWrite ? GL_TRUE : GL_FALSE);
    glDisable(GL_CULL_FACE);
    return &program;
  }

  void BindTexture(const GlUniform& u, const Texture* texture) {
    const GLint unit = units_++;
    // The unit is made active before Upload, which binds the texture whenever it has to refresh
    // it; in the other order that would disturb a unit already assigned in this draw.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    if (texture) {
      GlTexture& t = Upload(*texture);
      glBindTexture(GL_TEXTURE_2D, t.texture);
    } else {
      glBindTexture(GL_TEXTURE_2D, white_);
    }
    glUniform1i(u.location, unit);
  }

  // The shader's type decides the call and the property is converted to fit: a Float 2.7 sent to
  // an int uniform becomes 2, an Int 3 sent to a float becomes 3.0, and a Vector sent to a float
  // gives its x. Uniforms of types not listed keep their value.
  void SetValue(const GlUniform& u, const MaterialProperty& p) {
    const float f = p.kind == PropertyKind::Int ? static_cast<float>(p.i) : p.f;
    const int i = p.kind == PropertyKind::Float ? static_cast<int>(p.f) : p.i;
    switch (u.type) {
      case GL_FLOAT: glUniform1f(u.location, p.kind == PropertyKind::Vector ? p.v.x : f); break;
      case GL_INT:
      case GL_BOOL: glUniform1i(u.location, i); break;
      case GL_FLOAT_VEC2: glUniform2f(u.location, p.v.x, p.v.y); break;
      case GL_FLOAT_VEC3: glUniform3f(u.location, p.v.x, p.v.y, p.v.z); break;
      case GL_FLOAT_VEC4: glUniform4f(u.location, p.v.x, p.v.y, p.v.z, p.v.w); break;
      case GL_FLOAT_MAT4: glUniformMatrix4fv(u.location, 1, GL_FALSE, &p.m[0][0]); break;
      // A property that holds no texture is ignored for a sampler.
      case GL_SAMPLER_2D: if (p.kind == PropertyKind::Texture) BindTexture(u, p.texture.get()); break;
      default: break;
    }
  }

  // Sets the uniforms for one draw; those the program lacks are skipped. The order matters,
  // because a later write to the same uniform replaces an earlier one. Call it after Use, since
  // glUniform acts on the program in use.
  void SetBuiltins(const GlProgram& program, const Matrix4& model, const DrawContext& context,
                   const Material& material, const Texture* source) {
    if (const GlUniform* u = program.Find("_ObjectToWorld")) glUniformMatrix4fv(u->location, 1, GL_FALSE, &model[0][0]);
    if (const GlUniform* u = program.Find("_MatrixVP"))
      glUniformMatrix4fv(u->location, 1, GL_FALSE, &context.viewProjection[0][0]);
    if (const GlUniform* u = program.Find("_MatrixMVP")) {
      // Vectors are columns, so the model matrix on the right is applied first.
      const Matrix4 mvp = context.viewProjection * model;
      glUniformMatrix4fv(u->location, 1, GL_FALSE, &mvp[0][0]);
    }
    if (const GlUniform* u = program.Find("_ScreenParams")) {
      const float w = target_ ? static_cast<float>(target_->Width()) : 1.0f;
      const float h = target_ ? static_cast<float>(target_->Height()) : 1.0f;
      // The last two components are the size of one pixel: a 200 by 100 target gives (200, 100,
      // 0.005, 0.01).
      glUniform4f(u->location, w, h, 1.0f / w, 1.0f / h);
    }
    // Globals first, so a material's own value of the same name wins.
    if (context.globals)
      for (const MaterialProperty& p : context.globals->All())
        if (p.name != "_MainTex" || !source)
          if (const GlUniform* u = program.Find(p.name)) SetValue(*u, p);
    // Tells the shader whether a real texture is bound. A material whose _MainTex is null still
    // samples the white pixel but leaves this false.
    bool hasMainTex = false;
    for (const MaterialProperty& p : material.All()) {
      if (p.name == "_MainTex" && source) continue;
      if (const GlUniform* u = program.Find(p.name)) {
        SetValue(*u, p);
        if (p.name == "_MainTex" && p.texture) hasMainTex = true;
      }
    }
    if (const GlUniform* u = program.Find("_MainTex")) {
      if (source) {
        BindTexture(*u, source);
        hasMainTex = true;
      } else if (!material.Find("_MainTex")) {
        BindTexture(*u, nullptr);
      }
    }
    if (const GlUniform* u = program.Find("_HasMainTex")) glUniform1i(u->location, hasMainTex ? 1 : 0);
  }

  // Returns the GPU copy of a texture, creating it on first use and refreshing it when Version()
  // has moved on. An unchanged version returns at once, without binding anything, so callers bind
  // what they need themselves.
  GlTexture& Upload(const Texture& texture) {
    auto* t = dynamic_cast<GlTexture*>(texture.gpu.get());
    if (!t) {
      auto handle = std::make_unique<GlTexture>();
      handle->device = device_;
      t = handle.get();
      texture.gpu = std::move(handle);
    }
    if (t->version == texture.Version()) return *t;
    t->version = texture.Version();
    if (!t->texture) glGenTextures(1, &t->texture);
    glBindTexture(GL_TEXTURE_2D, t->texture);
    // The filter is read only during an upload, so a changed filterMode takes effect with the next
    // version.
    const GLint filter = texture.filterMode == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // At least one pixel each way, since a framebuffer with an empty attachment is incomplete.
    const int w = std::max(texture.Width(), 1), h = std::max(texture.Height(), 1);
    if (const auto* image = dynamic_cast<const Texture2D*>(&texture)) {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // A null pointer allocates the storage without copying, which leaves the contents undefined.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   image->Pixels().empty() ? nullptr : image->Pixels().data());
    } else if (const auto* rt = dynamic_cast<const RenderTexture*>(&texture)) {
      // Falls back to 8 bits per channel where the device cannot render to float textures.
      t->hdr = rt->IsHDR() && caps_.supportsHDRTextures;
      if (t->hdr) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
      else glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      if (!t->fbo) glGenFramebuffers(1, &t->fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->texture, 0);
      if (rt->DepthBits() > 0) {
        if (!t->depth) glGenRenderbuffers(1, &t->depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t->depth);
        // Any positive DepthBits gets 24 bits; a request for 16 does too.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depth);
      } else {
        // Detaches the buffer an earlier version may have used. The renderbuffer itself stays with
        // the handle until that is destroyed.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
      }
      if (target_) {
        // Uploading may happen mid-frame: go back to the bound target.
        if (auto* cur = dynamic_cast<GlTexture*>(target_->gpu.get()); cur && cur != t)
          glBindFramebuffer(GL_FRAMEBUFFER, cur->fbo);
      }
    }
    return *t;
  }

  // Same scheme as for textures: create once, then refill the buffers when the version changes.
  GlMesh& Upload(const Mesh& mesh) {
    auto* m = dynamic_cast<GlMesh*>(mesh.gpu.get());
    if (!m) {
      auto handle = std::make_unique<GlMesh>();
      handle->device = device_;
      m = handle.get();
      mesh.gpu = std::move(handle);
    }
    if (m->version == mesh.Version()) return *m;
    m->version = mesh.Version();
    if (!m->vao) {
      glGenVertexArrays(1, &m->vao);
      glGenBuffers(1, &m->vbo);
      glGenBuffers(1, &m->ibo);
    }
    const std::size_t n = mesh.positions.size();
    std::vector<float> data(n * 8);
    for (std::size_t i = 0; i < n; ++i) {
      // The positions set the vertex count. Where the other lists are shorter, the normal becomes
      // (0, 1, 0) and the uv (0, 0).
      const core::Vector3 nrm = i < mesh.normals.size() ? mesh.normals[i] : core::Vector3(0, 1, 0);
      const core::Vector2 uv = i < mesh.uvs.size() ? mesh.uvs[i] : core::Vector2(0);
      const float v[8] = {mesh.positions[i].x, mesh.positions[i].y, mesh.positions[i].z, nrm.x, nrm.y, nrm.z, uv.x, uv.y};
      std::memcpy(&data[i * 8], v, sizeof v);
    }
    // The vertex array records the index buffer binding and the attribute layout, so it must be
    // bound before both. DrawMesh then needs to bind only the vertex array.
    glBindVertexArray(m->vao);
    glBindBuffer(GL_ARRAY_BUFFER, m->vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * 4), mesh.indices.data(),
                 GL_STATIC_DRAW);
    // A vertex takes 32 bytes: position at offset 0, normal at 12, uv at 24.
    const GLsizei stride = sizeof(float) * 8;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(sizeof(float) * 3));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(sizeof(float) * 6));
    return *m;
  }

  std::shared_ptr<GlDevice> device_;
  DeviceCaps caps_;
  GLuint quadVao_ = 0, quadVbo_ = 0, white_ = 0;
  RenderTexture* target_ = nullptr;
  // The next free texture unit within the current draw.
  GLint units_ = 0;
};

}  // namespace

// Returns null on failure, with the failed step in error if one was passed. Whatever was made by
// then is released through the device's destructor, as `device` is its only owner until the
// backend takes it over.
std::unique_ptr<Backend> CreateHeadlessGlBackend(std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<Backend> {
    if (error) *error = "could not make an OpenGL ES 3.0 context: " + why;
    return nullptr;
  };
  // Asked without a display, because it is a client extension that must be known before the
  // display is opened.
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    return fail("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
  auto device = std::make_shared<GlDevice>();
  device->display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (device->display == EGL_NO_DISPLAY) return fail(EglError("eglGetPlatformDisplayEXT"));
  EGLint major = 0, minor = 0;
  if (!eglInitialize(device->display, &major, &minor)) return fail(EglError("eglInitialize"));
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail(EglError("eglBindAPI"));
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  // Drawing goes to framebuffer objects and no EGL surface is ever made, so the context needs no
  // config.
  device->context = eglCreateContext(device->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (device->context == EGL_NO_CONTEXT) return fail(EglError("eglCreateContext"));
  if (!eglMakeCurrent(device->display, EGL_NO_SURFACE, EGL_NO_SURFACE, device->context))
    return fail(EglError("eglMakeCurrent"));
  // The version can be asked only once the context is current.
  if (epoxy_gl_version() < 30) return fail("the context is OpenGL ES " + std::to_string(epoxy_gl_version()));
  return std::make_unique<GlBackend>(std::move(device));
}

}  // namespace render
