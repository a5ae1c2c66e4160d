/*
 * Moves pixels between image files, Image buffers and textures, and keeps the description of
 * render textures. Images hold four bytes per pixel with the top row first, while Texture2D stores
 * its rows bottom-up, so SetPixels flips them. Changes raise the version, which tells a backend to
 * renew its GPU copy.
 */
#include "platform/render/texture.hpp"

#include <cstdlib>
#include <stb_image.h>
#include <stb_image_write.h>

namespace render {

namespace fs = std::filesystem;

// A variable that is set but empty counts as unset. The environment is read on each call, so a
// change affects later relative loads.
fs::path ContentRoot() {
  if (const char* env = std::getenv("FIELDOPS_CONTENT"); env && *env) return fs::path(env);
  return fs::path(FIELDOPS_CONTENT_DIR);
}

// The last argument to stb is the row stride in bytes, four per pixel with no padding.
bool WritePng(const fs::path& file, const Image& image, std::string* error) {
  if (image.Empty()) {
    if (error) *error = "the image is empty";
    return false;
  }
  if (!stbi_write_png(file.c_str(), image.width, image.height, 4, image.rgba.data(),
                      image.width * 4)) {
    if (error) *error = "could not write " + file.string();
    return false;
  }
  return true;
}

bool ReadImage(const fs::path& file, Image& out, std::string* error) {
  int w = 0, h = 0, n = 0;
  // Asking for 4 channels makes stb expand the data to RGBA, whatever count the file has, which it
  // reports in n. On failure out is left untouched.
  stbi_uc* data = stbi_load(file.c_str(), &w, &h, &n, 4);
  if (!data) {
    if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "unreadable";
    return false;
  }
  out = Image(w, h);
  // The cast comes first so the product is computed in size_t, not int. The buffer belongs to stb
  // and must be released with its own function after the copy.
  std::copy(data, data + static_cast<std::size_t>(w) * h * 4, out.rgba.begin());
  stbi_image_free(data);
  return true;
}

void Texture2D::SetPixels(const Image& image) {
  width_ = image.width;
  height_ = image.height;
  pixels_.resize(image.rgba.size());
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  // Row y lands at height - 1 - y: with three rows, image row 0 goes to row 2 and row 1 stays.
  for (int y = 0; y < image.height; ++y)
    std::copy_n(image.rgba.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                pixels_.begin() + static_cast<std::ptrdiff_t>((image.height - 1 - y) * row));
  ++version_;
}

std::shared_ptr<Texture2D> Texture2D::MagentaFallback() {
  Image image(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* p = image.At(x, y);
      // Integer division makes cells of 2 by 2 pixels: (3, 0) gives 1 + 0, odd, so black; (3, 2)
      // gives 1 + 1, even, so magenta.
      const bool magenta = ((x / 2) + (y / 2)) % 2 == 0;
      p[0] = magenta ? 255 : 0;
      p[1] = 0;
      p[2] = magenta ? 255 : 0;
      p[3] = 255;
    }
  auto texture = std::make_shared<Texture2D>(image);
  texture->filterMode = FilterMode::Point;
  texture->fallback_ = true;
  texture->name = "Fallback";
  return texture;
}

std::shared_ptr<Texture2D> Texture2D::Solid(const core::Color& color, int size) {
  Image image(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      for (int c = 0; c < 4; ++c)
        image.At(x, y)[c] = static_cast<std::uint8_t>(core::math::Clamp01(color[c]) * 255.0f + 0.5f);
  return std::make_shared<Texture2D>(image);
}

std::shared_ptr<Texture2D> Texture2D::Load(const fs::path& file, core::Log& log) {
  const fs::path full = file.is_absolute() ? file : ContentRoot() / file;
  std::error_code ec;
  if (!fs::is_regular_file(full, ec)) {
    log.Error("Texture file not found: " + file.generic_string() + " (drawing a magenta checker instead)");
    return MagentaFallback();
  }
  Image image;
  std::string error;
  if (!ReadImage(full, image, &error)) {
    log.Error("Could not read texture file " + file.generic_string() + ": " + error +
              " (drawing a magenta checker instead)");
    return MagentaFallback();
  }
  auto texture = std::make_shared<Texture2D>(image);
  texture->name = file.stem().string();
  return texture;
}

RenderTexture::RenderTexture(int width, int height, int depthBits, RenderTextureFormat format) {
  RenderTextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depthBits = depthBits;
  desc.format = format;
  SetDesc(desc);
}

// Starts from the current description, so depth, format, filter and colour space survive the
// resize.
void RenderTexture::SetSize(int width, int height) {
  RenderTextureDesc desc = desc_;
  desc.width = width;
  desc.height = height;
  SetDesc(desc);
}

void RenderTexture::SetDesc(const RenderTextureDesc& desc) {
  // Setting the same description again keeps the version, so the GPU copy is not recreated.
  if (desc == desc_ && width_ == desc.width) return;
  desc_ = desc;
  width_ = desc.width;
  height_ = desc.height;
  // A filterMode set by hand is overwritten here on any real change, a new size included; put it
  // in the description to keep it.
  filterMode = desc.filter;
  ++version_;
}

}  // namespace render
