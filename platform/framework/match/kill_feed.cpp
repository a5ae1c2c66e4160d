/*
 * Keeps the match's kill notices and turns them into rich-text lines. AddKill appends to a history
 * that grows until Clear, Shown cuts the newest entries out of it, and Line formats one entry
 * using ColorHex and the weapon catalogue.
 */
#include "platform/framework/match/kill_feed.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/definitions/game_texts.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"

namespace framework {

namespace {
struct KillFeedCache {
  engine::Weak<KillFeedList> instance;
};
// Clamping keeps each channel within two hex digits, which the nine-character buffer in ColorHex
// relies on; 0.5 gives 128, written as 80.
int Channel(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
}  // namespace

std::string ColorHex(const core::Color& c) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", Channel(c.r), Channel(c.g), Channel(c.b),
                Channel(c.a));
  return text;
}

KillFeedList* KillFeedList::Instance(engine::Engine& engine) {
  auto& cache = engine.Context<KillFeedCache>();
  if (!cache.instance) cache.instance = engine.FindObjectOfType<KillFeedList>(true);
  return cache.instance.Get();
}

void KillFeedList::AddKill(const KillFeed& line) { history_.push_back(line); }

std::vector<KillFeed> KillFeedList::Shown() const {
  // MaxLines limits only this view: 8 kills with a limit of 6 start at index 2, and a negative
  // limit shows nothing.
  const std::size_t keep = static_cast<std::size_t>(std::max(0, MaxLines));
  const std::size_t from = history_.size() > keep ? history_.size() - keep : 0;
  return {history_.begin() + static_cast<std::ptrdiff_t>(from), history_.end()};
}

std::string KillFeedList::Line(const KillFeed& line) const {
  std::string how = line.HowKill;
  // A text in HowKill replaces the weapon name.
  if (how.empty()) how = GameSettings::Of(GetEngine()).GetWeapon(line.GunID).Name;
  std::string out = core::Format("<color=#{0}>{1}</color> [{2}] <color=#{3}>{4}</color>",
                                 ColorHex(line.KillerColor), line.Killer, how,
                                 ColorHex(line.KilledColor), line.Killed);
  if (line.HeatShot) out += core::Format(" {0}", qv_GameTexts::HeadShot);
  return out;
}

}  // namespace framework
