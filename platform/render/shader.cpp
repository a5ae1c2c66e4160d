/*
 * Turns shader text into Shader objects and hands them out by name. ParseShader splits the text
 * into stage code and passes, Build lets the backend build the result and records whether it
 * could, and StageSource assembles the text of one stage of one pass. The library looks first
 * among shaders already built, then in an index of files made on first need, so a file is parsed
 * in full only when its name is asked for. The error, blit and interface shaders are held apart
 * from the name map.
 */
#include "platform/render/shader.hpp"

#include <fstream>
#include <sstream>

#include "platform/render/backend.hpp"

namespace render {

namespace fs = std::filesystem;

namespace {

// Needs nothing but positions and _MatrixMVP, so it can stand in for a shader whatever properties
// the material carries.
constexpr const char* kErrorShader = R"(#shader Hidden/InternalErrorShader
#vertex
uniform mat4 _MatrixMVP;
layout(location = 0) in vec3 a_position;
void main() { gl_Position = _MatrixMVP * vec4(a_position, 1.0); }
#fragment
out vec4 fragColor;
void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0); }
#pass Error
)";

// Positions go straight to clip space without a matrix, so the mesh must span -1 to 1 to cover the
// target. With depth test and writes off, the target's depth buffer neither blocks the copy nor
// changes.
constexpr const char* kBlitShader = R"(#shader Hidden/BlitCopy
#vertex
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
out vec2 v_uv;
void main() { v_uv = a_uv; gl_Position = vec4(a_position.xy, 0.0, 1.0); }
#fragment
uniform sampler2D _MainTex;
in vec2 v_uv;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv); }
#pass Copy
#ztest off
#zwrite off
)";

// Vertices must already be in clip space, as for the blit. Blending makes the alpha of _Color act
// as opacity: a white texture with _Color (1, 0, 0, 0.5) over black gives (0.5, 0, 0).
constexpr const char* kGuiShader = R"(#shader Hidden/GUITexture
#vertex
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
out vec2 v_uv;
void main() { v_uv = a_uv; gl_Position = vec4(a_position.xy, 0.0, 1.0); }
#fragment
uniform sampler2D _MainTex;
uniform vec4 _Color;
in vec2 v_uv;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv) * _Color; }
#pass Draw
#blend srcalpha oneminussrcalpha
#ztest off
#zwrite off
)";

// A simple diffuse surface lit by one directional light, for test maps and the firing range.
constexpr const char* kStandardShader = R"(#shader Standard
#vertex
uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
out vec3 v_normal;
out vec2 v_uv;
void main() {
  v_normal = mat3(_ObjectToWorld) * a_normal;
  v_uv = a_uv;
  gl_Position = _MatrixVP * (_ObjectToWorld * vec4(a_position, 1.0));
}
#fragment
uniform vec4 _Color;
uniform sampler2D _MainTex;
uniform int _HasMainTex;
uniform vec4 _LightDirection;
uniform vec4 _LightColor;
uniform vec4 _AmbientColor;
in vec3 v_normal;
in vec2 v_uv;
out vec4 fragColor;
void main() {
  vec4 albedo = _Color;
  if (_HasMainTex != 0) albedo *= texture(_MainTex, v_uv);
  float diffuse = max(dot(normalize(v_normal), -normalize(_LightDirection.xyz)), 0.0);
  fragColor = vec4(albedo.rgb * (_AmbientColor.rgb + _LightColor.rgb * diffuse), albedo.a);
}
#pass Forward
)";

// The pass sets no state, so the ShaderPass defaults hold: depth test and writes on, blending off.
// The alpha of _Color therefore does not make the surface see-through.
constexpr const char* kUnlitColorShader = R"(#shader Unlit/Color
#vertex
uniform mat4 _MatrixMVP;
layout(location = 0) in vec3 a_position;
void main() { gl_Position = _MatrixMVP * vec4(a_position, 1.0); }
#fragment
uniform vec4 _Color;
out vec4 fragColor;
void main() { fragColor = _Color; }
#pass Unlit
)";

// Narrows the range from both ends; a blank line ends with b equal to e and gives an empty string.
// '\r' counts as blank so that text with CRLF line ends parses too.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// An unknown or empty word leaves out unchanged and gives false, which ParseShader turns into an
// error. A #blend with one factor fails this way on its second.
bool ParseFactor(const std::string& word, BlendFactor& out) {
  if (word == "zero") out = BlendFactor::Zero;
  else if (word == "one") out = BlendFactor::One;
  else if (word == "srcalpha") out = BlendFactor::SrcAlpha;
  else if (word == "oneminussrcalpha") out = BlendFactor::OneMinusSrcAlpha;
  else if (word == "dstcolor") out = BlendFactor::DstColor;
  else return false;
  return true;
}

bool OnOff(const std::string& word, bool& out) {
  if (word == "on") out = true;
  else if (word == "off") out = false;
  else return false;
  return true;
}

// The name on the "#shader" line of a file, or empty.
std::string ShaderNameIn(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    // rfind from position 0 is a prefix test, and 7 is the length of "#shader".
    if (t.rfind("#shader", 0) == 0) return Trim(std::string_view(t).substr(7));
    // Only blank lines and // comments may come before the name. Other text ends the search with
    // an empty name, and IndexFiles then leaves the file out.
    if (!t.empty() && t.rfind("//", 0) != 0) return {};
  }
  return {};
}

}  // namespace

std::string Shader::StageSource(int pass, bool fragment) const {
  // GLSL wants #version ahead of everything else, which is why stage code in shader files must not
  // carry its own.
  std::string out = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
  // A pass out of range adds no defines but still gives the shared stage code.
  if (pass >= 0 && pass < PassCount())
    for (const std::string& d : passes[static_cast<std::size_t>(pass)].defines)
      out += "#define " + d + "\n";
  out += fragment ? "#define FRAGMENT 1\n" : "#define VERTEX 1\n";
  out += "#line 1\n";
  out += fragment ? fragmentSource : vertexSource;
  return out;
}

// Goes through the text once, with section saying where a plain line belongs. The four section
// directives are recognised anywhere; other lines starting with #, such as #if or #define, are
// code inside a stage and state inside a pass.
std::shared_ptr<Shader> ParseShader(std::string_view text, std::string* error) {
  auto shader = std::make_shared<Shader>();
  enum class Section { None, Vertex, Fragment, Pass } section = Section::None;
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  // Captures lineNo by reference, so the message carries the line being read. The checks after the
  // loop report the number of the last line.
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return nullptr;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    const std::string t = Trim(line);
    std::istringstream words(t);
    std::string directive;
    words >> directive;
    if (directive == "#shader") {
      shader->name = Trim(std::string_view(t).substr(7));
      continue;
    }
    if (directive == "#vertex") { section = Section::Vertex; continue; }
    if (directive == "#fragment") { section = Section::Fragment; continue; }
    if (directive == "#pass") {
      section = Section::Pass;
      shader->passes.push_back({});
      shader->passes.back().name = Trim(std::string_view(t).substr(5));
      continue;
    }
    // passes.back() is valid here because #pass adds an entry before it switches the section.
    if (section == Section::Pass) {
      ShaderPass& pass = shader->passes.back();
      if (t.empty() || t.rfind("//", 0) == 0) continue;
      std::string a, b;
      words >> a >> b;
      // For "#blend srcalpha oneminussrcalpha", a and b hold the two factors. "off" is tested
      // first since it takes no second word.
      if (directive == "#blend") {
        if (a == "off") {
          pass.blend = false;
        } else if (ParseFactor(a, pass.srcBlend) && ParseFactor(b, pass.dstBlend)) {
          pass.blend = true;
        } else {
          return fail("#blend takes off or two factors (zero, one, srcalpha, oneminussrcalpha, dstcolor)");
        }
      } else if (directive == "#ztest") {
        if (!OnOff(a, pass.zTest)) return fail("#ztest takes on or off");
      } else if (directive == "#zwrite") {
        if (!OnOff(a, pass.zWrite)) return fail("#zwrite takes on or off");
      } else if (directive == "#define") {
        if (a.empty()) return fail("#define needs a name");
        // Stored without the directive: "#define TAPS 4" becomes "TAPS 4", and StageSource puts
        // "#define " back in front.
        pass.defines.push_back(b.empty() ? a : a + " " + b);
      } else {
        return fail("unexpected line in a pass: " + t);
      }
      continue;
    }
    // Keeps the untrimmed line, blank ones included, so that line numbers in compiler errors match
    // the section.
    if (section == Section::Vertex) shader->vertexSource += line + "\n";
    else if (section == Section::Fragment) shader->fragmentSource += line + "\n";
    else if (!t.empty() && t.rfind("//", 0) != 0) return fail("code before #vertex: " + t);
  }
  if (shader->name.empty()) return fail("no #shader name");
  if (shader->vertexSource.empty() || shader->fragmentSource.empty())
    return fail("a #vertex and a #fragment section are needed");
  if (shader->passes.empty()) return fail("no #pass");
  return shader;
}

// The embedded texts must parse, because Build dereferences what it is given. Only Standard and
// Unlit/Color enter shaders_, so Count leaves out the other three. Find checks that map first, so
// a file with either name does not replace the built-in.
ShaderLibrary::ShaderLibrary(Backend& backend, core::Log& log, std::vector<fs::path> folders)
    : backend_(backend), log_(log), folders_(std::move(folders)) {
  std::string error;
  error_ = Build(ParseShader(kErrorShader, &error));
  error_->error_ = true;
  blit_ = Build(ParseShader(kBlitShader, &error));
  gui_ = Build(ParseShader(kGuiShader, &error));
  for (const char* text : {kStandardShader, kUnlitColorShader}) {
    auto s = Build(ParseShader(text, &error));
    shaders_[s->name] = s;
  }
}

// A shader that fails to build is still returned and registered by the callers, with IsSupported
// false. Later lookups then get the same object without building or logging again.
std::shared_ptr<Shader> ShaderLibrary::Build(std::shared_ptr<Shader> shader) {
  std::string error;
  shader->supported_ = backend_.BuildShader(*shader, &error);
  if (!shader->supported_) log_.Error("Shader '" + shader->name + "' does not build: " + error);
  return shader;
}

void ShaderLibrary::IndexFiles() {
  // Set before the scan, and the scan runs once: files that appear afterwards are not found by
  // name.
  indexed_ = true;
  for (const fs::path& folder : folders_) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".shader") continue;
      std::string name = ShaderNameIn(entry.path());
      // emplace keeps an existing entry, so when two folders hold the same shader name the earlier
      // folder wins.
      if (!name.empty()) files_.emplace(std::move(name), entry.path());
    }
  }
}

std::shared_ptr<Shader> ShaderLibrary::Find(std::string_view name) {
  if (auto it = shaders_.find(name); it != shaders_.end()) return it->second;
  if (!indexed_) IndexFiles();
  if (auto it = files_.find(name); it != files_.end()) {
    std::ifstream in(it->second);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto parsed = ParseShader(text.str(), &error);
    if (!parsed) {
      log_.Error("Shader file " + it->second.string() + " is malformed: " + error);
      // Erased only after the message has used the path. Later calls for this name skip the file
      // and take the not-found branch below.
      files_.erase(it);
      return nullptr;
    }
    auto built = Build(std::move(parsed));
    shaders_[built->name] = built;
    return built;
  }
  // operator[] inserts false for a new name, so the first miss logs and repeats stay quiet. A
  // shader added later under that name is still found, as shaders_ is checked first.
  if (!reportedMissing_[std::string(name)]) {
    reportedMissing_[std::string(name)] = true;
    log_.Error("Shader not found: " + std::string(name));
  }
  return nullptr;
}

std::shared_ptr<Shader> ShaderLibrary::AddSource(std::string_view text) {
  std::string error;
  auto parsed = ParseShader(text, &error);
  if (!parsed) {
    log_.Error("Shader source is malformed: " + error);
    return nullptr;
  }
  auto built = Build(std::move(parsed));
  // Replaces the map entry only; code holding the earlier shared_ptr keeps the old shader.
  shaders_[built->name] = built;
  return built;
}

}  // namespace render
