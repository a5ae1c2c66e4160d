// Small shared vocabulary of the render layer: matrices, hook points, formats, device
// capabilities and CPU-side images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "platform/core/math.hpp"

namespace render {

using Matrix4 = glm::mat4;

// Where a camera replays its command lists.
enum class CameraEvent { BeforeImageEffects = 0, AfterImageEffects = 1, AfterEverything = 2 };
inline constexpr int kCameraEventCount = 3;

enum class RenderTextureFormat { Default = 0, DefaultHDR = 1, Depth = 2 };
enum class FilterMode { Point = 0, Bilinear = 1 };
enum class ColorSpace { Default = 0, Linear = 1, sRGB = 2 };
enum class CameraClearFlags { SolidColor = 1, DepthOnly = 2, Nothing = 3 };

// What the device can do; the null backend reports whatever a test configures.
struct DeviceCaps {
  std::string deviceName = "null";
  bool supportsImageEffects = true;
  bool supportsRenderTextures = true;
  bool supportsDepthTextures = true;  // the depth render-texture format
  bool supportsHDRTextures = true;    // half-float colour targets
  // 30 = GLSL ES 1.00 class, 35 = ES 3.0, 45 = ES 3.1, 50 = ES 3.2.
  int graphicsShaderLevel = 35;
  int maxTextureSize = 4096;
};

// Pixels in RGBA8, row 0 at the top (as image files store them).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
  bool Empty() const { return width <= 0 || height <= 0; }
  std::uint8_t* At(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const std::uint8_t* At(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  }
  // Channels in 0..1.
  core::Color Pixel(int x, int y) const {
    const std::uint8_t* p = At(x, y);
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  }
};

// Writes a PNG; false (and the reason in *error) when it cannot.
bool WritePng(const std::filesystem::path& file, const Image& image, std::string* error = nullptr);
// Reads a PNG (or any stb_image format) into RGBA8; false when it cannot.
bool ReadImage(const std::filesystem::path& file, Image& out, std::string* error = nullptr);

// Folder of shaders, meshes and textures: FIELDOPS_CONTENT when set, else the tree's content/.
std::filesystem::path ContentRoot();

// Base of what a backend keeps on the GPU for a texture, mesh or shader.
struct GpuHandle {
  virtual ~GpuHandle() = default;
};

}  // namespace render
