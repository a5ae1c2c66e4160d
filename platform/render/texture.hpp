// Textures: images uploaded from memory or files (Texture2D) and targets a camera or a command
// list draws into (RenderTexture). A backend keeps its GPU copy in `gpu` and re-uploads when the
// version changes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/log.hpp"
#include "platform/render/types.hpp"

namespace render {

class Texture {
 public:
  virtual ~Texture() = default;
  int Width() const { return width_; }
  int Height() const { return height_; }
  FilterMode filterMode = FilterMode::Bilinear;
  std::string name;
  // Grows on every change a backend must pick up.
  std::uint64_t Version() const { return version_; }

  mutable std::unique_ptr<GpuHandle> gpu;

 protected:
  int width_ = 0;
  int height_ = 0;
  std::uint64_t version_ = 1;
};

class Texture2D : public Texture {
 public:
  Texture2D() = default;
  // Row 0 of the image is its top.
  explicit Texture2D(const Image& image) { SetPixels(image); }
  void SetPixels(const Image& image);
  // Rows bottom-up, as GL samples them.
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
  // A stand-in made because the real image could not be loaded.
  bool IsFallback() const { return fallback_; }

  // The texture in the file (a path relative to the content folder, or absolute). A missing or
  // unreadable file logs one error naming it and gives a magenta and black checker board.
  static std::shared_ptr<Texture2D> Load(const std::filesystem::path& file, core::Log& log);
  static std::shared_ptr<Texture2D> MagentaFallback();
  static std::shared_ptr<Texture2D> Solid(const core::Color& color, int size = 4);

 private:
  std::vector<std::uint8_t> pixels_;
  bool fallback_ = false;
};

struct RenderTextureDesc {
  int width = 0;
  int height = 0;
  int depthBits = 24;  // 0: no depth buffer
  RenderTextureFormat format = RenderTextureFormat::Default;
  FilterMode filter = FilterMode::Bilinear;
  ColorSpace colorSpace = ColorSpace::Default;
  bool operator==(const RenderTextureDesc&) const = default;
};

class RenderTexture : public Texture {
 public:
  RenderTexture() = default;
  explicit RenderTexture(const RenderTextureDesc& desc) { SetDesc(desc); }
  RenderTexture(int width, int height, int depthBits = 24,
                RenderTextureFormat format = RenderTextureFormat::Default);
  const RenderTextureDesc& Desc() const { return desc_; }
  int DepthBits() const { return desc_.depthBits; }
  RenderTextureFormat Format() const { return desc_.format; }
  bool IsHDR() const { return desc_.format == RenderTextureFormat::DefaultHDR; }
  // Changing the size or format recreates the GPU copy on next use.
  void SetSize(int width, int height);
  void SetDesc(const RenderTextureDesc& desc);

 private:
  RenderTextureDesc desc_;
};

}  // namespace render
