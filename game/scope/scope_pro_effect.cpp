/*
 * Marks the image as handled only when the inherited vignette reports that it drew.
 */
#include "game/scope/scope_pro_effect.hpp"

void ScopeProEffect::OnRenderImage(engine::RenderImage& image) {
  if (PerformOnRenderImage(render::SourceOf(image), render::DestinationOf(image))) image.handled = true;
}
