// Scope vignette: darkens, tints or desaturates the image towards the rim around a movable
// centre. Ten passes; the pass number is a bit set: 1 = blend over the target without reading
// the screen, 2 = saturation vignette, 4 = custom colours; 8 and 9 show the vignette itself.
#shader Hidden/Korv/ScopeDepth
#vertex
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
out vec2 v_uv;
void main() {
  v_uv = a_uv;
  gl_Position = vec4(a_position.xy, 0.0, 1.0);
}
#fragment
uniform sampler2D _MainTex;
uniform int isSaturationMode;
uniform int needsYFlip;  // see VignetteCurve
uniform int needsStereoAdjust;
uniform float aspectRatio;
uniform float vignetteFalloff;
uniform float vignetteMax;
uniform float vignetteMin;
uniform float vignetteMaxDistance;
uniform float vignetteMinDistance;
uniform vec4 vignetteCenter;
uniform vec4 vignetteInnerColor;
uniform vec4 vignetteOuterColor;
uniform float vignetteSaturationMin;
uniform float vignetteSaturationMax;
uniform int isAnamorphicVignette;
uniform int vignetteMode;
in vec2 v_uv;
out vec4 fragColor;

// 0 at the inner distance, 1 at the outer one, shaped by the falloff.
float VignetteCurve(vec2 uv) {
  vec2 p = uv;
  float aspect = aspectRatio;
  if (needsStereoAdjust != 0) {
    // Both eyes side by side: each half has its own vignette and half the width.
    p.x = fract(p.x * 2.0);
    aspect *= 2.0;
  }
  // needsYFlip marks the command-list draw after image effects, where a target may be stored
  // upside down relative to the image effects' source. Ours never is: every target is drawn
  // and sampled with y from the bottom, so the centre is measured from the bottom in both
  // integrations and the look drift moves it the same way in each. Flipping here would turn
  // the vertical drift round in one integration only.
  vec2 d = p - vignetteCenter.xy;
  // Distances in units of the image height, so the vignette is round on any screen.
  d.x /= max(aspect, 1e-4);
  // Anamorphic: twice as wide as tall.
  if (isAnamorphicVignette != 0) d.x *= 0.5;
  float range = max(vignetteMaxDistance - vignetteMinDistance, 1e-5);
  float t = clamp((length(d) - vignetteMinDistance) / range, 0.0, 1.0);
  return pow(t, max(vignetteFalloff, 1e-3));
}

vec3 Saturate(vec3 color, float curve) {
  float saturation = mix(vignetteSaturationMin, vignetteSaturationMax, curve);
  float luma = dot(color, vec3(0.299, 0.587, 0.114));
  return mix(vec3(luma), color, saturation);
}

void main() {
  float curve = VignetteCurve(v_uv);
  float amount = clamp(mix(vignetteMin, vignetteMax, curve), 0.0, 1.0);
  // Custom colours: the inner colour gives way to the outer one as the vignette grows; each
  // covers the image by its alpha.
  vec4 tint = mix(vignetteInnerColor, vignetteOuterColor, amount);
  bool custom = vignetteMode == 2;
#if defined(DEBUG)
#if defined(CUSTOM)
  if (custom) fragColor = vec4(mix(vec3(1.0), tint.rgb, clamp(tint.a, 0.0, 1.0)), 1.0);
  else fragColor = vec4(vec3(1.0 - amount), 1.0);
#else
  fragColor = vec4(vec3(1.0 - amount), 1.0);
#endif
#elif defined(BLEND)
  // Drawn over the target with alpha blending: what is there shows through by 1 - alpha.
  // Saturation cannot be changed this way (it needs the screen), so the blend variants of the
  // saturation passes only darken or tint.
#if defined(CUSTOM)
  if (custom) fragColor = vec4(tint.rgb, clamp(tint.a, 0.0, 1.0));
  else fragColor = vec4(0.0, 0.0, 0.0, amount);
#else
  fragColor = vec4(0.0, 0.0, 0.0, amount);
#endif
#else
  vec4 source = texture(_MainTex, v_uv);
  vec3 color = source.rgb;
#if defined(SATURATION)
  if (isSaturationMode != 0) color = Saturate(color, curve);
#endif
#if defined(CUSTOM)
  if (custom) color = mix(color, tint.rgb, clamp(tint.a, 0.0, 1.0));
  else color *= 1.0 - amount;
#else
  color *= 1.0 - amount;
#endif
  fragColor = vec4(color, source.a);
#endif
}
#pass VignetteOnlyNoSaturationStandardMode
#ztest off
#zwrite off
#pass VignetteOnlyNoSaturationStandardModeBlend
#define BLEND
#blend srcalpha oneminussrcalpha
#ztest off
#zwrite off
#pass VignetteOnlySaturationStandardMode
#define SATURATION
#ztest off
#zwrite off
#pass VignetteOnlySaturationStandardModeBlend
#define SATURATION
#define BLEND
#blend srcalpha oneminussrcalpha
#ztest off
#zwrite off
#pass VignetteOnlyNoSaturationCustomMode
#define CUSTOM
#ztest off
#zwrite off
#pass VignetteOnlyNoSaturationCustomModeBlend
#define CUSTOM
#define BLEND
#blend srcalpha oneminussrcalpha
#ztest off
#zwrite off
#pass VignetteOnlySaturationCustomMode
#define SATURATION
#define CUSTOM
#ztest off
#zwrite off
#pass VignetteOnlySaturationCustomModeBlend
#define SATURATION
#define CUSTOM
#define BLEND
#blend srcalpha oneminussrcalpha
#ztest off
#zwrite off
#pass DebugDisplayPassStandard
#define DEBUG
#ztest off
#zwrite off
#pass DebugDisplayPassCustom
#define DEBUG
#define CUSTOM
#ztest off
#zwrite off
