// Shaders: named programs of one or more passes, written as GLSL ES 3.00 in `.shader` files
// under content/shaders (or given as text), and the per-Engine library that finds them by name.
//
// File format (each directive on its own line):
//   #shader Hidden/Korv/ScopeDepth
//   #vertex            vertex stage code shared by every pass (no #version line)
//   #fragment          fragment stage code shared by every pass
//   #pass Name         a pass; the lines up to the next #pass set its state and defines:
//     #blend off | #blend <src> <dst>   (zero, one, srcalpha, oneminussrcalpha, dstcolor)
//     #ztest on|off    #zwrite on|off
//     #define NAME [value]              (prepended to both stages of this pass)
// Vertex inputs: location 0 `a_position` (vec3), 1 `a_normal` (vec3), 2 `a_uv` (vec2).
// Uniforms the renderer sets when a shader declares them: _ObjectToWorld, _MatrixVP,
// _MatrixMVP, _MainTex (the source of a blit), _ScreenParams (width, height, 1/w, 1/h), and
// every material and global property by name.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/render/types.hpp"

namespace render {

class Backend;

enum class BlendFactor { Zero, One, SrcAlpha, OneMinusSrcAlpha, DstColor };

struct ShaderPass {
  std::string name;
  bool blend = false;
  BlendFactor srcBlend = BlendFactor::One;
  BlendFactor dstBlend = BlendFactor::Zero;
  bool zTest = true;
  bool zWrite = true;
  std::vector<std::string> defines;  // "NAME" or "NAME value"
};

class Shader {
 public:
  std::string name;
  std::string vertexSource;
  std::string fragmentSource;
  std::vector<ShaderPass> passes;

  int PassCount() const { return static_cast<int>(passes.size()); }
  // The backend could build every pass on this device.
  bool IsSupported() const { return supported_; }
  // The magenta stand-in drawn for shaders that are missing or do not build.
  bool IsErrorShader() const { return error_; }
  // Full source of one stage of one pass, as handed to the GL compiler.
  std::string StageSource(int pass, bool fragment) const;

  mutable std::unique_ptr<GpuHandle> gpu;

 private:
  friend class ShaderLibrary;
  bool supported_ = false;
  bool error_ = false;
};

// Parses shader text; null with the reason in *error when it is malformed.
std::shared_ptr<Shader> ParseShader(std::string_view text, std::string* error);

// Every shader of one Engine's renderer, by name. Files are indexed on first use.
class ShaderLibrary {
 public:
  ShaderLibrary(Backend& backend, core::Log& log, std::vector<std::filesystem::path> folders);

  // The shader by name, built for the backend; null when there is none (one error line per
  // missing name: "Shader not found: <name>").
  std::shared_ptr<Shader> Find(std::string_view name);
  // Adds (or replaces) a shader given as text; null and an error line when it is malformed.
  std::shared_ptr<Shader> AddSource(std::string_view text);
  // The magenta shader drawn in place of missing or broken ones.
  const std::shared_ptr<Shader>& ErrorShader() const { return error_; }
  // Copies a source into a target (the default blit material's shader).
  const std::shared_ptr<Shader>& BlitShader() const { return blit_; }
  // Textured quad tinted by _Color with alpha blending (immediate-mode drawing).
  const std::shared_ptr<Shader>& GuiShader() const { return gui_; }
  std::size_t Count() const { return shaders_.size(); }

 private:
  std::shared_ptr<Shader> Build(std::shared_ptr<Shader> shader);
  void IndexFiles();

  Backend& backend_;
  core::Log& log_;
  std::vector<std::filesystem::path> folders_;
  bool indexed_ = false;
  std::map<std::string, std::filesystem::path, std::less<>> files_;
  std::map<std::string, std::shared_ptr<Shader>, std::less<>> shaders_;
  std::map<std::string, bool, std::less<>> reportedMissing_;
  std::shared_ptr<Shader> error_;
  std::shared_ptr<Shader> blit_;
  std::shared_ptr<Shader> gui_;
};

}  // namespace render
