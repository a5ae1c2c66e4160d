// The weapon customizer on every first-person and third-person weapon model: when the model is
// enabled it shows the attachments and camouflage of the selection stored for its weapon name.
// On the local player's first-person weapon it also tells the other clients ("SyncCustomizer")
// then and whenever a player enters the room; on their copies of the player, the third-person
// model of that weapon takes the text it was sent (checked first: another client's text that is
// not a selection of this weapon changes nothing and logs one warning).
#pragma once

#include <string>

#include "game/customizer/customizer_types.hpp"
#include "platform/framework/match/weapon_customizer.hpp"
#include "platform/net/callbacks.hpp"

class qv_PlayerSync;

class qv_WeaponCustomizer : public framework::WeaponCustomizer, public net::NetworkCallbacks {
 public:
  // The name the selection is stored under; empty: the weapon's catalogue name.
  std::string WeaponName;
  CustomizerAttachments AttachmentModels;
  CustomizerCamoRender CamoRender;

  qv_WeaponCustomizer() = default;
  // A copy takes the scene's values; it has applied and sent nothing yet.
  qv_WeaponCustomizer(const qv_WeaponCustomizer& other);

  // The weapon name in use (WeaponName, else the catalogue name of the weapon it sits on).
  std::string Weapon() const;
  // Weapon id of the first-person or third-person weapon it sits on; -1 without one.
  int GunID() const;
  // The selection shown now.
  const AttachmentSelection& Selection() const { return selection_; }

  // Shows a selection: the attachment models and the camouflage.
  void ApplySelection(const AttachmentSelection& selection);
  // Reads the stored text and shows it. Fields that cannot be read, positions the customizer
  // data does not offer (the model's own list for a weapon without data) and camouflages the data
  // no longer lists fall back to the first model / camouflage 0, with one warning; the other
  // categories are applied as stored.
  void ApplyStored();
  // Another client's text for this (third-person) model.
  void ApplyAttachments(const std::string& line) override;
  // What is wrong with another client's text for this model (empty when it is a selection).
  std::string CheckRemoteText(const std::string& line, AttachmentSelection& out) const;
  // On the local player's first-person weapon: sends the selection to the others.
  bool SendToOthers();
  int TimesSent() const { return sent_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnCloned(const engine::CloneMap& map) override;
  void OnPlayerEnteredRoom(net::Player& newPlayer) override;

 private:
  // The owner's synchroniser when this is the local player's first-person weapon, else null.
  qv_PlayerSync* LocalFirstPersonSync() const;
  bool OnRemoteCopy() const;
  void Listen(bool on);

  AttachmentSelection selection_{};
  // The last text another client sent for this model has been applied.
  bool received_ = false;
  AttachmentSelection receivedSelection_{};
  int sent_ = 0;
  net::NetworkClient* listening_ = nullptr;
};
