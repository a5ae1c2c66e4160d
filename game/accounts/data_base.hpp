// The account session: the signed-in user's record, guest or signed-in state, the access token
// of later requests and the play-time measurement. Lives on its own object that survives every
// scene load; saves kills, deaths, score, coins and play time, registers staff with the game
// settings, and checks the ban state periodically during the session.
#pragma once

#include <optional>
#include <string>

#include "game/accounts/login_user_info.hpp"
#include "game/accounts/protocol.hpp"
#include "platform/core/event.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"
#include "platform/framework/accounts/account_settings.hpp"

class qv_DataBase : public engine::Component {
 public:
  std::optional<LoginUserInfo> LocalUser;
  float StartPlayTime = 0.0f;
  bool isSavingData = false;
  // The engine's account service settings, taken at creation (null when none were loaded).
  framework::AccountServiceSettings* Data = nullptr;

  bool isLogged() const { return isLogged_; }
  void SetisLogged(bool value) { isLogged_ = value; }
  const std::string& CacheAccessToken() const { return cacheAccessToken_; }
  void SetCacheAccessToken(std::string token) { cacheAccessToken_ = std::move(token); }
  bool isGuest() const { return isGuest_; }
  void SetisGuest(bool value) { isGuest_ = value; }

  // The data-update event of this engine; listeners receive LocalUser after every confirmed change.
  static core::Event<const LoginUserInfo&>& OnUpdateData(engine::Engine& engine);
  // The stored session; when none is stored, the one found in the loaded scenes.
  static qv_DataBase* Instance(engine::Engine& engine);

  void Awake() override;
  void OnDestroy() override;

  void OnLogin(const LoginUserInfo& info);
  void RecordTime();
  void StopAndSaveTime();
  void SaveData();
  void SaveData(std::int32_t score, std::int32_t kills, std::int32_t deaths);
  void SaveNewCoins(std::int32_t newCoins);
  bool SubtractCoins(std::int32_t coins);
  void SavenAllCoins(std::int32_t Coins);
  void FireUpdateData();
  // Lowercase hexadecimal MD5 of the shared secret alone.
  std::string GetUserToken() const;

  // Ban enforcement during the session.
  void BanComprobation();
  engine::Task CheckBan();
  // The argument is not used: the query always concerns the signed-in user.
  void GetUserInfo(const std::string& userName);
  void BanLocalUser(const std::string& reason);

  // The credentials of the signed-in user (login name and access token).
  AccountCredentials Credentials() const;

 private:
  bool CanSave() const { return isLogged_ && LocalUser && !isGuest_; }
  engine::Task SavePlayTime(std::int32_t seconds);
  engine::Task SaveProgress();
  engine::Task SaveCoins(std::int32_t balance);
  engine::Task QueryBan();
  engine::Task AskIfBanned(AccountRequest question, std::string bannedText);
  engine::Task SelfBan(std::string reason);

  bool isLogged_ = false;
  std::string cacheAccessToken_;
  bool isGuest_ = false;
};

// Marks the template of the account session; no fields or behaviour of its own.
class qv_DataBaseCreator : public engine::Component {};
